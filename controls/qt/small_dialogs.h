#pragma once
// The small modal dialogs of the terminal, each made around one modal use:
// TScaleform (one scale of a profile, or its numeric answer, with a reset button),
// Ttermrtfdlg (the "Comments" rich-text editor), TGroupdlg (the napping groups' names)
// and Tpverdlg (the version facts).
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QSyntaxHighlighter>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <array>
#include <functional>
#include <string>

#include "controls/dialogs.h"
#include "core/state.h"
#include "link/string_list.h"

namespace vorn::controls {

class testsc;

class TScaleform : public QDialog {
 public:
  explicit TScaleform(QWidget* owner = nullptr);

  // Set by the creator: the hosted scale, or the numeric edit of a numeric answer
  // with the two answer bytes it writes.
  testsc* Scale = nullptr;
  QLineEdit* NumberEdit = nullptr;
  std::array<uint8_t*, 2> NumberAnswer{};

  // "Reset / RAZ" (also Escape): no answer, then the dialog closes with OK.
  void BitBtn3Click();

  QWidget* Panel1;
  QPushButton* BitBtn1;  // OK
  QPushButton* BitBtn2;  // Cancel
  QPushButton* BitBtn3;  // Reset / RAZ

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

// Shows web addresses of the schemes the comments editor knows as links (display
// only: the document's own formats stay as they are).
class UrlHighlighter : public QSyntaxHighlighter {
 public:
  using QSyntaxHighlighter::QSyntaxHighlighter;
  // The address at a position of a block's text, or an empty string.
  static QString UrlIn(const QString& text, int position);

 protected:
  void highlightBlock(const QString& text) override;
};

class Ttermrtfdlg : public QDialog {
 public:
  explicit Ttermrtfdlg(QWidget* owner = nullptr);

  // Given by the caller before the dialog is shown.
  const link::StringList* SourceLines = nullptr;
  std::string SourceFile;  // a Linux path

  // The editor's text as the caller copies it back (AssignStringsByStream): the source
  // lines themselves when nothing was changed, else the text written as RTF.
  link::StringList EditorLines() const;

  // Handlers.
  void FormShow();
  void EditorSelectionChange();
  void AlignButtonClick(int tag);
  void FontNameChange();
  void FontSizeChange();
  // Replaces the editor's text by a file (RTF or plain); false, after an error box,
  // when it cannot be read (the dialog stays open).
  bool LoadFile(const std::string& path);
  void OpenButtonClick();
  void FontButtonClick();
  // The address under a point of the editor's viewport, and what opens it (the
  // system's handler unless replaced).
  QString UrlAt(const QPoint& point) const;
  std::function<void(const QString& url)> OpenUrl;

  QTextEdit* Editor;
  QWidget* Panel1;
  QToolBar* ToolBar1;
  QPushButton* BitBtn2;  // OK
  QCheckBox* CheckBox2;
  QToolButton *OpenButton, *CopyButton, *CutButton, *PasteButton;
  QToolButton *LeftButton, *RightButton, *CenterButton;
  QComboBox* FontName;
  QSpinBox* FontSize;
  QToolButton *FontButton, *BoldButton, *UnderButton, *ItalicButton;
  QMenu* PopupMenu1;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetDocumentText(const std::string& bytes);
  bool updating_toolbar_ = false;
};

class TGroupdlg : public QDialog {
 public:
  // `settings`: the terminal's, whose group colours column 0 shows.
  explicit TGroupdlg(const core::TerminalSettings& settings, QWidget* owner = nullptr);

  // Rows of the grid, the fixed heading row included; cells by column and row as in a
  // string grid (column 0 and row 0 are fixed).
  void SetRowCount(int rows);
  void SetCell(int column, int row, const std::u16string& text);
  std::u16string Cell(int column, int row) const;
  // Column 0 of the data rows in the group colours.
  bool ColourColumn = false;
  const decltype(core::TerminalSettings::GroupColors) GroupColours;

  // The names are at most 80 characters: the first longer one is shown in a message,
  // its row selected, and the dialog stays open.
  void OkClick();

  QTableWidget* StringGrid1;
  QPushButton* Ok;
  QPushButton* Cancel;
};

class Tpverdlg : public QDialog {
 public:
  // `config`: the terminal's portable settings, whose delivery the dialog names.
  explicit Tpverdlg(const core::PortableSettings& config, QWidget* owner = nullptr);
  // Fills the value labels for a program file (the running program when empty).
  void FormShow(const std::string& program_file = {});

  QLabel *Label2, *Label9, *Label21, *Label5, *Label4, *Label13, *Label7, *Label19;
  QPushButton* BitBtn1;

 protected:
  // Shown without facts yet: those of the running program.
  void showEvent(QShowEvent* event) override;

 private:
  const core::PortableSettings config_;
};

}  // namespace vorn::controls
