// Numbers and text, timing, the shared flags.
#include "builtin_fixture.h"
#include "core/convert.h"
#include "core/runtime_random.h"

namespace vorn::script {
namespace {

// Runs the numeric, text, random, timer and flag built-ins by code number and checks either the
// value they return or the state they leave in the task. A test passes its arguments through the
// fixture's Call, Str or Num. Width and decimals stay in the task between calls, so a number
// conversion depends on the format call before it. The decimal separator and the random seed are
// held in core, outside the task, so the tests that depend on them set them first.
TEST_F(BuiltinTest, FormatGovernsStrWithTheLocaleSeparator) {
  Call(Proc(5), {8.0, 2.0});
  EXPECT_EQ(task_.FormatWidth, 8);
  EXPECT_EQ(task_.FormatDecimals, 2);
  EXPECT_EQ(Str(StrFn(3), {3.14159}), "    3.14");
  // The separator is read at each conversion, so the same format now gives a comma. It must go
  // back to a point below, or later conversions in this process would use the comma.
  core::Separators().decimal = ',';
  EXPECT_EQ(Str(StrFn(3), {3.14159}), "    3,14");
  core::Separators().decimal = '.';
  // Rounded halves to even, kept as signed bytes.
  Call(Proc(5), {2.5, 300.0});
  EXPECT_EQ(task_.FormatWidth, 2);
  // 300 is 0x12C; only the low byte 0x2C, which is 44, fits the signed field.
  EXPECT_EQ(task_.FormatDecimals, int8_t(44));
  Call(Proc(5), {1.0, 0.0});
  // The width is a minimum: with no decimals 12.6 rounds to 13, and both digits are kept although
  // the width is 1.
  EXPECT_EQ(Str(StrFn(3), {12.6}), "13");
}

TEST_F(BuiltinTest, TextFunctions) {
  struct Case {
    uint8_t code;
    std::vector<Arg> args;
    std::string result;
  };
  const Case cases[] = {
      {StrFn(1), {std::string("ABCDEF"), 2.0, 3.0}, "BCD"},
      {StrFn(1), {std::string("ABCDEF"), 10.0, 3.0}, ""},
      {StrFn(1), {std::string("ABCDEF"), -4.0, 2.0}, "AB"},
      {StrFn(1), {std::string("ABCDEF"), 5.0, 99.0}, "EF"},
      {StrFn(1), {std::string("ABCDEF"), 2.0, -1.0}, ""},
      {StrFn(1), {std::string("ABCDEF"), 2.5, 1.5}, "BC"},  // 2.5 -> 2, 1.5 -> 2
      {StrFn(2), {321.0}, "A"},                             // low 8 bits
      {StrFn(2), {233.0}, "\xE9"},
      {StrFn(7), {std::string("\xE9t\xE9 ok")}, "\xC9T\xC9 OK"},
  };
  // The code is cast to int because a uint8_t would be printed as a character.
  for (const Case& c : cases) EXPECT_EQ(Str(c.code, c.args), c.result) << int(c.code);
  EXPECT_EQ(Str(StrFn(2), {0.0}), std::string(1, '\0'));
}

TEST_F(BuiltinTest, NumericTextFunctions) {
  struct Case {
    uint8_t code;
    std::vector<Arg> args;
    double result;
  };
  const Case cases[] = {
      {NumFn(3), {std::string("C"), std::string("ABC")}, 3},
      {NumFn(3), {std::string("X"), std::string("ABC")}, 0},
      {NumFn(3), {std::string("BC"), std::string("ABCBC")}, 2},
      {NumFn(3), {std::string(""), std::string("ABC")}, 0},
      {NumFn(4), {std::string("hello")}, 5},
      {NumFn(4), {std::string("")}, 0},
      {NumFn(5), {std::string("12.5kg")}, 12.5},
      {NumFn(5), {std::string("abc")}, 0},
      {NumFn(5), {std::string("-3e2")}, -300},
      {NumFn(6), {std::string("A")}, 65},
      {NumFn(6), {std::string("\xFF")}, 255},
      {NumFn(6), {std::string("")}, 0},  // whatever an earlier string left in the slot
  };
  for (const Case& c : cases) EXPECT_EQ(Num(c.code, c.args), c.result) << int(c.code);
}

TEST_F(BuiltinTest, InctiIncreasesTheCounterInAFourteenCharacterCode) {
  std::string code = "ABCDEFGHIJ";
  // The last four characters are a little-endian counter. The length is given because conversion
  // from the bare literal would stop at the first zero byte. Adding 1 to 65535 carries into the
  // third byte.
  code += std::string("\xFF\xFF\x00\x00", 4);  // 65535
  EXPECT_EQ(Str(StrFn(20), {code, 1.0}), std::string("ABCDEFGHIJ\x00\x00\x01\x00", 14));
  code = "ABCDEFGHIJ" + std::string("\x05\x00\x00\x00", 4);
  // 5 - 6 gives -1, stored as four FF bytes.
  EXPECT_EQ(Str(StrFn(20), {code, -6.0}), "ABCDEFGHIJ\xFF\xFF\xFF\xFF");
  EXPECT_EQ(Str(StrFn(20), {std::string("ABCDEFGHIJKLM"), 1.0}), "<unchanged>");
  EXPECT_EQ(Str(StrFn(20), {std::string("ABCDEFGHIJKLMNO"), 1.0}), "<unchanged>");
}

TEST_F(BuiltinTest, RandomFollowsTheRunTimeSequence) {
  core::SetRuntimeRandomSeed(0);
  // seed := seed * 134775813 + 1; result := (seed * range) >> 32, unsigned.
  uint32_t seed = 0;
  for (int i = 0; i < 20; ++i) {
    seed = seed * 134775813u + 1u;
    // The product is widened to 64 bits first, because the result is its upper half. Seed 1 with
    // range 10 gives 0.
    const double expected = double((uint64_t(seed) * 10u) >> 32);
    const double got = Num(NumFn(44), {9.5});  // 9.5 rounds to 10
    EXPECT_EQ(got, expected);
    EXPECT_GE(got, 0);
    EXPECT_LT(got, 10);
  }
  EXPECT_EQ(Num(NumFn(44), {0.0}), 0);
}

TEST_F(BuiltinTest, FlagsAreSharedBetweenTasksWithinOneToAThousand) {
  tskdat2 other{scheduler_.Tables()};
  LoadProgram(other, "END");
  scheduler_.Tables().SetFlag(1000, 4.25);
  scheduler_.Tables().SetFlag(1, -1);
  scheduler_.Tables().SetFlag(0, 9);
  scheduler_.Tables().SetFlag(1001, 9);
  task_.NumAccumulator = 0;
  // The flag was set through the scheduler's tables and is read here by a second task.
  Call(other, NumFn(29), {1000.0});
  EXPECT_EQ(other.NumAccumulator, 4.25);
  EXPECT_EQ(Num(NumFn(29), {1.0}), -1);
  EXPECT_EQ(Num(NumFn(29), {500.0}), 0);   // never set
  EXPECT_EQ(Num(NumFn(29), {0.0}), -777);  // outside: A unchanged
  EXPECT_EQ(Num(NumFn(29), {1001.0}), -777);
  EXPECT_EQ(Num(NumFn(29), {1000.4}), 4.25);  // rounded
  EXPECT_EQ(scheduler_.Tables().Flags[0], 0);
}

TEST_F(BuiltinTest, TimerBeepProgramNameAndProfile) {
  // Above 2147483647, so a signed 32-bit tick count would come back negative.
  ticks_.Set(4000000000u);
  EXPECT_EQ(Num(NumFn(73)), 4000000000.0);
  Call(Proc(8));
  EXPECT_EQ(ui_.beeps.size(), 1u);
  task_.ScriptFileName = "C:\\SEANCES\\TEST.ORD";
  EXPECT_EQ(Str(StrFn(31)), "C:\\SEANCES\\TEST.ORD");
  EXPECT_EQ(Str(StrFn(23), {std::string("a.ini"), std::string("S"), std::string("K")}), "");
}

}  // namespace
}  // namespace vorn::script
