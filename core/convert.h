#pragma once
// Number and text conversions shared by the compiler, the script run time, the
// table layer, the session task and the answer controls. Texts are Windows-1252
// counted strings (at most 255 bytes unless said); nothing here depends on setlocale.
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::core {

// The decimal, time, date and thousand separators, held in one place (default ".",
// ":", "/", ",").
struct LocaleSeparators {
  char decimal = '.';
  char time = ':';
  char date = '/';
  char thousand = ',';
};
LocaleSeparators& Separators();

template <typename T>
struct Parsed {
  T value{};
  int16_t error_pos = 0;  // 0: the whole text is a number; 1 with value 0: no number in front
};

std::string IntToStrWidth(int32_t width, int64_t value);
std::string FloatToStrWidth(int16_t width, int16_t decimals, double value);

Parsed<int16_t> ParseIntPrefix16(std::string_view text);
Parsed<int32_t> ParseIntPrefix(std::string_view text);
Parsed<double> ParseFloatPrefix(std::string_view text);
Parsed<double> ParseFloatLocale(std::string_view text);

// ParseSlashTriple of the session task: a scale description "type/d/third/c/b/.../flag"
// split at "/" into up to nine fields. An empty text changes nothing; a kind above '2'
// with the type field "10" stops at once; then the type into `first`, field 2 into d
// (field 3 instead, 0 when empty, once the type is 5), field 4 into c, field 5 into b,
// and field 9, when not empty, sets `flag` ("0" clears it). Fields are whole numbers
// (blanks and a sign allowed); the first that is not ends the parse, what was set stays.
void ParseSlashFields(std::string_view text, char kind, int32_t& first, int32_t& b, int32_t& c,
                      int32_t& d, uint8_t& flag);

std::string UpperShortStr(std::string_view text);
std::string TrimShortStr(std::string_view text);
std::string TrimRightShortStr(std::string_view text);

// "!W" + groups of four hex digits (one UTF-16 unit each), "!w" + byte pairs (high
// byte first), anything else from code page 1252. A group that is not hexadecimal
// raises VornError.
std::u16string DecodeWideText(std::string_view text);
std::u16string HexToWideText(std::string_view text);

// Ascending ";"-separated numbers 1..1000; a number above 1000 shows
// "reponse invalide" and adds nothing.
std::string AddToAnswerSet(std::string_view set, int32_t number);

uint16_t PackedValue(double value);
uint8_t PackedValueHigh(double value);
uint8_t PackedValueLow(double value);
double DecodePackedValue(uint8_t high, uint8_t low);

inline double IntToFloat(int32_t v) {
  return double(v);
}
// Nearest integer, halves to the even neighbour; 0 for NaN or values outside int64.
int64_t RoundToInt64(double v);

}  // namespace vorn::core
