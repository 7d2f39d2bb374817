#pragma once
// The configuration dialog of both programs: three pages (parameters, user interface,
// fonts and colours) switched by a tab set at the bottom, OK and Cancel on the right.
// It loads every setting when it is created, writes them all on OK (config/config.h)
// and closes; Cancel and the close box close without writing. TCfgdlgf is the French
// build's form, TCfgdlg the English one.
#include <QDialog>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config/config.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTabBar;
class QTranslator;

namespace vorn::config {

// A colour swatch (a rectangle shape with a 3-pixel pen) filled with a Windows colour.
class ColorSwatch : public QWidget {
 public:
  explicit ColorSwatch(QWidget* parent = nullptr);
  void SetColor(int32_t color);
  int32_t Color() const { return color_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int32_t color_ = 0;
};

// What the dialog asks through other windows; tests replace them.
struct CfgDialogHooks {
  // FontDialog1: the chosen font, or nothing on Cancel.
  std::function<std::optional<core::FontSpec>(QWidget* parent, const core::FontSpec& start)>
      choose_font;
  // ColorDialog1: the chosen Windows colour number, or nothing on Cancel.
  std::function<std::optional<int32_t>(QWidget* parent, int32_t start)> choose_color;
  // The folder picker (PickDirectory; the folder in UTF-8).
  std::function<int16_t(std::string& folder, size_t max_length, const std::string& caption,
                        QWidget* parent)>
      pick_directory;
  // A modal message (UTF-8 texts: a file's name in the user's own letters).
  std::function<void(QWidget* parent, const std::string& text, const std::string& caption)>
      show_message;
  // Makes a terminal code when none is stored (empty: the shared maker).
  std::function<std::string()> make_terminal_code;
};
// The program's own windows, with the texts of `build`.
CfgDialogHooks DefaultCfgDialogHooks(Build build);

// Qt's own texts in the language of `build` for the windows Qt makes (the colour and
// font pickers, their buttons): the French build loads Qt's French translation
// (qtbase_fr.qm) from the system's Qt translations folder and installs it in the
// application for the life of the returned translator. None for the English build, and
// none when the translation is not installed: Qt's windows then speak English.
std::unique_ptr<QTranslator> UseQtTranslations(Build build);

class CfgDialog : public QDialog {
  Q_OBJECT

 public:
  // The most height the window takes: an 800 x 600 screen less 40 pixels for a window
  // manager's title bar and frame.
  static constexpr int kSmallScreenHeight = 560;

  // No terminal code could be had, or the settings could not be read (the dialog would
  // show defaults, which OK would write over them): the message was shown and the program
  // must stop without showing the dialog.
  bool Stopped() const { return stopped_; }
  Build BuildKind() const { return build_; }

  // The settings as the controls hold them, and the controls set from settings.
  ConfigFields Fields() const;
  void ShowFields(const ConfigFields& fields);

  // Event handlers.
  void FormCreate();
  void TabSetClick(int index);
  void BitBtn1Click(QPushButton* sender);  // every font button
  void BitBtn10Click();                    // page background colour
  void BitBtn13Click();                    // scales focus colour
  void BitBtn11Click();                    // work folder
  void BitBtn12Click();                    // destination folder
  void RadioButton1Click();                // every mail radio button
  void CheckBox4Click();
  void OKBtnClick();
  void CancelBtnClick();

  QStackedWidget* Notebook;
  QTabBar* TabSet;
  QWidget* ButtonPanel;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QLabel* Label14;  // the terminal code
  QLineEdit *Edit1, *Edit2, *Edit12, *Edit20, *Edit21, *Edit23, *Edit24, *Edit25, *Edit26, *Edit27,
      *Edit29, *Edit31;
  QPushButton *BitBtn11, *BitBtn12;
  QCheckBox *CheckBox1, *CheckBox2, *CheckBox3, *CheckBox4;
  QLabel* Label26;
  QRadioButton *RadioButton1, *RadioButton2, *RadioButton3;
  QWidget *Panel1, *Panel3, *Panel4;
  QSpinBox* SpinEdit1;
  std::array<QLineEdit*, kTextCount> TextEdits{};      // in the order of kTextKeys
  std::array<QPushButton*, kFontCount> FontButtons{};  // null when not in this build
  std::array<ColorSwatch*, kColorCount> Swatches{};    // Shape1, Shape2, Shape3
  std::array<QPushButton*, kColorCount> ColorButtons{};

 protected:
  CfgDialog(Build build, ConfigPlaces places, CfgDialogHooks hooks, QWidget* parent);
  void PickSwatchColor(ColorIndex index);
  // Runs a handler so that no exception reaches the event loop: it is shown instead.
  void Guarded(const std::function<void()>& handler);
  void reject() override;

 private:
  // The client size the window was designed with.
  QSize DesignSize() const;
  QWidget* MakeParametersPage();
  QWidget* MakeInterfacePage();
  QWidget* MakeFontsPage();
  void ShowFont(FontIndex index);
  void ShowColor(ColorIndex index);
  void PickFolder(QLineEdit* edit, const char* caption);
  void Message(const std::string& text_1252);
  void MessageUtf8(const std::string& text);

  Build build_;
  ConfigPlaces places_;
  CfgDialogHooks hooks_;
  bool stopped_ = false;
  ConfigFonts fonts_{};
  std::array<int32_t, kColorCount> colors_{};
  std::string loaded_session_ext_;
};

// The French build's form.
class TCfgdlgf : public CfgDialog {
  Q_OBJECT

 public:
  explicit TCfgdlgf(ConfigPlaces places = DefaultPlaces(),
                    CfgDialogHooks hooks = DefaultCfgDialogHooks(Build::kFrench),
                    QWidget* parent = nullptr);
  void BitBtn15Click();  // button scales colour
};

// The English build's form.
class TCfgdlg : public CfgDialog {
  Q_OBJECT

 public:
  explicit TCfgdlg(ConfigPlaces places = DefaultPlaces(),
                   CfgDialogHooks hooks = DefaultCfgDialogHooks(Build::kEnglish),
                   QWidget* parent = nullptr);
  void BitBtn14Click();  // button scales colour
};

}  // namespace vorn::config
