#include "platform/text.h"

#include <gtest/gtest.h>

#include "platform/unicode.h"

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

// Names as other programs write them: a decomposed accent is the composed letter, names
// that differ in case alone are one name whichever case a letter composes in, and
// distinct letters keep names apart instead of all becoming "?".
TEST(Text, FileNamesCompareComposedAndDistinctNamesStayApart) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Caf\xC3\xA9.PAG", "Cafe\xCC\x81.pag", true},                    // é and e + U+0301
      {"\xC3\xA9T\xC3\xA9.sea", "\xC3\x89T\xC3\x89.SEA", true},         // é and É
      {"Test_\xC5\x81.txt", "Test_\xC5\x9A.txt", false},                // Ł and Ś
      {"\xD0\x9C\xD0\xB8\xD1\x80", "\xD0\x9C\xD0\xB8\xD0\xB9", false},  // Мир, Мий
      {"\xF0\x9F\x8D\x8E", "\xF0\x9F\x8D\x8F", false},                  // two emoji
      {"stra\xC3\x9F"
       "e",
       "STRASSE", false},                // ß has no 1252 capital
      {"a\xFF.txt", "A\xFF.TXT", true},  // not UTF-8 around the byte that is not
      {"\xC3\xA9\xFF", "E\xCC\x81\xFF", true},
      {"\xC7\xB0.txt", "J\xCC\x8C.TXT", true},  // U+01F0 and J + U+030C: no composed capital
      {"i\xCC\x87.pag", "\xC4\xB0.PAG", true},  // i + U+0307 and U+0130: no composed small
      {"\xC7\x85", "\xC7\x86", true},           // U+01C5 (a title case) and U+01C6
      {"\xD0\x9C\xD0\xB8\xD1\x80", "\xD0\xBC\xD0\x98\xD0\xA0", true},  // Мир, мИР
      {"\xE2\x84\xA6", "\xCF\x89", true},                              // the ohm sign and omega
      {"i.txt", "\xC4\xB1.txt", false},                                // i and the dotless i
      {"e.txt", "\xC3\xA9.txt", false},                                // e and é
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(FileNameKey(c.a) == FileNameKey(c.b), c.same);
    // A key is its own key.
    EXPECT_EQ(FileNameKey(FileNameKey(c.a)), FileNameKey(c.a));
  }
  EXPECT_EQ(ComposedUtf8("Cafe\xCC\x81 \xE1\x84\x80\xE1\x85\xA1"), "Caf\xC3\xA9 \xEA\xB0\x80");
  // A byte that is not UTF-8 stays; the text around it is composed all the same.
  EXPECT_EQ(ComposedUtf8("e\xCC\x81\xFF"
                         "e\xCC\x81"),
            "\xC3\xA9\xFF\xC3\xA9");
  // U+0958 is never composed: its form is longer than the text.
  EXPECT_EQ(ComposedUtf8("\xE0\xA5\x98"), "\xE0\xA4\x95\xE0\xA4\xBC");
}

// A text file that begins with the UTF-8 byte-order mark is UTF-8; any other is 1252.
TEST(Text, AByteOrderMarkMakesATextFileUtf8) {
  struct Case {
    std::string_view bytes;
    std::string_view text;
  } cases[] = {
      {"\xEF\xBB\xBF"
       "7\r\nS\xC3\xA9"
       "ance.SEA\r\n",
       "7\r\nS\xE9"
       "ance.SEA\r\n"},
      {"\xEF\xBB\xBF"
       "Se\xCC\x81"
       "ance \xD0\x96",
       "S\xE9"
       "ance ?"},
      {"7\r\nS\xE9"
       "ance.SEA",
       "7\r\nS\xE9"
       "ance.SEA"},
      {"\xEF\xBB", "\xEF\xBB"},
      {"\xEF\xBB\xBF", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextFileAs1252(c.bytes), c.text);
    EXPECT_EQ(StartsWithByteOrderMark(c.bytes), c.bytes.starts_with("\xEF\xBB\xBF"));
  }
}

}  // namespace
}  // namespace vorn::platform
