// The page builder: the grid cursor, the factories that make every control of a page
// on the 81 x 27 grid, and BuildPage's walk over the page state's elements.
#include <QCheckBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <cmath>

#include "controls/qt/buttons_widget.h"
#include "controls/qt/cellfont.h"
#include "controls/qt/clocks_widget.h"
#include "controls/qt/control_tag.h"
#include "controls/qt/event_guard.h"
#include "controls/qt/keyboards.h"
#include "controls/qt/rtf_label.h"
#include "controls/qt/scale_widget.h"
#include "controls/qt/touch_targets.h"
#include "controls/qt/winqt.h"
#include "core/convert.h"
#include "core/log.h"
#include "core/state.h"
#include "mainform/qt/media_section.h"
#include "mainform/qt/napping_sheet.h"
#include "mainform/qt/page_records.h"
#include "mainform/qt/profile_section.h"
#include "mainform/qt/ranking_section.h"
#include "mainform/qt/termform_window.h"
#include "platform/cp1252.h"
#include "platform/ui.h"

namespace vorn::mainform {

using controls::QStringFromUtf16;

namespace {

constexpr uint8_t kOn = 'O';

int RoundEven(double x) {
  return int(std::nearbyint(x));
}

void PaintBackground(QWidget* widget, int32_t win_colour) {
  const QColor colour = controls::WinColorToQColor(win_colour);
  if (!colour.isValid()) return;
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, colour);
  palette.setColor(QPalette::Button, colour);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

void SetTextColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, colour);
  palette.setColor(QPalette::Text, colour);
  palette.setColor(QPalette::ButtonText, colour);
  widget->setPalette(palette);
}

bool HasHint(const std::array<std::u16string, 4>& hints) {
  for (const auto& line : hints) {
    if (!line.empty()) return true;
  }
  return false;
}

QString HintText(const std::array<std::u16string, 4>& hints) {
  return QStringFromUtf16(hints[0] + u"\n" + hints[1] + u"\n" + hints[2] + u"\n" + hints[3]);
}

std::u16string Wide(const std::string& bytes) {
  return platform::Cp1252ToUtf16(bytes);
}

// A code shown with its three characters, a shorter stored code padded with blanks.
std::u16string CodeText(const std::string& code) {
  std::string three = code.substr(0, 3);
  three.resize(3, ' ');
  return Wide(three);
}

bool OnPage(uint8_t page_no, int16_t current) {
  return page_no == 0 || page_no == current;
}

}  // namespace

// ---------------------------------------------------------------------------------
// Grid cursor and fonts

void TermFormWindow::SetGridCursor(int32_t column, int32_t row) {
  GridColumn = column;
  GridRow = GridDoubleHeight ? row + 1 : row;
  SavedGridColumn = GridColumn;
  SavedGridRow = GridRow;
}

QFont TermFormWindow::CellFont(int height, int width) const {
  return controls::SetFontHeightWidth(surface_->font(), height, width);
}

// The font of a page control: the element's own font on a large-set page, else one
// that fills the given character cell.
void TermFormWindow::PlaceFont(QWidget* widget, const core::FontRef& font, int height, int width) {
  if (form_.Page.PageSizeSet && font) {
    controls::ApplyFontRef(widget, font);
  } else {
    widget->setFont(CellFont(height, width));
  }
}

// ---------------------------------------------------------------------------------
// Factories

QLabel* TermFormWindow::AddTextItem(int32_t column, int32_t row, const std::u16string& text,
                                    int32_t kind, int32_t index, int32_t sub,
                                    const core::FontRef& font) {
  const auto& page = form_.Page;
  if (GridDoubleHeight) --row;
  const int cw = page.CellWidth, ch = page.CellHeight;
  const int w = GridDoubleWidth ? 2 * cw : cw;
  const int h = GridDoubleHeight ? 2 * ch : ch;
  auto* label = new QLabel(surface_);
  if (page.PageSizeSet && font) {
    controls::ApplyFontRef(label, font);
  } else {
    SetTextColour(label, QColor(0, 0, 0));
  }
  if (!font) label->setFont(CellFont(h, GridDoubleWidth ? 2 * cw - 1 : cw));
  label->setGeometry((column - 1) * cw + 8, row * ch + 22, int(text.size()) * w, h);
  PaintBackground(label, form_.PageColour);
  label->setText(QStringFromUtf16(text));
  label->show();
  Register(label, ControlClass::kLabel, ControlTag(kind, index, sub));
  return label;
}

QWidget* TermFormWindow::AddCheckBoxControl(
    int32_t column, int32_t row, const std::u16string& caption, int32_t kind, int32_t index,
    int32_t sub, int32_t design_info, bool checked, const core::FontRef& font, QWidget* container,
    const std::array<std::u16string, 4>& hints, bool radio, bool full_row) {
  const auto& page = form_.Page;
  const auto& settings = state_.Settings;
  core::WriteDebugLog("tcheck");
  if (GridDoubleHeight) --row;
  core::WriteDebugLog("tntradiobutton.create");
  QWidget* parent = container ? container : surface_;
  QAbstractButton* box;
  if (radio) {
    auto* button = new PageRadioButton(parent);
    // The answer handlers decide which boxes stay ticked.
    button->setAutoExclusive(false);
    box = button;
  } else {
    box = new PageCheckBox(parent);
  }
  ++TabCounter;
  box->setFocusPolicy(settings.ControlsFocus ? Qt::StrongFocus : Qt::NoFocus);
  const int cw = page.CellWidth, ch = page.CellHeight;
  if (page.PageSizeSet && font) {
    core::WriteDebugLog("police definie");
    controls::ApplyFontRef(box, font);
  } else {
    core::WriteDebugLog("pas police definie");
    box->setFont(CellFont(GridDoubleHeight ? 2 * ch : ch, GridDoubleWidth ? 2 * cw - 1 : cw));
  }
  const int left = (column - 1) * cw + 8;
  int top = full_row ? row * ch + 22 : ((row - 1) * ch) / 2 + 2;
  if (parent != surface_) top -= 5;
  const int height = GridDoubleHeight ? 2 * ch : ch;
  // A square a finger finds: as high as the caption's text, twice with doubled buttons
  // where the box's row has the room (boxes of consecutive rows must not cover each
  // other), and the box grows around a square taller than its row.
  const int square_before = controls::IndicatorSide(box);
  const int text_height = controls::TouchTargetSide(box->font(), false);
  const int square =
      settings.DoubleSize ? std::max(text_height, std::min(2 * text_height, height)) : text_height;
  controls::SetIndicatorSide(box, square);
  std::u16string text = caption;
  core::WriteDebugLog("creation hint");
  if (HasHint(hints)) {
    box->setToolTip(HintText(hints));
    if (!text.empty()) text += InfoMark();
  }
  // The measured width: the text with a margin of the suffix's width, plus the box glyph
  // (and what the square has grown by).
  const double glyph = 2160.0 / std::max(1, surface_->logicalDpiX());
  int width;
  if (text.empty()) {
    width = RoundEven(glyph * settings.WidthCorrection);
  } else {
    std::u16string measured = text + (kind == kKindIntensityBox ? u" (XXX.XX)" : u" (i)");
    if (box->font().italic()) measured += u"A";
    const int w = QFontMetrics(box->font()).horizontalAdvance(QStringFromUtf16(measured));
    width = RoundEven((w + RoundEven(glyph)) * settings.WidthCorrection);
  }
  width += std::max(0, square - square_before);
  box->setGeometry(left, top, width, std::max(height, square));
  PaintBackground(box, form_.PageColour);
  box->setText(QStringFromUtf16(text));
  box->setChecked(checked);
  box->show();
  PageControl& record = Register(box, radio ? ControlClass::kRadioButton : ControlClass::kCheckBox,
                                 ControlTag(kind, index, sub), design_info);
  record.Checked = checked;
  void (ttermform::*handler)(PageControl&) = &ttermform::AnswerControlClick;
  if (kind == kKindIntensityBox) {
    handler = page.ScaleBlockCount > 0 && page.echellem.SectionKind == 11
                  ? &ttermform::CheckTreeBoxClick
                  : nullptr;
  } else if (kind == kKindCataBox) {
    handler = &ttermform::CataMatrixBoxClick;
  }
  if (handler) {
    connect(box, &QAbstractButton::clicked, this, [this, box, handler] { Clicked(box, handler); });
  }
  if (kind == kKindListBox && !form_.Page.ch_att2.empty()) {
    auto& list = form_.Page.ch_att2[0];
    if (list.Hierarchy && index >= 1 && size_t(index) <= list.LinkCounters.size()) {
      auto& counters = list.LinkCounters[size_t(index - 1)];
      if (sub >= 1 && size_t(sub) <= counters.size()) counters[size_t(sub - 1)] = 0;
    }
  }
  return box;
}

QWidget* TermFormWindow::AddButtonControl(int32_t column, int32_t row,
                                          const std::u16string& caption, int32_t kind,
                                          int32_t index, int32_t sub, int32_t design_info,
                                          bool selected, const std::array<std::u16string, 4>& hints,
                                          const core::FontRef& font, bool tight, bool hidden,
                                          const char* class_name) {
  const auto& page = form_.Page;
  const auto& settings = state_.Settings;
  std::array<std::u16string, 4> lines = hints;
  for (auto& line : lines) line = line.substr(0, 80);
  if (GridDoubleHeight) --row;
  const int cw = page.CellWidth, ch = page.CellHeight;
  const bool doubled =
      GridDoubleHeight || (settings.DoubleSize && font && font == settings.ButtonsFont);
  const int h = doubled ? 2 * ch : ch;
  auto* button = new controls::tpb4(surface_);
  button->setFocusPolicy(settings.ControlsFocus ? Qt::StrongFocus : Qt::NoFocus);
  if (page.PageSizeSet && font) {
    controls::ApplyFontRef(button, font);
  } else {
    button->setFont(CellFont(ch, cw));
  }
  std::u16string text = caption;
  if (HasHint(lines)) text += InfoMark();
  const int w = QFontMetrics(button->font()).horizontalAdvance(QStringFromUtf16(text));
  int width;
  if (kind == kKindProfileButton || kind == kKindProfileSwitch) {
    width = std::string_view(class_name) == "vnclassprofilecodebutton" ? 5 * cw : 30 * cw;
  } else {
    width = tight && !settings.CodeButtonsBigSize ? w : w + 32;
  }
  ++TabCounter;
  const int32_t tag = ControlTag(kind, index, sub);
  button->Setup(tag, text, h, width, row * ch + 20, (column - 1) * cw + 8);
  if (kind == kKindProfileButton || kind == kKindProfileSwitch) button->KeepFontStyle = false;
  button->Selected = selected;
  if (kind == kKindProfileButton || kind == kKindProfileSwitch) {
    QFont bold = button->font();
    bold.setBold(selected);
    button->setFont(bold);
  } else {
    button->ButtonStyle = 0;
  }
  if (HasHint(lines)) button->setToolTip(HintText(lines));
  button->setHidden(hidden);
  PageControl& record = Register(button, ControlClass::kPictureButton, tag, design_info);
  record.Checked = selected;
  connect(button, &QAbstractButton::clicked, this,
          [this, button] { Clicked(button, &ttermform::AnswerControlClick); });
  return button;
}

QWidget* TermFormWindow::AddSpeedButton(int32_t column, int32_t row, const std::u16string& caption,
                                        int32_t kind, int32_t index, int32_t sub, bool down,
                                        const core::FontRef& font) {
  const auto& page = form_.Page;
  const int cw = page.CellWidth, ch = page.CellHeight;
  auto* button = new controls::tpb(surface_);
  PlaceFont(button, font, GridDoubleHeight ? 2 * ch : ch, GridDoubleWidth ? 2 * cw - 1 : cw);
  button->setGeometry((column - 1) * cw + 8, row * ch + 22, (int(caption.size()) + 1) * cw,
                      GridDoubleHeight ? 2 * ch : ch);
  button->setText(QStringFromUtf16(caption));
  if (caption.size() == 1) {
    button->SetGroupIndex(1);
    button->AllowAllUp = false;
  } else {
    button->SetGroupIndex(0);
    button->AllowAllUp = true;
  }
  if (down) button->SetDown(true);
  button->show();
  Register(button, ControlClass::kSpeedButton, ControlTag(kind, index, sub));
  connect(button, &QAbstractButton::clicked, this,
          [this, button] { Clicked(button, &ttermform::AnswerControlClick); });
  return button;
}

QWidget* TermFormWindow::AddTextInput(const TextInputArgs& a) {
  const auto& page = form_.Page;
  const auto& settings = state_.Settings;
  const int cw = page.CellWidth, ch = page.CellHeight;
  const int left = a.column * cw + 8, top = a.row * ch + 22;
  const int lines = a.lines == 0 ? 1 : a.lines;
  // A memo holds at most this many characters in all.
  const int memo_length = std::min(255, a.max_length * lines);
  const int32_t tag = ControlTag(a.kind, a.index, a.sub);
  if (a.mode == 2) {
    // A rich-text comment: it starts empty each time its page is built.
    auto* label = new controls::TlmbRTFLabel(surface_);
    label->SetTransparent(false);
    const int width = a.width != 0 ? (a.width + 1) * (cw - 1) : (a.max_length + 1) * (cw - 1);
    label->setGeometry(left, top, width, RoundEven(ch * double(a.lines)));
    if (a.sub >= 1 && size_t(a.sub) <= form_.Page.en_tx.size()) {
      form_.Page.en_tx[size_t(a.sub - 1)].Comment.clear();
    }
    label->SetOutline(true);
    label->show();
    Register(label, ControlClass::kOther, tag, a.sub);
    auto edit = [this](controls::ClickableLabel* sender) {
      controls::RunControlEvent("RTFLabelDblClick",
                                [&] { EditComment(static_cast<controls::TlmbRTFLabel*>(sender)); });
    };
    label->OnClick = edit;
    label->OnDblClick = edit;
    return label;
  }
  int line_height = ch < 26 ? 20 : RoundEven(ch * 0.75);
  if (settings.TextInputVSize != 0) line_height = settings.TextInputVSize;
  auto typed_font = [&](QWidget* w) {
    if (settings.TextInputFont) {
      controls::ApplyFontRef(w, settings.TextInputFont);
    } else {
      QFont f(QStringLiteral("Courier New"));
      f.setPointSize(8);
      w->setFont(f);
    }
  };
  QWidget* input;
  const QString initial = QStringFromUtf16(a.initial);
  if (lines == 1 && a.numeric) {
    auto* spin = new controls::tspin(surface_);
    spin->Minimum = -32767;
    spin->Maximum = 32767;
    typed_font(spin);
    SetTextColour(spin, QColor(0, 0, 0));
    const int width = a.width != 0 ? a.width * cw : (a.max_length + 1) * (cw - 1);
    spin->setGeometry(left, top, width, line_height);
    spin->setText(controls::QStringFrom1252(platform::Utf16ToCp1252(a.initial)));
    spin->setMaxLength(a.max_length);
    spin->OnExit = [](controls::tspin* e) { controls::ClampSpinText(e); };
    input = spin;
  } else if (lines == 1) {
    auto* edit = new QLineEdit(surface_);
    typed_font(edit);
    int width;
    if (a.width != 0) {
      width = a.width * cw;
    } else if (80 - a.column > a.max_length) {
      width = (a.max_length + 1) * (cw - 1);
    } else {
      width = (80 - a.column) * (cw - 1);
    }
    edit->setGeometry(left, top, width, line_height);
    edit->setText(initial);
    edit->setMaxLength(std::max(1, a.max_length));
    if (a.password == 1) edit->setEchoMode(QLineEdit::Password);
    input = edit;
  } else {
    auto* memo = new QPlainTextEdit(surface_);
    typed_font(memo);
    const int width = a.max_length > 80 ? 81 * (cw - 1) : (a.max_length + 1) * (cw - 1);
    int height = ch < 26 ? lines * 20 : RoundEven(ch * 0.75 * lines);
    if (settings.TextInputVSize != 0) height = settings.TextInputVSize * lines;
    memo->setGeometry(left, top, width, height);
    memo->setPlainText(initial);
    const int max_chars = memo_length;
    // A memo has no length limit of its own: what goes beyond is cut.
    connect(memo, &QPlainTextEdit::textChanged, memo, [memo, max_chars] {
      const QString text = memo->toPlainText();
      if (text.size() <= max_chars) return;
      QSignalBlocker block(memo);
      memo->setPlainText(text.left(max_chars));
      memo->moveCursor(QTextCursor::End);
    });
    input = memo;
  }
  ++TabCounter;
  input->setFocusPolicy(settings.ControlsFocus ? Qt::StrongFocus : Qt::ClickFocus);
  input->show();
  Register(input, ControlClass::kEdit, tag);
  auto changed = [this, input] { Clicked(input, &ttermform::AnswerControlClick); };
  auto* line_edit = qobject_cast<QLineEdit*>(input);
  if (line_edit && a.kind == kKindIdentification) {
    connect(line_edit, &QLineEdit::textChanged, this, [this, line_edit] {
      controls::RunControlEvent("IdentificationChange", [&] {
        if (auto* record = dynamic_cast<WidgetControl*>(RecordOf(line_edit))) record->Pull();
        IdentificationChange(line_edit);
      });
    });
  } else if (line_edit) {
    connect(line_edit, &QLineEdit::textChanged, this, changed);
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(input)) {
    connect(memo, &QPlainTextEdit::textChanged, this, changed);
  }
  if (!a.no_keyboard) {
    auto* key = new QPushButton(QStringLiteral("K"), surface_);
    key->setFocusPolicy(Qt::NoFocus);
    ++TabCounter;
    const bool big = settings.DoubleSize != 0;
    controls::FitGlyphButton(key, input->font(), big,
                             QRect(a.column * cw + (a.max_length + 1) * (cw - 1) + 11, top,
                                   big ? 4 * cw : 2 * cw, big ? 40 : 20));
    key->show();
    Register(key, ControlClass::kOther, ControlTag(kKindKeyboardButton, a.index, a.sub));
    const bool numeric = a.numeric;
    QPointer<QWidget> target = input;
    connect(key, &QPushButton::clicked, this, [this, target, numeric, memo_length] {
      controls::RunControlEvent("OpenTextKeyboard", [&] {
        controls::KeyboardTarget typed;
        if (auto* spin = qobject_cast<controls::tspin*>(target.data())) {
          typed = controls::KeyboardTarget::ForSpin(spin);
        } else if (auto* edit = qobject_cast<QLineEdit*>(target.data())) {
          typed = controls::KeyboardTarget::ForLineEdit(edit);
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(target.data())) {
          typed = controls::KeyboardTarget::ForPlainTextEdit(memo, memo_length);
        } else {
          return;
        }
        state_.AnswerChanged = 1;
        uint8_t& open = numeric ? form_.NumberKeyboardOpen : form_.TextKeyboardOpen;
        std::unique_ptr<controls::TargetKeyboard> keyboard;
        if (numeric) {
          keyboard = std::make_unique<controls::Tkeybn>(this);
        } else {
          keyboard = std::make_unique<controls::Tkeyb>(this);
        }
        keyboard->setWindowTitle(typed.text());
        keyboard->Target = std::move(typed);
        if (target) controls::PlaceKeyboardBeside(*keyboard, *target, state_.Settings.KbTopLeft);
        open = 1;
        keyboard->exec();
        open = 0;
      });
    });
  }
  return input;
}

controls::testsc* TermFormWindow::AddScaleControl(const ScaleArgs& a) {
  const auto& page = form_.Page;
  const int cw = page.CellWidth, ch = page.CellHeight;
  const int t = a.scale_type;
  core::WriteDebugLog(
      "\xE9"
      "chelle type:" +
      std::to_string(t));
  QWidget* container = a.container ? a.container : surface_;
  const int32_t tag = ControlTag(a.kind, a.index, a.sub);
  if (t == 4) {
    auto* spin = new controls::tspin(container);
    spin->setFocusPolicy(Qt::StrongFocus);
    ++TabCounter;
    spin->setGeometry((a.column - 1) * cw + 11, a.row * ch + 20, 6 * cw, ch + 3);
    const uint8_t high = a.high ? *a.high : 0, low = a.answer ? *a.answer : 0;
    if (high != 0 && low != 0) {
      spin->setText(QString::number(core::DecodePackedValue(high, low), 'g', 5));
    }
    spin->LowAnswerPtr = a.answer;
    spin->HighAnswerPtr = a.high;
    spin->Minimum = a.first_number;
    spin->Maximum = a.last_number;
    const auto& settings = state_.Settings;
    if (settings.TextInputFont) {
      controls::ApplyFontRef(spin, settings.TextInputFont);
    } else {
      QFont f(QStringLiteral("Courier New"));
      f.setPointSize(8);
      spin->setFont(f);
    }
    spin->setMaxLength(6);
    spin->OnExit = [](controls::tspin* e) { controls::ClampSpinText(e); };
    spin->show();
    Register(spin, ControlClass::kEdit, tag, a.design_info);
    connect(spin, &QLineEdit::textChanged, this, [this, spin] {
      controls::RunControlEvent("NumericScaleChange", [&] { NumericScaleChange(spin); });
    });
    current_number_edit_ = spin;
    auto* key = new QToolButton(container);
    ++TabCounter;
    key->setText(QStringLiteral("K"));
    controls::FitGlyphButton(key, spin->font(), settings.DoubleSize != 0,
                             QRect(a.column * cw + 6 * (cw - 1) + 11, a.row * ch + 23, 2 * cw, 20));
    key->show();
    Register(key, ControlClass::kOther, ControlTag(kKindScaleKeyboard, a.index, a.sub),
             a.design_info);
    QPointer<controls::tspin> target = spin;
    connect(key, &QToolButton::clicked, this, [this, target] {
      controls::RunControlEvent("OpenScaleKeyboard", [&] {
        if (!target) return;
        state_.AnswerChanged = 1;
        controls::Tkeybn keyboard(this);
        keyboard.Target = controls::KeyboardTarget::ForSpin(target);
        keyboard.setWindowTitle(target->text());
        controls::PlaceKeyboardBeside(keyboard, *target, state_.Settings.KbTopLeft);
        form_.NumberKeyboardOpen = 1;
        keyboard.exec();
        form_.NumberKeyboardOpen = 0;
      });
    });
    return nullptr;
  }
  auto* scale = new controls::testsc(container);
  const bool vertical_type = t == 20 || (t >= 30 && t <= 40) || (t >= 80 && t <= 86);
  controls::ScaleSetupArgs s;
  s.Tag = tag;
  s.Left = int16_t((a.column - 1) * cw + 8);
  s.Top = int16_t(a.row * ch + 20);
  if (vertical_type) {
    s.Width = int16_t(cw);
    s.Height = int16_t(a.length * ch - 1);
  } else {
    s.Width = int16_t(a.length * cw);
    s.Height = int16_t(ch - 4);
  }
  s.CategoryCount = int16_t(a.category_count);
  s.TypeCode = int16_t(t >= 50 ? t - 50 : t);
  s.CellSize = int16_t((t >= 30 && t <= 40) || (t >= 80 && t <= 86) ? ch : cw);
  s.CategorySpacing = int16_t(a.category_spacing);
  s.AnswerPtr = a.answer;
  if (t >= 50) {
    s.ProductNo = int16_t(a.product);
    s.AttributeNo = int16_t(a.attribute);
  }
  s.ReferenceValue = int16_t(a.reference);
  s.StartValue = int16_t(a.start);
  s.ShortTickCount = uint8_t(a.short_ticks);
  s.TickCount = uint8_t(a.ticks);
  s.NumberPlace = uint8_t(a.number_place);
  s.FirstNumber = int16_t(a.first_number);
  s.LastNumber = int16_t(a.last_number);
  s.UpperCaption = a.upper;
  s.LowerCaption = a.lower;
  s.AttributeCaption = a.attribute_caption;
  s.ZoneSpec = a.zones;
  s.AnchorInsetPercent = a.anchor_inset;
  s.FeedbackMode = uint8_t(a.feedback_mode);
  s.FeedbackLabelPlace = uint8_t(a.feedback_place);
  s.FeedbackRound = uint8_t(a.feedback_round);
  s.FeedbackItem = uint8_t(a.feedback_item);
  if (!(t >= 50) && !vertical_type)
    core::WriteDebugLog(
        "init \xE9"
        "chelle");
  scale->Setup(s);
  if (!(t >= 50) && !vertical_type)
    core::WriteDebugLog(
        "fin init \xE9"
        "chelle");
  auto record = std::make_unique<ScaleWidgetControl>(scale);
  ScaleWidgetControl* rec = record.get();
  if (t >= 50) {
    if (!(t >= 80 && t <= 86)) {
      scale->HorizontalTimed = true;
      if (t == 55) {
        scale->ToggleAllowed = page.ScaleBlockCount > 0 && page.echellem.Option4 == 1;
      }
    }
    scale->OnChange = [this, rec](controls::testsc*) {
      controls::RunControlEvent("RecordTimeIntensity", [&] { form_.RecordTimeIntensity(*rec); });
    };
    scale->OnRightClick = [this, rec](controls::testsc*) {
      controls::RunControlEvent("AskRedoSkipCode", [&] { form_.AskRedoSkipCode(*rec); });
    };
    scale->Timed = true;
  } else {
    scale->OnRightClick = [this](controls::testsc* sender) { ShowScaleResetPopup(sender); };
  }
  scale->SetValue(int16_t(a.value));
  if (a.kind == kKindTimedScale) {
    scale->OnChange = [this, rec](controls::testsc*) {
      controls::RunControlEvent("RecordTimedItemScale", [&] { form_.RecordTimedItemScale(*rec); });
    };
    scale->OnRightClick = [](controls::testsc*) {};
  }
  scale->OnEnter = [](controls::testsc* sender) { sender->update(); };
  scale->OnExit = [](controls::testsc* sender) { sender->update(); };
  controls::SetDesignInfo(scale, a.design_info);
  rec->DesignInfo = a.design_info;
  scale->show();
  Adopt(scale, std::move(record));
  return scale;
}

void TermFormWindow::NumericScaleChange(controls::tspin* edit) {
  if (form_.SpinUpdateGuard) return;
  state_.AnswerChanged = 1;
  auto store = [edit](uint8_t low, uint8_t high) {
    if (edit->LowAnswerPtr) *edit->LowAnswerPtr = low;
    if (edit->HighAnswerPtr) *edit->HighAnswerPtr = high;
  };
  const QString text = edit->text();
  if (text.isEmpty() || text == QStringLiteral("-")) {
    store(0, 0);
    return;
  }
  QString normal = text;
  normal.replace(QChar(core::Separators().decimal), QChar('.'));
  bool ok = false;
  double value = normal.toDouble(&ok);
  if (!ok) {
    platform::CurrentUserInterface().Beep(0);
    store(0, 0);
    SetTextColour(edit, QColor(255, 0, 0));
    return;
  }
  bool red = false;
  if (value < edit->Minimum) {
    value = edit->Minimum;
    red = true;
  } else if (value > edit->Maximum) {
    value = edit->Maximum;
    red = true;
  }
  SetTextColour(edit, red ? QColor(255, 0, 0) : QColor(0, 0, 0));
  store(core::PackedValueLow(value), core::PackedValueHigh(value));
}

QLabel* TermFormWindow::AddLabelControl(int32_t column, int32_t row, const std::u16string& caption,
                                        int32_t kind, int32_t index, int32_t sub,
                                        int32_t design_info,
                                        const std::array<std::u16string, 4>& hints,
                                        const core::FontRef& font, bool right_aligned) {
  const auto& page = form_.Page;
  const int cw = page.CellWidth, ch = page.CellHeight;
  auto* label = new QLabel(surface_);
  PlaceFont(label, font, ch, cw);
  std::u16string text = caption;
  if (HasHint(hints)) {
    label->setToolTip(HintText(hints));
    text += InfoMark();
  }
  const int width = right_aligned ? 30 * cw : int(text.size()) * cw;
  label->setGeometry((column - 1) * cw + 8, row * ch + 22, width, ch);
  if (right_aligned) label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  PaintBackground(label, form_.PageColour);
  label->setText(QStringFromUtf16(text));
  if (!right_aligned) label->resize(std::max(width, label->sizeHint().width()), ch);
  label->show();
  Register(label, ControlClass::kLabel, ControlTag(kind, index, sub), design_info);
  return label;
}

QWidget* TermFormWindow::AddChronoLabel(int32_t column, int32_t row, double start_time) {
  const auto& page = form_.Page;
  const int cw = page.CellWidth, ch = page.CellHeight;
  if (GridDoubleHeight) --row;
  auto* clock = new controls::ttim(surface_);
  clock->setFont(CellFont(GridDoubleHeight ? 2 * ch : ch, GridDoubleWidth ? 2 * cw : cw));
  PaintBackground(clock, form_.PageColour);
  clock->StartTime = start_time;
  clock->move((column - 1) * cw + 8, row * ch + 22);
  clock->LimitSeconds = 0;
  clock->CountUp = true;
  clock->setText(QString());
  clock->show();
  PageControl& record = Register(clock, ControlClass::kClock, kDecorationTag);
  record.Changed();
  return clock;
}

QWidget* TermFormWindow::AddMinTimeLabel(int32_t column, int32_t row, int32_t delay, int32_t kind,
                                         int32_t index, int32_t sub, bool counting) {
  const auto& page = form_.Page;
  const int cw = page.CellWidth, ch = page.CellHeight;
  if (GridDoubleHeight) --row;
  controls::ttim* clock;
  if (counting) {
    auto* minimum = new controls::ttim2(surface_);
    minimum->Expired = false;
    const bool hidden = sub >= 1 && size_t(sub) <= page.delayitem.size() &&
                        page.delayitem[size_t(sub - 1)].Option2 == 1;
    minimum->setHidden(hidden);
    clock = minimum;
  } else {
    clock = new controls::ttim(surface_);
    clock->show();
  }
  clock->setFont(CellFont(GridDoubleHeight ? 2 * ch : ch, GridDoubleWidth ? 2 * cw : cw));
  PaintBackground(clock, form_.PageColour);
  clock->StartTime = counting ? core::MsClock() : 0;
  clock->move((column - 1) * cw + 8, row * ch + 22);
  clock->LimitSeconds = delay;
  clock->CountUp = false;
  PageControl& record =
      Register(clock, counting ? ControlClass::kMinimumClock : ControlClass::kClock,
               ControlTag(kind, index, sub));
  record.Changed();
  return clock;
}

QWidget* TermFormWindow::AddCounterControl(int32_t column, int32_t row, int32_t width,
                                           int32_t limit, int32_t kind, int32_t index,
                                           int32_t sub) {
  const auto& page = form_.Page;
  const int cw = page.CellWidth, ch = page.CellHeight;
  auto* counter = new controls::tcount(surface_);
  counter->setGeometry((column - 1) * cw + 8, (GridDoubleHeight ? row - 1 : row) * ch + 22,
                       width * cw, ch - 4);
  counter->LimitSeconds = limit;
  counter->StartTime = 0;
  counter->show();
  Register(counter, ControlClass::kCounter, ControlTag(kind, index, sub));
  return counter;
}

// ---------------------------------------------------------------------------------
// BuildPage

bool TermFormWindow::BuildPage() {
  TabCounter = 0;
  ClearGridSwitches();
  PaintBackground(surface_, form_.PageColour);
  controls::ScalePage().CellWidth = form_.Page.CellWidth;
  controls::ScalePage().Feedback = this;
  ShowIdleScreen(false);
  try {
    BuildPageSteps();
    surface_->setFocus();
    surface_->update();
    SetPageTabOrder();
  } catch (const std::exception& e) {
    // The page stays as far as it was built, without its tab order.
    core::WriteDebugLog(std::string("BuildPage : ") + e.what());
    return false;
  }
  // PagePainted follows at the surface's next paint.
  return true;
}

void TermFormWindow::BuildPageSteps() {
  auto& page = form_.Page;
  const auto& fonts = state_.Settings;
  BuildTextsAndCodes(fonts);
  BuildRichTexts(fonts);
  core::WriteDebugLog(std::to_string(page.infoitem.size()) + " infos prod");
  // Product-information texts are painted (or become controls) later: here they are
  // only logged, each placement on this page with its item's kind.
  for (const auto& info : page.infoitem) {
    for (size_t j = 0; j < info.PlacePage.size(); ++j) {
      const size_t entry = size_t(info.FirstText) + j;  // 1-based FirstText + j
      if (info.PlacePage[j] != page.CurrentPageNo || entry < 1 ||
          entry > page.InfoTextTable.size()) {
        continue;
      }
      core::WriteDebugLog("infopord " + std::to_string(j + 1) + " typ " +
                          std::to_string(info.Kind) +
                          " v= " + platform::Utf16ToCp1252(page.InfoTextTable[entry - 1].view()));
    }
  }
  if (page.ScaleBlockCount > 0) {
    if (page.echellem.NappingSheet) {
      napping_->Build();
    } else if (page.echellem.SectionKind == 11) {
      BuildIntensitySection();
    } else {
      profile_->Build(0, 0);
    }
  }
  rankings_->Build();
  BuildRoundRobin();
  BuildSymbolLabels(fonts);
  BuildChronosAndMinimumTimes();
  core::WriteDebugLog(std::to_string(page.scaleitem.size()) +
                      " \xE9"
                      "chelles");
  BuildScalesAndTests();
  BuildCataBlocks();
  BuildChoiceList();
  BuildTextInputs(fonts);
  BuildYesNoItems(fonts);
  BuildTimedScales();
  media_->Build();
  BuildSymbolButtons(fonts);
}

void TermFormWindow::BuildTextsAndCodes(const core::TerminalSettings& fonts) {
  auto& page = form_.Page;
  const int16_t current = page.CurrentPageNo;
  const bool large = page.PageSizeSet != 0;
  // Texts: painted on a large-set page, labels on a small-set one.
  for (const auto& item : page.textitem) {
    if (!OnPage(item.ElementPageNo, current)) continue;
    if (!large) {
      GridDoubleWidth = item.DoubleWidth == kOn;
      GridDoubleHeight = item.DoubleHeight == kOn;
      GridChecked = item.Checked == kOn;
      SetGridCursor(item.Column - 1, item.Row - 2);
      AddTextItem(GridColumn + 1, GridRow, Wide(item.Text), 0, 0, 1, nullptr);
    }
    ClearGridSwitches();
  }
  for (const auto& item : page.codeitem) {
    if (!OnPage(item.ElementPageNo, current)) continue;
    ClearGridSwitches();
    SetGridCursor(item.Column - 1, item.Row - 2);
    AddTextItem(GridColumn + 1, GridRow, CodeText(item.Code), 0, 0, 1, fonts.CodesFont);
    ClearGridSwitches();
  }
}

void TermFormWindow::BuildRichTexts(const core::TerminalSettings& fonts) {
  auto& page = form_.Page;
  const int16_t current = page.CurrentPageNo;
  core::WriteDebugLog(std::to_string(page.RichTextBlockCount) + " rtf");
  for (size_t n = 0; n < page.rtf.size(); ++n) {
    const auto& block = page.rtf[n];
    for (size_t p = 0; p < block.PlacePage.size(); ++p) {
      if (!OnPage(block.PlacePage[p], current)) continue;
      const int32_t number = int32_t(n + 1);
      if (block.PopupButton) {
        SetGridCursor(block.PlaceColumn[p], block.PlaceRow[p] - 2);
        AddButtonControl(GridColumn, GridRow, block.Caption, kKindRtfPopup, number / 256,
                         number % 256, 0, GridChecked, {}, fonts.ButtonsFont, false, false,
                         "vnclassrtfpopupbutton");
      } else if (!block.IsHtml) {
        ShowRtfBlock(block.PlaceColumn[p], block.PlaceRow[p] - 1,
                     block.PlaceColumn[p] + block.Width - 1, block.PlaceRow[p] + block.Height - 1,
                     block.Transparent != 0, block.Text, 0);
      }
    }
  }
}

void TermFormWindow::BuildSymbolLabels(const core::TerminalSettings& fonts) {
  auto& page = form_.Page;
  const int16_t current = page.CurrentPageNo;
  for (const auto& label : page.etiq) {
    for (size_t p = 0; p < label.PlacePage.size(); ++p) {
      if (!OnPage(label.PlacePage[p], current)) continue;
      SetGridCursor(label.PlaceColumn[p], label.PlaceRow[p] - 2);
      AddTextItem(GridColumn + 1, GridRow, label.Text, 0, 0, 1, fonts.SymbolsFont);
    }
  }
  for (const auto& label : page.etiv) {
    for (size_t p = 0; p < label.PlacePage.size(); ++p) {
      if (!OnPage(label.PlacePage[p], current)) continue;
      for (size_t c = 0; c < label.Text.size(); ++c) {
        SetGridCursor(label.PlaceColumn[p], label.PlaceRow[p] + int32_t(c) + 1 - 3);
        AddTextItem(GridColumn + 1, GridRow, label.Text.substr(c, 1), 0, 0, 1, fonts.SymbolsFont);
      }
    }
  }
}

void TermFormWindow::BuildChronosAndMinimumTimes() {
  auto& page = form_.Page;
  const int16_t current = page.CurrentPageNo;
  for (const auto& chrono : page.chronoitem) {
    for (size_t p = 0; p < chrono.PlacePage.size(); ++p) {
      if (!OnPage(chrono.PlacePage[p], current)) continue;
      SetGridCursor(chrono.PlaceColumn[p], chrono.PlaceRow[p] - 2);
      // Characters two cells high and two wide, as the minimum display times: double
      // height alone would squash the digits.
      GridDoubleWidth = GridDoubleHeight = true;
      AddChronoLabel(GridColumn + 1, GridRow,
                     chrono.Mode == 1 ? core::MsClock() : chrono.StartTime);
      GridDoubleWidth = GridDoubleHeight = false;
    }
  }
  MinTimeHidesNext = false;
  for (size_t k = 0; k < page.delayitem.size(); ++k) {
    const auto& delay = page.delayitem[k];
    for (size_t p = 0; p < delay.PlacePage.size(); ++p) {
      if (!OnPage(delay.PlacePage[p], current)) continue;
      SetGridCursor(delay.PlaceColumn[p], delay.PlaceRow[p] - 2);
      GridDoubleWidth = GridDoubleHeight = true;
      AddMinTimeLabel(GridColumn + 1, GridRow, delay.Delay, kKindMinimumTime, 0, int32_t(k + 1),
                      true);
      GridDoubleWidth = GridDoubleHeight = false;
      if (delay.Option4 == 1) MinTimeHidesNext = true;
    }
  }
}

void TermFormWindow::BuildTextInputs(const core::TerminalSettings& fonts) {
  auto& page = form_.Page;
  const int16_t current = page.CurrentPageNo;
  for (size_t k = 0; k < page.en_tx.size(); ++k) {
    auto& entry = page.en_tx[k];
    if (!OnPage(entry.ElementPageNo, current)) continue;
    GridDoubleWidth = GridDoubleHeight = false;
    SetGridCursor(entry.Column - 1, entry.Row - 2);
    GridDoubleHeight = true;
    TextInputArgs args;
    args.column = GridColumn;
    args.row = GridRow;
    args.max_length = entry.Width;
    args.lines = entry.Lines;
    args.mode = entry.TextKind;
    args.numeric = entry.Numeric != 0;
    args.no_keyboard = entry.NoKeyboardButton != 0;
    args.password = entry.Password;
    if (entry.TextKind == 0) {
      args.initial = Wide(entry.Text);
    } else if (entry.TextKind == 1) {
      args.initial = entry.WideText;
    }
    args.kind = kKindTextInput;
    args.sub = int32_t(k + 1);
    AddTextInput(args);
    if (entry.PromptShown) {
      SetGridCursor(entry.Column, entry.Row - 3);
      AddTextItem(GridColumn, GridRow, Wide(fonts.TextInputPrompt), kKindListCombo, 0, 0,
                  fonts.TextPromptFont);
    }
    GridDoubleHeight = false;
  }
}

void TermFormWindow::BuildYesNoItems(const core::TerminalSettings& fonts) {
  auto& page = form_.Page;
  const int16_t current = page.CurrentPageNo;
  const int32_t third = page.PageColumns / 3;
  for (size_t k = 0; k < page.yesnoitem.size(); ++k) {
    const auto& item = page.yesnoitem[k];
    if (!OnPage(item.ElementPageNo, current)) continue;
    const int32_t number = int32_t(k + 1);
    GridDoubleWidth = GridDoubleHeight = true;
    SetGridCursor(third - 4, item.Row - 2);
    GridChecked = item.Answer == 1;
    AddCheckBoxControl(GridColumn, GridRow, Caption(3, u"YES "), kKindYesNo, number, 1, 0,
                       GridChecked, fonts.YesNoFont, nullptr, {}, false, true);
    GridChecked = item.Answer == 0;
    SetGridCursor(2 * third + 3, item.Row - 2);
    AddCheckBoxControl(GridColumn, GridRow, Caption(4, u" NO "), kKindYesNo, number, 0, 0,
                       GridChecked, fonts.YesNoFont, nullptr, {}, false, true);
    ClearGridSwitches();
  }
}

void TermFormWindow::BuildTimedScales() {
  auto& page = form_.Page;
  const int16_t current = page.CurrentPageNo;
  for (size_t k = 0; k < page.timeditem.size(); ++k) {
    auto& item = page.timeditem[k];
    if (!OnPage(item.ElementPageNo, current)) continue;
    const int32_t number = int32_t(k + 1);
    ScaleArgs args;
    args.column = item.Column;
    args.row = item.Row;
    args.length = item.Length;
    args.kind = kKindTimedScale;
    args.index = number;
    args.scale_type = item.Kind;
    args.category_count = item.ScaleLength;
    args.category_spacing = item.Repeat;
    args.anchor_inset = RoundEven(page.PageScaleFactor * 100.0);
    args.answer = &item.CurrentValue;
    AddScaleControl(args);
    SetGridCursor(item.Column, item.Row - 1);
    AddTextItem(GridColumn + 1, GridRow, u"", kKindMessageLabel, 0, number, nullptr);
    if (item.Mode == 0) {
      SetGridCursor(item.Column + item.Length - 5, item.Row - 1);
      AddMinTimeLabel(GridColumn + 1, GridRow, item.Duration, kKindClock, 0, number, false);
    } else if (item.Mode == 1) {
      SetGridCursor(item.Column, item.Row - 1);
      AddCounterControl(GridColumn, GridRow - 1, item.Length, item.Duration, kKindClock, 0, number);
    }
  }
}

void TermFormWindow::BuildSymbolButtons(const core::TerminalSettings& fonts) {
  auto& page = form_.Page;
  const int16_t current = page.CurrentPageNo;
  core::WriteDebugLog(std::to_string(page.etis.size()) + " symboles");
  for (size_t n = 0; n < page.etis.size(); ++n) {
    auto& button = page.etis[n];
    for (size_t p = 0; p < button.PlacePage.size(); ++p) {
      if (!OnPage(button.PlacePage[p], current)) continue;
      GridDoubleWidth = GridDoubleHeight = false;
      if (button.Kind != 0) button.Answer = 0;
      SetGridCursor(button.PlaceColumn[p], button.PlaceRow[p] - 2);
      GridChecked = button.Answer == 1;
      const int32_t number = int32_t(n + 1);
      if (button.Kind != 0) {
        AddButtonControl(GridColumn, GridRow, button.Caption, kKindSymbolButton, number, 0, 0,
                         GridChecked, {}, fonts.ButtonsFont, false,
                         button.Kind == 2 && MinTimeHidesNext, "vnclassselectablesymbolbutton");
      } else {
        AddCheckBoxControl(GridColumn, GridRow, button.Caption, kKindSymbolButton, number, 0, 0,
                           GridChecked, fonts.SymbolsFont, nullptr, {}, false, true);
      }
      GridChecked = false;
    }
  }
}

void TermFormWindow::BuildScalesAndTests() {
  auto& page = form_.Page;
  const int16_t current = page.CurrentPageNo;
  const auto& fonts = state_.Settings;
  const int32_t inset = RoundEven(page.PageScaleFactor * 100.0);
  for (size_t k = 0; k < page.scaleitem.size(); ++k) {
    auto& item = page.scaleitem[k];
    if (!OnPage(item.ElementPageNo, current)) continue;
    ScaleArgs a;
    a.column = item.Column;
    a.row = item.Row - 2;
    a.length = item.Length;
    a.value = item.Answer;
    a.kind = kKindScaleItem;
    a.index = int32_t(k + 1);
    a.scale_type = item.ScaleType;
    a.category_count = item.Option1;
    a.category_spacing = item.Repeat;
    a.anchor_inset = item.Option4;
    a.answer = &item.Answer;
    a.short_ticks = item.Option2;
    a.ticks = item.Option3;
    a.number_place = item.HasRange;
    a.first_number = item.RangeLow;
    a.last_number = item.RangeHigh;
    AddScaleControl(a);
  }
  for (size_t k = 0; k < page.scalecell.size(); ++k) {
    auto& cell = page.scalecell[k];
    if (!OnPage(cell.ElementPageNo, current)) continue;
    ScaleArgs a;
    a.column = cell.Column;
    a.row = cell.Row - 2;
    a.length = cell.CellType;
    a.value = cell.Answer;
    a.kind = kKindScaleCell;
    a.index = int32_t(k + 1);
    a.scale_type = 20;
    a.category_spacing = 1;
    a.anchor_inset = inset;
    a.answer = &cell.Answer;
    AddScaleControl(a);
  }
  for (size_t k = 0; k < page.testitem.size(); ++k) {
    auto& test = page.testitem[k];
    if (!OnPage(test.ElementPageNo, current)) continue;
    const int32_t number = int32_t(k + 1);
    const int32_t count = test.Count;
    const uint8_t answer = test.TestKind == 30 || test.TestKind == 31
                               ? test.Answer
                               : (test.CodeAnswers.empty() ? 0 : test.CodeAnswers[0]);
    auto code = [&](int32_t j) {
      return size_t(j - 1) < test.Codes.size() ? CodeText(test.Codes[size_t(j - 1)])
                                               : std::u16string(3, u' ');
    };
    if (test.TestKind < 30 || test.TestKind == 32) {
      GridDoubleWidth = page.PageColumns / 10 >= count;
      GridDoubleHeight = true;
      if (GridDoubleWidth) {
        SetGridCursor(page.PageMiddleColumn + 1 - 5 * count, test.Row - 2);
      } else {
        SetGridCursor(page.PageMiddleColumn + 1 - RoundEven(2.5 * count), test.Row - 2);
      }
      for (int32_t j = 1; j <= count; ++j) {
        GridChecked =
            size_t(j - 1) < test.CodeAnswers.size() && test.CodeAnswers[size_t(j - 1)] == 1;
        if (j == 1 && test.TestKind == 32) {
          AddTextItem(GridColumn + 1, GridRow, code(j), 0, 0, 1, fonts.CodesFont);
        } else {
          AddCheckBoxControl(GridColumn + 1, GridRow, code(j), kKindChooseSamples, number, j, 0,
                             GridChecked, fonts.CodesFont, nullptr, {}, false, true);
        }
        GridColumn += GridDoubleWidth ? 10 : 5;
        GridChecked = false;
      }
      GridDoubleWidth = GridDoubleHeight = false;
    } else if (test.TestKind == 30 && test.Option1 == 1) {
      GridDoubleWidth = GridDoubleHeight = false;
      SetGridCursor(5, test.Row - 2);
      // Several codes stand side by side; the boxes follow the last one.
      for (int32_t j = 1; j <= std::max<int32_t>(count, 1); ++j) {
        AddTextItem(GridColumn + 1 + 5 * (j - 1), GridRow, code(j), kKindTextInput, number, j,
                    fonts.CodesFont);
      }
      GridColumn += 6 + 5 * (std::max<int32_t>(count, 1) - 1);
      const std::pair<int, const char16_t*> boxes[] = {
          {5, u"Certainly yes"}, {7, u"Maybe yes"}, {8, u"Maybe no"}, {6, u"Certainly no"}};
      for (int32_t b = 0; b < 4; ++b) {
        GridChecked = answer == b;
        AddCheckBoxControl(GridColumn, GridRow, Caption(boxes[b].first, boxes[b].second),
                           kKindRIndexCertainlyYes + b, number, 0, 0, GridChecked,
                           fonts.YesNoSureFont, nullptr, {}, false, true);
        GridChecked = false;
        if (b < 3) GridColumn += 17;
      }
    } else {
      const bool pair = test.TestKind == 30;
      GridDoubleWidth = GridDoubleHeight = false;
      if (pair) {
        SetGridCursor(page.PageMiddleColumn + 1 - RoundEven(2.5 * (count + 2)), test.Row - 2);
      } else {
        SetGridCursor(20, test.Row - 2);
      }
      for (int32_t j = 1; j <= count; ++j) {
        AddTextItem(GridColumn + 1, GridRow, code(j), kKindTextInput, number, j, fonts.CodesFont);
        GridColumn += 5;
      }
      GridColumn += 1;
      GridChecked = answer == 1;
      AddCheckBoxControl(GridColumn, GridRow, pair ? Caption(3, u"YES ") : Caption(9, u"Same"),
                         kKindPairFirst, number, 0, 0, GridChecked,
                         pair ? fonts.YesNoFont : fonts.YesNoSureFont, nullptr, {}, false, true);
      GridColumn += pair ? 6 : 12;
      GridChecked = false;
      GridColumn += 1;
      GridChecked = answer == 0;
      AddCheckBoxControl(GridColumn, GridRow,
                         pair ? Caption(4, u" NO ") : Caption(10, u"Different"), kKindPairSecond,
                         number, 0, 0, GridChecked, pair ? fonts.YesNoFont : fonts.YesNoSureFont,
                         nullptr, {}, false, true);
      if (pair) GridColumn += 6;
      GridChecked = false;
    }
  }
}

void TermFormWindow::BuildRoundRobin() {
  auto& page = form_.Page;
  const auto& fonts = state_.Settings;
  const int32_t per = std::max<int32_t>(1, page.PageColumns / 10);
  for (const auto& rr : page.roundrobin) {
    if (!OnPage(rr.ElementPageNo, page.CurrentPageNo)) continue;
    const int32_t n = rr.Count;
    const int32_t pairs = n * (n - 1) / 2;
    for (int32_t t = 1; t <= pairs; ++t) {
      const int32_t i = t - 1;
      const size_t at = size_t(i);
      const uint8_t answer = at < rr.PairAnswer.size() ? rr.PairAnswer[at] : 2;
      const std::u16string first = at < rr.FirstCode.size() ? CodeText(rr.FirstCode[at]) : u"";
      const std::u16string second = at < rr.SecondCode.size() ? CodeText(rr.SecondCode[at]) : u"";
      SetGridCursor((i % per) * 10 + 3, (i / per) * 3 + rr.Row - 2);
      GridChecked = answer == 1;
      AddCheckBoxControl(GridColumn, GridRow, first, kKindRoundRobinFirst, 0, t, 0, GridChecked,
                         fonts.CodesFont, nullptr, {}, false, true);
      GridChecked = false;
      SetGridCursor(GridColumn, GridRow + 1);
      GridChecked = answer == 0;
      AddCheckBoxControl(GridColumn, GridRow, second, kKindRoundRobinSecond, 0, t, 0, GridChecked,
                         fonts.CodesFont, nullptr, {}, false, true);
      GridChecked = false;
    }
  }
}

void TermFormWindow::SetPageTabOrder() {
  if (!state_.Settings.ControlsFocus) return;
  std::vector<QWidget*> children;
  for (QObject* child : surface_->children()) {
    if (auto* w = qobject_cast<QWidget*>(child); w && controls::Tag(w) != 0) children.push_back(w);
    if (children.size() >= 5000) break;
  }
  // Reading order: the key top x 65500 + left, as a single-precision number.
  auto key = [](const QWidget* w) { return float(w->y()) * 65500.0f + float(w->x()); };
  std::stable_sort(children.begin(), children.end(),
                   [&](const QWidget* a, const QWidget* b) { return key(a) < key(b); });
  // The focus starts on the first control in reading order that is not a "previous
  // page" button: Enter or Space on a page without answers goes on, not back.
  const auto& buttons = form_.Page.etis;
  auto goes_back = [&](const QWidget* w) {
    const DecodedTag tag = DecodeControlTag(controls::Tag(w));
    return tag.kind == kKindSymbolButton && tag.index >= 1 && size_t(tag.index) <= buttons.size() &&
           buttons[size_t(tag.index) - 1].Kind == 1;
  };
  QWidget* previous = nullptr;
  QWidget* first = nullptr;
  QWidget* focus = nullptr;
  for (QWidget* w : children) {
    // Labels, speed buttons and rich-text labels take no focus.
    if (w->isHidden() || qobject_cast<QLabel*>(w) || dynamic_cast<controls::ClickableLabel*>(w) ||
        qobject_cast<controls::tpb*>(w) || qobject_cast<controls::tcount*>(w)) {
      continue;
    }
    w->setFocusPolicy(Qt::StrongFocus);
    if (previous) QWidget::setTabOrder(previous, w);
    if (!first) first = w;
    if (!focus && !goes_back(w)) focus = w;
    previous = w;
  }
  if (focus || first) (focus ? focus : first)->setFocus();
}

}  // namespace vorn::mainform
