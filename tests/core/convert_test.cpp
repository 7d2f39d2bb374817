/*
 * Checks conversions between texts and numbers, packed 16-bit values, wide texts, answer sets,
 * trimming and rounding, mostly through tables that pair an input with its result. The real-number
 * checks sit in plain functions so that two tests can run them, one of them under a comma locale.
 * Those functions change the shared separators, which a guard puts back when they return.
 */
#include "core/convert.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/errors.h"
#include "platform/ui.h"
#include "support/comma_locale.h"

namespace vorn::core {
namespace {

// Copies the shared separators on entry and writes them back on exit, so that a changed decimal
// mark does not leak into the next test.
class SeparatorsGuard {
 public:
  SeparatorsGuard() : saved_(Separators()) {}
  ~SeparatorsGuard() { Separators() = saved_; }

 private:
  LocaleSeparators saved_;
};

TEST(Convert, IntegerPrefixParsers) {
  struct Case {
    const char* text;
    int32_t value;
    int16_t pos;
  };
  // The position counts from 1 and names the character that stopped the parse; 0 means the text
  // was read whole. In "42 kg" the space at 3 stops it.
  const Case cases[] = {
      {"", 0, 1},          {"42", 42, 0},
      {"42 kg", 42, 3},    {"x1", 0, 1},
      {"4-2", 4, 2},       {"12-3", 12, 3},
      {"-7", -7, 0},       {"--5", 0, 2},
      {"70000", 70000, 0}, {"-2147483648", INT32_MIN, 0},
  };
  for (const auto& c : cases) {
    auto r = ParseIntPrefix(c.text);
    EXPECT_EQ(r.value, c.value) << c.text;
    EXPECT_EQ(r.error_pos, c.pos) << c.text;
  }
  // The 16-bit form wraps without an error: 70000 - 65536 = 4464.
  auto r16 = ParseIntPrefix16("70000");
  EXPECT_EQ(r16.value, 4464);
  EXPECT_EQ(r16.error_pos, 0);
}

void ExpectRealPrefixParsers() {
  SeparatorsGuard guard;
  struct Case {
    const char* text;
    double value;
    int16_t pos;
  };
  const Case cases[] = {
      {"3,5", 3.5, 4},
      {".5", 0.5, 4},
      {"2.5", 2.5, 0},
      {"1,5x", 1.5, 4},
      {"", 0, 1},
      {"12-3", 12, 3},
      {"5.", 5, 4},
      {"1e3", 1000, 0},
      {"-0.25", -0.25, 0},
      // Overflow raises (no number), underflow gives zero, however the size is spelled.
      {"1e999", 0, 1},
      {"-1e999", 0, 1},
      {"100000e304", 0, 1},
      {"1e99999999999999999999", 0, 1},
      {"1e-999", 0, 0},
      {"0.00001e-320", 0, 0},
      {"-1e-99999999999999999999", 0, 0},
      {"0.00001e310", 1e305, 0},
  };
  for (const auto& c : cases) {
    auto r = ParseFloatPrefix(c.text);
    EXPECT_DOUBLE_EQ(r.value, c.value) << c.text;
    EXPECT_EQ(r.error_pos, c.pos) << c.text;
  }
  // Overflow raises in the first conversion; the point is then read as a comma.
  auto big = ParseFloatPrefix("1.5e999");
  EXPECT_DOUBLE_EQ(big.value, 1.0);
  EXPECT_EQ(big.error_pos, 2);

  Separators().decimal = ',';
  auto comma = ParseFloatLocale("3,5");
  EXPECT_DOUBLE_EQ(comma.value, 3.5);
  // With a point as the decimal mark, "3,5" ends at its comma: 3.0 and position 2.
  Separators().decimal = '.';
  auto point = ParseFloatLocale("3,5");
  EXPECT_DOUBLE_EQ(point.value, 3.0);
  EXPECT_EQ(point.error_pos, 2);
}

TEST(Convert, RealPrefixParsers) {
  ExpectRealPrefixParsers();
}

void ExpectNumbersToText() {
  SeparatorsGuard guard;
  EXPECT_EQ(IntToStrWidth(3, 7), "  7");
  // A width smaller than the text, here -1, adds no spaces and cuts nothing.
  EXPECT_EQ(IntToStrWidth(-1, 7), "7");
  EXPECT_EQ(FloatToStrWidth(1, 2, 3.14159), "3.14");
  EXPECT_EQ(FloatToStrWidth(8, 3, -2.5), "  -2.500");
  Separators().decimal = ',';
  EXPECT_EQ(FloatToStrWidth(1, 2, 3.14159), "3,14");
  // The exponent form reads back.
  Separators().decimal = '.';
  auto back = ParseFloatPrefix(TrimShortStr(FloatToStrWidth(10, -1, 12345.678)));
  EXPECT_DOUBLE_EQ(back.value, 12345.678);
}

TEST(Convert, NumbersToText) {
  ExpectNumbersToText();
}

// The terminal's window sets the desktop's locale; only the settings' separators count.
TEST(Convert, RealsTheSameUnderACommaDecimalLocale) {
  testkit::CommaDecimalLocale comma;
  if (!comma.Active()) GTEST_SKIP() << comma.Why();
  ExpectRealPrefixParsers();
  ExpectNumbersToText();
}

TEST(Convert, PackedValues) {
  struct Case {
    double value;
    uint16_t word;
    double decoded;
  };
  // The rows fit a word of 3 high bits k and 13 low bits m: k / 2 is the number of decimals, an
  // odd k means negative, and the size is m / 10^decimals - 1. So 12.34 gives 0x8536: k = 4, m =
  // 1334, 13.34 - 1. Decimals that would push m past 8191 are dropped, so 1000.7 becomes 1000.
  const Case cases[] = {
      {0, 0xC3E8, 0},       {2.5, 0xCDAC, 2.5},     {-1, 0xE7D0, -1},
      {-0.5, 0xE5DC, -0.5}, {100, 0x43F2, 100},     {12.34, 0x8536, 12.34},
      {8190, 0x1FFF, 8190}, {1000.7, 0x03E9, 1000}, {0.15, 0xC47E, 0.1499999999999999},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PackedValue(c.value), c.word) << c.value;
    EXPECT_EQ(PackedValueHigh(c.value), c.word >> 8) << c.value;
    EXPECT_EQ(PackedValueLow(c.value), c.word & 0xFF) << c.value;
    EXPECT_NEAR(DecodePackedValue(uint8_t(c.word >> 8), uint8_t(c.word)), c.decoded, 1e-12)
        << c.value;
  }
  EXPECT_EQ(DecodePackedValue(0x00, 0x01), 0.0);  // k = 0, m = 1
}

TEST(Convert, WideTexts) {
  EXPECT_EQ(DecodeWideText("!W00410042"), u"AB");
  EXPECT_EQ(DecodeWideText("!W004"), u"");
  EXPECT_EQ(DecodeWideText("!W00C900E9"), u"\u00C9\u00E9");
  // The explicit length 4 keeps the zero byte, where a C string would end. After "!w" two raw
  // bytes make a character, high byte first; after "!W" it takes four hexadecimal digits.
  EXPECT_EQ(DecodeWideText(std::string("!w\x00\x41", 4)), u"A");
  EXPECT_EQ(DecodeWideText("!wA"), u"");  // odd last byte ignored
  EXPECT_EQ(DecodeWideText("caf\xE9"), u"caf\u00E9");
  EXPECT_EQ(HexToWideText("20AC"), u"\u20AC");
  EXPECT_THROW(DecodeWideText("!W00G1"), VornError);
}

TEST(Convert, AnswerSets) {
  platform::RecordingUserInterface ui;
  platform::SetUserInterface(&ui);
  EXPECT_EQ(AddToAnswerSet("7;2;7", 5), "2;5;7");
  // Parsing stops at the "x", so the 9 behind it is lost, without a message.
  EXPECT_EQ(AddToAnswerSet("3;x;9", 4), "3;4");
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(AddToAnswerSet("", 1001), "");
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "reponse invalide");
  EXPECT_EQ(AddToAnswerSet("5", 0), "5");
  // A long set keeps its smallest numbers and never passes 255 characters.
  std::string set;
  // The numbers 1 to 200 with their separators would take 691 characters, so the limit is reached.
  for (int n = 1; n <= 200; ++n) set = AddToAnswerSet(set, n);
  EXPECT_LE(set.size(), 255u);
  EXPECT_EQ(set.substr(0, 6), "1;2;3;");
  // The recorder is a local, so the registered pointer must go before it does.
  platform::SetUserInterface(nullptr);
}

TEST(Convert, TrimsAndRounding) {
  EXPECT_EQ(TrimShortStr("  \ta b\t  "), "\ta b\t");
  EXPECT_EQ(TrimRightShortStr("  a  "), "  a");
  EXPECT_EQ(UpperShortStr("\xE9t\xE9"), "\xC9T\xC9");
  // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  EXPECT_EQ(RoundToInt64(2.5), 2);
  EXPECT_EQ(RoundToInt64(3.5), 4);
  EXPECT_EQ(RoundToInt64(-2.5), -2);
  EXPECT_EQ(RoundToInt64(std::nan("")), 0);
}

}  // namespace
}  // namespace vorn::core
