// Graduation numbers, caption markup and side captions of a scale.
#include <gtest/gtest.h>

#include "controls/scale_captions.h"
#include "tests/controls/scale/scale_fixture.h"

namespace vorn::controls::testing {
namespace {

// Holds just the string and position of a text op, so a whole caption compares as one vector with
// operator==; whatever else the op carries goes unchecked.
struct Placed {
  std::u16string text;
  int x, y;
  bool operator==(const Placed&) const = default;
};
// gtest uses this to print a failed comparison. Each char16_t is cut down to a char, which is
// enough for the ASCII texts used here.
std::ostream& operator<<(std::ostream& os, const Placed& p) {
  std::string narrow(p.text.begin(), p.text.end());
  return os << narrow << "@" << p.x << "," << p.y;
}

// Keeps the paint order, so the expected vectors below depend on order as well as content.
std::vector<Placed> Texts(const PaintList& list) {
  std::vector<Placed> out;
  for (const PaintOp& op : list.Ops()) {
    if (op.kind == PaintOp::Kind::kText) out.push_back({op.text, op.x1, op.y1});
  }
  return out;
}

class ScaleCaptionTest : public ScaleTest {
 protected:
  // A horizontal scale 201 wide at (100, 200) in the form, 12 high (Setup places the
  // control 3 pixels right of and 1 pixel above the point it is given).
  RecordingScale& Horizontal(int type = 1, int16_t cell_width = 14) {
    ScaleSetupArgs a = ScaleArgs(type, 201, 12);
    // The caption offset follows this width and not CellSize, which stays 10: a width of 14 gives
    // 28, a width of 10 gives 20.
    a.Page.CellWidth = cell_width;
    a.Left = 97;
    a.Top = 201;
    return Make(a);
  }
  // The form is 800 wide, the edge that "\\>" aligns to. Drawing also stores CaptionOffset in
  // scale_, so a test may call this for that effect alone.
  std::vector<Placed> Captions() { return Texts(DrawScaleCaptions(scale_, 800, measure_)); }
  FixedMeasure measure_;
};

TEST_F(ScaleCaptionTest, CaptionOffsetByPlacementRule) {
  RecordingScale& s = Horizontal();
  Captions();
  EXPECT_EQ(s.CaptionOffset, 28);  // two grid cells
  core::State().Settings.NewGradPosition = 1;
  Captions();
  EXPECT_EQ(s.CaptionOffset, 10);  // the height of "Pq"
  // Zeroed to show that DrawCaptionTicks works out the offset itself and needs no earlier caption
  // drawing.
  s.CaptionOffset = 0;
  DrawCaptionTicks(s, measure_);
  EXPECT_EQ(s.CaptionOffset, 10);
}

TEST_F(ScaleCaptionTest, MarkupPlacesTextsOnTheAnchors) {
  RecordingScale& s = Horizontal(1, 10);  // caption offset 20
  s.UpperCaption = u"Low\\b\\Weak\\e\\Strong";
  EXPECT_EQ(Captions(),
            (std::vector<Placed>{{u"Low", 0, 180},  // before any command: the form's left edge
                                 {u"Weak", 100 - 14, 180},       // centred on the begin
                                 {u"Strong", 301 - 21, 180}}));  // and on the end
  s.UpperCaption = u"";
  // Repeated "a" commands spread their texts evenly from begin to end: anchors 100, 200 and 301,
  // each less 3, half of a 7 pixel character in whole pixels.
  s.LowerCaption = u"\\a\\x\\a\\y\\a\\z";
  EXPECT_EQ(Captions(), (std::vector<Placed>{{u"x", 97, 220}, {u"y", 197, 220}, {u"z", 298, 220}}));
  // With "r" the text starts at its anchor instead of being centred, hence x is exactly 200.
  s.LowerCaption = u"\\ar\\solo";  // a single "a" sits in the middle
  EXPECT_EQ(Captions(), (std::vector<Placed>{{u"solo", 200, 220}}));
  // With "l" the text ends at its anchor. A bare number is a percentage of the width: 25 gives 100
  // + 50 = 150, and Q is still shifted left by its full 7 pixels.
  s.LowerCaption = u"\\<\\L\\>\\R\\ml\\M\\25\\Q";
  EXPECT_EQ(Captions(), (std::vector<Placed>{{u"L", 0, 220},
                                             {u"R", 800 - 7, 220},
                                             {u"M", 200 - 7, 220},
                                             {u"Q", 150 - 7, 220}}));  // alignment stays "l"
}

TEST_F(ScaleCaptionTest, BarTextsDrawTicksOnTheScale) {
  RecordingScale& s = Horizontal();
  s.UpperCaption = u"\\50r\\|half";
  s.LowerCaption = u"\\e\\|end\\b\\start";
  auto texts = Captions();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], (Placed{u"half", 200, 200 - 28}));  // the bar is not written
  // Two ticks for three texts: "half" and "end" carry a bar, "start" does not.
  PaintList ticks = DrawCaptionTicks(s, measure_);
  ASSERT_EQ(ticks.Ops().size(), 2u);
  const PaintOp& up = ticks.Ops()[0];
  EXPECT_EQ(up.x1, 100);  // scale coordinates
  EXPECT_EQ(up.y1, 0);
  EXPECT_EQ(up.y2, 6);  // the upper half
  const PaintOp& down = ticks.Ops()[1];
  EXPECT_EQ(down.x1, 201);
  EXPECT_EQ(down.y1, 6);
  EXPECT_EQ(down.y2, 12);

  // Button and box scales draw no caption ticks without NEWGRADPOSITION.
  Horizontal(10).UpperCaption = u"\\m\\|x";
  // Horizontal set up the same scale_ object again, so it can be drawn here without keeping the
  // returned reference.
  EXPECT_TRUE(DrawCaptionTicks(scale_, measure_).Ops().empty());
  core::State().Settings.NewGradPosition = 1;
  EXPECT_EQ(DrawCaptionTicks(scale_, measure_).Ops().size(), 1u);
}

TEST_F(ScaleCaptionTest, LinesOfAnUpperCaptionGrowUpward) {
  RecordingScale& s = Horizontal();
  s.UpperCaption = u"\\b\\one\rtwo";
  s.LowerCaption = u"\\b\\three\r\nfour";
  // The line nearest the scale keeps the offset of 28: the last one above (172), the first one
  // below (228). Other lines move away by the text height of 10, and each is centred by its own
  // width. "\r" and "\r\n" both count as one break.
  EXPECT_EQ(Captions(), (std::vector<Placed>{{u"one", 100 - 10, 172 - 10},
                                             {u"two", 100 - 10, 172},
                                             {u"three", 100 - 17, 228},
                                             {u"four", 100 - 14, 238}}));
}

TEST_F(ScaleCaptionTest, GraduationNumbersAlongTheScale) {
  ScaleSetupArgs a = ScaleArgs(1, 200, 12);
  a.Left = 97;
  a.Top = 201;
  a.NumberPlace = 1;
  a.FirstNumber = 0;
  a.LastNumber = 10;
  a.TickCount = 9;
  RecordingScale& s = Make(a);
  auto texts = Captions();
  // Nine ticks lie between the ends, so with both ends there are eleven numbers, 200 / 10 = 20
  // pixels apart.
  ASSERT_EQ(texts.size(), 11u);
  for (int X = 0; X <= 10; ++X) {
    const std::u16string number = X == 10 ? u"10" : std::u16string(1, char16_t(u'0' + X));
    EXPECT_EQ(texts[size_t(X)].text, number);
    // Multiplying before halving matters: one digit shifts by 7 / 2 = 3, "10" by 14 / 2 = 7.
    EXPECT_EQ(texts[size_t(X)].x, 100 + 20 * X - int(number.size()) * 7 / 2);
    EXPECT_EQ(texts[size_t(X)].y, 200 + 28);  // below: + the caption offset
  }
  s.NumberPlace = 2;
  core::State().Settings.NewGradPosition = 1;
  EXPECT_EQ(Captions()[0].y, 200 - 10 - 10);  // above: - offset - VERTICALOFFSET
  s.NumberPlace = 0;
  EXPECT_TRUE(Captions().empty());
}

TEST_F(ScaleCaptionTest, NumbersOfCategoryScales) {
  ScaleSetupArgs a = ScaleArgs(5, 500, 20, 10, 5);
  a.NumberPlace = 1;
  a.FirstNumber = 1;
  a.LastNumber = 9;
  a.TickCount = 3;
  Make(a);
  std::vector<std::u16string> numbers;
  for (const Placed& p : Captions()) numbers.push_back(p.text);
  // Five boxes from 1 to 9 would run 1, 3, 5, 7, 9, but three ticks leave only these.
  EXPECT_EQ(numbers, (std::vector<std::u16string>{u"1", u"5", u"9"}));  // first, middle, last

  // A column whose number step is 0 numbers every box, from the bottom up.
  ScaleSetupArgs b = ScaleArgs(40, 15, 100, 10, 4);
  b.NumberPlace = 1;
  b.FirstNumber = 1;
  b.LastNumber = 4;
  b.TickCount = 5;
  RecordingScale& v = Make(b);
  auto texts = Captions();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0].text, u"1");
  // Up from the bottom edge by half a box (5) to its centre, then by half the text height (5). The
  // fourth box is three pitches of 10 higher.
  EXPECT_EQ(texts[0].y, v.Top + 100 - 5 - 5);
  EXPECT_EQ(texts[3].y, v.Top + 100 - 5 - 30 - 5);
  EXPECT_EQ(texts[0].x, v.Left - 7 - 10);
}

TEST_F(ScaleCaptionTest, VerticalCaptionsBesideTheScale) {
  ScaleSetupArgs a = ScaleArgs(31, 20, 101);
  a.Left = 97;
  a.Top = 101;
  RecordingScale& s = Make(a);
  // On a vertical scale the upper caption stands on the left and the lower one on the right. The
  // end is the top and the begin the bottom; a text placed with "\\<" is dropped.
  s.UpperCaption = u"\\e\\top\\b\\bottom\\<\\lost";
  s.LowerCaption = u"\\m\\two\rlines";
  // Left texts end 20 pixels before the scale, right texts start 20 after it (100 + 20 + 20 =
  // 140). Two lines are centred as a block around 150, so they begin at 140.
  EXPECT_EQ(Captions(), (std::vector<Placed>{{u"top", 100 - 20 - 21, 100 - 5},
                                             {u"bottom", 100 - 20 - 42, 201 - 5},
                                             {u"two", 140, 150 - 10},
                                             {u"lines", 140, 150}}));
}

TEST_F(ScaleCaptionTest, AttributeCaptionEitherSide) {
  RecordingScale& s = Horizontal();
  s.AttributeCaption = u"Sweet,Very\rsweet";
  // The comma parts the left text from the right. Both keep a gap of 10 whatever the caption
  // offset, and are centred on the middle of the height, 200 + 6, the two-line part as a block.
  EXPECT_EQ(Captions(), (std::vector<Placed>{{u"Sweet", 100 - 10 - 35, 206 - 5},
                                             {u"Very", 301 + 10, 206 - 10},
                                             {u"sweet", 301 + 10, 206}}));
  Make(ScaleArgs(31, 20, 100)).AttributeCaption = u"a,b";
  EXPECT_TRUE(Captions().empty());  // vertical types but 20 write none
}

}  // namespace
}  // namespace vorn::controls::testing
