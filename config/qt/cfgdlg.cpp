/*
 * Builds the settings dialog, fills it from a ConfigFields and, on OK, gathers the controls into a
 * new one for SaveSettings. The constructor makes the three pages, connects the handlers and then
 * runs FormCreate, which loads the settings and the terminal code or marks the dialog as stopped.
 * Fonts and colours live in fonts_ and colors_, with buttons and swatches only showing them, while
 * the other settings live in the controls themselves. Pickers and messages go through hooks, so
 * they can be replaced. Most texts are converted between Windows-1252 and Qt strings, but folders
 * and error messages travel as UTF-8.
 */
#include "config/qt/cfgdlg.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTranslator>
#include <QVBoxLayout>
#include <climits>
#include <exception>

#include "config/qt/dirdlg.h"
#include "controls/qt/dialog_fit.h"
#include "controls/qt/winqt.h"
#include "core/errors.h"
#include "platform/cp1252.h"

namespace vorn::config {
namespace {

using controls::QStringFrom1252;
using controls::QStringTo1252;

// Both language tables fill this struct by position. A field added or moved here must be added or
// moved at the same place in each of them, or the later texts shift to the wrong controls without
// a compile error.
struct DialogTexts {
  const char* intro1;
  const char* intro2;
  const char* code_label;
  const char* name_intro;
  const char* name_label;
  const char* name_hint;
  const char* work_label;
  const char* dest_label;
  const char* ask;
  const char* is_mail;
  const char* mail_via;
  const char* server;
  const char* port;
  const char* identification;
  const char* smtp_email;
  const char* smtp_password;
  const char* profile;
  const char* outlook_password;
  const char* mapi_name;
  const char* mapi_email;
  const char* extension;
  const char* right_click;
  const char* media_player;
  const char* work_caption;
  const char* dest_caption;
};

// clang-format off
const DialogTexts kFrenchDialog = {
    "Cet utilitaire va vous permettre de configurer le fonctionnement ",
    "et l'aspect de certains \xE9l\xE9ments visuels de Vorn portable.",
    "Cette machine sera identifi\xE9" "e par le code suivant : ",
    "Et par le nom que vous lui donnez :",
    "Nom de la machine :",
    "(choisissez un nom diff\xE9rent pour tous vos portables)",
    "R\xE9pertoire de travail :",
    "R\xE9pertoire de destination des r\xE9sultats :",
    "Demander confirmation avant d'envoyer",
    "La destination est une adresse e-mail",
    "E-mail via :",
    "Serveur :",
    "Port :",
    "Identification :",
    "Votr e-mail:",
    "Mot de passe:",
    "Profil :",
    "Mot de passe:",
    "Votre nom :",
    "Votre e-mail:",
    "Extension des s\xE9" "ances portables :",
    "Autoriser le bouton droit souris pour passer \xE0 la page suivante",
    "Afficher les boutons du \"Media player\"",
    "R\xE9pertoire de travail",
    "R\xE9pertoire de destination",
};
// Follows the field order of DialogTexts line by line, like the French table above it.
const DialogTexts kEnglishDialog = {
    "This utility will allow you to setup Vorn portable and ",
    "the aspect of certain visual elements",
    "This machine will be uniquely identified by the following number :",
    "and by the following name that you can choose :",
    "Machine name :",
    "(Please select a different name for each of your portable computers)",
    "Working directory :",
    "Results destination directory or e-mail address:",
    "Ask for a confirmation before sending results",
    "Destination is an e-mail address",
    "E-mail using :",
    "Server :",
    "Port :",
    "Identification :",
    "Your e-mail:",
    "Password:",
    "Profile:",
    "Password:",
    "Your name:",
    "Your e-mail:",
    "Portable sessions extension :",
    "Allow mouse right click for going to next page",
    "Show media player buttons for sound or video files",
    "Working directory",
    "Results destination directory",
};
// clang-format on

const DialogTexts& DialogTextsOf(Build build) {
  return build == Build::kFrench ? kFrenchDialog : kEnglishDialog;
}

// The text must be Windows-1252; a UTF-8 string passed here would show its accented letters
// wrongly. Pass `wrap` for long sentences, so that they do not force the page wider.
QLabel* NewLabel(const char* text_1252, QWidget* parent, bool wrap = false) {
  auto* label = new QLabel(QStringFrom1252(text_1252), parent);
  label->setWordWrap(wrap);
  return label;
}

// Returns the widget with its own type, so creating, naming and storing it fit into one
// expression.
template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

// The caption of a check box that wraps: a label beside the box; a click on it clicks
// the box, as a click on a check box's own caption does.
class CheckCaption : public QLabel {
 public:
  CheckCaption(const QString& text, QCheckBox* box, QWidget* parent)
      : QLabel(text, parent), box_(box) {
    setWordWrap(true);
    // The box itself carries no text, so without this a screen reader would have no name to read
    // for it.
    box->setAccessibleName(text);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    QLabel::mouseReleaseEvent(event);
    // The release must happen inside the label, so a press that is dragged off it does nothing, as
    // with a real button. click() goes through the box's normal signals, so CheckBox4's handler
    // runs for caption clicks too.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
      box_->click();
    }
  }

 private:
  QCheckBox* box_;
};

// A check box with a caption that wraps, placed on a grid row.
QCheckBox* AddCheckBox(const char* name, const char* text_1252, QWidget* page, QGridLayout* grid,
                       int row) {
  auto* box = Named(new QCheckBox(page), name);
  auto* line = new QHBoxLayout;
  // Keeps the box beside the first line when the caption wraps onto several.
  line->addWidget(box, 0, Qt::AlignTop);
  line->addWidget(new CheckCaption(QStringFrom1252(text_1252), box, page), 1);
  // Spans the columns the grid has at this moment, so the wider rows must be added first: the
  // parameters page already has three here, the interface page two. Two is the least it uses.
  grid->addLayout(line, row, 0, 1, grid->columnCount() > 2 ? grid->columnCount() : 2);
  return box;
}

QGridLayout* PageGrid(QWidget* page) {
  auto* grid = new QGridLayout(page);
  grid->setVerticalSpacing(3);
  return grid;
}

QLineEdit* NewEdit(const char* name, QWidget* parent, bool masked = false) {
  auto* edit = Named(new QLineEdit(parent), name);
  if (masked) edit->setEchoMode(QLineEdit::Password);
  return edit;
}

// ColorDialog1: Qt's colour picker as a dialog of its own, titled with the program's
// name; its buttons speak the program's language through Qt's translations. OK gives
// the colour chosen; Cancel, Escape or the close box give none.
std::optional<QColor> ChooseColor(QWidget* parent, const QColor& start, Build build) {
  // A colour Qt cannot represent starts the picker on white.
  QColorDialog dialog(start.isValid() ? start : QColor(Qt::white), parent);
  dialog.setOptions(QColorDialog::DontUseNativeDialog);
  dialog.setWindowTitle(QStringFrom1252(TextsOf(build).caption));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.selectedColor();
}

// FontDialog1: Qt's font picker as a dialog of its own, with the colour that the
// Windows font dialog offers: a button beside OK and Cancel opens the colour picker.
std::optional<core::FontSpec> ChooseFontWithColor(QWidget* parent, const core::FontSpec& start,
                                                  Build build) {
  // Qt's own dialog is required here, not only for its look: the colour button is put into its
  // button box, which a native font dialog would not offer.
  QFontDialog dialog(controls::FontSpecToQFont(start), parent);
  dialog.setOptions(QFontDialog::DontUseNativeDialog);
  dialog.setWindowTitle(QStringFrom1252(TextsOf(build).caption));
  // A face this computer lacks shows as the one that stands in for it.
  const QString shown_family = dialog.currentFont().family();
  // Kept beside the dialog because a QFont carries no colour. The handlers below capture it by
  // reference, which holds since exec() returns before this function does.
  int32_t colour = start.color;
  auto* colour_button =
      Named(new QPushButton(QCoreApplication::translate("QColorDialog", "Select Color"), &dialog),
            "ColourButton");
  // Otherwise Qt makes the button the dialog's default while it has the focus, and Enter would
  // open the colour picker instead of accepting the font.
  colour_button->setAutoDefault(false);
  auto show_colour = [&] {
    const QColor shown = controls::WinColorToQColor(colour);
    QPixmap chip(32, 16);
    // A colour number without a Qt equivalent is drawn black on the chip; the number itself is not
    // changed.
    chip.fill(shown.isValid() ? shown : QColor(0, 0, 0));
    colour_button->setIcon(QIcon(chip));
  };
  show_colour();
  QObject::connect(colour_button, &QPushButton::clicked, &dialog, [&] {
    if (auto chosen = ChooseColor(&dialog, controls::WinColorToQColor(colour), build)) {
      colour = controls::QColorToWinColor(*chosen);
    }
    show_colour();
  });
  if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
    // The action role lets the button sit among OK and Cancel without closing the dialog when it
    // is clicked.
    buttons->addButton(colour_button, QDialogButtonBox::ActionRole);
  } else if (dialog.layout()) {
    dialog.layout()->addWidget(colour_button);
  }
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // The colour number stays as it was (a system colour too) unless another was chosen,
  // and so does the face name: OK on a face this computer lacks keeps it, not the face
  // shown in its stead.
  core::FontSpec spec =
      controls::QFontToFontSpec(dialog.selectedFont(), QColor(), start.pixels_per_inch);
  spec.color = colour;
  if (!start.face.empty() && dialog.selectedFont().family() == shown_family) {
    spec.face = start.face;
  }
  return spec;
}

}  // namespace

// The caller has to keep the result as long as the translations are wanted, because destroying a
// QTranslator removes it from the application. Null is no error: the English build needs none, and
// a French build without the file keeps Qt's English button texts.
std::unique_ptr<QTranslator> UseQtTranslations(Build build) {
  if (build != Build::kFrench) return nullptr;
  auto translator = std::make_unique<QTranslator>();
  // Loading comes first in the `||`, so a translator that failed to load is not installed.
  if (!translator->load(QStringLiteral("qtbase_fr"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator.get())) {
    return nullptr;
  }
  return translator;
}

// The hooks hold `build` by value, so they depend on nothing that ends with this call. A caller
// may replace single hooks afterwards, for instance to answer without opening a window.
CfgDialogHooks DefaultCfgDialogHooks(Build build) {
  CfgDialogHooks hooks;
  hooks.choose_font = [build](QWidget* parent, const core::FontSpec& start) {
    return ChooseFontWithColor(parent, start, build);
  };
  // Converts between the settings' colour numbers and QColor on both sides, so the dialog itself
  // handles only numbers. No result means the picker was cancelled and the old colour stays.
  hooks.choose_color = [build](QWidget* parent, int32_t start) -> std::optional<int32_t> {
    auto chosen = ChooseColor(parent, controls::WinColorToQColor(start), build);
    if (!chosen) return std::nullopt;
    return controls::QColorToWinColor(*chosen);
  };
  hooks.pick_directory = [build](std::string& folder, size_t max_length, const std::string& caption,
                                 QWidget* parent) {
    return PickDirectory(folder, max_length, caption, parent, TextsOf(build).cancel);
  };
  // Text and caption must arrive as UTF-8; Message and MessageUtf8 see to that.
  hooks.show_message = [](QWidget* parent, const std::string& text, const std::string& caption) {
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Ok, parent);
    controls::FitMessageBox(box);
    box.exec();
  };
  return hooks;
}

ColorSwatch::ColorSwatch(QWidget* parent) : QWidget(parent) {
  // The widget gives no size hint of its own, so without a minimum the layout could shrink it to
  // nothing.
  setMinimumSize(40, 24);
}

void ColorSwatch::SetColor(int32_t color) {
  color_ = color;
  // Asks Qt for a repaint; without it the old colour would stay until something else uncovered the
  // widget.
  update();
}

void ColorSwatch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QColor fill = controls::WinColorToQColor(color_);
  painter.setPen(QPen(Qt::black, 3));
  painter.setBrush(fill.isValid() ? fill : QColor(Qt::white));
  // Leaves room for the 3-pixel pen, which is centred on the outline. In a 40-pixel-wide swatch
  // the outline runs from 1 to 38, so the pen covers columns 0 to 2 and 37 to 39 and nothing is
  // cut off.
  painter.drawRect(rect().adjusted(1, 1, -2, -2));
}

// The order matters: font, pages, buttons, layout, text widths, connections and last FormCreate,
// which relies on all of them. The two build classes connect the third colour button themselves
// after this constructor has finished.
CfgDialog::CfgDialog(Build build, ConfigPlaces places, CfgDialogHooks hooks, QWidget* parent)
    : QDialog(parent), build_(build), places_(std::move(places)), hooks_(std::move(hooks)) {
  const bool french = build == Build::kFrench;
  setObjectName(french ? "Cfgdlgf" : "Cfgdlg");
  setWindowTitle(QStringFrom1252(TextsOf(build).caption));
  setFixedSize(DesignSize());
  // The form's font: bold, 8 points on a 96 dpi screen, as designed.
  QFont bold = font();
  // A size in pixels keeps the form's proportions independent of the screen's resolution, which a
  // size in points would not.
  bold.setPixelSize(controls::FontPixelHeight(8, 96));
  bold.setBold(true);
  setFont(bold);

  Notebook = Named(new QStackedWidget(this), "Notebook");
  // The pages must be added in the order of BuildTexts::pages, because TabSetClick uses the tab's
  // index as the page's index. They are created without a parent; the stack takes them over and
  // passes the dialog's font down to them.
  Notebook->addWidget(MakeParametersPage());
  Notebook->addWidget(MakeInterfacePage());
  Notebook->addWidget(MakeFontsPage());
  TabSet = Named(new QTabBar(this), "TabSet");
  TabSet->setShape(QTabBar::RoundedSouth);
  TabSet->setExpanding(false);

  ButtonPanel = Named(new QWidget(this), "ButtonPanel");
  OKBtn = Named(new QPushButton("OK", ButtonPanel), "OKBtn");
  OKBtn->setDefault(true);
  CancelBtn =
      Named(new QPushButton(QStringFrom1252(TextsOf(build).cancel), ButtonPanel), "CancelBtn");
  auto* buttons = new QVBoxLayout(ButtonPanel);
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  buttons->addStretch();

  // The tab set runs under the whole window, the button panel down its right side.
  auto* top = new QHBoxLayout;
  top->addWidget(Notebook, 1);
  top->addWidget(ButtonPanel);
  auto* whole = new QVBoxLayout(this);
  whole->addLayout(top, 1);
  whole->addWidget(TabSet);

  // The text boxes are wide enough for their default texts whole, with room for the
  // frame and the cursor (the window widens for them in FormCreate).
  for (size_t i = 0; i < kTextCount; ++i) {
    const QString shown =
        QStringFrom1252(french ? kTextKeys[i].french_default : kTextKeys[i].english_default);
    const QFontMetrics metrics = TextEdits[i]->fontMetrics();
    // Measured with the edit's own font, which it has because its page is already in the dialog. A
    // text 100 pixels wide with an average letter of 6 needs 100 + 12 + 12 = 124.
    TextEdits[i]->setMinimumWidth(metrics.horizontalAdvance(shown) +
                                  2 * metrics.averageCharWidth() + 12);
  }

  // Connected before FormCreate adds the tabs, whose first one already sends this signal with
  // index 0.
  connect(TabSet, &QTabBar::currentChanged, this,
          [this](int index) { Guarded([&] { TabSetClick(index); }); });
  connect(OKBtn, &QPushButton::clicked, this, [this] { Guarded([&] { OKBtnClick(); }); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
  // Keys the build has no button for leave a null entry, which must be skipped.
  for (QPushButton* b : FontButtons) {
    if (b)
      connect(b, &QPushButton::clicked, this, [this, b] { Guarded([&] { BitBtn1Click(b); }); });
  }
  connect(ColorButtons[kBackground], &QPushButton::clicked, this,
          [this] { Guarded([&] { BitBtn10Click(); }); });
  connect(ColorButtons[kFocusColor], &QPushButton::clicked, this,
          [this] { Guarded([&] { BitBtn13Click(); }); });
  connect(BitBtn11, &QPushButton::clicked, this, [this] { Guarded([&] { BitBtn11Click(); }); });
  connect(BitBtn12, &QPushButton::clicked, this, [this] { Guarded([&] { BitBtn12Click(); }); });
  for (QRadioButton* r : {RadioButton1, RadioButton2, RadioButton3}) {
    // One change of selection sends this signal twice, from the button going off and from the one
    // going on. That does no harm, since the handler only works the visibility out again.
    connect(r, &QRadioButton::toggled, this, [this] { RadioButton1Click(); });
  }
  connect(CheckBox4, &QCheckBox::toggled, this, [this] { CheckBox4Click(); });
  setTabOrder(OKBtn, CancelBtn);
  OKBtn->setFocus();

  // Runs after all connections, so the values it sets reach the handlers. Exceptions thrown while
  // loading turn into a message, not a failed construction.
  Guarded([&] { FormCreate(); });
}

// `row` counts the grid rows: a widget added with `row++` ends its row, one added with plain `row`
// shares it with the next. The grid has three columns, the third being for the "..." buttons.
QWidget* CfgDialog::MakeParametersPage() {
  const DialogTexts& t = DialogTextsOf(build_);
  auto* page = Named(new QWidget, "Parametres");
  auto* grid = PageGrid(page);
  int row = 0;
  grid->addWidget(Named(NewLabel(t.intro1, page, true), "Label1"), row++, 0, 1, 3);
  grid->addWidget(Named(NewLabel(t.intro2, page, true), "Label2"), row++, 0, 1, 3);
  grid->addWidget(Named(NewLabel(t.code_label, page, true), "Label3"), row++, 0, 1, 3);
  Label14 = Named(new QLabel(page), "Label14");
  Label14->setStyleSheet("color: red; font-weight: bold");
  // Lets the user select the code and copy it, though it cannot be edited.
  Label14->setTextInteractionFlags(Qt::TextSelectableByMouse);
  grid->addWidget(Label14, row++, 0, 1, 3);
  grid->addWidget(Named(NewLabel(t.name_intro, page, true), "Label15"), row++, 0, 1, 3);
  grid->addWidget(Named(NewLabel(t.name_label, page), "Label4"), row, 0);
  Edit2 = NewEdit("Edit2", page);
  grid->addWidget(Edit2, row++, 1, 1, 2);
  grid->addWidget(Named(NewLabel(t.name_hint, page, true), "Label16"), row++, 0, 1, 3);

  grid->addWidget(NewLabel(t.work_label, page, true), row++, 0, 1, 3);
  Edit1 = NewEdit("Edit1", page);
  BitBtn11 = Named(new QPushButton("...", page), "BitBtn11");
  grid->addWidget(Edit1, row, 0, 1, 2);
  grid->addWidget(BitBtn11, row++, 2);
  grid->addWidget(NewLabel(t.dest_label, page, true), row++, 0, 1, 3);
  Edit12 = NewEdit("Edit12", page);
  BitBtn12 = Named(new QPushButton("...", page), "BitBtn12");
  BitBtn11->setFixedWidth(32);
  BitBtn12->setFixedWidth(32);
  grid->addWidget(Edit12, row, 0, 1, 2);
  grid->addWidget(BitBtn12, row++, 2);
  CheckBox3 = AddCheckBox("CheckBox3", t.ask, page, grid, row++);
  CheckBox4 = AddCheckBox("CheckBox4", t.is_mail, page, grid, row++);

  Label26 = Named(NewLabel(t.mail_via, page), "Label26");
  RadioButton3 = Named(new QRadioButton("MAPI", page), "RadioButton3");
  RadioButton2 = Named(new QRadioButton("Outlook", page), "RadioButton2");
  RadioButton1 = Named(new QRadioButton("SMTP", page), "RadioButton1");
  auto* group = new QButtonGroup(page);
  auto* radios = new QHBoxLayout;
  radios->addWidget(Label26);
  // The buttons stand on the page in the order 3, 2, 1, the reverse of their MAILTYPE numbers, so
  // a position must not be taken for a mail kind.
  for (QRadioButton* r : {RadioButton3, RadioButton2, RadioButton1}) {
    group->addButton(r);
    radios->addWidget(r);
  }
  radios->addStretch();
  (build_ == Build::kFrench ? RadioButton3 : RadioButton1)->setChecked(true);
  grid->addLayout(radios, row++, 0, 1, 3);

  // The three mail panels share one place; at most one is visible.
  auto panel = [page](const char* name,
                      std::initializer_list<std::pair<const char*, QWidget*>> rows) {
    auto* p = Named(new QWidget(page), name);
    auto* form = new QGridLayout(p);
    form->setContentsMargins(0, 0, 0, 0);
    int r = 0;
    for (const auto& [label, field] : rows) {
      form->addWidget(NewLabel(label, p), r, 0);
      // The fields are created on the page and move into the panel here, so that hiding the panel
      // hides them with their labels.
      field->setParent(p);
      form->addWidget(field, r++, 1);
    }
    return p;
  };
  Edit20 = NewEdit("Edit20", page);
  SpinEdit1 = Named(new QSpinBox(page), "SpinEdit1");
  // A spin box otherwise allows 0 to 99 and would turn a stored port 587 into 99, which OK would
  // then save. The full range lets any stored int32 pass through unchanged.
  SpinEdit1->setRange(INT_MIN, INT_MAX);
  Edit21 = NewEdit("Edit21", page);
  Edit23 = NewEdit("Edit23", page);
  Edit31 = NewEdit("Edit31", page, true);
  Panel3 = panel("Panel3", {{t.server, Edit20},
                            {t.port, SpinEdit1},
                            {t.identification, Edit21},
                            {t.smtp_email, Edit23},
                            {t.smtp_password, Edit31}});
  Edit24 = NewEdit("Edit24", page);
  Edit25 = NewEdit("Edit25", page, true);
  Panel4 = panel("Panel4", {{t.profile, Edit24}, {t.outlook_password, Edit25}});
  Edit26 = NewEdit("Edit26", page);
  Edit27 = NewEdit("Edit27", page);
  Panel1 = panel("Panel1", {{t.mapi_name, Edit26}, {t.mapi_email, Edit27}});
  // All three go into the same cells; CheckBox4Click decides which one shows, and hidden widgets
  // take up no room.
  for (QWidget* p : {Panel3, Panel4, Panel1}) grid->addWidget(p, row, 0, 1, 3);
  ++row;

  grid->addWidget(Named(NewLabel(t.extension, page), "Label37"), row, 0);
  Edit29 = NewEdit("Edit29", page);
  grid->addWidget(Edit29, row++, 1, 1, 2);
  grid->setColumnStretch(1, 1);
  // The empty row after the last one takes the spare height, which keeps the controls together at
  // the top.
  grid->setRowStretch(row, 1);
  return page;
}

QWidget* CfgDialog::MakeInterfacePage() {
  const DialogTexts& t = DialogTextsOf(build_);
  const bool french = build_ == Build::kFrench;
  auto* page = Named(new QWidget, "Interface");
  auto* grid = PageGrid(page);
  for (size_t i = 0; i < kTextCount; ++i) {
    const TextKey& k = kTextKeys[i];
    TextEdits[i] = NewEdit(k.edit, page);
    // The row comes from the table, not from `i`: GUIDE is the second entry but stands on row 5.
    // TextEdits keeps the table's order, so text `i` belongs to key `i`.
    grid->addWidget(NewLabel(french ? k.french_label : k.english_label, page), k.row, 0);
    grid->addWidget(TextEdits[i], k.row, 1);
  }
  // Starts at 18, the first row below the text boxes, which fill rows 0 to 17.
  int row = int(kTextCount);
  CheckBox1 = AddCheckBox("CheckBox1", t.right_click, page, grid, row++);
  CheckBox2 = AddCheckBox("CheckBox2", t.media_player, page, grid, row++);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(row, 1);
  return page;
}

QWidget* CfgDialog::MakeFontsPage() {
  const bool french = build_ == Build::kFrench;
  auto* page = Named(new QWidget, "Polices");
  auto* grid = PageGrid(page);
  int placed = 0;
  for (size_t i = 0; i < kFontCount; ++i) {
    const FontKey& k = kFontKeys[i];
    const char* name = french ? k.french_button : k.english_button;
    // Leaves the entry in FontButtons unset, which is why the code that goes through the buttons
    // tests for null.
    if (!name) continue;
    auto* b =
        Named(new QPushButton(QStringFrom1252(french ? k.french_caption : k.english_caption), page),
              name);
    FontButtons[i] = b;
    grid->addWidget(b, placed++, 0, 1, 2);
  }
  // Counts buttons actually placed, so no gaps remain for skipped keys: the swatches begin at row
  // 13 in the French build and at row 9 in the English one.
  int row = placed;
  for (size_t i = 0; i < kColorCount; ++i) {
    const ColorKey& k = kColorKeys[i];
    Swatches[i] = Named(new ColorSwatch(page), k.swatch);
    ColorButtons[i] =
        Named(new QPushButton(QStringFrom1252(french ? k.french_caption : k.english_caption), page),
              french ? k.french_button : k.english_button);
    grid->addWidget(Swatches[i], row, 0);
    grid->addWidget(ColorButtons[i], row++, 1);
  }
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(row, 1);
  return page;
}

// Wraps slots because an exception must not leave one and pass through Qt's event loop. It handles
// std::exception and its descendants; what the handler had changed before the throw stays changed.
void CfgDialog::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    // The `vorn::` is needed, since the member of the same name hides the function that takes an
    // exception.
    MessageUtf8(vorn::MessageUtf8(e));
  }
}

// For the program's own texts, which are Windows-1252. Text already in UTF-8 must go to
// MessageUtf8, or it would be converted twice.
void CfgDialog::Message(const std::string& text_1252) {
  MessageUtf8(platform::Cp1252ToUtf8(text_1252));
}

void CfgDialog::MessageUtf8(const std::string& text) {
  // Without a hook the message is dropped silently and the caller carries on.
  if (hooks_.show_message) {
    hooks_.show_message(this, text, platform::Cp1252ToUtf8(TextsOf(build_).caption));
  }
}

QSize CfgDialog::DesignSize() const {
  return build_ == Build::kFrench ? QSize(497, 597) : QSize(484, 571);
}

// Sizes the window, then loads. Either failure leaves through stopped_, and the settings come
// first, so a load that fails does not get as far as making and storing a new terminal code.
void CfgDialog::FormCreate() {
  for (const char* name : TextsOf(build_).pages) TabSet->addTab(QStringFrom1252(name));
  // The designed size, wider where the pages' texts need it (the French ones are long),
  // and no taller than an 800 x 600 screen holds below a window manager's title bar
  // (the designed 597 pixels of the French form left its bottom edge off such a screen).
  layout()->invalidate();
  // Asked for only after the tabs are in and the old layout result is dropped, so their names
  // count in the size.
  const QSize needed = layout()->minimumSize();
  // The needed size wins over both limits. A French layout needing 520 pixels gets 520 instead of
  // the designed 497, and a height need above kSmallScreenHeight is still met.
  setFixedSize(std::max(DesignSize().width(), needed.width()),
               std::max(std::min(DesignSize().height(), kSmallScreenHeight), needed.height()));
  // Settings that cannot be read are not shown as defaults, which OK would write over
  // them: the program stops, saying which file and why.
  std::string unreadable;
  const std::optional<ConfigFields> loaded = config::LoadSettings(build_, places_, &unreadable);
  if (!loaded) {
    MessageUtf8(unreadable);
    stopped_ = true;
    return;
  }
  ShowFields(*loaded);
  std::string unread;
  std::string code = LoadTerminalCode(places_, hooks_.make_terminal_code, &unread);
  if (code.empty()) {
    // An empty reason means the store was readable but no code could be made, so the general text
    // is shown; otherwise the store's own reason is.
    if (unread.empty()) {
      Message(kNoTerminalCode);
    } else {
      MessageUtf8(unread);
    }
    stopped_ = true;
    return;
  }
  Label14->setText(QStringFrom1252(code));
}

// The counterpart of Fields: a setting added to one has to be added to the other, or OK would save
// its default over the user's value.
void CfgDialog::ShowFields(const ConfigFields& f) {
  fonts_ = f.fonts;
  // All of fonts_ must be in place first, because a button without a font of its own may show the
  // font of another key.
  for (size_t i = 0; i < kFontCount; ++i) ShowFont(FontIndex(i));
  for (size_t i = 0; i < kTextCount; ++i) TextEdits[i]->setText(QStringFrom1252(f.texts[i]));
  colors_ = f.colors;
  for (size_t i = 0; i < kColorCount; ++i) ShowColor(ColorIndex(i));
  CheckBox1->setChecked(f.right_click);
  CheckBox2->setChecked(f.show_media_player);
  if (!f.terminal_code.empty()) Label14->setText(QStringFrom1252(f.terminal_code));
  Edit2->setText(QStringFrom1252(f.terminal_name));
  Edit1->setText(QString::fromStdString(f.work_folder));
  Edit12->setText(QString::fromStdString(f.destination));
  CheckBox3->setChecked(f.ask_confirmation);
  Edit20->setText(QStringFrom1252(f.smtp_server));
  SpinEdit1->setValue(f.smtp_port);
  Edit21->setText(QStringFrom1252(f.smtp_id));
  Edit23->setText(QStringFrom1252(f.smtp_email));
  Edit24->setText(QStringFrom1252(f.outlook_profile));
  Edit25->setText(QStringFrom1252(f.outlook_password));
  Edit31->setText(QStringFrom1252(f.smtp_password));
  Edit26->setText(QStringFrom1252(f.mapi_user));
  Edit27->setText(QStringFrom1252(f.mapi_email));
  Edit29->setText(QStringFrom1252(f.session_ext));
  loaded_session_ext_ = f.loaded_session_ext;
  // A number outside the three kinds gives null and leaves the selection as it is.
  QRadioButton* radio = f.mail_radio == kSmtp      ? RadioButton1
                        : f.mail_radio == kOutlook ? RadioButton2
                        : f.mail_radio == kMapi    ? RadioButton3
                                                   : nullptr;
  if (radio) radio->setChecked(true);
  CheckBox4->setChecked(f.destination_is_mail);
  // Called outright because the toggled signals come only on a change: a box that is already off
  // sends none, and the mail panels would stay visible.
  CheckBox4Click();
}

ConfigFields CfgDialog::Fields() const {
  ConfigFields f;
  f.fonts = fonts_;
  for (size_t i = 0; i < kTextCount; ++i) f.texts[i] = QStringTo1252(TextEdits[i]->text());
  f.colors = colors_;
  f.right_click = CheckBox1->isChecked();
  f.show_media_player = CheckBox2->isChecked();
  // The label is the only place in the dialog that holds the code, so it must be filled before OK;
  // SaveSettings copies it into the terminal's portable key.
  f.terminal_code = QStringTo1252(Label14->text());
  f.terminal_name = QStringTo1252(Edit2->text());
  f.work_folder = Edit1->text().toStdString();
  f.destination = Edit12->text().toStdString();
  f.ask_confirmation = CheckBox3->isChecked();
  f.destination_is_mail = CheckBox4->isChecked();
  // kMapi is what remains when neither of the other two is on, so there is always a valid kind,
  // even while the radio buttons are hidden.
  f.mail_radio = RadioButton1->isChecked() ? kSmtp : RadioButton2->isChecked() ? kOutlook : kMapi;
  f.smtp_server = QStringTo1252(Edit20->text());
  f.smtp_port = SpinEdit1->value();
  f.smtp_id = QStringTo1252(Edit21->text());
  f.smtp_email = QStringTo1252(Edit23->text());
  f.smtp_password = QStringTo1252(Edit31->text());
  f.outlook_profile = QStringTo1252(Edit24->text());
  f.outlook_password = QStringTo1252(Edit25->text());
  f.mapi_user = QStringTo1252(Edit26->text());
  f.mapi_email = QStringTo1252(Edit27->text());
  f.session_ext = QStringTo1252(Edit29->text());
  f.loaded_session_ext = loaded_session_ext_;
  return f;
}

void CfgDialog::ShowFont(FontIndex index) {
  QPushButton* b = FontButtons[index];
  if (!b) return;
  // The font its picker starts from.
  const core::FontSpec shown = ShownFont(fonts_, index);
  b->setFont(controls::FontSpecToQFont(shown));
  QPalette palette = b->palette();
  // Sets the font's colour on the caption, as a QFont cannot carry it. The palette is copied,
  // changed and set back, which leaves its other colours alone.
  palette.setColor(QPalette::ButtonText, controls::FontSpecColor(shown));
  b->setPalette(palette);
}

void CfgDialog::ShowColor(ColorIndex index) {
  Swatches[index]->SetColor(colors_[index]);
}

void CfgDialog::TabSetClick(int index) {
  // Qt sends -1 when the tab bar has no current tab; such an index leaves the page as it is.
  if (index >= 0 && index < Notebook->count()) Notebook->setCurrentIndex(index);
}

// One handler serves the font buttons; the key is found by comparing the sender with FontButtons,
// whose index is the FontIndex.
void CfgDialog::BitBtn1Click(QPushButton* sender) {
  for (size_t i = 0; i < kFontCount; ++i) {
    if (FontButtons[i] != sender || !hooks_.choose_font) continue;
    const core::FontSpec start = ShownFont(fonts_, FontIndex(i));
    // OK on the font shown changes nothing: a key with none stays without one.
    const std::optional<core::FontSpec> chosen = hooks_.choose_font(this, start);
    // Compared as saved text, so differences the ini file cannot hold do not count. Without this
    // test, OK on an unset GRADUATIONS2 would give it a font of its own, and it would stop
    // following a later change of GRADUATIONS.
    if (chosen && FontToSpec(*chosen) != FontToSpec(start)) {
      fonts_[i] = *chosen;
      // The fonts that follow this one show it.
      for (size_t j = 0; j < kFontCount; ++j) ShowFont(FontIndex(j));
    }
  }
}

// colors_ is what gets saved and the swatch only shows it, so both are updated, in that order; a
// cancelled picker leaves them alone.
void CfgDialog::PickSwatchColor(ColorIndex index) {
  if (!hooks_.choose_color) return;
  if (auto chosen = hooks_.choose_color(this, Swatches[index]->Color())) {
    colors_[index] = *chosen;
    ShowColor(index);
  }
}

void CfgDialog::BitBtn10Click() {
  PickSwatchColor(kBackground);
}

void CfgDialog::BitBtn13Click() {
  PickSwatchColor(kFocusColor);
}

void CfgDialog::PickFolder(QLineEdit* edit, const char* caption) {
  if (!hooks_.pick_directory) return;
  std::string folder = edit->text().toStdString();
  // Only the answer 1 accepts the folder, so after any other one the box keeps its text even if
  // the hook changed `folder`. The limit of 255 is passed on to the picker.
  if (hooks_.pick_directory(folder, 255, caption, this) == 1) {
    edit->setText(QString::fromStdString(folder));
  }
}

void CfgDialog::BitBtn11Click() {
  PickFolder(Edit1, DialogTextsOf(build_).work_caption);
}

void CfgDialog::BitBtn12Click() {
  PickFolder(Edit12, DialogTextsOf(build_).dest_caption);
}

// Serves all three radio buttons despite its name.
void CfgDialog::RadioButton1Click() {
  CheckBox4Click();
}

// Works the visibility out from the controls as they are now, so it may be called at any time and
// repeatedly. ShowFields, the check box and the radio buttons all end up here.
void CfgDialog::CheckBox4Click() {
  MailVisibility v =
      MailControlsVisible(CheckBox4->isChecked(), RadioButton1->isChecked()   ? kSmtp
                                                  : RadioButton2->isChecked() ? kOutlook
                                                                              : kMapi);
  for (QWidget* w : {static_cast<QWidget*>(Label26), static_cast<QWidget*>(RadioButton1),
                     static_cast<QWidget*>(RadioButton2), static_cast<QWidget*>(RadioButton3)}) {
    w->setVisible(v.radios);
  }
  Panel3->setVisible(v.smtp_panel);
  Panel4->setVisible(v.outlook_panel);
  Panel1->setVisible(v.mapi_panel);
}

// Saves a copy of the controls and then takes back what the save changed in it: the folders with
// their separators and the extension now registered. This happens before the outcome is looked at,
// so after a partial failure a second OK does not register the same extension again.
void CfgDialog::OKBtnClick() {
  ConfigFields f = Fields();
  SaveOutcome outcome = SaveSettings(build_, f, places_);
  Edit1->setText(QString::fromStdString(f.work_folder));
  Edit12->setText(QString::fromStdString(f.destination));
  loaded_session_ext_ = f.loaded_session_ext;
  if (!outcome.ok()) {
    // The problems name files and folders in UTF-8.
    std::string text = platform::Cp1252ToUtf8(TextsOf(build_).not_saved);
    // One line per problem under the heading, which is converted first because the lines are UTF-8
    // and the two encodings must not mix.
    for (const auto& p : outcome.problems) text += "\n" + p;
    MessageUtf8(text);
    return;  // the dialog stays open
  }
  done(1);
}

void CfgDialog::CancelBtnClick() {
  // Ends with 2, where QDialog's own rejection would give 0. It calls done() directly, since
  // reject() leads back here.
  done(2);
}

// Qt calls this for Escape and for the close box, so both end with the same result as the Cancel
// button.
void CfgDialog::reject() {
  CancelBtnClick();
}

TCfgdlgf::TCfgdlgf(ConfigPlaces places, CfgDialogHooks hooks, QWidget* parent)
    : CfgDialog(Build::kFrench, std::move(places), std::move(hooks), parent) {
  // Connected here, not in the base, because the button and its handler are numbered 15 in this
  // build and 14 in the other. The base constructor has already made the button.
  connect(ColorButtons[kButtonColor], &QPushButton::clicked, this,
          [this] { Guarded([&] { BitBtn15Click(); }); });
}

void TCfgdlgf::BitBtn15Click() {
  PickSwatchColor(kButtonColor);
}

TCfgdlg::TCfgdlg(ConfigPlaces places, CfgDialogHooks hooks, QWidget* parent)
    : CfgDialog(Build::kEnglish, std::move(places), std::move(hooks), parent) {
  // The English counterpart, with handler 14; both lead to the same swatch, kButtonColor.
  connect(ColorButtons[kButtonColor], &QPushButton::clicked, this,
          [this] { Guarded([&] { BitBtn14Click(); }); });
}

void TCfgdlg::BitBtn14Click() {
  PickSwatchColor(kButtonColor);
}

}  // namespace vorn::config
