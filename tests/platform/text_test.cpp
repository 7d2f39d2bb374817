#include "platform/text.h"

#include <gtest/gtest.h>

namespace vorn::platform {
namespace {

TEST(Text, TrimRemovesOnlyItsBlanks) {
  struct Case {
    const char* name;
    std::string_view text;
    Blanks blanks;
    std::string_view both, left, right;
  };
  const Case cases[] = {
      {"spaces keep tabs", " \ta b\t ", Blanks::kSpaces, "\ta b\t", "\ta b\t ", " \ta b\t"},
      {"spaces and tabs keep CR", "\t a\r \t", Blanks::kSpacesAndTabs, "a\r", "a\r \t", "\t a\r"},
      {"controls", "\r\n\x01 a b\x1F\x7F\n", Blanks::kControls, "a b\x1F\x7F", "a b\x1F\x7F\n",
       "\r\n\x01 a b\x1F\x7F"},
      // Bytes above 0x7F are letters of 1252, never blanks, whatever char's sign.
      {"1252 letters stay", "\xA0\xE9 \xFF", Blanks::kControls, "\xA0\xE9 \xFF", "\xA0\xE9 \xFF",
       "\xA0\xE9 \xFF"},
      {"all blank", "  \t ", Blanks::kSpacesAndTabs, "", "", ""},
      {"empty", "", Blanks::kControls, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Trim(c.text, c.blanks), c.both);
    EXPECT_EQ(TrimLeft(c.text, c.blanks), c.left);
    EXPECT_EQ(TrimRight(c.text, c.blanks), c.right);
  }
  EXPECT_EQ(Trim(std::u16string_view(u"\r\u00A0\u00E9 t\u00E9 \t\n"), Blanks::kControls),
            u"\u00A0\u00E9 t\u00E9");
  EXPECT_EQ(Trim(std::u16string_view(u" \t\u0153 ")), u"\t\u0153");
}

TEST(Text, CasingByItsRule) {
  // 1252: accented letters and the ligatures change, ß and µ stay.
  EXPECT_EQ(Cp1252UpperCase(u"\u00e9a\u0153\u00ff\u043a\u00df?"),
            u"\u00c9A\u0152\u0178\u043a\u00df?");
  // ASCII: only a-z, so UTF-8 names and 1252 letters keep every other byte.
  EXPECT_EQ(AsciiUpperCase("a.wav \xC3\xA9\xE9\xFF z"), "A.WAV \xC3\xA9\xE9\xFF Z");
  EXPECT_EQ(AsciiLowerCase("Content-Type \xC9"), "content-type \xC9");
  EXPECT_EQ(AsciiUpper('q'), 'Q');
  EXPECT_EQ(AsciiUpper('\xE9'), '\xE9');
}

}  // namespace
}  // namespace vorn::platform
