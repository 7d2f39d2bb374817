/*
 * Turns engine values of foreign table fields into text and back, and recodes text between
 * character sets through iconv. Both directions switch on the same field type codes and share
 * their layouts: day/month/year for dates, hour:minute for times, "O" or "N" for logicals. What
 * cannot be converted gives no text one way and a default-made value the other; neither direction
 * reports a reason.
 */
#include <iconv.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

#include "core/convert.h"
#include "foreign/cursor.h"

namespace vorn::foreign {
namespace {

std::string TwoDigits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

// Century years are leap only when 400 divides them: 29 February passes for 2000 and fails for
// 1900.
bool IsDate(int year, int month, int day) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Characters `from` to `from` + n - 1 (1-based) of the text, as far as it reaches.
std::string_view Chars(std::string_view text, size_t from, size_t n) {
  // Text shorter than the layout must be caught here, since substr throws when its start lies past
  // the end.
  if (from - 1 >= text.size()) return {};
  return text.substr(from - 1, n);
}

int16_t Int16At(std::string_view text, size_t from, size_t n) {
  return core::ParseIntPrefix16(Chars(text, from, n)).value;
}

}  // namespace

std::string Recode(std::string_view text, const std::string& from, const std::string& to) {
  if (from.empty() || to.empty() || from == to || text.empty()) return std::string(text);
  // iconv_open takes the target first. A pair of character sets it does not know leaves the text
  // as it was.
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's failure value
  if (cd == iconv_t(-1)) return std::string(text);
  std::string out;
  std::string in(text);
  char* src = in.data();
  size_t left = in.size();
  char buf[256];
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof buf;
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buf, size_t(dst - buf));
    // E2BIG only means that `buf` is full: iconv has moved `src` and `left` on, so the next round
    // continues with an empty buffer.
    if (r == size_t(-1) && errno != E2BIG) {
      // A character the target lacks, or a broken sequence: one "?" for it.
      out.push_back('?');
      ++src;
      --left;
    }
  }
  iconv_close(cd);
  return out;
}

std::optional<std::string> EngineValueText(const FieldDescriptor& field, const EngineValue& value) {
  switch (field.type) {
    case kText:
      if (auto* s = std::get_if<std::string>(&value)) return *s;
      break;
    case kDate:
      if (auto* d = std::get_if<EngineDate>(&value)) {
        return TwoDigits(d->day) + "/" + TwoDigits(d->month) + "/" + std::to_string(d->year % 100);
      }
      break;
    case kLogical:
      if (auto* b = std::get_if<bool>(&value)) return std::string(*b ? "O" : "N");
      break;
    case kInt16:
    case kUInt16:
      if (auto* i = std::get_if<int64_t>(&value)) return std::to_string(int16_t(*i));
      break;
    case kInt32:
    case kUInt32:
      if (auto* i = std::get_if<int64_t>(&value)) return std::to_string(int32_t(*i));
      break;
    case kFloat:
    case kFloat10:
      if (auto* f = std::get_if<double>(&value)) {
        char buf[64];
        // Two decimals whatever the locale, so 2.5 gives "2.50". A number too long for the buffer,
        // such as 1e70, gives no text.
        auto r = std::to_chars(buf, buf + sizeof buf, *f, std::chars_format::fixed, 2);
        if (r.ec == std::errc()) return std::string(buf, r.ptr);
      }
      break;
    case kTime:
      if (auto* t = std::get_if<EngineTime>(&value)) {
        return TwoDigits(t->hour) + ":" + TwoDigits(t->minute);
      }
      break;
    default:
      break;
  }
  return std::nullopt;
}

// A text field's size follows its declared length, not the text: length 20 gives 21, and a
// negative length counts as 0 and gives 1.
size_t ElementBytes(const FieldDescriptor& field, std::string_view text) {
  if (field.type == kText) return size_t(std::max(field.length, 0)) + 1;
  if (field.type == kDate) return 12;
  return text.size() + 1;
}

EngineValue TextToEngineValue(int type, std::string_view text) {
  switch (type) {
    case kText:
      return EngineValue(std::string(text));
    case kLogical:
      // Anything but exactly "O" is false, the empty text included, where the number, date and
      // time cases return a default-made value for it.
      return EngineValue(text == "O");
    case kDate: {
      if (text.empty()) return {};
      // Fixed positions, as in "05/03/2007"; the separators are not checked.
      int day = Int16At(text, 1, 2), month = Int16At(text, 4, 2);
      std::string_view year_text = Chars(text, 7, 4);
      int year = core::ParseIntPrefix16(year_text).value;
      // The digits are counted because the number alone cannot tell "7" from "0007": the first
      // becomes 2007, the second stays year 7.
      size_t digits = 0;
      while (digits < year_text.size() && year_text[digits] >= '0' && year_text[digits] <= '9') {
        ++digits;
      }
      // The text read from a date field gives the year modulo 100 ("05/03/7"): written
      // back it must stay in its century, not become the year 7.
      if (digits >= 1 && digits <= 2) year += year < 50 ? 2000 : 1900;
      if (!IsDate(year, month, day)) return {};
      return EngineValue(EngineDate{year, month, day});
    }
    case kInt16:
    case kUInt16:
      if (text.empty()) return {};
      return EngineValue(int64_t(core::ParseIntPrefix16(text).value));
    case kInt32:
    case kUInt32:
      if (text.empty()) return {};
      return EngineValue(int64_t(core::ParseIntPrefix(text).value));
    case kFloat:
    case kFloat10:
      if (text.empty()) return {};
      return EngineValue(core::ParseFloatPrefix(text).value);
    case kTime: {
      if (text.empty()) return {};
      int hour = Int16At(text, 1, 2), minute = Int16At(text, 4, 2);
      // "24:00" is refused; in "12:30:45" the seconds are ignored.
      if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return {};
      return EngineValue(EngineTime{hour, minute});
    }
    default:
      return {};
  }
}

}  // namespace vorn::foreign
