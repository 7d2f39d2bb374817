// The scales and discrimination tests of a page: scale items and cells, timed items'
// scales, number scales with their keyboard, the tests' boxes and the round robin's
// pairs.
#include "mainform/qt/scales_tests.h"

#include <QLineEdit>
#include <QToolButton>
#include <cmath>

#include "controls/qt/buttons_widget.h"
#include "controls/qt/cellfont.h"
#include "controls/qt/control_tag.h"
#include "controls/qt/event_guard.h"
#include "controls/qt/keyboards.h"
#include "controls/qt/scale_widget.h"
#include "controls/qt/touch_targets.h"
#include "controls/qt/winqt.h"
#include "core/convert.h"
#include "core/log.h"
#include "core/page_codes.h"
#include "mainform/qt/page_canvas.h"
#include "mainform/qt/page_records.h"
#include "mainform/qt/page_sections.h"
#include "platform/cp1252.h"
#include "platform/ui.h"

namespace vorn::mainform {

namespace {

// The scale widget's setup from where the page puts it (cells of cw x ch pixels).
controls::ScaleSetupArgs ScaleSetupOf(const ScaleArgs& a, int cw, int ch) {
  const core::ScaleTypeCode t = a.scale_type;
  controls::ScaleSetupArgs s;
  s.Tag = ControlTag(a.kind, a.index, a.sub);
  // Columns count from 1 while rows are used as they are: with cells 10 pixels wide, column 3
  // starts at 28.
  s.Left = int16_t((a.column - 1) * cw + 8);
  s.Top = int16_t(a.row * ch + 20);
  // The length runs down the page for a vertical type and across it for the others: length 5 with
  // cells 20 high gives a height of 99, while a horizontal scale is 16 high.
  if (core::IsVerticalType(t)) {
    s.Width = int16_t(cw);
    s.Height = int16_t(a.length * ch - 1);
  } else {
    s.Width = int16_t(a.length * cw);
    s.Height = int16_t(ch - 4);
  }
  s.CategoryCount = int16_t(a.category_count);
  s.TypeCode = core::ControlLook(t);
  s.CellSize = int16_t(core::IsUprightType(t) ? ch : cw);
  s.CategorySpacing = int16_t(a.category_spacing);
  s.AnswerPtr = a.answer;
  // Only time-intensity scales are given a product and an attribute; for the others these fields
  // keep their defaults.
  if (core::IsTimeIntensity(t)) {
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
  return s;
}

}  // namespace

ScalesAndTests::ScalesAndTests(PageCanvas& canvas, core::SharedState& state)
    : canvas_(canvas), form_(canvas.Form()), state_(state) {}

// A numeric type has no scale widget: its edit and keyboard button are registered on the canvas
// and the result is null, so a caller must be ready for null.
controls::testsc* ScalesAndTests::Add(const ScaleArgs& a) {
  core::WriteDebugLog(
      "\xE9"
      "chelle type:" +
      std::to_string(core::CodeByte(a.scale_type)));
  QWidget* container = a.container ? a.container : canvas_.Surface();
  if (a.scale_type == core::ScaleTypeCode::kNumeric) {
    AddNumberKeyboardButton(a, container, AddNumberScale(a, container));
    return nullptr;
  }
  const core::ScaleTypeCode t = a.scale_type;
  auto* scale = new controls::testsc(container);
  const bool logged = !core::IsTimeIntensity(t) && !core::IsVerticalType(t);
  if (logged) {
    core::WriteDebugLog(
        "init \xE9"
        "chelle");
  }
  controls::ScaleSetupArgs setup = ScaleSetupOf(a, form_.Page.CellWidth, form_.Page.CellHeight);
  setup.Settings = &state_.Settings;
  setup.BackColor = form_.PageColour;
  setup.Page = canvas_.ScaleContext();
  // Category boxes as high as the scale's numbers and captions (twice with DOUBLESIZE).
  const bool doubled = state_.Settings.DoubleSize != 0;
  setup.TouchSide = int16_t(std::max(
      controls::TouchTargetSide(
          controls::FontFromRef(state_.Settings.GraduationsFont, scale->font()), doubled),
      controls::TouchTargetSide(
          controls::FontFromRef(state_.Settings.Graduations2Font, scale->font()), doubled)));
  scale->Setup(setup);
  if (logged) {
    core::WriteDebugLog(
        "fin init \xE9"
        "chelle");
  }
  // The time-intensity and timed-item handlers keep a raw pointer to this record, so it has to
  // exist before they are connected. Moving the unique_ptr into Adopt leaves the object at the
  // same address, and the pointer holds for as long as the record does.
  auto record = std::make_unique<ScaleWidgetControl>(scale);
  ConnectScaleEvents(a, scale, *record);
  scale->OnEnter = [](controls::testsc* sender) { sender->update(); };
  scale->OnExit = [](controls::testsc* sender) { sender->update(); };
  controls::SetDesignInfo(scale, a.design_info);
  record->DesignInfo = a.design_info;
  scale->show();
  canvas_.Adopt(scale, std::move(record));
  return scale;
}

// A scale of type 4: an edit of the number, stored packed in the two answer bytes.
controls::tspin* ScalesAndTests::AddNumberScale(const ScaleArgs& a, QWidget* container) {
  const int cw = form_.Page.CellWidth, ch = form_.Page.CellHeight;
  auto* spin = new controls::tspin(container);
  spin->setFocusPolicy(Qt::StrongFocus);
  spin->setGeometry((a.column - 1) * cw + 11, a.row * ch + 20, 6 * cw, ch + 3);
  // Missing bytes count as 0, and the edit starts with a number only if both bytes are nonzero.
  // NumericScaleChange stores 0 in both for an empty text, which therefore comes back as an empty
  // edit.
  const uint8_t high = a.high ? *a.high : 0, low = a.answer ? *a.answer : 0;
  if (high != 0 && low != 0) {
    spin->setText(QString::number(core::DecodePackedValue(high, low), 'g', 5));
  }
  // NumericScaleChange writes through these pointers on each change of the text, so the answer
  // bytes must stay where they are for as long as the edit exists. For a scale item the low byte
  // lies inside the page's scaleitem vector.
  spin->LowAnswerPtr = a.answer;
  spin->HighAnswerPtr = a.high;
  spin->Minimum = a.first_number;
  spin->Maximum = a.last_number;
  ApplyTextInputFont(spin, state_.Settings);
  spin->setMaxLength(6);
  // During typing only the stored value is held within the range and the text is left alone; the
  // text itself is dealt with when the edit is left.
  spin->OnExit = [](controls::tspin* e) { controls::ClampSpinText(e); };
  spin->show();
  canvas_.Register(spin, ControlClass::kEdit, ControlTag(a.kind, a.index, a.sub), a.design_info);
  // Connected after the starting text is set, as that setText would otherwise fire textChanged and
  // mark the answer as changed while the page is being built.
  QObject::connect(spin, &QLineEdit::textChanged, canvas_.Owner(), [this, spin] {
    controls::RunControlEvent("NumericScaleChange", [&] { NumericScaleChange(spin); });
  });
  current_number_edit_ = spin;
  return spin;
}

// The "K" button beside a number scale opens the number keyboard on it.
void ScalesAndTests::AddNumberKeyboardButton(const ScaleArgs& a, QWidget* container,
                                             controls::tspin* spin) {
  const int cw = form_.Page.CellWidth, ch = form_.Page.CellHeight;
  auto* key = new QToolButton(container);
  key->setText(QStringLiteral("K"));
  // The button starts just past the edit. With cells 10 wide and column 3, the edit covers 31 to
  // 91 and the button begins at 95.
  controls::PlaceGlyphButton(key, canvas_.GlyphFont(spin->font(), state_.Settings.DoubleSize != 0),
                             QRect(a.column * cw + 6 * (cw - 1) + 11, a.row * ch + 23, 2 * cw, 20));
  key->show();
  canvas_.Register(key, ControlClass::kOther, ControlTag(kKindScaleKeyboard, a.index, a.sub),
                   a.design_info);
  // A QPointer turns null when its edit is deleted, so a click that arrives after the edit has
  // gone does nothing.
  QPointer<controls::tspin> target = spin;
  QObject::connect(key, &QToolButton::clicked, canvas_.Owner(), [this, target] {
    controls::RunControlEvent("OpenScaleKeyboard", [&] {
      if (!target) return;
      // Opening the keyboard already counts as a change of the answer, even if no key is then
      // pressed.
      form_.AnswerChanged = 1;
      controls::Tkeybn keyboard(canvas_.Owner());
      keyboard.Target = controls::KeyboardTarget::ForSpin(target);
      keyboard.setWindowTitle(target->text());
      controls::PlaceKeyboardBeside(keyboard, *target, state_.Settings.KbTopLeft);
      // exec() runs its own event loop until the keyboard closes, so other events are handled
      // meanwhile; the flag is up for just that time.
      form_.NumberKeyboardOpen = 1;
      keyboard.exec();
      form_.NumberKeyboardOpen = 0;
    });
  });
}

// What a scale's moves and right clicks do: a time-intensity scale records, a timed
// item's scale records its item, any other scale offers "Reset".
void ScalesAndTests::ConnectScaleEvents(const ScaleArgs& a, controls::testsc* scale,
                                        ScaleWidgetControl& record) {
  const core::ScaleTypeCode t = a.scale_type;
  ScaleWidgetControl* rec = &record;
  if (core::IsTimeIntensity(t)) {
    // Toggling is considered for horizontal button scales only, and needs both a scale block on
    // the page and Option4 equal to 1.
    if (!core::IsVerticalTimeIntensity(t)) {
      scale->HorizontalTimed = true;
      if (t == core::TimeIntensityType(core::ScaleTypeCode::kButtons)) {
        scale->ToggleAllowed = form_.Page.ScaleBlockCount > 0 && form_.Page.echellem.Option4 == 1;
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
    scale->OnRightClick = [this](controls::testsc* sender) { canvas_.ShowScaleResetPopup(sender); };
  }
  // The value is set before a timed item gets its own OnChange below, so the starting value cannot
  // be recorded as a move of that item.
  scale->SetValue(int16_t(a.value));
  // These assignments replace whatever handlers the type was given above. The empty right-click
  // handler takes the reset popup away from a timed item's scale.
  if (a.kind == kKindTimedScale) {
    scale->OnChange = [this, rec](controls::testsc*) {
      controls::RunControlEvent("RecordTimedItemScale", [&] { form_.RecordTimedItemScale(*rec); });
    };
    scale->OnRightClick = [](controls::testsc*) {};
  }
}

// Runs on each change of the text and keeps the two answer bytes in step with it. While
// SpinUpdateGuard is set the change is ignored: nothing is stored and AnswerChanged stays as it
// was.
void ScalesAndTests::NumericScaleChange(controls::tspin* edit) {
  if (form_.SpinUpdateGuard) return;
  form_.AnswerChanged = 1;
  auto store = [edit](uint8_t low, uint8_t high) {
    if (edit->LowAnswerPtr) *edit->LowAnswerPtr = low;
    if (edit->HighAnswerPtr) *edit->HighAnswerPtr = high;
  };
  const QString text = edit->text();
  // A lone minus sign is the start of a negative number, so it is stored as no answer without the
  // beep and the red text that other unreadable input gets.
  if (text.isEmpty() || text == QStringLiteral("-")) {
    store(0, 0);
    return;
  }
  QString normal = text;
  normal.replace(QChar(core::Separators().decimal), QChar('.'));
  bool ok = false;
  double value = normal.toDouble(&ok);
  // Unreadable text clears the stored answer rather than leaving the last good number behind a
  // text that no longer matches it.
  if (!ok) {
    platform::CurrentUserInterface().Beep(0);
    store(0, 0);
    SetInputTextColour(edit, QColor(255, 0, 0));
    return;
  }
  // A number out of range stores the nearest limit and turns the text red without altering it.
  // With a range of 5 to 20, typing "12" first stores 5 in red for the "1", then 12 in black.
  bool red = false;
  if (value < edit->Minimum) {
    value = edit->Minimum;
    red = true;
  } else if (value > edit->Maximum) {
    value = edit->Maximum;
    red = true;
  }
  SetInputTextColour(edit, red ? QColor(255, 0, 0) : QColor(0, 0, 0));
  store(core::PackedValueLow(value), core::PackedValueHigh(value));
}

// Each timed item on the page gets its scale, an empty message label in the row above and,
// depending on Mode, a clock. The item's number, counted from 1, is in all their tags and ties
// them together.
void ScalesAndTests::BuildTimed() {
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
    // The scale gets the address of the item's own byte, which is why the loop takes the item by
    // reference; a copy would leave the pointer dangling.
    args.answer = &item.CurrentValue;
    Add(args);
    canvas_.AddTextItem({item.Column + 1, item.Row - 1}, u"", {kKindMessageLabel, 0, number},
                        nullptr);
    // Mode 0 puts a time label near the right end of the scale, at column 36 for column 10 and
    // length 30. Mode 1 puts a counter along the whole length, two rows up. Both use the same tag;
    // any other mode shows no clock.
    if (item.Mode == 0) {
      canvas_.AddMinTimeLabel({item.Column + item.Length - 4, item.Row - 1}, item.Duration,
                              {kKindClock, 0, number}, false);
    } else if (item.Mode == 1) {
      canvas_.AddCounterControl({item.Column, item.Row - 2}, item.Length, item.Duration,
                                {kKindClock, 0, number});
    }
  }
}

// BuildScalesAndTests: the scale items, the scale cells and the discrimination tests of
// the current page.
void ScalesAndTests::Build() {
  // Timed items and round robins are not included; they have their own build methods.
  AddScaleItems();
  AddScaleCells();
  auto& page = form_.Page;
  for (size_t k = 0; k < page.testitem.size(); ++k) {
    auto& test = page.testitem[k];
    if (!OnPage(test.ElementPageNo, page.CurrentPageNo)) continue;
    const int32_t number = int32_t(k + 1);
    // The order of the tests matters: sample-choosing kinds are taken first, then the yes/no kind
    // with Option1 equal to 1, and whatever remains gets two boxes.
    if (core::ChoosesSamples(test.TestKind)) {
      AddSampleChoice(test, number);
    } else if (test.TestKind == core::TestKindCode::kYesNoOrRIndex && test.Option1 == 1) {
      AddCertaintyBoxes(test, number);
    } else {
      AddPairBoxes(test, number);
    }
  }
}

void ScalesAndTests::AddScaleItems() {
  auto& page = form_.Page;
  for (size_t k = 0; k < page.scaleitem.size(); ++k) {
    auto& item = page.scaleitem[k];
    if (!OnPage(item.ElementPageNo, page.CurrentPageNo)) continue;
    ScaleArgs a;
    a.column = item.Column;
    a.row = item.Row - 2;
    a.length = item.Length;
    // The answer is passed twice: here as the value the scale starts from, and below as the
    // address of the byte itself.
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
    Add(a);
  }
}

void ScalesAndTests::AddScaleCells() {
  auto& page = form_.Page;
  const int32_t inset = RoundEven(page.PageScaleFactor * 100.0);
  for (size_t k = 0; k < page.scalecell.size(); ++k) {
    auto& cell = page.scalecell[k];
    if (!OnPage(cell.ElementPageNo, page.CurrentPageNo)) continue;
    ScaleArgs a;
    a.column = cell.Column;
    a.row = cell.Row - 2;
    // CellType serves as the length of the scale here. The type is the same for every cell, and
    // the inset, which depends only on the page, is worked out once before the loop.
    a.length = cell.CellType;
    a.value = cell.Answer;
    a.kind = kKindScaleCell;
    a.index = int32_t(k + 1);
    a.scale_type = core::ScaleTypeCode::kFromTop;
    a.category_spacing = 1;
    a.anchor_inset = inset;
    a.answer = &cell.Answer;
    Add(a);
  }
}

// A test's answer byte: the pair's answer, or the first code's.
uint8_t ScalesAndTests::TestAnswer(const link::TestItem& test) {
  // A test without code answers reads as 0. The boxes treat 0 as a value of its own: it ticks the
  // second box in AddPairBoxes and the first in AddCertaintyBoxes.
  return core::AnswersOnce(test.TestKind) ? test.Answer
                                          : (test.CodeAnswers.empty() ? 0 : test.CodeAnswers[0]);
}

// The test's j-th sample code, three characters.
std::u16string ScalesAndTests::TestCode(const link::TestItem& test, int32_t j) {
  // j counts from 1. Past the last code the result is three spaces, which AddCertaintyBoxes relies
  // on when it asks for code 1 of a test that has none.
  return size_t(j - 1) < test.Codes.size() ? CodeText(test.Codes[size_t(j - 1)])
                                           : std::u16string(3, u' ');
}

// A test whose panelist picks samples: a box per code, side by side in the middle (the
// first code of kind 32, the reference, a text).
void ScalesAndTests::AddSampleChoice(const link::TestItem& test, int32_t number) {
  const auto& page = form_.Page;
  const auto& fonts = state_.Settings;
  const int32_t count = test.Count;
  // Each sample gets 10 columns if all fit, otherwise 5. With 80 page columns, middle 40 and four
  // samples, the boxes start at columns 22, 32, 42 and 52.
  const bool wide = page.PageColumns / 10 >= count;
  const int32_t first = page.PageMiddleColumn + 1 - (wide ? 5 * count : RoundEven(2.5 * count)) + 1;
  for (int32_t j = 1; j <= count; ++j) {
    const GridPlace at = ElementPlace(first + (j - 1) * (wide ? 10 : 5), test.Row - 2, wide, true);
    // The reference is no possible choice, so it gets a plain text whose tag has neither a kind
    // nor the test's number.
    if (j == 1 && test.TestKind == core::TestKindCode::kReferenceFirst) {
      canvas_.AddTextItem(at, TestCode(test, j), {0, 0, 1}, fonts.CodesFont);
    } else {
      canvas_.AddCheckBoxControl(at, TestCode(test, j), {kKindChooseSamples, number, j},
                                 fonts.CodesFont, {},
                                 {.checked = size_t(j - 1) < test.CodeAnswers.size() &&
                                             test.CodeAnswers[size_t(j - 1)] == 1,
                                  .full_row = true});
    }
  }
}

// The R-index test: the codes side by side, then the four boxes from "Certainly yes" to
// "Certainly no".
void ScalesAndTests::AddCertaintyBoxes(const link::TestItem& test, int32_t number) {
  const auto& fonts = state_.Settings;
  const int32_t count = test.Count;
  const uint8_t answer = TestAnswer(test);
  const int32_t row = test.Row - 2;
  // Several codes stand side by side; the boxes follow the last one.
  for (int32_t j = 1; j <= std::max<int32_t>(count, 1); ++j) {
    canvas_.AddTextItem({6 + 5 * (j - 1), row}, TestCode(test, j), {kKindTextInput, number, j},
                        fonts.CodesFont);
  }
  // The last code starts 5 columns before the first box: three codes stand at 6, 11 and 16, and
  // the boxes at 21, 38, 55 and 72.
  const int32_t first_box = 11 + 5 * (std::max<int32_t>(count, 1) - 1);
  // The position in this table is the answer value, 0 to 3, so the rows must stay in this order.
  // The numbers beside the texts only select the caption and do not follow that order.
  const std::pair<int, const char16_t*> boxes[] = {
      {5, u"Certainly yes"}, {7, u"Maybe yes"}, {8, u"Maybe no"}, {6, u"Certainly no"}};
  for (int32_t b = 0; b < 4; ++b) {
    // Adding b to the first kind requires the four certainty kinds to be consecutive and in the
    // order of the table.
    canvas_.AddCheckBoxControl({first_box + 17 * b, row},
                               canvas_.Caption(boxes[b].first, boxes[b].second),
                               {kKindRIndexCertainlyYes + b, number, 0}, fonts.YesNoSureFont, {},
                               {.checked = answer == b, .full_row = true});
  }
}

// A paired test ("YES" / "NO") or a same-different test ("Same" / "Different"): the
// codes, then the two boxes.
void ScalesAndTests::AddPairBoxes(const link::TestItem& test, int32_t number) {
  const auto& page = form_.Page;
  const auto& fonts = state_.Settings;
  const int32_t count = test.Count;
  const uint8_t answer = TestAnswer(test);
  const bool pair = test.TestKind == core::TestKindCode::kYesNoOrRIndex;
  const int32_t row = test.Row - 2;
  // The codes side by side from this column, then the two boxes.
  int32_t column = pair ? page.PageMiddleColumn + 1 - RoundEven(2.5 * (count + 2)) : 20;
  // For a yes/no pair with middle 40 and two codes, column starts at 31: the codes stand at 32 and
  // 37 and the boxes at 42 and 49.
  for (int32_t j = 1; j <= count; ++j) {
    canvas_.AddTextItem({column + 1, row}, TestCode(test, j), {kKindTextInput, number, j},
                        fonts.CodesFont);
    column += 5;
  }
  // One box a cell further right, ticked when the answer is `ticked_by`.
  auto add_box = [&](const std::u16string& caption, int32_t kind, int32_t ticked_by) {
    // The lambda moves the shared column, so the two calls below have to stay in order, with the
    // gap added between them.
    column += 1;
    canvas_.AddCheckBoxControl({column, row}, caption, {kind, number, 0},
                               pair ? fonts.YesNoFont : fonts.YesNoSureFont, {},
                               {.checked = answer == ticked_by, .full_row = true});
  };
  // Answer 1 ticks the first box and 0 the second; any other value leaves both unticked.
  add_box(pair ? canvas_.Caption(3, u"YES ") : canvas_.Caption(9, u"Same"), kKindPairFirst, 1);
  column += pair ? 6 : 12;
  add_box(pair ? canvas_.Caption(4, u" NO ") : canvas_.Caption(10, u"Different"), kKindPairSecond,
          0);
}

void ScalesAndTests::BuildRoundRobin() {
  auto& page = form_.Page;
  const auto& fonts = state_.Settings;
  // At least one pair per row, as per is a divisor below and a page narrower than 10 columns would
  // make it 0.
  const int32_t per = std::max<int32_t>(1, page.PageColumns / 10);
  for (const auto& rr : page.roundrobin) {
    if (!OnPage(rr.ElementPageNo, page.CurrentPageNo)) continue;
    const int32_t n = rr.Count;
    // Every sample meets every other once: four samples give 6 pairs, and one or none gives no
    // pairs.
    const int32_t pairs = n * (n - 1) / 2;
    for (int32_t t = 1; t <= pairs; ++t) {
      const int32_t i = t - 1;
      const size_t at = size_t(i);
      // A pair without a stored answer reads as 2, which ticks neither box.
      const uint8_t answer = at < rr.PairAnswer.size() ? rr.PairAnswer[at] : 2;
      const std::u16string first = at < rr.FirstCode.size() ? CodeText(rr.FirstCode[at]) : u"";
      const std::u16string second = at < rr.SecondCode.size() ? CodeText(rr.SecondCode[at]) : u"";
      // A pair takes 10 columns and 3 rows, two for its boxes and one left free. With 8 pairs per
      // row, the tenth (i = 9) stands at column 13, three rows below the first.
      const GridPlace place{(i % per) * 10 + 3, (i / per) * 3 + rr.Row - 2};
      canvas_.AddCheckBoxControl(place, first, {kKindRoundRobinFirst, 0, t}, fonts.CodesFont, {},
                                 {.checked = answer == 1, .full_row = true});
      canvas_.AddCheckBoxControl({place.column, place.row + 1}, second,
                                 {kKindRoundRobinSecond, 0, t}, fonts.CodesFont, {},
                                 {.checked = answer == 0, .full_row = true});
    }
  }
}

}  // namespace vorn::mainform
