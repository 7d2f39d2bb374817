#include "core/page_codes.h"

#include <gtest/gtest.h>

namespace vorn::core {
namespace {

// The ranges of scale types at their edges: time-intensity from 50, its vertical looks 80
// to 86 (the clock on top from 80 on), the vertical band 30 to 40, type 20 down the page.
TEST(ScaleTypeCodeTest, RangesHoldAtTheirEdges) {
  struct Case {
    int type;
    bool timed, vertical_timed, clock_on_top, upright, vertical, vertical_look, continuous;
  } cases[] = {
      {0, false, false, false, false, false, false, true},
      {4, false, false, false, false, false, false, false},
      {19, false, false, false, false, false, false, false},
      {20, false, false, false, false, true, true, false},
      {29, false, false, false, false, false, false, false},
      {30, false, false, false, true, true, true, true},
      {34, false, false, false, true, true, true, false},
      {36, false, false, false, true, true, true, true},
      {40, false, false, false, true, true, true, false},
      {41, false, false, false, false, false, false, false},
      {49, false, false, false, false, false, false, false},
      {50, true, false, false, false, false, false, false},
      {79, true, false, false, false, false, false, false},
      {80, true, true, true, true, true, false, false},
      {86, true, true, true, true, true, false, false},
      {87, true, false, true, false, false, false, false},
      {255, true, false, true, false, false, false, false},
  };
  for (const Case& c : cases) {
    const auto t = ScaleTypeCode(c.type);
    SCOPED_TRACE(c.type);
    EXPECT_EQ(IsTimeIntensity(t), c.timed);
    EXPECT_EQ(IsVerticalTimeIntensity(t), c.vertical_timed);
    EXPECT_EQ(HasClockOnTop(t), c.clock_on_top);
    EXPECT_EQ(IsUprightType(t), c.upright);
    EXPECT_EQ(IsVerticalType(t), c.vertical);
    EXPECT_EQ(IsVerticalLook(t), c.vertical_look);
    EXPECT_EQ(IsHorizontalContinuous(t) || IsVerticalContinuous(t), c.continuous);
  }
}

// A control is handed the look of a time-intensity type; a message's profile byte
// carries the durations flag from 128 on; a number past a byte names no look on its side
// of the time-intensity codes.
TEST(ScaleTypeCodeTest, ShiftsAndNumbersGiveTheirCodes) {
  struct Case {
    int from, to;
  };
  for (const Case& c : {Case{4, 4}, Case{49, 49}, Case{50, 0}, Case{55, 5}, Case{86, 36}}) {
    EXPECT_EQ(CodeByte(ControlLook(ScaleTypeCode(c.from))), c.to) << c.from;
  }
  for (const Case& c : {Case{0, 0}, Case{127, 127}, Case{128, 0}, Case{132, 4}, Case{255, 127}}) {
    EXPECT_EQ(CarriesDurations(uint8_t(c.from)), c.from >= 128) << c.from;
    EXPECT_EQ(CodeByte(WithoutDurations(uint8_t(c.from))), c.to) << c.from;
  }
  for (const Case& c : {Case{-1, 49}, Case{0, 0}, Case{255, 255}, Case{256, 255}}) {
    EXPECT_EQ(CodeByte(ScaleTypeOfNumber(c.from)), c.to) << c.from;
  }
}

}  // namespace
}  // namespace vorn::core
