// The scale's set-up, the answer rule and its mouse and key input.
#include <gtest/gtest.h>

#include "tests/controls/scale/scale_fixture.h"

namespace vorn::controls::testing {
namespace {

TEST_F(ScaleTest, SetupPlacesTheControlAndStoresItsDescription) {
  // The scale factory's horizontal scale of 20 cells at column 5, row 10 (cw 14, ch 15).
  ScaleSetupArgs a = ScaleArgs(1, 0, 0, 14);
  a.Left = 64;
  a.Top = 170;
  a.Width = 280;
  a.Height = 11;
  a.NumberPlace = 1;
  a.FirstNumber = 10;
  a.LastNumber = 0;
  a.AnchorInsetPercent = 15;
  RecordingScale& s = Make(a);
  EXPECT_EQ(s.Left, 67);
  EXPECT_EQ(s.Top, 169);
  EXPECT_EQ(s.Width, 281);
  EXPECT_EQ(s.Height, 12);
  EXPECT_EQ(s.BoxSize, 14);
  EXPECT_EQ(s.BoxDepth, 7);  // the height argument less 4
  EXPECT_TRUE(s.Untouched);
  EXPECT_TRUE(s.ToggleAllowed);
  EXPECT_FLOAT_EQ(s.AnchorInset, 0.15f);
  EXPECT_EQ(s.CursorShowTime, 99'999'000);
  EXPECT_EQ(s.CursorColor, 255);
  EXPECT_TRUE(s.Reversed());
  EXPECT_EQ(s.MaximumPos, 9999);  // a reversed scale tracks its minimum

  a.FirstNumber = 0;
  a.LastNumber = 10;
  EXPECT_EQ(Make(a).MaximumPos, -1);
}

TEST_F(ScaleTest, SetupWidensCategoryScales) {
  ScaleSetupArgs a = ScaleArgs(5, 400, 20, 15, 4);
  a.CategorySpacing = 1;
  RecordingScale& s = Make(a);
  EXPECT_EQ(s.BoxSize, 22);  // round(22.5), halves to even
  EXPECT_EQ(s.Width, 408);   // + round(7.5)
  a = ScaleArgs(40, 15, 200, 15, 6);
  EXPECT_EQ(Make(a).Width, 19);  // + round(4.5)
  EXPECT_EQ(scale_.BoxDepth, 15);
  a = ScaleArgs(10, 300, 20, 15, 6);
  EXPECT_EQ(Make(a).Width, 300);  // no spacing: no widening
}

TEST_F(ScaleTest, ReferenceAndStartPositionsByType) {
  struct Case {
    int type, w, h, reference, start;
    int reference_pos, start_pos;
  } cases[] = {
      {0, 201, 12, 5000, 5000, 100, 100},  {1, 201, 12, 1, 9999, 0, 200},
      {2, 201, 12, 5000, 5000, 90, 90},    {5, 400, 20, 2, 3, 2, 3},
      {20, 15, 201, 5000, 5000, -1, -1},   {30, 15, 201, 5000, 5000, 101, 101},
      {32, 15, 201, 5000, 5000, 101, 101}, {0, 201, 12, 0, -5, -1, -1},
  };
  for (const Case& c : cases) {
    ScaleSetupArgs a = ScaleArgs(c.type, c.w, c.h, 10, 4);
    a.ReferenceValue = int16_t(c.reference);
    a.StartValue = int16_t(c.start);
    RecordingScale& s = Make(a);
    EXPECT_EQ(s.ReferencePos, c.reference_pos) << "type " << c.type;
    EXPECT_EQ(s.StartPos, c.start_pos) << "type " << c.type;
  }
}

TEST_F(ScaleTest, PressesAtTheEndsOfContinuousScales) {
  struct Case {
    int type, w, h, cell, x, y;
    int position, answer;
  } cases[] = {
      {0, 201, 12, 10, 0, 5, 1, 2},  // round(100 / 199) + 1
      {0, 201, 12, 10, 200, 5, 199, 101}, {0, 201, 12, 10, 100, 5, 100, 51},
      {2, 201, 12, 10, 5, 5, 0, 1},  // inside the left margin
      {2, 201, 12, 10, 195, 5, 181, 101}, {2, 201, 12, 10, 110, 5, 100, 56},
      {30, 15, 200, 15, 5, 0, 1, 100},  // vertical scales count from the bottom
      {30, 15, 200, 15, 5, 199, 198, 1},  {20, 15, 200, 15, 5, 0, 1, 2},  // type 20 from the top
      {32, 15, 200, 15, 5, 3, 0, 101},    {32, 15, 200, 15, 5, 190, 170, 1},
  };
  for (const Case& c : cases) {
    RecordingScale& s = Make(ScaleArgs(c.type, c.w, c.h, c.cell));
    s.LeftButtonDown(c.x, c.y, false);
    EXPECT_EQ(s.Position, c.position) << "type " << c.type << " at " << c.x << "," << c.y;
    EXPECT_EQ(answer_, c.answer) << "type " << c.type << " at " << c.x << "," << c.y;
    EXPECT_EQ(s.changes, 1);
    EXPECT_TRUE(s.Dragging);
    EXPECT_TRUE(s.Called("capture"));
    EXPECT_EQ(s.calls.back(), "focus");
    EXPECT_FALSE(s.Untouched);
  }
}

TEST_F(ScaleTest, PlainScaleFollowsTheMouseOnlyWhileTheButtonIsDown) {
  RecordingScale& s = Make(ScaleArgs(1, 201, 12));
  s.LeftButtonDown(50, 5, false);
  EXPECT_EQ(s.LastChangeTime, 1000);
  ticks_.Advance(40);
  s.MouseMove(400, 5, false);  // beyond the end: held at W - 2
  EXPECT_EQ(s.Position, 199);
  EXPECT_EQ(answer_, 101);
  EXPECT_EQ(s.LastChangeTime, 1040);
  s.LeftButtonUp(80, 5, false);
  EXPECT_EQ(s.Position, 80);
  EXPECT_FALSE(s.Dragging);
  EXPECT_EQ(s.calls.back(), "release");
  EXPECT_EQ(s.changes, 3);
  s.MouseMove(120, 5, false);
  EXPECT_EQ(s.Position, 80);
  EXPECT_EQ(s.changes, 3);
}

TEST_F(ScaleTest, MovesAreIgnoredWithTheRightButtonOrOnDiscreteScales) {
  RecordingScale& s = Make(ScaleArgs(0, 201, 12));
  s.LeftButtonDown(50, 5, false);
  s.MouseMove(100, 5, true);
  EXPECT_EQ(s.Position, 50);
  RecordingScale& d = Make(ScaleArgs(10, 300, 20, 10, 5));
  d.LeftButtonDown(5, 5, false);
  d.MouseMove(45, 5, false);
  EXPECT_EQ(d.Position, 1);
  RecordingScale& v = Make(ScaleArgs(20, 15, 200));
  v.LeftButtonDown(5, 50, false);
  v.MouseMove(5, -3, false);  // the pointer left above: taken unsigned, above H
  EXPECT_EQ(v.Position, 50);
  v.MouseMove(5, 120, false);
  EXPECT_EQ(v.Position, 120);
}

TEST_F(ScaleTest, LeftPressWithTheRightButtonHeldIsARightClick) {
  RecordingScale& s = Make(ScaleArgs(0, 201, 12));
  s.LeftButtonDown(50, 5, true);
  EXPECT_EQ(s.right_clicks, 1);
  EXPECT_EQ(answer_, 0);
  EXPECT_TRUE(s.Untouched);
  s.LeftButtonUp(50, 5, true);
  s.LeftButtonDblClk(50, 5, true);
  EXPECT_EQ(s.changes, 0);
}

TEST_F(ScaleTest, ButtonScaleCategoriesAndTheOneButtonSwitch) {
  RecordingScale& s = Make(ScaleArgs(5, 400, 20, 10, 4));
  s.LeftButtonDown(99, 5, false);
  EXPECT_EQ(answer_, 1);
  s.LeftButtonDown(100, 5, false);
  EXPECT_EQ(answer_, 2);
  s.LeftButtonUp(390, 5, false);  // a release leaves a button scale's category
  EXPECT_EQ(answer_, 2);
  s.LeftButtonDblClk(390, 5, false);
  EXPECT_EQ(answer_, 4);

  RecordingScale& one = Make(ScaleArgs(5, 100, 20, 10, 1));
  one.LeftButtonDown(10, 5, false);
  EXPECT_EQ(answer_, 2);
  one.LeftButtonUp(10, 5, false);
  one.LeftButtonDown(10, 5, false);
  EXPECT_EQ(answer_, 0);  // switched off again
  one.LeftButtonDown(10, 5, false);
  EXPECT_EQ(answer_, 2);
  one.ToggleAllowed = false;
  one.LeftButtonDown(10, 5, false);
  EXPECT_EQ(answer_, 2);
}

TEST_F(ScaleTest, BoxScalesPickTheBoxUnderThePoint) {
  // Pitch 20 (cell 10, spacing 1), boxes 15 long: [0,15], [20,35], [40,55].
  ScaleSetupArgs a = ScaleArgs(10, 300, 20, 10, 3);
  a.CategorySpacing = 1;
  RecordingScale& s = Make(a);
  s.LeftButtonDown(25, 5, false);
  EXPECT_EQ(answer_, 2);
  s.LeftButtonDown(17, 5, false);  // between boxes: unchanged, still written
  EXPECT_EQ(answer_, 2);
  EXPECT_EQ(s.changes, 2);
  s.LeftButtonDown(-2, 5, false);  // unsigned: far beyond every box
  EXPECT_EQ(answer_, 2);
  s.LeftButtonDown(55, 5, false);
  EXPECT_EQ(answer_, 3);

  // Boxes that overlap: the later category wins.
  ScaleSetupArgs b = ScaleArgs(40, 15, 200, 10, 3);
  b.CategorySpacing = 0;
  RecordingScale& v = Make(b);
  v.LeftButtonDown(5, 10, false);  // box 1 is [0,10], box 2 [10,20]
  EXPECT_EQ(answer_, 2);
}

TEST_F(ScaleTest, KeysPlaceStepAndClear) {
  RecordingScale& s = Make(ScaleArgs(1, 201, 12));
  EXPECT_FALSE(s.KeyPress(u'a'));
  EXPECT_EQ(answer_, 0);
  EXPECT_TRUE(s.KeyPress(u'+'));  // the first key places the cursor in the middle
  EXPECT_EQ(s.Position, 100);
  EXPECT_EQ(answer_, 51);
  EXPECT_TRUE(s.KeyPress(u'+'));  // then steps of 1 % of the width
  EXPECT_EQ(s.Position, 102);
  EXPECT_TRUE(s.KeyPress(u'-'));
  EXPECT_TRUE(s.KeyPress(u'-'));
  EXPECT_EQ(s.Position, 98);
  EXPECT_TRUE(s.KeyPress(13));
  EXPECT_EQ(s.Position, 98);
  EXPECT_EQ(s.changes, 5);
  EXPECT_EQ(s.LastChangeTime, 0);  // keys leave the cursor time alone
  s.Clear();
  EXPECT_TRUE(s.KeyPress(27));
  EXPECT_EQ(s.Position, 0);
  EXPECT_EQ(answer_, 0);
  EXPECT_EQ(s.changes, 0);
  EXPECT_TRUE(s.Called("invalidate"));
}

TEST_F(ScaleTest, KeysByType) {
  struct Case {
    int type, w, h, categories;
    int start_value;
    char16_t first, second;
    int first_position, second_position;
  } cases[] = {
      {2, 201, 12, 0, 0, u' ', u'+', 90, 92},   // (W - 2m) / 2, then + round(2.01)
      {30, 15, 200, 0, 0, u'+', u'+', 99, 97},  // '+' goes up a vertical scale
      {32, 15, 200, 0, 0, u'+', u'-', 90, 92},
      {5, 400, 20, 4, 0, u'+', u'+', 2, 3},  // round(2.5) = 2
      {10, 300, 20, 5, 0, u'-', u'-', 3, 2},
      {40, 15, 200, 5, 0, u'+', u'+', 3, 2},      // up a column is a lower category
      {5, 400, 20, 4, 4, u'+', u'+', 4, 4},       // start value; held at the last category
      {0, 201, 12, 0, 9999, 13, u'+', 200, 199},  // start at the end; held at W - 2
  };
  for (const Case& c : cases) {
    ScaleSetupArgs a = ScaleArgs(c.type, c.w, c.h, 10, c.categories);
    a.StartValue = int16_t(c.start_value);
    RecordingScale& s = Make(a);
    s.KeyPress(c.first);
    EXPECT_EQ(s.Position, c.first_position) << "type " << c.type;
    s.KeyPress(c.second);
    EXPECT_EQ(s.Position, c.second_position) << "type " << c.type;
  }
}

TEST_F(ScaleTest, ReversedScaleSwapsPlusAndMinus) {
  ScaleSetupArgs a = ScaleArgs(1, 201, 12);
  a.NumberPlace = 1;
  a.FirstNumber = 9;
  a.LastNumber = 1;
  RecordingScale& s = Make(a);
  s.KeyPress(u'+');
  s.KeyPress(u'+');
  EXPECT_EQ(s.Position, 98);  // left
  ScaleSetupArgs v = ScaleArgs(31, 15, 200);
  v.NumberPlace = 2;
  v.FirstNumber = 5;
  v.LastNumber = -5;
  RecordingScale& t = Make(v);
  t.KeyPress(u'+');
  t.KeyPress(u'+');
  EXPECT_EQ(t.Position, 101);  // down
}

TEST_F(ScaleTest, RightDoubleClickClearsTheAnswerOnly) {
  RecordingScale& s = Make(ScaleArgs(0, 201, 12));
  s.LeftButtonDown(60, 5, false);
  s.LeftButtonUp(60, 5, false);
  s.Clear();
  s.RightButtonDown();
  EXPECT_EQ(s.right_clicks, 1);
  s.RightButtonDblClk();
  EXPECT_EQ(answer_, 0);
  EXPECT_EQ(s.Position, 60);
  EXPECT_EQ(s.changes, 0);
}

TEST_F(ScaleTest, SetValuePlacesTheCursorWithoutWriting) {
  struct Case {
    int type, w, h, value, position;
  } cases[] = {
      {0, 201, 12, 51, 100}, {2, 201, 12, 101, 181}, {20, 15, 201, 11, 20},
      {30, 15, 201, 1, 201}, {32, 15, 201, 101, 0},  {5, 400, 20, 3, 3},
  };
  for (const Case& c : cases) {
    RecordingScale& s = Make(ScaleArgs(c.type, c.w, c.h, 10, 4));
    ticks_.Advance(10);
    s.SetValue(int16_t(c.value));
    EXPECT_EQ(s.Position, c.position) << "type " << c.type;
    EXPECT_EQ(s.ValueToPosition(c.value), c.position);
    EXPECT_EQ(s.Value, c.value);
    EXPECT_EQ(answer_, 0);
    EXPECT_EQ(s.LastChangeTime, core::MsClock());
    EXPECT_EQ(s.changes, 0);
  }
}

TEST_F(ScaleTest, AfterTheRecordingEndsClicksChangeNothing) {
  RecordingScale& s = Make(ScaleArgs(0, 201, 12));
  s.Timed = true;
  s.LeftButtonDown(50, 5, false);
  s.Clear();
  s.SetValue(kScaleRecordingEnded);
  EXPECT_FALSE(s.Dragging);
  EXPECT_TRUE(s.Called("release"));
  EXPECT_EQ(s.changes, 1);  // the end of a timed recording is a change
  s.Clear();
  s.LeftButtonDown(150, 5, false);
  s.LeftButtonUp(150, 5, false);
  s.LeftButtonDblClk(150, 5, false);
  s.MouseMove(160, 5, false);
  EXPECT_EQ(s.Position, 50);
  EXPECT_EQ(s.changes, 0);
  EXPECT_TRUE(s.Called("focus"));  // a press still takes the focus
}

TEST_F(ScaleTest, TimedScaleKeepsFollowingUntilARightPressOnAHorizontalOne) {
  RecordingScale& s = Make(ScaleArgs(1, 201, 12));
  s.Timed = true;
  s.HorizontalTimed = true;
  s.LeftButtonDown(40, 5, false);
  s.LeftButtonUp(40, 5, false);
  EXPECT_TRUE(s.Dragging);
  EXPECT_FALSE(s.Called("release"));
  s.MouseMove(500, 5, false);  // limited to W - 2
  EXPECT_EQ(s.Position, 199);
  s.MouseMove(-20, 5, false);  // limited to 0, then at least 1
  EXPECT_EQ(s.Position, 1);
  s.RightButtonDown();
  EXPECT_FALSE(s.Dragging);
  EXPECT_TRUE(s.Called("release"));

  RecordingScale& v = Make(ScaleArgs(31, 15, 200));
  v.Timed = true;
  v.HorizontalTimed = false;  // as the factory leaves a vertical one
  v.LeftButtonDown(5, 40, false);
  v.LeftButtonUp(5, 40, false);
  v.RightButtonDown();
  EXPECT_TRUE(v.Dragging);  // a right press does not stop a vertical one
  v.MouseMove(5, 90, false);
  EXPECT_EQ(v.Position, 90);
}

TEST_F(ScaleTest, NoCaptureScaleNeverFollowsTheMouse) {
  RecordingScale& s = Make(ScaleArgs(1, 201, 12));
  s.Timed = true;
  s.NoCapture = true;
  s.LeftButtonDown(40, 5, false);
  EXPECT_FALSE(s.Dragging);
  EXPECT_FALSE(s.Called("capture"));
  s.MouseMove(90, 5, false);
  EXPECT_EQ(s.Position, 40);
  s.LeftButtonUp(70, 5, false);
  EXPECT_EQ(s.Position, 70);
  s.SetValue(kScaleRecordingEnded);
  EXPECT_FALSE(s.Called("release"));
}

TEST_F(ScaleTest, FirstPressOfATimeIntensityScaleStartsAtTheStartPosition) {
  struct Case {
    int type, w, h, categories, start;
    int x, y;  // the press point moved to the start
    int answer;
  } cases[] = {
      {1, 201, 12, 0, 5000, 100, 7, 51},  {2, 201, 12, 0, 5000, 100, 7, 51},  // 90 + m
      {31, 15, 201, 0, 5000, 3, 101, 50}, {5, 400, 20, 4, 3, 250, 7, 3},  // the centre of button 3
      {10, 300, 20, 4, 2, 15, 7, 2},                                      // pitch 10, + m div 2
  };
  for (const Case& c : cases) {
    ScaleSetupArgs a = ScaleArgs(c.type, c.w, c.h, 10, c.categories);
    a.ProductNo = 2;
    a.AttributeNo = 3;
    a.StartValue = int16_t(c.start);
    RecordingScale& s = Make(a);
    s.LeftButtonDown(3, 7, false);
    EXPECT_EQ(s.pointer_x, c.x) << "type " << c.type;
    EXPECT_EQ(s.pointer_y, c.y) << "type " << c.type;
    EXPECT_EQ(answer_, c.answer) << "type " << c.type;
    s.Clear();
    s.LeftButtonDown(3, 7, false);  // only the first press
    EXPECT_FALSE(s.Called("pointer"));
  }
}

TEST_F(ScaleTest, CommitInitialScaleAnswerOnlyOnAnUntouchedTimeIntensityScale) {
  ScaleSetupArgs a = ScaleArgs(1, 201, 12);
  a.ProductNo = 1;
  a.AttributeNo = 1;
  a.StartValue = 5000;
  RecordingScale& s = Make(a);
  CommitInitialScaleAnswer(s);
  EXPECT_EQ(s.Position, 100);
  EXPECT_EQ(answer_, 51);
  EXPECT_FALSE(s.Untouched);
  EXPECT_EQ(s.changes, 0);
  answer_ = 7;
  CommitInitialScaleAnswer(s);
  EXPECT_EQ(answer_, 7);

  RecordingScale& clicked = Make(a);
  clicked.LeftButtonDown(20, 5, false);
  answer_ = 9;
  CommitInitialScaleAnswer(clicked);
  EXPECT_EQ(answer_, 9);

  a.ProductNo = 0;  // a plain scale
  Make(a);
  answer_ = 0;
  CommitInitialScaleAnswer(scale_);
  EXPECT_EQ(answer_, 0);

  // Without a start value the start becomes 0: the bottom of a vertical scale counts
  // as its top end, as the original does.
  ScaleSetupArgs v = ScaleArgs(32, 15, 201);
  v.ProductNo = 1;
  v.AttributeNo = 1;
  RecordingScale& t = Make(v);
  CommitInitialScaleAnswer(t);
  EXPECT_EQ(t.StartPos, 0);
  EXPECT_EQ(t.Position, -10);
  EXPECT_EQ(answer_, 101);
}

TEST_F(ScaleTest, ContinuousAnswersStayOnTheScale) {
  // A start value near the end of a short vertical scale would give 101 - round(100 x
  // 100 / 98) = -1 (byte 255) by the plain rule.
  ScaleSetupArgs a = ScaleArgs(30, 15, 100);
  a.ProductNo = 1;
  a.AttributeNo = 1;
  a.StartValue = 1;
  RecordingScale& s = Make(a);
  CommitInitialScaleAnswer(s);
  EXPECT_EQ(s.Position, 100);
  EXPECT_EQ(answer_, 1);
  ScaleSetupArgs b = ScaleArgs(0, 101, 12);
  b.ProductNo = 1;
  b.AttributeNo = 1;
  b.StartValue = 9999;
  Make(b);
  CommitInitialScaleAnswer(scale_);
  EXPECT_EQ(answer_, 101);  // not 102
}

}  // namespace
}  // namespace vorn::controls::testing
