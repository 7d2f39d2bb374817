/*
 * Converts numbers to text and back, and also handles wide strings, answer sets and a packed
 * 16-bit form. The prefix parsers cut off the leading run of characters a number may hold and
 * convert it with ValInt or ValReal; when that stops early, the part before the stop is converted
 * alone. Their result pairs the value with a 1-based stop position. FloatToStrWidth and
 * ParseFloatLocale share the decimal separator held by Separators(), so it must not change between
 * writing a text and reading it.
 */
#include "core/convert.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "platform/cp1252.h"
#include "platform/text.h"

namespace vorn::core {
namespace {

// The run-time's Val for integers over a run of "-" and digits: returns the position
// (1-based) of the first character it cannot use, or 0 when the whole text converts.
int ValInt(std::string_view s, int64_t& out) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  int64_t v = 0;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    v = v * 10 + (s[i] - '0');
    // The limit is one more than the largest int32, so that "-2147483648" passes; v stays far from
    // overflowing its 64 bits.
    if (v > 2147483648LL) return int(i + 1);  // overflow stops at the digit
    ++i;
    ++digits;
  }
  if (digits == 0) return int(i + 1);
  if (i < s.size()) return int(i + 1);
  if (neg) v = -v;
  // Only a positive 2147483648 is caught here. It stops at its last digit, position 10, so
  // ParseIntRun falls back to the nine digits before it, 214748364.
  if (v > INT32_MAX) return int(i);
  out = v;
  return 0;
}

// Whether a well-formed decimal number that is out of the range of a double is too
// large rather than too small: the power of ten of its first significant digit, its
// exponent added, is positive.
bool TooLarge(std::string_view number) {
  const size_t e = number.find_first_of("Ee");
  const std::string_view mantissa = number.substr(0, e);
  int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = number.substr(e + 1);
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
      digits.remove_prefix(1);
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
    if (ec == std::errc::result_out_of_range) return !negative;  // the exponent alone decides
    if (negative) exponent = -exponent;
  }
  // Without a point the end of the mantissa serves as one. "123" gives power 2 and "0.001" gives
  // -3; a mantissa of zeros is never too large.
  const size_t point = std::min(mantissa.find('.'), mantissa.size());
  const size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return false;
  const int64_t power = first < point ? int64_t(point - first) - 1 : -int64_t(first - point);
  return power + exponent > 0;
}

// Val for reals: [sign] digits [. digits] [E [sign] digits]. Returns the stop position
// or 0; -1 when the value overflows (the run time raises then).
int ValReal(std::string_view s, double& out) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  size_t int_digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++int_digits;
  size_t frac_digits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return int(i + 1);
  size_t mantissa_end = i;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '-' || s[j] == '+')) ++j;
    size_t exp_digits = 0;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j, ++exp_digits;
    if (exp_digits == 0) return int(j + 1 > s.size() ? s.size() + 1 : j + 1);
    i = j;
  }
  (void)mantissa_end;
  if (i < s.size()) return int(i + 1);
  std::string text(s);
  // from_chars takes a leading minus but no plus. The scan above has already ruled out the "inf"
  // and "nan" it would accept.
  if (!text.empty() && text[0] == '+') text.erase(0, 1);
  double v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Underflow gives zero; overflow raises.
    if (TooLarge(text)) return -1;
    v = 0;
  } else if (ec != std::errc() || p != text.data() + text.size()) {
    return int(s.size() + 1);
  }
  out = v;
  return 0;
}

template <typename Accept>
std::string_view LeadingRun(std::string_view text, Accept accept) {
  size_t n = 0;
  while (n < text.size() && accept(text[n])) ++n;
  return text.substr(0, n);
}

// Only the first separator is replaced, and a point at either end gets a zero: ",5" becomes "0.5"
// and "5," becomes "5.0". Stop positions later count in this text, not in the original.
std::string PrepareReal(std::string_view run, char from, char point) {
  std::string r(run);
  size_t at = r.find(from);
  if (at != std::string::npos) r[at] = point;
  if (!r.empty() && r.front() == point) r.insert(r.begin(), '0');
  if (!r.empty() && r.back() == point) r.push_back('0');
  return r;
}

// Shared scheme of the prefix parsers once the run is prepared.
Parsed<double> ConvertReal(std::string_view text, const std::string& prepared, bool* raised) {
  Parsed<double> r;
  double v = 0;
  int pos = ValReal(prepared, v);
  *raised = pos < 0;
  if (pos < 0) return r;
  if (pos > 0) {
    r.error_pos = int16_t(pos);
    if (pos >= 2) {
      double before = 0;
      // "1.2.3" stops at 4, and the three characters before it give 1.2. When that part does not
      // convert either, the value keeps its default.
      if (ValReal(std::string_view(prepared).substr(0, size_t(pos - 1)), before) == 0)
        r.value = before;
    }
    return r;
  }
  r.value = v;
  // Position 0 needs the prepared text to equal the whole input, so "1,5" converts to 1.5 but
  // reports 4.
  r.error_pos = int16_t(prepared == text ? 0 : prepared.size() + 1);
  return r;
}

Parsed<int32_t> ParseIntRun(std::string_view text) {
  Parsed<int32_t> r;
  auto run = LeadingRun(text, [](char c) { return c == '-' || (c >= '0' && c <= '9'); });
  if (run.empty()) {
    r.error_pos = 1;
    return r;
  }
  int64_t v = 0;
  int pos = ValInt(run, v);
  if (pos > 0) {
    r.error_pos = int16_t(pos);
    if (pos >= 2) {
      int64_t before = 0;
      if (ValInt(run.substr(0, size_t(pos - 1)), before) == 0) r.value = int32_t(before);
    }
    return r;
  }
  r.value = int32_t(v);
  r.error_pos = int16_t(run.size() == text.size() ? 0 : run.size() + 1);
  return r;
}

std::u16string DecodeHexGroups(std::string_view body) {
  std::u16string out;
  // Four digits make one UTF-16 unit, so "0041" gives "A"; up to three characters left at the end
  // are ignored. A bad digit raises, and nothing decoded so far is returned.
  for (size_t g = 0; g + 4 <= body.size(); g += 4) {
    unsigned v = 0;
    for (size_t k = 0; k < 4; ++k) {
      char c = body[g + k];
      unsigned d;
      if (c >= '0' && c <= '9') {
        d = unsigned(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        d = unsigned(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        d = unsigned(c - 'A' + 10);
      } else {
        throw VornError("'$" + ShownText(body.substr(g, 4), ShownAs::kBytes) +
                        "' is not a valid integer value");
      }
      v = v * 16 + d;
    }
    out.push_back(char16_t(v));
  }
  return out;
}

}  // namespace

LocaleSeparators& Separators() {
  static LocaleSeparators seps;
  return seps;
}

std::string IntToStrWidth(int32_t width, int64_t value) {
  std::string s = std::to_string(value);
  if (width > 0 && s.size() < size_t(width)) s.insert(0, size_t(width) - s.size(), ' ');
  if (s.size() > 255) s.resize(255);
  return s;
}

std::string FloatToStrWidth(int16_t width, int16_t decimals, double value) {
  char buf[400];
  std::string s;
  if (std::isnan(value)) {
    s = "Nan";
  } else if (std::isinf(value)) {
    s = value > 0 ? "+Inf" : "-Inf";
  } else if (decimals < 0) {
    // 1200 becomes " 1.20000000000000E03": fourteen decimals, with a blank where a negative number
    // has its minus.
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    s.assign(buf, ec == std::errc() ? p : buf);
    // "1.2E04": no '+', so that every real parser reads it back.
    size_t e = s.find('e');
    if (e != std::string::npos) {
      s[e] = 'E';
      if (e + 1 < s.size() && s[e + 1] == '+') s.erase(e + 1, 1);
    }
    if (value >= 0) s.insert(s.begin(), ' ');
  } else {
    auto [p, ec] =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, int(decimals));
    s.assign(buf, ec == std::errc() ? p : buf);
  }
  if (width > 0 && s.size() < size_t(width)) s.insert(0, size_t(width) - s.size(), ' ');
  char sep = Separators().decimal;
  if (sep != '.') {
    size_t at = s.find('.');
    if (at != std::string::npos) s[at] = sep;
  }
  if (s.size() > 255) s.resize(255);
  return s;
}

Parsed<int16_t> ParseIntPrefix16(std::string_view text) {
  auto r = ParseIntRun(text);
  // The low 16 bits are kept and the position does not tell of the loss: 70000 gives 4464.
  return {int16_t(uint16_t(uint32_t(r.value))), r.error_pos};
}

Parsed<int32_t> ParseIntPrefix(std::string_view text) {
  return ParseIntRun(text);
}

Parsed<double> ParseFloatPrefix(std::string_view text) {
  auto run = LeadingRun(text, [](char c) {
    return c == ',' || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 'E' || c == 'e';
  });
  if (run.empty()) return {0.0, 1};
  bool raised = false;
  auto r = ConvertReal(text, PrepareReal(run, ',', '.'), &raised);
  if (!raised) return r;
  // The run time raised (overflow): try once more with the point read as a comma.
  std::string again(run);
  size_t dot = again.find('.');
  // ValReal stops at a comma, so this attempt yields the whole part: "1.5E999" gives 1 with
  // position 2. With neither point nor comma, as in "1E999", it raises again and the result is 0
  // with position 1.
  if (dot != std::string::npos) again[dot] = ',';
  if (!again.empty() && again.front() == ',') again.insert(again.begin(), '0');
  if (!again.empty() && again.back() == ',') again.push_back('0');
  r = ConvertReal(text, again, &raised);
  if (raised) return {0.0, 1};
  return r;
}

namespace {

// A whole decimal number as the run time converts it: blanks around it and a sign
// allowed, nothing else.
bool WholeNumber(std::string_view text, int32_t& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

}  // namespace

// The fields are read in the order first, d, a third value, c, b; three more are skipped and the
// ninth is the flag. What was set before a bad field stays set. "5/2/7/3/4" gives first 5, d 7, c
// 3 and b 4, and leaves flag alone.
void ParseSlashFields(std::string_view text, char kind, int32_t& first, int32_t& b, int32_t& c,
                      int32_t& d, uint8_t& flag) {
  if (text.empty()) return;
  std::array<std::string_view, 9> fields{};
  {
    std::string_view rest = text;
    for (size_t i = 0; i < fields.size(); ++i) {
      size_t slash = rest.find('/');
      fields[i] = rest.substr(0, slash);
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
  }
  // An empty field changes nothing; one that is not a whole number ends the parse.
  auto read = [](std::string_view field, int32_t& out) {
    // WholeNumber can store a value and still refuse the field ("12x" stores 12), so out is
    // written only after it agrees.
    int32_t v = 0;
    if (field.empty()) return true;
    if (!WholeNumber(field, v)) return false;
    out = v;
    return true;
  };
  if (kind > '2' && fields[0] == "10") return;
  if (!read(fields[0], first) || !read(fields[1], d)) return;
  int32_t third = 0;
  if (!read(fields[2], third)) return;
  // When field 0 is empty, first is still the value the caller passed in. With 5, the third field
  // replaces the d read from the second, and an empty one sets 0.
  if (first == 5) d = fields[2].empty() ? 0 : third;
  if (!read(fields[3], c) || !read(fields[4], b)) return;
  if (fields[8].empty()) return;
  flag = fields[8] == "0" ? 0 : 1;
}

Parsed<double> ParseFloatLocale(std::string_view text) {
  char sep = Separators().decimal;
  auto run = LeadingRun(text, [sep](char c) {
    return c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 'E' || c == 'e' ||
           c == sep;
  });
  if (run.empty()) return {0.0, 1};
  bool raised = false;
  auto r = ConvertReal(text, PrepareReal(run, sep, '.'), &raised);
  if (raised) return {0.0, 1};
  return r;
}

std::string UpperShortStr(std::string_view text) {
  return platform::Cp1252UpperCase(text);
}

std::string TrimShortStr(std::string_view text) {
  return std::string(platform::Trim(text));
}

std::string TrimRightShortStr(std::string_view text) {
  return std::string(platform::TrimRight(text));
}

std::u16string DecodeWideText(std::string_view text) {
  if (text.size() >= 2 && text[0] == '!' && text[1] == 'W') return DecodeHexGroups(text.substr(2));
  if (text.size() >= 2 && text[0] == '!' && text[1] == 'w') {
    std::u16string out;
    for (size_t i = 2; i + 1 < text.size(); i += 2) {
      // High byte first; a last odd byte is dropped. The uint8_t casts keep bytes from 0x80 up
      // from being sign-extended.
      out.push_back(char16_t((uint8_t(text[i]) << 8) | uint8_t(text[i + 1])));
    }
    return out;
  }
  return platform::Cp1252ToUtf16(text);
}

std::u16string HexToWideText(std::string_view text) {
  return DecodeHexGroups(text);
}

std::string AddToAnswerSet(std::string_view set, int32_t number) {
  // Index n stands for number n. The flags sort the set and drop duplicates: "3;1;3" with 2 gives
  // "1;2;3".
  std::vector<bool> flags(1001, false);
  std::string_view rest = set;
  while (!rest.empty()) {
    size_t semi = rest.find(';');
    std::string_view piece = rest.substr(0, semi);
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    auto p = ParseIntPrefix(piece);
    // The first piece that is not a whole integer ends the reading, and the numbers after it are
    // left out.
    if (piece.empty() || p.error_pos != 0) break;
    if (p.value >= 1 && p.value <= 1000) flags[size_t(p.value)] = true;
  }
  if (number > 1000) {
    MessageBoxDlg(TranslateText("reponse invalide"), "", 0);
  } else if (number >= 1) {
    flags[size_t(number)] = true;
  }
  std::string out;
  for (int n = 1; n <= 1000; ++n) {
    // A piece has at most five characters ("1000;"), so starting one at 250 or less keeps the text
    // within 255.
    if (flags[size_t(n)] && out.size() <= 250) out += std::to_string(n) + ";";
  }
  if (!out.empty()) out.pop_back();
  return out;
}

// The low 13 bits hold the magnitude plus one, scaled by ten to the power in the top two bits; bit
// 13 is the sign. 2.5 becomes 3.5, then 3500 with k 3: 3500 + 49152 = 52652. Magnitudes below 8191
// fit; digits beyond the scale are cut off.
uint16_t PackedValue(double value) {
  bool negative = value < 0;
  double c = std::fabs(value) + 1.0;
  unsigned k = 0;
  while (k < 3 && c * 10 < 8192) {
    c = c * 10;
    ++k;
  }
  double t = std::trunc(c);
  // Converting a double outside the target's range is undefined, so NaN and values from 65536 up
  // become 0.
  uint32_t m = t >= 0 && t < 65536 ? uint32_t(t) : 0;
  uint32_t word = m + k * 16384 + (negative ? 8192 : 0);
  return uint16_t(word);
}

uint8_t PackedValueHigh(double value) {
  return uint8_t(PackedValue(value) >> 8);
}
uint8_t PackedValueLow(double value) {
  return uint8_t(PackedValue(value) & 0xFF);
}

double DecodePackedValue(uint8_t high, uint8_t low) {
  unsigned word = unsigned(high) * 256 + low;
  unsigned k = word >> 14;
  unsigned m = word & 0x1FFF;
  static const double kPow[] = {1, 10, 100, 1000};
  // Undoes PackedValue: bytes 205 and 172 make 52652, so k is 3, m is 3500 and the value is 3500 /
  // 1000 - 1 = 2.5.
  double v = k == 0 ? double(m) - 1 : double(m) / kPow[k] - 1;
  return (word & 0x2000) ? -v : v;
}

int64_t RoundToInt64(double v) {
  if (!std::isfinite(v)) return 0;
  // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  double r = std::nearbyint(v);
  // The limits are 2^63 and -2^63. The lower one fits an int64 and the upper does not, hence >=
  // against <.
  if (r >= 9.2233720368547758e18 || r < -9.2233720368547758e18) return 0;
  return int64_t(r);
}

}  // namespace vorn::core
