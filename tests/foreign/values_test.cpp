// The text forms of engine values, both ways.
#include <gtest/gtest.h>

#include "foreign/cursor.h"

namespace vorn::foreign {
namespace {

// The year is not padded: 2007 gives "7" and 2000 gives "0", while day and month keep two digits.
// The century is lost in the text, so reading it back relies on the century window tested below.
TEST(EngineValues, DatesReadAsTwoDigitDayAndMonthAndTheYearModulo100) {
  FieldDescriptor date{"D", kDate, 0};
  EXPECT_EQ(EngineValueText(date, EngineDate{2007, 3, 5}), "05/03/7");
  EXPECT_EQ(EngineValueText(date, EngineDate{1999, 12, 31}), "31/12/99");
  EXPECT_EQ(EngineValueText(date, EngineDate{2000, 1, 1}), "01/01/0");
}

// Short years 0 to 49 land in 2000 to 2049 and 50 to 99 in 1950 to 1999, so "49" is 2049 and "50"
// is 1950; four-digit years are taken as written, even 1850. A day the calendar lacks gives a
// blank: 1900 was no leap year, so it has no 29 February.
TEST(EngineValues, DateTextsWriteWithACenturyWindowForShortYears) {
  struct Case {
    const char* text;
    int year, month, day;  // 0: nothing is put
  } cases[] = {
      {"05/03/2007", 2007, 3, 5}, {"05/03/7", 2007, 3, 5},
      {"05/03/07", 2007, 3, 5},   {"31/12/99", 1999, 12, 31},
      {"01/01/49", 2049, 1, 1},   {"01/01/50", 1950, 1, 1},
      {"01/01/0", 2000, 1, 1},    {"29/02/1900", 0, 0, 0},
      {"31/04/2001", 0, 0, 0},    {"", 0, 0, 0},
      {"01/01/1850", 1850, 1, 1}, {"xx/01/2001", 0, 0, 0},
  };
  for (const Case& c : cases) {
    EngineValue v = TextToEngineValue(kDate, c.text);
    if (c.year == 0) {
      EXPECT_TRUE(IsBlank(v)) << c.text;
      continue;
    }
    // std::get throws when the variant holds another kind, so a blank has to stop the test here.
    ASSERT_FALSE(IsBlank(v)) << c.text;
    const EngineDate& d = std::get<EngineDate>(v);
    EXPECT_EQ(d.year, c.year) << c.text;
    EXPECT_EQ(d.month, c.month) << c.text;
    EXPECT_EQ(d.day, c.day) << c.text;
  }
}

TEST(EngineValues, OtherKindsBothWays) {
  EXPECT_EQ(EngineValueText({"N", kInt32, 0}, EngineValue(int64_t(1234567))), "1234567");
  // The 16 bits are shown as a signed number: 65535 - 65536 = -1.
  EXPECT_EQ(EngineValueText({"N", kUInt16, 0}, EngineValue(int64_t(65535))), "-1");
  EXPECT_EQ(EngineValueText({"F", kFloat, 0}, EngineValue(3.14159)), "3.14");
  EXPECT_EQ(EngineValueText({"F", kFloat10, 0}, EngineValue(-0.5)), "-0.50");
  EXPECT_EQ(EngineValueText({"L", kLogical, 0}, EngineValue(true)), "O");
  EXPECT_EQ(EngineValueText({"T", kTime, 0}, EngineValue(EngineTime{9, 5})), "09:05");
  // A blob has no text form, so the result is empty even though the value holds "x".
  EXPECT_FALSE(EngineValueText({"B", kBlob, 0}, EngineValue(std::string("x"))));

  // Reading stops at the first character that is not a digit, and the 12 before it counts.
  EXPECT_EQ(std::get<int64_t>(TextToEngineValue(kInt16, "12abc")), 12);
  EXPECT_EQ(std::get<int64_t>(TextToEngineValue(kInt32, "1234567")), 1234567);
  EXPECT_EQ(std::get<double>(TextToEngineValue(kFloat, "2.5")), 2.5);
  EXPECT_EQ(std::get<bool>(TextToEngineValue(kLogical, "O")), true);
  EXPECT_EQ(std::get<bool>(TextToEngineValue(kLogical, "")), false);
  EXPECT_EQ(std::get<std::string>(TextToEngineValue(kText, "")), "");
  const EngineTime t = std::get<EngineTime>(TextToEngineValue(kTime, "10:30"));
  EXPECT_EQ(t.hour * 100 + t.minute, 1030);
  // For these kinds empty text means blank, unlike the logical and text kinds above, where it is a
  // real value (false and "").
  for (int type : {kInt16, kInt32, kFloat, kTime, kDate}) {
    EXPECT_TRUE(IsBlank(TextToEngineValue(type, "")));
  }
  EXPECT_TRUE(IsBlank(TextToEngineValue(kBlob, "x")));
}

}  // namespace
}  // namespace vorn::foreign
