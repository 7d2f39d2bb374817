// The page canvas: the factories that make every control of a page at its place on the
// 81 x 27 grid, and the registry of the page's controls.
#include "mainform/qt/page_canvas.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QRadioButton>
#include <algorithm>
#include <string_view>

#include "controls/qt/buttons_widget.h"
#include "controls/qt/cellfont.h"
#include "controls/qt/check_tree_view.h"
#include "controls/qt/clocks_widget.h"
#include "controls/qt/control_tag.h"
#include "controls/qt/event_guard.h"
#include "controls/qt/rtf_label.h"
#include "controls/qt/touch_targets.h"
#include "controls/qt/winqt.h"
#include "core/log.h"
#include "mainform/qt/page_records.h"
#include "mainform/qt/page_sections.h"
#include "mainform/termform.h"
#include "platform/cp1252.h"

namespace vorn::mainform {

using controls::QStringFromUtf16;

namespace {

// A default-made HintLines counts as no hint. The factories that take four hint lines use this one
// test for both the tooltip and the mark after the caption, so the two appear together or not at
// all.
bool HasHint(const HintLines& hints) {
  for (const auto& line : hints) {
    if (!line.empty()) return true;
  }
  return false;
}

// Empty lines are joined as well, so a hint with text in its third line alone starts with two line
// breaks.
QString HintText(const HintLines& hints) {
  return QStringFromUtf16(hints[0] + u"\n" + hints[1] + u"\n" + hints[2] + u"\n" + hints[3]);
}

}  // namespace

// A colour that does not convert to a valid QColor leaves the widget's palette as it was. Both
// roles are set because buttons and plain widgets fill themselves from different ones, and Qt
// fills a child's background from the palette only once auto-fill is on.
void PaintBackground(QWidget* widget, int32_t win_colour) {
  const QColor colour = controls::WinColorToQColor(win_colour);
  if (!colour.isValid()) return;
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, colour);
  palette.setColor(QPalette::Button, colour);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

void ApplyTextInputFont(QWidget* input, const core::TerminalSettings& settings) {
  if (settings.TextInputFont) {
    controls::ApplyFontRef(input, settings.TextInputFont);
  } else {
    QFont font(QStringLiteral("Courier New"));
    font.setPointSize(8);
    input->setFont(font);
  }
}

// Qt labels draw their text with WindowText, input fields with Text and buttons with ButtonText,
// hence the three roles. The background roles stay as they are, so this can run before or after
// PaintBackground.
void SetInputTextColour(QWidget* input, const QColor& colour) {
  QPalette palette = input->palette();
  palette.setColor(QPalette::WindowText, colour);
  palette.setColor(QPalette::Text, colour);
  palette.setColor(QPalette::ButtonText, colour);
  input->setPalette(palette);
}

// A null or already hidden surface is stored as null, and the destructor then does nothing. So a
// surface hidden beforehand stays hidden, and a second instance inside the life of a first one
// does not show the surface too early.
SurfaceChangesAtOnce::SurfaceChangesAtOnce(QWidget* surface)
    : surface_(surface && !surface->isHidden() ? surface : nullptr) {
  if (surface_) surface_->hide();
}

SurfaceChangesAtOnce::~SurfaceChangesAtOnce() {
  if (surface_) surface_->show();
}

PageCanvas::PageCanvas(ttermform& form, core::SharedState& state, QWidget* surface, QWidget* owner,
                       MessageQueue& poster, const controls::ScaleFeedbackSource& feedback,
                       SectionRequests& requests)
    : form_(form),
      state_(state),
      surface_(surface),
      owner_(owner),
      poster_(poster),
      requests_(requests),
      fit_memory_(std::make_shared<controls::RtfFitMemory>()),
      clock_faces_(std::make_shared<controls::LabelFaces>()),
      button_pictures_(std::make_shared<controls::ButtonPictures>()),
      check_images_(std::make_shared<controls::CheckImageSets>()) {
  scale_page_.Feedback = &feedback;
}

// The scales get a copy of the cell width, while the factories read form_.Page at each call. A
// later change of the page's cell width therefore reaches the scales only through another
// StartPage.
void PageCanvas::StartPage() {
  scale_page_.CellWidth = form_.Page.CellWidth;
}

// ---------------------------------------------------------------------------------
// Grid places and fonts

GridPoint PageCanvas::Place(GridPlacement placement, GridPlace at, bool moves) const {
  // With moves false, as AddLabelControl and AddSpeedButton pass it, the place is worked out as
  // for a single-height row even when the element itself is double height.
  return ControlGridPosition(placement, at.column, at.row, form_.Page.CellWidth,
                             form_.Page.CellHeight, moves && at.double_height);
}

// The fit starts from the surface's current font, so that font has to be set before controls are
// made. The results are kept in font_fits_, which is mutable so that this method can stay const.
QFont PageCanvas::CellFont(int height, int width) const {
  return font_fits_.CellFont(surface_->font(), height, width);
}

// The font of a page control: the element's own font on a large-set page, else one
// that fills the given character cell.
void PageCanvas::PlaceFont(QWidget* widget, const core::FontRef& font, int height, int width) {
  if (form_.Page.PageSizeSet && font) {
    controls::ApplyFontRef(widget, font);
  } else {
    widget->setFont(CellFont(height, width));
  }
}

// ---------------------------------------------------------------------------------
// Factories

QLabel* PageCanvas::AddTextItem(GridPlace at, const std::u16string& text, ControlId id,
                                const core::FontRef& font) {
  const auto& page = form_.Page;
  const int cw = page.CellWidth, ch = page.CellHeight;
  const int w = at.double_width ? 2 * cw : cw;
  const int h = at.double_height ? 2 * ch : ch;
  auto* label = new QLabel(surface_);
  // Three cases follow: an own font on a page with PageSizeSet is applied, no font gives black
  // text in the cell font, and an own font without PageSizeSet gives black text in the font the
  // label was created with.
  if (page.PageSizeSet && font) {
    controls::ApplyFontRef(label, font);
  } else {
    SetInputTextColour(label, QColor(0, 0, 0));
  }
  if (!font) label->setFont(CellFont(h, at.double_width ? 2 * cw - 1 : cw));
  const GridPoint p = Place(GridPlacement::kLabel, at, true);
  const QString shown = QStringFromUtf16(text);
  // A cell a character; a text in a font of its own that needs more (cells shrink with
  // the window, the font does not) gets its width, as far as the page's edge.
  int width = int(text.size()) * w;
  // The font has to be on the label by now, as its metrics are measured here. Five characters in
  // 10 pixel cells take 50; if the text needs 70, the label gets 70 with 200 pixels left to the
  // edge, 60 with 60 left, and still 50 with 40 left.
  if (font) {
    const int needs = label->fontMetrics().horizontalAdvance(shown);
    width = std::max(width, std::min(needs, surface_->width() - p.left));
  }
  label->setGeometry(p.left, p.top, width, h);
  PaintBackground(label, form_.PageColour);
  label->setText(shown);
  label->show();
  Register(label, ControlClass::kLabel, id.Tag());
  return label;
}

// Builds the box in a fixed order: font first, then the indicator square and the hint mark, since
// the width is measured from all three. The record is made next, and the click is connected last
// to the handler that the control's kind selects.
QWidget* PageCanvas::AddCheckBoxControl(GridPlace at, const std::u16string& caption, ControlId id,
                                        const core::FontRef& font, const HintLines& hints,
                                        BoxStyle style) {
  const int32_t kind = id.kind, index = id.index, sub = id.sub;
  const auto& page = form_.Page;
  const auto& settings = state_.Settings;
  core::WriteDebugLog("tcheck");
  core::WriteDebugLog("tntradiobutton.create");
  QWidget* parent = style.container ? style.container : surface_;
  QAbstractButton* box;
  if (style.radio) {
    auto* button = new PageRadioButton(parent);
    // The answer handlers decide which boxes stay ticked.
    button->setAutoExclusive(false);
    box = button;
  } else {
    box = new PageCheckBox(parent);
  }
  box->setFocusPolicy(settings.ControlsFocus ? Qt::StrongFocus : Qt::NoFocus);
  const int cw = page.CellWidth, ch = page.CellHeight;
  if (page.PageSizeSet && font) {
    core::WriteDebugLog("police definie");
    controls::ApplyFontRef(box, font);
  } else {
    core::WriteDebugLog("pas police definie");
    box->setFont(CellFont(at.double_height ? 2 * ch : ch, at.double_width ? 2 * cw - 1 : cw));
  }
  const GridPoint p =
      Place(style.full_row ? GridPlacement::kLabel : GridPlacement::kHalfRowBox, at, true);
  const int left = p.left;
  int top = p.top;
  // A container's child is positioned relative to the container, and the grid place is used for
  // that unchanged except for these 5 pixels upwards.
  if (parent != surface_) top -= 5;
  const int height = at.double_height ? 2 * ch : ch;
  // A square a finger finds: as high as the caption's text, twice with doubled buttons
  // where the box's row has the room (boxes of consecutive rows must not cover each
  // other), and the box grows around a square taller than its row.
  const int square_before = controls::IndicatorSide(box);
  const int text_height = controls::TouchTargetSide(box->font(), false);
  // With doubled size, a text height of 18 and a row of 30 give min(36, 30) = 30. In a row of 16
  // the minimum is 16, and the outer maximum brings the square back to 18, so it does not fall
  // below the text height.
  const int square =
      settings.DoubleSize ? std::max(text_height, std::min(2 * text_height, height)) : text_height;
  // The side before this call was read into square_before; the width below needs it to tell by how
  // much the square has grown.
  controls::SetIndicatorSide(box, square);
  std::u16string text = caption;
  core::WriteDebugLog("creation hint");
  // The mark is added before the width is measured, so that it has room. A box without a caption
  // gets the tooltip but no mark, which keeps it in the narrow case below.
  if (HasHint(hints)) {
    box->setToolTip(HintText(hints));
    if (!text.empty()) text += InfoMark();
  }
  // The measured width: the text with a margin of the suffix's width, plus the box glyph
  // (and what the square has grown by).
  const double glyph = 2160.0 / std::max(1, surface_->logicalDpiX());
  int width;
  // The glyph allowance shrinks as the resolution rises: 2160 / 96 gives 22.5 pixels and 2160 /
  // 120 gives 18. The lower bound of 1 on the resolution keeps the division from failing on zero.
  if (text.empty()) {
    width = RoundEven(glyph * settings.WidthCorrection);
  } else {
    // The suffix is measured but not shown; it reserves space to the right of the caption, more of
    // it for an intensity box. An italic font gets the width of one more letter.
    std::u16string measured = text + (kind == kKindIntensityBox ? u" (XXX.XX)" : u" (i)");
    if (box->font().italic()) measured += u"A";
    const int w = QFontMetrics(box->font()).horizontalAdvance(QStringFromUtf16(measured));
    // The glyph is rounded before it is added and the corrected sum is rounded again, so merging
    // the two roundings can shift widths by a pixel.
    width = RoundEven(float(w + RoundEven(glyph)) * settings.WidthCorrection);
  }
  // The growth of the square is added after WidthCorrection and is not scaled by it. A square that
  // became smaller does not narrow the box.
  width += std::max(0, square - square_before);
  box->setGeometry(left, top, width, std::max(height, square));
  PaintBackground(box, form_.PageColour);
  box->setText(QStringFromUtf16(text));
  // Qt emits clicked for a user's click or a call of click(), not for setChecked, so the initial
  // tick runs no answer handler.
  box->setChecked(style.checked);
  box->show();
  PageControl& record =
      Register(box, style.radio ? ControlClass::kRadioButton : ControlClass::kCheckBox, id.Tag(),
               id.design_info);
  // The record is made after the box was ticked, so its state is set here by hand.
  record.Checked = style.checked;
  void (ttermform::*handler)(PageControl&) = &ttermform::AnswerControlClick;
  // An intensity box has a handler only while the page has scale blocks and its section is of the
  // attribute intensity kind. Otherwise the handler is null and no click is connected below.
  if (kind == kKindIntensityBox) {
    handler = page.ScaleBlockCount > 0 &&
                      page.echellem.SectionKind == core::ScaleSectionKind::kAttributeIntensity
                  ? &ttermform::CheckTreeBoxClick
                  : nullptr;
  } else if (kind == kKindCataBox) {
    handler = &ttermform::CataMatrixBoxClick;
  }
  if (handler) {
    QObject::connect(box, &QAbstractButton::clicked, owner_,
                     [this, box, handler] { Clicked(box, handler); });
  }
  // Making a list box of a hierarchical first list resets its link counter. Index and sub count
  // from 1, so index 3 with sub 2 clears LinkCounters[2][1]; values outside the table are passed
  // over.
  if (kind == kKindListBox && !form_.Page.ch_att2.empty()) {
    auto& list = form_.Page.ch_att2[0];
    if (list.Hierarchy && index >= 1 && size_t(index) <= list.LinkCounters.size()) {
      auto& counters = list.LinkCounters[size_t(index - 1)];
      if (sub >= 1 && size_t(sub) <= counters.size()) counters[size_t(sub - 1)] = 0;
    }
  }
  return box;
}

// Measures the caption with its hint mark, lets Setup size and place the button, and then applies
// the state that depends on its kind. Profile buttons and switches differ from the others in width
// and in how they show their selection.
QWidget* PageCanvas::AddButtonControl(GridPlace at, const std::u16string& caption, ControlId id,
                                      const HintLines& hints, const core::FontRef& font,
                                      ButtonStyle style) {
  const int32_t kind = id.kind;
  const bool selected = style.selected;
  const auto& page = form_.Page;
  const auto& settings = state_.Settings;
  std::array<std::u16string, 4> lines = hints;
  // Each hint line is cut to 80 UTF-16 units in a copy. The test for a hint and the tooltip both
  // work on the copy, so the caller's lines are untouched.
  for (auto& line : lines) line = line.substr(0, 80);
  const int cw = page.CellWidth, ch = page.CellHeight;
  // DoubleSize doubles the buttons that use the settings' own button font; a double-height element
  // is doubled whatever its font. This affects the button's height, while the cell font below is
  // still fitted to a single cell.
  const bool doubled =
      at.double_height || (settings.DoubleSize && font && font == settings.ButtonsFont);
  const int h = doubled ? 2 * ch : ch;
  auto* button = new controls::tpb4(surface_);
  button->SetPictures(button_pictures_);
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
    // Profile widths count grid cells and ignore the caption: with 10 pixel cells, 50 for the code
    // button class and 300 for the rest. The class name is read as a C string, so it must not be
    // null; its default is empty.
    width = std::string_view(style.class_name) == "vnclassprofilecodebutton" ? 5 * cw : 30 * cw;
  } else {
    // A caption 60 pixels wide gives a button of 60 when tight and 92 otherwise.
    // CodeButtonsBigSize overrides tight.
    width = style.tight && !settings.CodeButtonsBigSize ? w : w + 32;
  }
  const int32_t tag = id.Tag();
  const GridPoint p = Place(GridPlacement::kPictureButton, at, true);
  // Setup takes height before width and top before left, the reverse of Qt's setGeometry.
  button->Setup(settings, tag, text, h, width, p.top, p.left);
  if (kind == kKindProfileButton || kind == kKindProfileSwitch) button->KeepFontStyle = false;
  button->Selected = selected;
  if (kind == kKindProfileButton || kind == kKindProfileSwitch) {
    QFont bold = button->font();
    // Bold marks the selected profile. It can be set after the width was fixed because profile
    // widths do not depend on the text.
    bold.setBold(selected);
    button->setFont(bold);
  } else {
    button->ButtonStyle = 0;
  }
  if (HasHint(lines)) button->setToolTip(HintText(lines));
  // This also takes the place of show(): setHidden(false) makes the button visible. A hidden
  // button is still registered, so it can be found by its tag and shown later.
  button->setHidden(style.hidden);
  PageControl& record = Register(button, ControlClass::kPictureButton, tag, id.design_info);
  record.Checked = selected;
  QObject::connect(button, &QAbstractButton::clicked, owner_,
                   [this, button] { Clicked(button, &ttermform::AnswerControlClick); });
  return button;
}

QWidget* PageCanvas::AddSpeedButton(GridPlace at, const std::u16string& caption, ControlId id,
                                    bool down, const core::FontRef& font) {
  const auto& page = form_.Page;
  const int cw = page.CellWidth, ch = page.CellHeight;
  auto* button = new controls::tpb(surface_);
  PlaceFont(button, font, at.double_height ? 2 * ch : ch, at.double_width ? 2 * cw - 1 : cw);
  const GridPoint p = Place(GridPlacement::kLabel, at, false);
  // The width is one cell more than the caption has characters, so a single letter in 10 pixel
  // cells gets 20 pixels.
  button->setGeometry(p.left, p.top, (int(caption.size()) + 1) * cw,
                      at.double_height ? 2 * ch : ch);
  button->setText(QStringFromUtf16(caption));
  // One-character buttons share group 1 with AllowAllUp off, while longer captions go to group 0
  // with it on. The group is set before the button is put down.
  if (caption.size() == 1) {
    button->SetGroupIndex(1);
    button->AllowAllUp = false;
  } else {
    button->SetGroupIndex(0);
    button->AllowAllUp = true;
  }
  if (down) button->SetDown(true);
  button->show();
  Register(button, ControlClass::kSpeedButton, id.Tag());
  QObject::connect(button, &QAbstractButton::clicked, owner_,
                   [this, button] { Clicked(button, &ttermform::AnswerControlClick); });
  return button;
}

QLabel* PageCanvas::AddLabelControl(GridPlace at, const std::u16string& caption, ControlId id,
                                    const HintLines& hints, const core::FontRef& font,
                                    bool right_aligned) {
  const auto& page = form_.Page;
  const int cw = page.CellWidth, ch = page.CellHeight;
  auto* label = new QLabel(surface_);
  PlaceFont(label, font, ch, cw);
  std::u16string text = caption;
  if (HasHint(hints)) {
    label->setToolTip(HintText(hints));
    text += InfoMark();
  }
  // A right-aligned label spans a fixed 30 cells and its text ends at the right edge of that span,
  // so labels placed at the same column line up whatever their length.
  const int width = right_aligned ? 30 * cw : int(text.size()) * cw;
  const GridPoint p = Place(GridPlacement::kLabel, at, false);
  label->setGeometry(p.left, p.top, width, ch);
  if (right_aligned) label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  PaintBackground(label, form_.PageColour);
  label->setText(QStringFromUtf16(text));
  // The size hint depends on font and text, so this has to follow setText. The label can grow past
  // its cells when the font is wider than they are, but its height stays one row.
  if (!right_aligned) label->resize(std::max(width, label->sizeHint().width()), ch);
  label->show();
  Register(label, ControlClass::kLabel, id.Tag(), id.design_info);
  return label;
}

// The caller supplies the start time, so a clock made again for the same page can go on from the
// earlier start.
QWidget* PageCanvas::AddChronoLabel(GridPlace at, double start_time) {
  const auto& page = form_.Page;
  const int cw = page.CellWidth, ch = page.CellHeight;
  auto* clock = new controls::ttim(surface_);
  clock->SetFaces(clock_faces_);
  clock->setFont(CellFont(at.double_height ? 2 * ch : ch, at.double_width ? 2 * cw : cw));
  PaintBackground(clock, form_.PageColour);
  clock->StartTime = start_time;
  const GridPoint p = Place(GridPlacement::kLabel, at, true);
  clock->move(p.left, p.top);
  clock->LimitSeconds = 0;
  clock->CountUp = true;
  clock->setText(QString());
  clock->show();
  PageControl& record = Register(clock, ControlClass::kClock, kDecorationTag);
  // RefreshClocks makes the same call for later updates; making it here too means the new clock
  // need not wait for the next refresh.
  record.Changed();
  return clock;
}

// Makes a countdown of delay in one of two forms: a counting one (ttim2) that starts from the
// present clock, or a plain one whose start time is 0. They are registered under different control
// classes.
QWidget* PageCanvas::AddMinTimeLabel(GridPlace at, int32_t delay, ControlId id, bool counting) {
  const int32_t sub = id.sub;
  const auto& page = form_.Page;
  const int cw = page.CellWidth, ch = page.CellHeight;
  controls::ttim* clock;
  if (counting) {
    auto* minimum = new controls::ttim2(surface_);
    minimum->Expired = false;
    // Sub is a 1-based index into the page's delay items. Option2 equal to 1 hides the clock, yet
    // it is still set up and registered; a sub outside the list leaves it visible.
    const bool hidden = sub >= 1 && size_t(sub) <= page.delayitem.size() &&
                        page.delayitem[size_t(sub - 1)].Option2 == 1;
    minimum->setHidden(hidden);
    clock = minimum;
  } else {
    clock = new controls::ttim(surface_);
    clock->show();
  }
  clock->SetFaces(clock_faces_);
  clock->setFont(CellFont(at.double_height ? 2 * ch : ch, at.double_width ? 2 * cw : cw));
  PaintBackground(clock, form_.PageColour);
  clock->StartTime = counting ? core::MsClock() : 0;
  const GridPoint p = Place(GridPlacement::kLabel, at, true);
  clock->move(p.left, p.top);
  clock->LimitSeconds = delay;
  clock->CountUp = false;
  PageControl& record =
      Register(clock, counting ? ControlClass::kMinimumClock : ControlClass::kClock, id.Tag());
  record.Changed();
  return clock;
}

QWidget* PageCanvas::AddCounterControl(GridPlace at, int32_t width, int32_t limit, ControlId id) {
  const auto& page = form_.Page;
  const int cw = page.CellWidth, ch = page.CellHeight;
  auto* counter = new controls::tcount(surface_);
  const GridPoint p = Place(GridPlacement::kLabel, at, true);
  // The width parameter counts grid cells, not pixels, and the height is 4 pixels less than a row.
  counter->setGeometry(p.left, p.top, width * cw, ch - 4);
  counter->LimitSeconds = limit;
  counter->StartTime = 0;
  counter->show();
  Register(counter, ControlClass::kCounter, id.Tag());
  return counter;
}

// ---------------------------------------------------------------------------------
// Rich-text blocks

QWidget* PageCanvas::ShowRtfBlock(GridPlace first, GridPlace last, bool transparent,
                                  const link::StringList& text, int32_t extra_top) {
  const auto& page = form_.Page;
  const int cw = page.CellWidth, ch = page.CellHeight;
  // With 10 x 20 cells, a block from column 2, row 3 to column 12, row 8 and no extra top gets
  // left 24, top 64, width 99 and height 99. AddRtfTextLabel uses the same sums, so a change here
  // belongs there too.
  const QRect rect(first.column * cw + 4, first.row * ch + extra_top + 4,
                   (last.column - first.column) * cw - 1, (last.row - first.row) * ch - 1);
  QWidget* label;
  if (transparent) {
    auto* ole = new controls::ToleRtfLabel(surface_, controls::ToleRtfLabel::Sizing::kWrappedInBox);
    ole->SetShrinkToFit(true);
    ole->SetFitMemory(fit_memory_);
    ole->setGeometry(rect);
    ole->SetCaption(link::StringListText(text));
    ole->SetTransparent(false);
    // The second of the two calls leaves the lasting state: transparent here, opaque in the other
    // branch.
    ole->SetTransparent(true);
    for (int side = 0; side < 4; ++side) ole->Padding().Set(side, 10);
    label = ole;
  } else {
    auto* lmb = new controls::TlmbRTFLabel(surface_);
    lmb->SetShrinkToFit(true);
    lmb->setGeometry(rect);
    lmb->SetText(text);
    lmb->SetTransparent(true);
    lmb->SetTransparent(false);
    label = lmb;
  }
  label->show();
  Register(label, ControlClass::kOther, kDecorationTag);
  return label;
}

QWidget* PageCanvas::AddRtfTextLabel(GridPlace first, GridPlace last, bool transparent,
                                     const link::StringList& text, int32_t extra_top,
                                     const std::u16string& hint, ControlId id) {
  const auto& page = form_.Page;
  const int cw = page.CellWidth, ch = page.CellHeight;
  auto* label = new controls::ToleRtfLabel(surface_, controls::ToleRtfLabel::Sizing::kWrappedInBox);
  label->SetShrinkToFit(true);
  label->SetFitMemory(fit_memory_);
  label->setGeometry(first.column * cw + 4, first.row * ch + extra_top + 4,
                     (last.column - first.column) * cw - 1, (last.row - first.row) * ch - 1);
  // The text is set before the label is registered, so a failure leaves neither a record nor a
  // connection behind, and deleting the label is enough. Callers have to expect a null result.
  try {
    label->SetCaption(link::StringListText(text));
  } catch (const std::exception&) {
    delete label;
    return nullptr;
  }
  label->SetTransparent(transparent);
  for (int side = 0; side < 4; ++side) label->Padding().Set(side, 10);
  // Here the hint comes as one string; three bare carriage returns are four empty lines joined,
  // which means no hint.
  if (hint != u"\r\r\r") label->setToolTip(controls::QStringFromUtf16(hint));
  label->show();
  Register(label, ControlClass::kOther, id.Tag(), id.design_info);
  return label;
}

// ---------------------------------------------------------------------------------
// Page widgets and their records

void PageCanvas::Adopt(QWidget* widget, std::unique_ptr<PageControl> record) {
  // The form's list holds a plain pointer while records_ owns the record; moving the unique_ptr
  // does not move the record, so the pointer stays good. A widget must not be adopted again while
  // it has a record, as the assignment would destroy the one still listed.
  form_.Controls.Add(record.get());
  records_[widget] = std::move(record);
  // Qt emits destroyed from the QObject destructor, when the widget part is already gone, so
  // Forget uses the pointer as a lookup key and nothing more.
  QObject::connect(widget, &QObject::destroyed, owner_, [this](QObject* gone) { Forget(gone); });
}

// Tag and design info go on the widget as well as in the record, because FindControlByTag and
// FreeByTag read them from the widget. The returned reference is valid until the widget is
// forgotten or ForgetAll runs.
PageControl& PageCanvas::Register(QWidget* widget, ControlClass control_class, int32_t tag,
                                  int32_t design_info) {
  controls::SetTag(widget, tag);
  controls::SetDesignInfo(widget, design_info);
  auto record = std::make_unique<WidgetControl>(control_class, widget, tag, design_info);
  PageControl& ref = *record;
  Adopt(widget, std::move(record));
  return ref;
}

void PageCanvas::Forget(QObject* widget) {
  auto it = records_.find(widget);
  // A widget without a record is a normal case: one released by FreeByTag comes here again when it
  // is finally destroyed.
  if (it == records_.end()) return;
  // The form's list has to let go first, since the erase destroys the record it points to.
  form_.Controls.Remove(it->second.get());
  records_.erase(it);
}

PageControl* PageCanvas::RecordOf(const QWidget* widget) const {
  auto it = records_.find(widget);
  return it == records_.end() ? nullptr : it->second.get();
}

// Searches at any depth below the surface, so boxes inside a container are found too. A
// design_info of 0 matches whatever the widget carries; with several matches the first one found
// is returned.
QWidget* PageCanvas::FindControlByTag(int32_t tag, int32_t design_info) const {
  for (QWidget* w : surface_->findChildren<QWidget*>()) {
    if (controls::Tag(w) != tag) continue;
    if (design_info != 0 && controls::DesignInfo(w) != design_info) continue;
    return w;
  }
  return nullptr;
}

void PageCanvas::Clicked(QWidget* widget, void (ttermform::*handler)(PageControl&)) {
  controls::RunControlEvent("AnswerControlClick", [&] {
    // The record is looked up at the time of the click and not captured, so a late click on a
    // forgotten widget does nothing. The cast also turns away records that were adopted as another
    // kind of PageControl, which have no widget state to pull.
    auto* record = dynamic_cast<WidgetControl*>(RecordOf(widget));
    if (!record) return;
    record->Pull();
    (form_.*handler)(*record);
  });
}

// Frees the page widgets the predicate names (their records leave the form's list at
// once); the widgets themselves go once control is back in the event loop, as one of
// them may be the sender of the handler that runs.
void PageCanvas::FreeByTag(const std::function<bool(int32_t, int32_t)>& which) {
  // The list is a snapshot, so taking widgets off the surface does not disturb the loop. Nested
  // widgets are not offered to the predicate; they go with their parent.
  const auto children = surface_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (QWidget* w : children) {
    const int32_t tag = controls::Tag(w);
    // Tag 0 marks widgets that are not page controls, so they stay whatever the predicate would
    // say.
    if (tag == 0 || !which(tag, controls::DesignInfo(w))) continue;
    Forget(w);
    // Nested widgets are destroyed later together with their parent, but their records have to
    // leave the form's list now as well.
    for (QWidget* inner : w->findChildren<QWidget*>()) Forget(inner);
    w->hide();
    // Off the surface, the widget can no longer be found by FindControlByTag or enter the tab
    // order while it waits for deletion.
    w->setParent(nullptr);
    w->deleteLater();
  }
}

void PageCanvas::SetPageTabOrder() {
  if (!state_.Settings.ControlsFocus) return;
  std::vector<QWidget*> children;
  for (QObject* child : surface_->children()) {
    if (auto* w = qobject_cast<QWidget*>(child); w && controls::Tag(w) != 0) children.push_back(w);
    if (children.size() >= 5000) break;
  }
  // Reading order: the key top x 65500 + left, as a single-precision number.
  auto key = [](const QWidget* w) { return float(w->y()) * 65500.0f + float(w->x()); };
  // At top 100 and left 20 the key is 6550020, so the row outweighs the column. From top 257 on,
  // keys exceed 2^24 and a float holds even values only: at top 300, lefts 11 and 12 both give
  // 19650012. The stable sort keeps such ties in child order.
  std::stable_sort(children.begin(), children.end(),
                   [&](const QWidget* a, const QWidget* b) { return key(a) < key(b); });
  // The focus starts on the first control in reading order that is not a "previous
  // page" button: Enter or Space on a page without answers goes on, not back.
  const auto& buttons = form_.Page.etis;
  // The tag's index counts from 1 into the page's symbol buttons; one outside that list is treated
  // as not going back.
  auto goes_back = [&](const QWidget* w) {
    const DecodedTag tag = DecodeControlTag(controls::Tag(w));
    return tag.kind == kKindSymbolButton && tag.index >= 1 && size_t(tag.index) <= buttons.size() &&
           buttons[size_t(tag.index) - 1].Kind == core::SymbolButtonKind::kPreviousPage;
  };
  QWidget* previous = nullptr;
  QWidget* first = nullptr;
  QWidget* focus = nullptr;
  for (QWidget* w : children) {
    // Labels, speed buttons and rich-text labels take no focus.
    if (w->isHidden() || qobject_cast<QLabel*>(w) || dynamic_cast<controls::ClickableLabel*>(w) ||
        qobject_cast<controls::tpb*>(w) || qobject_cast<controls::tcount*>(w)) {
      // The hidden test looks at the control's own flag, not at whether it is on screen, so the
      // order can be built while SurfaceChangesAtOnce keeps the surface hidden.
      continue;
    }
    w->setFocusPolicy(Qt::StrongFocus);
    // Qt's tab order is built from pairs, so each accepted control is linked to the one accepted
    // before it; skipped controls do not break the chain.
    if (previous) QWidget::setTabOrder(previous, w);
    if (!first) first = w;
    if (!focus && !goes_back(w)) focus = w;
    previous = w;
  }
  // If every candidate goes back a page, the first of them gets the focus; without candidates the
  // focus stays where it is.
  if (focus || first) (focus ? focus : first)->setFocus();
}

// Changed must not add or remove records, as that would alter the map during the walk. The order
// in which the clocks are refreshed is unspecified.
void PageCanvas::RefreshClocks() {
  for (auto& [widget, record] : records_) {
    if (record->IsClock()) record->Changed();
  }
}

// The number is used as an index without a range check, so it has to be a valid position in
// UiCaptions. The fallback is read only for an empty text and must not be null then.
std::u16string PageCanvas::Caption(int number, const char16_t* fallback) const {
  const std::u16string& text = state_.UiCaptions[size_t(number)];
  return text.empty() ? std::u16string(fallback) : text;
}

std::u16string PageCanvas::InfoMark() const {
  return platform::Cp1252ToUtf16(state_.Settings.InfoMark);
}

}  // namespace vorn::mainform
