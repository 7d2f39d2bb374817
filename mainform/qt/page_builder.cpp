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
#include "mainform/qt/cata_section.h"
#include "mainform/qt/media_section.h"
#include "mainform/qt/napping_sheet.h"
#include "mainform/qt/page_records.h"
#include "mainform/qt/page_sections.h"
#include "mainform/qt/profile_section.h"
#include "mainform/qt/ranking_section.h"
#include "mainform/qt/scales_tests.h"
#include "mainform/qt/termform_window.h"
#include "mainform/qt/text_inputs.h"
#include "platform/cp1252.h"
#include "platform/ui.h"

namespace vorn::mainform {

using controls::QStringFromUtf16;

namespace {

constexpr uint8_t kOn = 'O';

void PaintBackground(QWidget* widget, int32_t win_colour) {
  const QColor colour = controls::WinColorToQColor(win_colour);
  if (!colour.isValid()) return;
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, colour);
  palette.setColor(QPalette::Button, colour);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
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
    SetInputTextColour(label, QColor(0, 0, 0));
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
    width = RoundEven(float(w + RoundEven(glyph)) * settings.WidthCorrection);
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
  button->Setup(settings, tag, text, h, width, row * ch + 20, (column - 1) * cw + 8);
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
                          " v= " + platform::Utf16ToCp1252(page.InfoTextTable[entry - 1].str()));
    }
  }
  if (page.ScaleBlockCount > 0) {
    if (page.echellem.NappingSheet) {
      napping_->Build();
    } else if (page.echellem.SectionKind == 11) {
      cata_->BuildIntensity();
    } else {
      profile_->Build(0, 0);
    }
  }
  rankings_->Build();
  scales_->BuildRoundRobin();
  BuildSymbolLabels(fonts);
  BuildChronosAndMinimumTimes();
  core::WriteDebugLog(std::to_string(page.scaleitem.size()) +
                      " \xE9"
                      "chelles");
  scales_->Build();
  cata_->BuildBlocks();
  cata_->BuildChoiceList();
  texts_->Build(fonts);
  BuildYesNoItems(fonts);
  scales_->BuildTimed();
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
