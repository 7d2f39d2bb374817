/*
 * Checks conversion between Windows-1252 bytes, UTF-16 and UTF-8, and case mapping done directly
 * on the bytes. Bytes must survive a trip out and back, while characters the code page lacks
 * collapse to a question mark.
 */
#include "platform/cp1252.h"

#include <gtest/gtest.h>

namespace vorn::platform {
namespace {

TEST(Cp1252, BytesToUtf16AndBack) {
  struct Case {
    uint8_t byte;
    char16_t unit;
  };
  // 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no assigned character, so they map to the code unit of
  // equal value, keeping the round trip lossless.
  const Case cases[] = {
      {0x41, u'A'},      {0x80, 0x20AC},    {0x81, 0x0081}, {0x8D, 0x008D}, {0x8F, 0x008F},
      {0x90, 0x0090},    {0x9D, 0x009D},    {0x92, 0x2019}, {0x9C, 0x0153}, {0x9F, 0x0178},
      {0xE9, u'\u00E9'}, {0xFF, u'\u00FF'}, {0x00, 0x0000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp1252ToChar(c.byte), c.unit) << int(c.byte);
    EXPECT_EQ(CharToCp1252(c.unit), c.byte) << int(c.byte);
  }
  // Every byte survives the round trip through UTF-16 and UTF-8.
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(char(b));
  EXPECT_EQ(Utf16ToCp1252(Cp1252ToUtf16(all)), all);
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
}

TEST(Cp1252, UnmappableBecomesQuestionMark) {
  EXPECT_EQ(Utf16ToCp1252(u"a\u4E2Db"), "a?b");
  // The surrogate pair is consumed as a unit.
  EXPECT_EQ(Utf16ToCp1252(u"\U0001F600"), "?");  // one character, one '?'
  EXPECT_EQ(Utf8ToCp1252("x\xff"
                         "y"),
            "x?y");  // invalid UTF-8
  EXPECT_EQ(Utf8ToUtf16("h\xC3\xB4tel"), u"h\u00F4tel");
  EXPECT_EQ(Utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
}

TEST(Cp1252, UpperAndLowerCase) {
  // 0xF7 is a division sign, so subtracting 0x20 across the range would wrongly give 0xD7.
  EXPECT_EQ(Cp1252UpperCase("h\xE9las \x9C\x9A\x9E\xFF \xDF\xB5 \xF7"),
            "H\xC9LAS \x8C\x8A\x8E\x9F \xDF\xB5 \xF7");
  EXPECT_EQ(Cp1252LowerCase("\xC9\x8C\xD7"), "\xE9\x9C\xD7");
  EXPECT_TRUE(Cp1252EqualNoCase("h\xF4tel", "H\xD4TEL"));
  EXPECT_FALSE(Cp1252EqualNoCase("abc", "abd"));
}

}  // namespace
}  // namespace vorn::platform
