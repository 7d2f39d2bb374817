/*
 * Builds four modal dialogs in code and moves their data between the caller and the widgets. The
 * caller creates a dialog, sets its public fields or cells, runs it and reads the outcome from the
 * widgets, from EditorLines or through the answer pointers. The rich-text editor is the most
 * involved: its toolbar follows the caret while its handlers write formats back, and
 * updating_toolbar_ keeps the two directions apart. Its document's modified mark decides whether
 * the original lines or newly written RTF are returned. The group grid checks its names before it
 * accepts, and the version dialog fills itself when first shown without facts.
 */
#include "controls/qt/small_dialogs.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QUrl>
#include <algorithm>

#include "controls/qt/dialog_fit.h"
#include "controls/qt/rtf_text.h"
#include "controls/qt/scale_widget.h"
#include "controls/qt/winqt.h"
#include "controls/rtf_document.h"
#include "core/log.h"
#include "platform/files.h"

namespace vorn::controls {

namespace {

// A pixel size keeps the text the same height at every screen resolution setting: 8 points at 96
// dpi are 8 * 96 / 72 = 10.67, rounded to 11.
QFont Tahoma8() {
  QFont font("Tahoma");
  font.setPixelSize(11);
  return font;
}

}  // namespace

// TScaleform -----------------------------------------------------------------------------

TScaleform::TScaleform(QWidget* owner) : QDialog(owner) {
  setFont(Tahoma8());
  resize(925, 199);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The stretch pushes the button panel to the bottom. At the initial size 199 - 33 = 166 pixels
  // stay free above it for the hosted scale or number edit.
  layout->addStretch(1);
  Panel1 = new QWidget(this);
  Panel1->setFixedHeight(33);
  layout->addWidget(Panel1);
  auto* row = new QHBoxLayout(Panel1);
  row->setContentsMargins(4, 4, 4, 4);
  row->addStretch(1);  // the buttons stand on the right (Panel2)
  BitBtn1 = new QPushButton("OK", Panel1);
  BitBtn3 = new QPushButton("Reset / RAZ", Panel1);
  BitBtn2 = new QPushButton("Cancel", Panel1);
  for (QPushButton* b : {BitBtn1, BitBtn3, BitBtn2}) {
    // An auto-default button would take over the Enter key when it has the focus; without that,
    // Enter means OK wherever the focus is among the three.
    b->setAutoDefault(false);
    row->addWidget(b);
  }
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
  connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
}

// Clears both what is shown and what is stored, since the answer lives outside the dialog. A
// hosted scale takes precedence; without one, the edit and the answer bytes are cleared, and null
// pointers are skipped. Closing through accept() makes the caller see the same result as for OK,
// with 0 as the answer.
void TScaleform::BitBtn3Click() {
  if (Scale) {
    if (Scale->AnswerPtr) *Scale->AnswerPtr = 0;
    Scale->SetValue(0);
  } else {
    if (NumberEdit) NumberEdit->setText("0");
    for (uint8_t* b : NumberAnswer) {
      if (b) *b = 0;
    }
  }
  accept();
}

// The captions are painted on the dialog's own surface, after the base class has drawn and beneath
// the child widgets. Without a hosted scale there is nothing to add.
void TScaleform::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  if (!Scale) return;
  QPainter painter(this);
  DrawScaleCaptions(painter, Scale);
}

// Escape must not reach QDialog, which would reject. So Escape resets and accepts, while only the
// Cancel button leaves through reject().
void TScaleform::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    BitBtn3Click();  // the reset button is the dialog's Cancel key
    return;
  }
  QDialog::keyPressEvent(event);
}

// Ttermrtfdlg ----------------------------------------------------------------------------

namespace {

const QRegularExpression& UrlPattern() {
  static const QRegularExpression pattern(
      "(?<![\\w-])(e-mail|https?|file|mailto|ftp|gopher|nntp|prospero|telnet|news|wais):"
      "[^\\s<>\"]+",
      QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

}  // namespace

QString UrlHighlighter::UrlIn(const QString& text, int position) {
  auto it = UrlPattern().globalMatch(text);
  while (it.hasNext()) {
    auto m = it.next();
    if (position >= m.capturedStart() && position < m.capturedEnd()) return m.captured();
  }
  return {};
}

void UrlHighlighter::highlightBlock(const QString& text) {
  auto it = UrlPattern().globalMatch(text);
  while (it.hasNext()) {
    auto m = it.next();
    QTextCharFormat f;
    f.setFontUnderline(true);
    bool http = m.captured(1).compare("http", Qt::CaseInsensitive) == 0;
    f.setForeground(http ? QColor(0, 0, 255) : SystemColor(8));
    setFormat(int(m.capturedStart()), int(m.capturedLength()), f);
  }
}

// The window flags ask for a title bar without the usual system buttons. The widgets are created
// and filled before their signals are connected, so setting up the font list and size does not run
// the handlers.
Ttermrtfdlg::Ttermrtfdlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setWindowTitle("Comments");
  resize(650, 400);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  Panel1 = new QWidget(this);
  Panel1->setFixedHeight(25);
  layout->addWidget(Panel1);
  auto* bar = new QHBoxLayout(Panel1);
  bar->setContentsMargins(0, 0, 0, 0);
  ToolBar1 = new QToolBar(Panel1);
  bar->addWidget(ToolBar1);
  CheckBox2 = new QCheckBox("Ne plus jamais afficher ce type de messages", Panel1);
  CheckBox2->hide();
  bar->addWidget(CheckBox2);
  bar->addStretch(1);
  BitBtn2 = new QPushButton("OK", Panel1);
  bar->addWidget(BitBtn2);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::accept);

  Editor = new QTextEdit(this);
  Editor->setAcceptRichText(true);
  layout->addWidget(Editor);
  // Not leaked: the document is the highlighter's parent and deletes it.
  new UrlHighlighter(Editor->document());
  // A QTextEdit receives its mouse events through the viewport, so the filter has to sit there and
  // not on the editor. Tracking delivers moves with no button pressed, which the link cursor
  // needs.
  Editor->viewport()->installEventFilter(this);
  Editor->viewport()->setMouseTracking(true);
  OpenUrl = [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); };

  auto tool = [&](const QString& text, const QString& hint, bool checkable) {
    auto* b = new QToolButton(ToolBar1);
    b->setText(text);
    b->setToolTip(hint);
    b->setCheckable(checkable);
    b->setMinimumWidth(25);
    ToolBar1->addWidget(b);
    return b;
  };
  OpenButton = tool("Open", "Open", false);
  CopyButton = tool("Copy", "Copy", false);
  CutButton = tool("Cut", "Cut", false);
  PasteButton = tool("Paste", "Paste", false);
  ToolBar1->addSeparator();
  LeftButton = tool("Left", "Left", true);
  RightButton = tool("Right", "Right", true);
  CenterButton = tool("Center", "Center", true);
  ToolBar1->addSeparator();
  FontName = new QComboBox(ToolBar1);
  FontName->setToolTip("Font Name|Select font name");
  FontName->setMaxVisibleItems(10);
  ToolBar1->addWidget(FontName);
  FontSize = new QSpinBox(ToolBar1);
  FontSize->setToolTip("Font Size|Select font size");
  // 0 stands for "no size known": the caret's format may carry none, and FontSizeChange ignores
  // it.
  FontSize->setRange(0, 1638);
  FontSize->setValue(0);
  ToolBar1->addWidget(FontSize);
  FontButton = tool("Font", "Font", false);
  BoldButton = tool("Bold", "Bold", true);
  UnderButton = tool("Underline", "Underline", true);
  ItalicButton = tool("Italic", "Italic", true);

  // FormCreate: the screen's font names of at most 32 characters, sorted.
  QStringList families;
  for (const QString& f : QFontDatabase::families()) {
    if (f.size() <= 32) families << f;
  }
  families.sort();
  FontName->addItems(families);

  connect(OpenButton, &QToolButton::clicked, this, [this] { OpenButtonClick(); });
  connect(CopyButton, &QToolButton::clicked, Editor, &QTextEdit::copy);
  connect(CutButton, &QToolButton::clicked, Editor, &QTextEdit::cut);
  connect(PasteButton, &QToolButton::clicked, Editor, &QTextEdit::paste);
  connect(LeftButton, &QToolButton::clicked, this, [this] { AlignButtonClick(0); });
  connect(RightButton, &QToolButton::clicked, this, [this] { AlignButtonClick(1); });
  connect(CenterButton, &QToolButton::clicked, this, [this] { AlignButtonClick(2); });
  // activated() comes only from the user's choice, whereas valueChanged() below also fires when
  // the code sets the value. That is why the size handler depends on updating_toolbar_.
  connect(FontName, &QComboBox::activated, this, [this] { FontNameChange(); });
  connect(FontSize, &QSpinBox::valueChanged, this, [this] { FontSizeChange(); });
  connect(FontButton, &QToolButton::clicked, this, [this] { FontButtonClick(); });
  // The three style buttons use clicked(), which setChecked() does not emit, so refreshing the
  // toolbar cannot change the text's format.
  connect(BoldButton, &QToolButton::clicked, this, [this](bool down) {
    QTextCharFormat f;
    f.setFontWeight(down ? QFont::Bold : QFont::Normal);
    Editor->mergeCurrentCharFormat(f);
  });
  connect(ItalicButton, &QToolButton::clicked, this, [this](bool down) {
    QTextCharFormat f;
    f.setFontItalic(down);
    Editor->mergeCurrentCharFormat(f);
  });
  connect(UnderButton, &QToolButton::clicked, this, [this](bool down) {
    QTextCharFormat f;
    f.setFontUnderline(down);
    Editor->mergeCurrentCharFormat(f);
  });
  // Both signals are needed: moving the caret to a paragraph with another alignment may leave the
  // character format the same, and a format can change without the caret moving.
  connect(Editor, &QTextEdit::currentCharFormatChanged, this, [this] { EditorSelectionChange(); });
  connect(Editor, &QTextEdit::cursorPositionChanged, this, [this] { EditorSelectionChange(); });

  PopupMenu1 = new QMenu(this);
  PopupMenu1->addAction("Copier", Editor, &QTextEdit::copy);
  PopupMenu1->addAction("Couper", Editor, &QTextEdit::cut);
  PopupMenu1->addAction("Coller", Editor, &QTextEdit::paste);
  Editor->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Editor, &QTextEdit::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(Editor->mapToGlobal(at)); });
  Editor->setFocus();
}

void Ttermrtfdlg::SetDocumentText(const std::string& bytes) {
  RtfDefaults defaults;
  defaults.font = Editor->font();
  LoadRichText(bytes, defaults, *Editor->document());
  Editor->document()->setDocumentMargin(4);
  // Cleared after the loading and the margin, both of which may touch the mark. From here on, a
  // set mark means that the text differs from what was loaded.
  Editor->document()->setModified(false);
  EditorSelectionChange();
}

void Ttermrtfdlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

// When both sources are given, the file is loaded second and replaces the lines. If it cannot be
// read, the lines' text stays, still unmodified.
void Ttermrtfdlg::FormShow() {
  if (SourceLines) SetDocumentText(link::StringListText(*SourceLines));
  if (!SourceFile.empty()) LoadFile(SourceFile);
  Editor->setFocus();
}

bool Ttermrtfdlg::LoadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!platform::ReadWholeFile(path, bytes)) {
    core::ShowCannotOpen(path);
    return false;
  }
  SetDocumentText(std::string(bytes.begin(), bytes.end()));
  // Has to follow SetDocumentText, which clears the mark; otherwise EditorLines would return the
  // old source lines instead of the file's text.
  Editor->document()->setModified(true);  // a new text for the comment
  return true;
}

// An untouched text is returned as the source lines, not passed through RTF reading and writing,
// which could alter its bytes. Without source lines the RTF is written in every case. The defaults
// are built from the editor's font as in SetDocumentText, so both directions assume the same base
// font.
link::StringList Ttermrtfdlg::EditorLines() const {
  if (SourceLines && !Editor->document()->isModified()) return *SourceLines;
  RtfDefaults defaults;
  defaults.font = Editor->font();
  std::string rtf = WriteRtf(DocumentFromQt(*Editor->document(), defaults));
  return link::LoadStringList(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(rtf.data()), rtf.size()));
}

// Setting the size box below emits valueChanged. Without the flag, FontSizeChange would write the
// rounded size into the text: merely placing the caret in 10.5 point text would turn the format
// into 11. The flag also stops this method from entering itself again.
void Ttermrtfdlg::EditorSelectionChange() {
  if (updating_toolbar_) return;
  updating_toolbar_ = true;
  QTextCharFormat f = Editor->currentCharFormat();
  QFont font = f.font();
  BoldButton->setChecked(font.bold());
  ItalicButton->setChecked(font.italic());
  UnderButton->setChecked(font.underline());
  // Pixel sizes are turned into points at 96 dpi: 16 pixels give 12, and 11 pixels give 8.25,
  // shown as 8. A format with neither size gives 0.
  int points = f.hasProperty(QTextFormat::FontPixelSize)
                   ? int(std::lround(f.intProperty(QTextFormat::FontPixelSize) * 72.0 / 96.0))
                   : int(std::lround(f.fontPointSize()));
  FontSize->setValue(points);
  QStringList families = f.fontFamilies().toStringList();
  // A family missing from the list gives index -1, which leaves the box without a selection.
  FontName->setCurrentIndex(
      FontName->findText(families.isEmpty() ? Editor->font().family() : families.first()));
  Qt::Alignment a = Editor->alignment();
  // Left is whatever is neither right nor centred, so justified text shows as left too.
  LeftButton->setChecked(!(a & (Qt::AlignRight | Qt::AlignHCenter)));
  RightButton->setChecked(bool(a & Qt::AlignRight));
  CenterButton->setChecked(bool(a & Qt::AlignHCenter));
  updating_toolbar_ = false;
}

// The tags are 1 for right, 2 for centre and anything else for left. AlignAbsolute keeps left and
// right from being swapped in right-to-left text. The refresh at the end is needed because each
// button toggles by itself: a click on the pressed one would release it although the alignment
// stays.
void Ttermrtfdlg::AlignButtonClick(int tag) {
  Qt::Alignment a = tag == 1   ? Qt::AlignRight | Qt::AlignAbsolute
                    : tag == 2 ? Qt::AlignHCenter
                               : Qt::AlignLeft | Qt::AlignAbsolute;
  Editor->setAlignment(a);
  EditorSelectionChange();
}

void Ttermrtfdlg::FontNameChange() {
  if (updating_toolbar_ || FontName->currentIndex() < 0) return;
  // The format holds the family alone, so merging it leaves size, weight and the rest of a mixed
  // selection as they were.
  QTextCharFormat f;
  f.setFontFamilies({FontName->currentText()});
  Editor->mergeCurrentCharFormat(f);
}

void Ttermrtfdlg::FontSizeChange() {
  if (updating_toolbar_ || FontSize->value() <= 0) return;
  QTextCharFormat f;
  f.setFontPointSize(FontSize->value());
  Editor->mergeCurrentCharFormat(f);
}

void Ttermrtfdlg::FontButtonClick() {
  bool ok = false;
  QFont font = QFontDialog::getFont(&ok, Editor->currentCharFormat().font(), this);
  if (ok) {
    QTextCharFormat f;
    // Unlike the single toolbar controls, this sets the font's properties together over the whole
    // selection.
    f.setFont(font);
    Editor->mergeCurrentCharFormat(f);
  }
  EditorSelectionChange();
  Editor->setFocus();
}

void Ttermrtfdlg::OpenButtonClick() {
  QString file = QFileDialog::getOpenFileName(
      this, {}, {}, "Rich Text Files (*.RTF *.rtf);;Text Files (*.TXT *.txt)");
  if (file.isEmpty()) return;
  if (LoadFile(file.toStdString())) Editor->setFocus();
}

QString Ttermrtfdlg::UrlAt(const QPoint& point) const {
  QTextCursor cursor = Editor->cursorForPosition(point);
  QTextBlock block = cursor.block();
  // The cursor counts from the start of the document, the pattern from the start of the block: a
  // cursor at 131 in a block starting at 120 gives 11.
  int position = cursor.position() - block.position();
  QString url = UrlHighlighter::UrlIn(block.text(), position);
  // The cursor lands between characters: the one left of it counts as well.
  if (url.isEmpty() && position > 0) url = UrlHighlighter::UrlIn(block.text(), position - 1);
  return url;
}

// Only watches: the event goes on to the base class, so caret placement and selection in the
// editor work as usual.
bool Ttermrtfdlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Editor->viewport()) {
    if (event->type() == QEvent::MouseMove) {
      auto* e = static_cast<QMouseEvent*>(event);
      bool link = !UrlAt(e->position().toPoint()).isEmpty();
      Editor->viewport()->setCursor(link ? Qt::PointingHandCursor : Qt::IBeamCursor);
    } else if (event->type() == QEvent::MouseButtonRelease) {
      auto* e = static_cast<QMouseEvent*>(event);
      QString url = e->button() == Qt::LeftButton ? UrlAt(e->position().toPoint()) : QString();
      // OpenUrl can be replaced from outside, and calling an empty std::function would throw.
      if (!url.isEmpty() && OpenUrl) OpenUrl(url);
    }
  }
  return QDialog::eventFilter(watched, event);
}

// TGroupdlg ------------------------------------------------------------------------------

namespace {

// Paints the first column in the group colours. It reads the dialog's fields at each painting, and
// the dialog, being its parent, outlives it.
class GroupColourDelegate : public QStyledItemDelegate {
 public:
  explicit GroupColourDelegate(TGroupdlg* dialog) : QStyledItemDelegate(dialog), dialog_(dialog) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const auto& colours = dialog_->GroupColours;
    int row = index.row();
    // Row 0 is the heading, so row 1 takes colour 0. Rows beyond the last colour get the normal
    // painting.
    if (!dialog_->ColourColumn || index.column() != 0 || row < 1 ||
        size_t(row - 1) >= colours.size()) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    painter->fillRect(option.rect, WinColorToQColor(colours[size_t(row - 1)]));
    painter->setPen(Qt::black);
    painter->drawText(option.rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                      index.data().toString());
  }

 private:
  TGroupdlg* dialog_;
};

}  // namespace

TGroupdlg::TGroupdlg(const core::TerminalSettings& settings, QWidget* owner)
    : QDialog(owner), GroupColours(settings.GroupColors) {
  setWindowTitle("Groups");
  setFont(Tahoma8());
  resize(490, 293);
  StringGrid1 = new QTableWidget(0, 2, this);
  StringGrid1->setGeometry(0, 0, 381, 293);
  StringGrid1->horizontalHeader()->hide();
  StringGrid1->verticalHeader()->hide();
  StringGrid1->setColumnWidth(0, 75);
  StringGrid1->setColumnWidth(1, 266);
  StringGrid1->setSelectionMode(QAbstractItemView::ContiguousSelection);
  StringGrid1->setItemDelegateForColumn(0, new GroupColourDelegate(this));
  // Taken after setFont, so the buttons get a bold Tahoma.
  QFont bold = font();
  bold.setBold(true);
  Ok = new QPushButton("Ok", this);
  Ok->setFont(bold);
  Ok->setGeometry(396, 16, 80, 25);
  Cancel = new QPushButton("Cancel", this);
  Cancel->setFont(bold);
  Cancel->setGeometry(396, 56, 80, 25);
  connect(Ok, &QPushButton::clicked, this, [this] { OkClick(); });
  connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Existing items keep their text; only empty places get a new item, which the table then owns.
// Cells of row 0 and column 0 are enabled only, thus neither selectable nor editable, which leaves
// the names in column 1 to the user.
void TGroupdlg::SetRowCount(int rows) {
  StringGrid1->setRowCount(rows);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < 2; ++c) {
      if (!StringGrid1->item(r, c)) StringGrid1->setItem(r, c, new QTableWidgetItem);
      QTableWidgetItem* item = StringGrid1->item(r, c);
      if (r == 0 || c == 0) {
        // The fixed heading row and column.
        item->setFlags(Qt::ItemIsEnabled);
        item->setBackground(palette().color(QPalette::Button));
      }
    }
  }
}

void TGroupdlg::SetCell(int column, int row, const std::u16string& text) {
  // The grid grows to reach the row: writing row 5 of a 3-row grid makes 6 rows. SetRowCount also
  // creates the items that the next line relies on, so the column must be 0 or 1.
  if (row >= StringGrid1->rowCount()) SetRowCount(row + 1);
  StringGrid1->item(row, column)->setText(QStringFromUtf16(text));
}

std::u16string TGroupdlg::Cell(int column, int row) const {
  QTableWidgetItem* item = StringGrid1->item(row, column);
  return item ? QStringToUtf16(item->text()) : std::u16string();
}

void TGroupdlg::OkClick() {
  std::vector<std::u16string> names;
  // Starts below the heading, so the first name belongs to grid row 1. The check's result is used
  // directly as a grid row, with 0 meaning that no name is too long.
  for (int r = 1; r < StringGrid1->rowCount(); ++r) names.push_back(Cell(1, r));
  int row = FirstTooLongGroupName(names);
  if (row == 0) {
    accept();
    return;
  }
  core::MessageBoxDlg(GroupNameTooLongMessage(row), QStringTo1252(windowTitle()), 0);
  StringGrid1->setCurrentCell(row, 1);
  // Selecting the row comes second, because moving the current cell sets a selection of its own.
  StringGrid1->selectRow(row);
}

// Tpverdlg -------------------------------------------------------------------------------

Tpverdlg::Tpverdlg(const core::PortableSettings& config, QWidget* owner)
    : QDialog(owner), config_(config) {
  setWindowTitle("Vuziduzoziza version");
  resize(497, 196);
  auto* grid = new QGridLayout(this);
  // Puts a caption and a still empty value label in one grid row and returns the label. The texts
  // stay empty until FormShow, which showEvent relies on.
  auto value = [&](int row, const char* caption) {
    grid->addWidget(new QLabel(caption, this), row, 0);
    auto* label = new QLabel(this);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(label, row, 1);
    return label;
  };
  Label2 = value(0, "Program file :");
  Label9 = value(1, "UNC :");
  Label21 = value(2, "Version :");
  Label5 = value(3, "Size :");
  Label4 = value(4, "Date :");
  // A heading without a value; it takes row 5, so the next value goes to row 6.
  grid->addWidget(new QLabel("Communication :", this), 5, 0);
  Label13 = value(6, "Type :");
  Label7 = value(7, "Destination :");
  Label19 = value(8, "Terminal name :");
  BitBtn1 = new QPushButton("OK", this);
  grid->addWidget(BitBtn1, 9, 1, Qt::AlignRight);
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

void Tpverdlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A caller that ran FormShow for another program before showing the dialog keeps those facts.
  if (Label2->text().isEmpty()) FormShow();
}

void Tpverdlg::FormShow(const std::string& program_file) {
  std::string file =
      program_file.empty() ? QCoreApplication::applicationFilePath().toStdString() : program_file;
  VersionFacts f = CollectVersionFacts(file, config_);
  Label2->setText(QString::fromStdString(f.program_file));
  Label9->setText(QString::fromStdString(f.unc));
  Label21->setText(QStringFrom1252(f.version));
  // An empty size or date leaves its label as it was. Paths and destination are read as UTF-8, the
  // other facts as Windows-1252.
  if (!f.size.empty()) Label5->setText(QStringFrom1252(f.size));
  if (!f.date.empty()) Label4->setText(QStringFrom1252(f.date));
  Label13->setText(QStringFrom1252(f.mode));
  Label7->setText(QString::fromStdString(f.destination));
  Label19->setText(QStringFrom1252(f.terminal_name));
  // A dialog border: sized by its facts, and not resized.
  FitDialog(*this);
}

}  // namespace vorn::controls
