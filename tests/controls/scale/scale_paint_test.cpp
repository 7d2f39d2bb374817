// What a scale draws: zones, frames, ticks, the cursor and the marks.
#include <gtest/gtest.h>

#include <map>

#include "controls/scale_paint.h"
#include "tests/controls/scale/scale_fixture.h"

namespace vorn::controls::testing {
namespace {

// Earlier answers by (repetition, item), codes "C" + repetition.
class FakeFeedback : public ScaleFeedbackSource {
 public:
  std::map<std::pair<int, int>, uint8_t> answers;
  uint8_t FeedbackAnswer(int repetition, int item) const override {
    // A pair with no entry gives 0, the same as a stored 0, so a test need not fill in every
    // repetition.
    auto it = answers.find({repetition, item});
    return it == answers.end() ? 0 : it->second;
  }
  std::string FeedbackCode(int repetition) const override {
    return "C" + std::to_string(repetition);
  }
};

using Kind = PaintOp::Kind;

// Lines drawn across a horizontal scale (x1 == x2) in a colour, by their x.
std::vector<int> CrossLines(const PaintList& list, int32_t color) {
  std::vector<int> xs;
  for (const PaintOp& op : list.Ops()) {
    // Matches keep their drawing order and their repeats, so comparing the whole vector also pins
    // the order in which lines are painted. Width and style are not compared, so each test picks a
    // colour that its other lines do not use.
    if (op.kind == Kind::kLine && op.pen == color && op.x1 == op.x2) xs.push_back(op.x1);
  }
  return xs;
}
// The counterpart for upright scales: a mark there has y1 == y2 and is reported by its y.
std::vector<int> RowLines(const PaintList& list, int32_t color) {
  std::vector<int> ys;
  for (const PaintOp& op : list.Ops()) {
    if (op.kind == Kind::kLine && op.pen == color && op.y1 == op.y2) ys.push_back(op.y1);
  }
  return ys;
}
// Returns copies because callers pass a temporary such as Paint() straight in, also as the range
// of a for loop, where the list itself may be gone before the first pass.
std::vector<PaintOp> OpsOf(const PaintList& list, Kind kind) {
  std::vector<PaintOp> out;
  for (const PaintOp& op : list.Ops()) {
    if (op.kind == kind) out.push_back(op);
  }
  return out;
}

class ScalePaintTest : public ScaleTest {
 protected:
  // Paints whatever scale_ holds, so a test that calls Make twice gets the second scale. The clock
  // is read anew on each call, which is how moving ticks_ between two calls changes the picture.
  // Painting also updates the scale: CursorShown is only worth checking after a call.
  PaintList Paint(bool focused = false) {
    return PaintScale(scale_, focused, core::MsClock(), measure_);
  }
  FixedMeasure measure_;
  FakeFeedback feedback_;
};

TEST(ZoneList, FieldsFourToAZoneEmptyOnesRepeat) {
  // Eight fields: 255, 0, 50, 0, empty, 50, 100, empty. The closing backslash supplies the eighth;
  // without it the second zone would be unfinished and dropped.
  auto zones = ParseZoneList("255\\0\\50\\0\\\\50\\100\\");
  ASSERT_EQ(zones.size(), 2u);
  EXPECT_EQ(zones[0].color, 255);
  EXPECT_EQ(zones[0].end, 50);
  EXPECT_EQ(zones[1].color, 255);  // empty: the previous zone's colour
  EXPECT_EQ(zones[1].start, 50);
  EXPECT_EQ(zones[1].end, 100);
  // The empty field repeats the first zone's band, which is 0 anyway. The band cases in
  // ZonesOverTheLengthAndAcross check the repeat with other values.
  EXPECT_EQ(zones[1].band, 0);

  zones = ParseZoneList("x\\12.5\\y\\3");
  ASSERT_EQ(zones.size(), 1u);
  EXPECT_EQ(zones[0].color, 0);  // a field that does not parse is 0
  EXPECT_EQ(zones[0].start, 12.5);
  EXPECT_EQ(zones[0].end, 0);
  EXPECT_EQ(zones[0].band, 3);
  EXPECT_TRUE(ParseZoneList("").empty());
  EXPECT_TRUE(ParseZoneList("255\\0\\50").empty());  // an unfinished zone
}

TEST(ZoneList, ButtonColoursFromTheFirstFieldOfEachGroup) {
  // Two groups of four fields colour two buttons. No field is left for the third, so it gets 777,
  // the normal colour passed in.
  EXPECT_EQ(ZoneButtonColors("255\\0\\0\\0\\65280\\0\\0\\0", 3, 777),
            (std::vector<int32_t>{255, 65280, 777}));
  // The backslash after the last field makes one more, empty, field: the third
  // button repeats the second colour.
  EXPECT_EQ(ZoneButtonColors("255\\0\\0\\0\\65280\\0\\0\\0\\", 3, 777),
            (std::vector<int32_t>{255, 65280, 65280}));
  // Groups that give no colour before the first one that does, and a scale without a
  // zone list, keep the normal button colour.
  EXPECT_EQ(ZoneButtonColors("\\0\\0\\0\\9", 3, 777), (std::vector<int32_t>{777, 9, 777}));
  EXPECT_EQ(ZoneButtonColors("", 3, 777), (std::vector<int32_t>{777, 777, 777}));
  // The result has one entry per button, so the colour 3 of a third group is dropped when there
  // are two buttons.
  EXPECT_EQ(ZoneButtonColors("1\\0\\0\\0\\2\\0\\0\\0\\3", 2, 777), (std::vector<int32_t>{1, 2}));
}

TEST_F(ScalePaintTest, ZonesOverTheLengthAndAcross) {
  ScaleSetupArgs a = ScaleArgs(1, 201, 20);
  a.ZoneSpec = "255\\0\\50\\0";
  Make(a);
  auto rects = OpsOf(Paint(), Kind::kRectangle);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].brush, 255);
  EXPECT_EQ(rects[0].pen, 255);
  EXPECT_EQ(rects[0].x1, 0);
  EXPECT_EQ(rects[0].x2, 101);  // trunc(201 x 50 / 100) + 1
  EXPECT_EQ(rects[0].y1, 0);
  EXPECT_EQ(rects[0].y2, 20);  // the full height

  // How the band number cuts a height of 20: 1 is the upper half, 2 the lower half, 3 the middle
  // from 5 to 15, and 4 and 5 are the two halves of that middle. Type 0 with band 0 leaves one row
  // free at top and bottom for its frames.
  struct Case {
    int type, band, y1, y2;
  } bands[] = {{1, 1, 0, 10}, {1, 2, 10, 20}, {1, 3, 5, 15},
               {1, 4, 5, 10}, {1, 5, 10, 15}, {0, 0, 1, 19}};
  for (const Case& c : bands) {
    a = ScaleArgs(c.type, 201, 20);
    // The second zone leaves colour and band empty, so both rectangles must come out with the
    // first zone's values.
    a.ZoneSpec = "255\\0\\50\\" + std::to_string(c.band) + "\\\\50\\100\\";
    Make(a);
    rects.clear();
    for (const PaintOp& op : OpsOf(Paint(), Kind::kRectangle)) {
      // Type 0 draws its frames as rectangles too; the brush tells the zones from them.
      if (op.brush == 255) rects.push_back(op);
    }
    ASSERT_EQ(rects.size(), 2u);
    for (const PaintOp& r : rects) {
      EXPECT_EQ(r.y1, c.y1) << "band " << c.band;
      EXPECT_EQ(r.y2, c.y2) << "band " << c.band;
    }
    // A start is rounded while an end is truncated plus one. The first zone ends at 101 and the
    // second begins at 100, so neighbours leave no gap at the odd half pixel.
    EXPECT_EQ(rects[1].x1, 100);  // round(100.5), halves to even
    EXPECT_EQ(rects[1].x2, 202);
  }

  // Vertical zones count from the bottom; type 32 keeps its margins.
  a = ScaleArgs(32, 15, 120, 10);
  a.ZoneSpec = "65280\\0\\50\\0";
  Make(a);
  rects = OpsOf(Paint(), Kind::kRectangle);
  ASSERT_EQ(rects.size(), 1u);
  // The usable length is 120 less a margin of 10 at both ends. Zero percent lies at 120 - 10 =
  // 110, and since zones grow upwards y2 is smaller than y1; the corners are not sorted.
  EXPECT_EQ(rects[0].y1, 110);
  EXPECT_EQ(rects[0].y2, 59);  // 120 - 10 - trunc(100 x 50 / 100) - 1
  EXPECT_EQ(rects[0].x2, 15);
}

TEST_F(ScalePaintTest, CursorShowsForItsTimeThenTheAnswerStays) {
  RecordingScale& s = Make(ScaleArgs(1, 201, 20));
  s.CursorColor = 255;
  s.CursorShowTime = 3000;
  s.LeftButtonDown(60, 5, false);
  s.LeftButtonUp(60, 5, false);
  EXPECT_EQ(CrossLines(Paint(), 255), (std::vector<int>{59, 60, 61}));
  EXPECT_TRUE(s.CursorShown);
  ticks_.Advance(2999);
  EXPECT_FALSE(CrossLines(Paint(), 255).empty());
  // This makes 3000 ms in all: the cursor is still there at 2999 and gone once the full show time
  // has passed.
  ticks_.Advance(1);
  EXPECT_TRUE(CrossLines(Paint(), 255).empty());
  EXPECT_FALSE(s.CursorShown);
  // Pixel 60 of the 200 steps from 0 to 200 is 30 percent, and the byte holds that plus one,
  // because 0 means no answer.
  EXPECT_EQ(answer_, 31);

  // No answer, no cursor.
  s.RightButtonDblClk();
  s.CursorShowTime = 99'999'000;
  EXPECT_TRUE(CrossLines(Paint(), 255).empty());
}

TEST_F(ScalePaintTest, MarginScalesShiftTheCursorByOneCell) {
  // With a margin of 10 a press at 60 gives position 50, and painting adds the margin back, so the
  // cursor appears under the mouse.
  RecordingScale& s = Make(ScaleArgs(2, 201, 20, 10));
  s.CursorColor = 255;
  s.LeftButtonDown(60, 5, false);  // position 50
  EXPECT_EQ(CrossLines(Paint(), 255), (std::vector<int>{59, 60, 61}));
  RecordingScale& v = Make(ScaleArgs(32, 15, 200, 10));
  v.CursorColor = 255;
  v.LeftButtonDown(5, 60, false);
  EXPECT_EQ(RowLines(Paint(), 255), (std::vector<int>{59, 60, 61}));
}

TEST_F(ScalePaintTest, EndedRecordingGreysTheFrameAndHidesTheCursorByType) {
  // Types 0 and 1 lose the cursor when the recording ends, 30 and 3 keep it. Type 30 is upright,
  // hence the swapped sides.
  struct Case {
    int type, w, h;
    bool cursor_after_end;
  } cases[] = {{0, 201, 20, false}, {1, 201, 20, false}, {30, 20, 201, true}, {3, 201, 20, true}};
  for (const Case& c : cases) {
    RecordingScale& s = Make(ScaleArgs(c.type, c.w, c.h));
    s.CursorColor = 255;
    s.Timed = true;
    s.LeftButtonDown(10, 10, false);
    s.SetValue(kScaleRecordingEnded);
    PaintList list = Paint();
    bool grey = false, black = false;
    for (const PaintOp& op : list.Ops()) {
      // Only lines and outlines decide here. The cursor colour 255 is neither grey nor black, so a
      // cursor that stays visible sets no flag.
      if (op.kind == Kind::kFill) continue;
      grey |= op.pen == kColorGray;
      black |= op.pen == kColorBlack;
    }
    EXPECT_TRUE(grey) << "type " << c.type;
    EXPECT_FALSE(black) << "type " << c.type;
    EXPECT_EQ(s.CursorShown, c.cursor_after_end) << "type " << c.type;
  }
}

TEST_F(ScalePaintTest, FocusFrameAndTypeZeroFrames) {
  // The scale is drawn with the settings and the page colour it is handed.
  core::TerminalSettings settings;
  settings.FocusColor = 0x123456;
  ScaleSetupArgs a = ScaleArgs(0, 201, 20);
  a.Settings = &settings;
  a.BackColor = 12632256;
  Make(a);
  auto focused = OpsOf(Paint(true), Kind::kRectangle);
  ASSERT_EQ(focused.size(), 2u);  // the dotted focus frame, then the inner frame
  EXPECT_TRUE(focused[0].dotted);
  EXPECT_EQ(focused[0].pen, 0x123456);
  // The focus frame takes the place of the outer frame, so the count stays at two. It is filled
  // with the page colour, whereas the plain outer frame has no brush.
  EXPECT_EQ(focused[0].brush, 12632256);
  EXPECT_EQ(focused[1].x1, 1);
  auto plain = OpsOf(Paint(false), Kind::kRectangle);
  ASSERT_EQ(plain.size(), 2u);  // outer and inner frames
  EXPECT_EQ(plain[0].x1, 0);
  EXPECT_EQ(plain[0].brush, kNoColor);
  auto fills = OpsOf(Paint(false), Kind::kFill);
  ASSERT_FALSE(fills.empty());
  EXPECT_EQ(fills[0].x1, -1);
  EXPECT_EQ(fills[0].x2, 202);
  // The change shows at the next paint without a new Make, because the scale reads the settings
  // through its pointer. They must therefore outlive the painting.
  settings.ControlsFocus = 0;
  EXPECT_FALSE(OpsOf(Paint(true), Kind::kRectangle)[0].dotted);
}

TEST_F(ScalePaintTest, TicksReferenceAndAnchorBars) {
  ScaleSetupArgs a = ScaleArgs(3, 201, 24);
  a.TickCount = 3;
  a.ShortTickCount = 1;
  a.AnchorInsetPercent = 10;
  a.ReferenceValue = 5000;
  Make(a);
  PaintList list = Paint();
  // Anchor bars at round(201 x 0.1) = 20 and 201 - 20 - 1; long ticks between them.
  std::vector<int> black = CrossLines(list, kColorBlack);
  // In drawing order: the two bars, three long ticks, one short tick. The 161 pixels from 20 are
  // split in four at 40.25, 80.5 and 120.75, which round to 40, 80 and 121 and give 60, 100 and
  // 141. The short tick halves the same length and falls on 100 again.
  EXPECT_EQ(black, (std::vector<int>{20, 180, 60, 100, 141, 100}));  // 80.5 rounds to 80
  std::vector<int> blue = CrossLines(list, kColorBlue);
  // The reference lands at the middle, 100. Its side lines come before the centre one, unlike the
  // cursor, which is drawn from left to right.
  EXPECT_EQ(blue, (std::vector<int>{99, 101, 100}));
  for (const PaintOp& op : list.Ops()) {
    if (op.pen == kColorBlue) {
      // The mark spans the middle half of the height 24, from one quarter to three quarters.
      EXPECT_EQ(op.y1, 6);
      EXPECT_EQ(op.y2, 18);
    }
  }
}

TEST_F(ScalePaintTest, MaximumMarkFollowsTheExtreme) {
  core::State().Settings.ShowMax = 1;
  core::State().Settings.ColorMaximum = 32768;
  RecordingScale& s = Make(ScaleArgs(1, 201, 20));
  s.NoCapture = true;
  s.LeftButtonDown(80, 5, false);
  EXPECT_TRUE(CrossLines(Paint(), 32768).empty());  // a new extreme: nothing this time
  EXPECT_EQ(s.MaximumPos, 80);
  // 50 is below the extreme of 80, so the extreme stays and its mark is now drawn.
  s.LeftButtonDown(50, 5, false);
  EXPECT_EQ(CrossLines(Paint(), 32768), (std::vector<int>{79, 80, 81}));
  core::State().Settings.ShowMax = 0;
  EXPECT_TRUE(CrossLines(Paint(), 32768).empty());
}

TEST_F(ScalePaintTest, FeedbackMarksAndLabels) {
  core::State().Settings.FeedbackColor = 255;
  // Answer bytes are percent plus one: 11 is 10 percent of 200 steps, pixel 20, and 51 is pixel
  // 100. The 0 of repetition 3 must leave no mark.
  feedback_.answers[{1, 7}] = 11;
  feedback_.answers[{2, 7}] = 51;
  feedback_.answers[{3, 7}] = 0;
  ScaleSetupArgs a = ScaleArgs(1, 201, 20);
  a.Page.Feedback = &feedback_;
  a.FeedbackMode = 3;
  a.FeedbackRound = 4;
  a.FeedbackItem = 7;
  a.FeedbackLabelPlace = 1;
  RecordingScale& s = Make(a);
  EXPECT_EQ(CrossLines(Paint(), 255), (std::vector<int>{19, 20, 21, 99, 100, 101}));
  auto labels = OpsOf(FeedbackLabels(s, measure_), Kind::kText);
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0].text, u"C1");
  // Labels are placed in the form's coordinates, so Left and Top are added. Two characters of 7
  // pixels make 14, and half of that centres the text on the mark.
  EXPECT_EQ(labels[0].x1, s.Left + 20 - 7);
  EXPECT_EQ(labels[0].y1, s.Top - 10);  // above: its bottom at the scale's top

  // Mode 1 marks the first round and mode 2 the one before the current; neither finds anything in
  // round 1. Mode 4 in round 2 yields round 1 twice, which fits both modes together.
  struct Mode {
    int mode, round;
    std::vector<int> marks;
  } modes[] = {{1, 4, {19, 20, 21}},
               {1, 1, {}},
               {2, 3, {99, 100, 101}},
               {2, 1, {}},
               {4, 2, {19, 20, 21, 19, 20, 21}},
               {0, 4, {}}};
  for (const Mode& m : modes) {
    s.FeedbackMode = int16_t(m.mode);
    s.FeedbackRound = int16_t(m.round);
    EXPECT_EQ(CrossLines(Paint(), 255), m.marks) << "mode " << m.mode << " round " << m.round;
  }
  // The last table row left the round at 4, so mode 1 finds round 1 and gives one label.
  s.FeedbackLabelPlace = 2;
  s.FeedbackMode = 1;
  labels = OpsOf(FeedbackLabels(s, measure_), Kind::kText);
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].y1, s.Top + s.Height);
  s.FeedbackLabelPlace = 0;
  EXPECT_TRUE(FeedbackLabels(s, measure_).Ops().empty());
}

TEST_F(ScalePaintTest, ButtonScaleColoursPressedLookAndCaptions) {
  core::State().Settings.ButtonColor = 777;
  core::State().Settings.NewButtonScales = 1;
  ScaleSetupArgs a = ScaleArgs(5, 302, 30, 10, 3);
  a.ZoneSpec = "255\\0\\0\\0\\65280\\0\\0\\0";
  a.AttributeCaption = u"No,Maybe,Yes";
  a.ReferenceValue = 3;
  RecordingScale& s = Make(a);
  PaintList list = Paint();
  std::vector<PaintOp> buttons;
  for (const PaintOp& op : OpsOf(list, Kind::kRectangle)) {
    if (op.brush != kNoColor) buttons.push_back(op);
  }
  ASSERT_EQ(buttons.size(), 3u);
  EXPECT_EQ(buttons[0].brush, 255);
  EXPECT_EQ(buttons[1].brush, 65280);
  // For buttons the reference is a category number counted from 1, and its blue wins over the 777
  // that the third button would otherwise get.
  EXPECT_EQ(buttons[2].brush, kColorBlue);  // the reference category
  EXPECT_EQ(buttons[0].x1, 1);
  EXPECT_EQ(buttons[0].x2, 101);
  EXPECT_EQ(buttons[2].x2, 301);
  auto texts = OpsOf(list, Kind::kText);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[1].text, u"Maybe");
  EXPECT_EQ(texts[1].x1, 151 - 17);  // round(302 x 1.5 / 3) - 35 / 2
  EXPECT_EQ(texts[1].y1, 10);        // 30 / 2 - 10 / 2

  // 150 lies in the second button, which runs from 101 to 201, so its caption is the one checked
  // below.
  s.LeftButtonDown(150, 5, false);
  list = Paint();
  int frames = 0;
  for (const PaintOp& op : OpsOf(list, Kind::kRectangle)) {
    if (op.brush == kNoColor && op.pen == kColorBlack) ++frames;
  }
  EXPECT_EQ(frames, 3);                           // the pressed button's three frames
  EXPECT_EQ(OpsOf(list, Kind::kText)[1].y1, 11);  // one pixel lower when pressed
}

TEST_F(ScalePaintTest, CheckBoxScalesCrossTheSelectedBox) {
  ScaleSetupArgs a = ScaleArgs(10, 300, 20, 10, 4);
  a.CategorySpacing = 1;
  RecordingScale& s = Make(a);
  s.LeftButtonDown(25, 5, false);
  PaintList list = Paint();
  std::vector<PaintOp> diagonals;
  for (const PaintOp& op : OpsOf(list, Kind::kLine)) {
    // The width of 2 singles out the diagonals of the cross from the other lines.
    if (op.pen_width == 2) diagonals.push_back(op);
  }
  ASSERT_EQ(diagonals.size(), 2u);
  EXPECT_EQ(diagonals[0].x1, 22);  // box 2 starts at the pitch 20, 2 pixels inside
  EXPECT_EQ(diagonals[0].x2, 20 + 15 - 2);
  EXPECT_EQ(diagonals[0].y1, 18 - 15 + 2);  // BoxDepth 15 high, ending 2 above the bottom

  // A column of boxes does not look at the answer byte.
  RecordingScale& v = Make(ScaleArgs(40, 15, 200, 10, 4));
  v.SetValue(3);
  int crosses = 0;
  // Each thick line adds 1, and two of them make one cross.
  for (const PaintOp& op : OpsOf(Paint(), Kind::kLine)) crosses += op.pen_width == 2;
  EXPECT_EQ(crosses, 2);
}

}  // namespace
}  // namespace vorn::controls::testing
