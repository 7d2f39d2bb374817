/*
 * Converts between calendar dates, texts and day numbers: doubles whose whole part counts days
 * from 30 December 1899 and whose fraction is the time of day. Formatting decodes the number into
 * parts, then walks the pattern with a Formatter; reading runs a Scanner over the text and ends in
 * TryEncodeDate and TryEncodeTime, which check the ranges. Both directions use the changeable
 * settings in DateFormats and Separators, so changing these alters what later calls write and
 * accept. Before day 0 the time is subtracted from the date, and decoding relies on that.
 */
#include "core/datetime.h"

#include <cmath>
#include <cstdio>

#include "core/convert.h"
#include "core/errors.h"
#include "platform/cp1252.h"
#include "platform/text.h"

namespace vorn::core {
namespace {

constexpr int64_t kMsPerDay = 86'400'000;
// 30 December 1899 counted from 1 January 1970.
constexpr int64_t kUnixDayOfEpoch = -25569;
// Values of 1 January 0001 and of the day after 31 December 9999.
constexpr int64_t kFirstDay = -693593;
constexpr int64_t kLastDayPlusOne = 2958466;

// Days since 1 January 1970 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day at the end of the year and keeps it out
  // of the month formula.
  y -= m <= 2;
  // Rounds down for negative years too, so that yoe stays within 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 moves the start from 1 March of year 0 to 1
  // January 1970. 30 December 1899 gives era 4, yoe 299, doy 304 and doe 109511, so 584388 +
  // 109511 - 719468 = -25569, which is kUnixDayOfEpoch.
  return era * 146097 + int64_t(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same March-based years and 400-year eras.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  // Takes out the leap days before dividing by 365. On the last day of an era, 146096, this gives
  // (146096 - 100 + 4 - 1) / 365 = 399; a plain division would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = int(int64_t(yoe) + era * 400 + (m <= 2));
}

bool IsLeap(int y) {
  return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

int DaysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Pads with zeros but never cuts: 7 with two digits is "07", 12 with one digit is "12".
std::string Number(int value, int digits) {
  char b[16];
  std::snprintf(b, sizeof b, "%0*d", digits, value);
  return b;
}

bool StartsNoCase(std::string_view s, size_t at, std::string_view what) {
  // The subtraction is unsigned, so `at` must not lie beyond the end of `s`.
  if (s.size() - at < what.size()) return false;
  for (size_t i = 0; i < what.size(); ++i) {
    if (platform::AsciiUpper(s[at + i]) != platform::AsciiUpper(what[i])) return false;
  }
  return true;
}

// The run-time's DateTimeToString: one pass over the pattern, nested formats (ddddd,
// dddddd, c, t, tt) at most two levels deep.
class Formatter {
 public:
  explicit Formatter(const DateTimeParts& p) : p_(p) {}

  void Append(std::string_view f, int level) {
    const LocaleDateFormats& fmt = DateFormats();
    const LocaleSeparators& seps = Separators();
    // Remembers the last letter token, so that an M after an H means minutes. Separators and
    // quoted text leave it alone: in "hh:mm" the mm is minutes. The M then counts as N, so another
    // M after it is the month again.
    char last_token = ' ';
    // Belongs to this level only: a nested time format does not see an am/pm marker in the pattern
    // around it.
    bool use12 = false;
    size_t i = 0;
    // The output is shared by the nested levels, so this bounds them together; one step may still
    // overshoot, and Take cuts the result to 255 bytes.
    while (i < f.size() && out_.size() < 256) {
      const char starter = f[i++];
      char token = platform::AsciiUpper(starter);
      if (token >= 'A' && token <= 'Z') {
        if (token == 'M' && last_token == 'H') token = 'N';
        last_token = token;
      }
      auto count = [&] {
        // A run has to keep the case of its first letter: "dd" is one token, while "dD" writes the
        // day twice.
        size_t n = 1;
        while (i < f.size() && f[i] == starter) ++i, ++n;
        return int(n);
      };
      switch (token) {
        case 'Y': {
          int n = count();
          out_ += n <= 2 ? Number(p_.year % 100, 2) : Number(p_.year, 4);
          break;
        }
        case 'M': {
          int n = count();
          if (n <= 2) {
            out_ += Number(p_.month, n);
          } else if (n == 3) {
            // The name tables are indexed from 1: months by 1..12, week days by 1 (Sunday) to 7
            // (Saturday).
            out_ += fmt.ShortMonthNames[size_t(p_.month)];
          } else {
            out_ += fmt.LongMonthNames[size_t(p_.month)];
          }
          break;
        }
        case 'D': {
          int n = count();
          if (n <= 2) {
            out_ += Number(p_.day, n);
          } else if (n == 3) {
            out_ += fmt.ShortDayNames[size_t(p_.day_of_week)];
          } else if (n == 4) {
            // The level limit also ends the recursion when a stored format contains ddddd, dddddd,
            // c or t itself; beyond it such a token writes nothing.
            out_ += fmt.LongDayNames[size_t(p_.day_of_week)];
          } else if (level < 2) {
            Append(n == 5 ? fmt.ShortDateFormat : fmt.LongDateFormat, level + 1);
          }
          break;
        }
        case 'H': {
          int n = count();
          // A 12-hour clock when an am/pm marker follows before the next hour.
          bool quoted = false;
          for (size_t j = i; j < f.size(); ++j) {
            char c = f[j];
            if (c == '\'' || c == '"') {
              quoted = !quoted;
            } else if (!quoted && (c == 'A' || c == 'a')) {
              use12 = StartsNoCase(f, j, "AM/PM") || StartsNoCase(f, j, "A/P") ||
                      StartsNoCase(f, j, "AMPM");
              break;
            } else if (!quoted && (c == 'H' || c == 'h')) {
              break;
            }
          }
          int h = p_.hour;
          // Hour 0 shows as 12, 12 stays 12 and 13 becomes 1.
          if (use12) h = h == 0 ? 12 : (h > 12 ? h - 12 : h);
          out_ += Number(h, n > 2 ? 2 : n);
          break;
        }
        case 'N': {
          int n = count();
          out_ += Number(p_.minute, n > 2 ? 2 : n);
          break;
        }
        case 'S': {
          int n = count();
          out_ += Number(p_.second, n > 2 ? 2 : n);
          break;
        }
        case 'Z': {
          int n = count();
          // One or two z write the number unpadded, three or more pad it: 7 ms is "7" or "007".
          out_ += Number(p_.millisecond, n < 3 ? 1 : 3);
          break;
        }
        case 'T': {
          int n = count();
          if (level < 2) Append(n == 1 ? fmt.ShortTimeFormat : fmt.LongTimeFormat, level + 1);
          break;
        }
        case 'C':
          count();
          if (level < 2) {
            Append(fmt.ShortDateFormat, level + 1);
            // At midnight the date stands alone; milliseconds do not count in this test.
            if (p_.hour != 0 || p_.minute != 0 || p_.second != 0) {
              out_ += ' ';
              Append(fmt.LongTimeFormat, level + 1);
            }
          }
          break;
        case 'A': {
          // `i` is already past the A, so the marker starts one byte back. AM/PM and A/P are
          // copied from the pattern in its own case, while AMPM takes the locale's strings. AAAA
          // has to be tried before AAA, which would match it too.
          const size_t at = i - 1;
          if (StartsNoCase(f, at, "AM/PM")) {
            out_.append(f.substr(p_.hour >= 12 ? at + 3 : at, 2));
            i = at + 5;
            use12 = true;
          } else if (StartsNoCase(f, at, "A/P")) {
            out_.append(f.substr(p_.hour >= 12 ? at + 2 : at, 1));
            i = at + 3;
            use12 = true;
          } else if (StartsNoCase(f, at, "AMPM")) {
            out_ += p_.hour < 12 ? fmt.TimeAMString : fmt.TimePMString;
            i = at + 4;
            use12 = true;
          } else if (StartsNoCase(f, at, "AAAA")) {
            out_ += fmt.LongDayNames[size_t(p_.day_of_week)];
            i = at + 4;
          } else if (StartsNoCase(f, at, "AAA")) {
            out_ += fmt.ShortDayNames[size_t(p_.day_of_week)];
            i = at + 3;
          } else {
            out_ += starter;
          }
          break;
        }
        case '/':
          out_ += seps.date;
          break;
        case ':':
          out_ += seps.time;
          break;
        case '\'':
        case '"': {
          size_t end = f.find(starter, i);
          // An unclosed quote runs to the end of the pattern. The other kind of quote inside is
          // plain text.
          if (end == std::string_view::npos) end = f.size();
          out_.append(f.substr(i, end - i));
          i = end < f.size() ? end + 1 : end;
          break;
        }
        default:
          out_ += starter;
          break;
      }
    }
  }

  std::string Take() {
    if (out_.size() > 255) out_.resize(255);
    return std::move(out_);
  }

 private:
  // Only a reference: the parts must outlive the Formatter, as the local ones in FormatDateTime
  // do.
  const DateTimeParts& p_;
  std::string out_;
};

// ---- Reading texts: the run-time's scanners ----

struct Scanner {
  std::string_view s;
  size_t pos = 0;

  void Blanks() {
    while (pos < s.size() && s[pos] == ' ') ++pos;
  }
  bool Char(char c) {
    Blanks();
    if (pos < s.size() && s[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  // Up to four digits (the value stays below 10,000).
  bool Number(int& value, int& length) {
    Blanks();
    size_t i = pos;
    int n = 0;
    // Stops once the value has four digits, so "12345" reads as 1234 and leaves the 5. Leading
    // zeros count in `length`, which lets ScanDate take "0005" as the year 5 and not as a short
    // year.
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && n < 1000) {
      n = n * 10 + (s[i] - '0');
      ++i;
    }
    if (i == pos) return false;
    length = int(i - pos);
    pos = i;
    value = n;
    return true;
  }
  bool Word(std::string_view word) {
    // An empty locale string would otherwise match any text and set the half of the day.
    if (word.empty()) return false;
    Blanks();
    if (pos < s.size() && StartsNoCase(s, pos, word)) {
      pos += word.size();
      return true;
    }
    return false;
  }
  bool AtEnd() const { return pos >= s.size(); }
};

enum class DateOrder { kMDY, kDMY, kYMD };

// The first year, month or day letter decides, so "dd/mm/yyyy" gives kDMY; a format with none of
// them gives kMDY.
DateOrder OrderOf(std::string_view format) {
  for (char c : format) {
    switch (platform::AsciiUpper(c)) {
      case 'E':
      case 'Y':
        return DateOrder::kYMD;
      case 'M':
        return DateOrder::kMDY;
      case 'D':
        return DateOrder::kDMY;
      default:
        break;
    }
  }
  return DateOrder::kMDY;
}

bool ScanDate(Scanner& sc, int current_year, double& date) {
  const LocaleDateFormats& fmt = DateFormats();
  const char sep = Separators().date;
  const DateOrder order = OrderOf(fmt.ShortDateFormat);
  int n1 = 0, n2 = 0, n3 = 0, l1 = 0, l2 = 0, l3 = 0;
  if (!(sc.Number(n1, l1) && sc.Char(sep) && sc.Number(n2, l2))) return false;
  int y = 0, m = 0, d = 0;
  if (sc.Char(sep)) {
    if (!sc.Number(n3, l3)) return false;
    int year_length = l3;
    switch (order) {
      case DateOrder::kMDY:
        y = n3, m = n1, d = n2;
        break;
      case DateOrder::kDMY:
        y = n3, m = n2, d = n1;
        break;
      case DateOrder::kYMD:
        y = n1, m = n2, d = n3, year_length = l1;
        break;
    }
    if (year_length <= 2) {
      const int window = fmt.TwoDigitYearCenturyWindow;
      // A short year lands in the hundred years that start `window` years before the current one.
      // In 2024 with a window of 50 the base is 1974: 80 becomes 1980, while 30 first becomes 1930
      // and then 2030. A window of 0 keeps the current century.
      const int century_base = current_year - window;
      y += century_base / 100 * 100;
      if (window > 0 && y < century_base) y += 100;
    }
  } else {
    y = current_year;
    if (order == DateOrder::kMDY) {
      d = n2, m = n1;
    } else {
      d = n1, m = n2;
    }
  }
  // Skips a closing dot and blanks, so that a text holding only a date reaches AtEnd and ScanTime
  // is not asked for a time.
  sc.Char('.');
  sc.Blanks();
  return TryEncodeDate(y, m, d, date);
}

// Reads a time with its am/pm marker in front or behind. Only the hour is required, so "7" is
// 07:00. The number after the decimal separator is taken as whole milliseconds.
bool ScanTime(Scanner& sc, double& time) {
  const LocaleDateFormats& fmt = DateFormats();
  const LocaleSeparators& seps = Separators();
  int base_hour = -1;
  if (sc.Word(fmt.TimeAMString) || sc.Word("AM")) {
    base_hour = 0;
  } else if (sc.Word(fmt.TimePMString) || sc.Word("PM")) {
    base_hour = 12;
  }
  if (base_hour >= 0) sc.Blanks();
  int hour = 0, minute = 0, second = 0, ms = 0, junk = 0;
  if (!sc.Number(hour, junk)) return false;
  if (sc.Char(seps.time)) {
    if (!sc.Number(minute, junk)) return false;
    if (sc.Char(seps.time)) {
      if (!sc.Number(second, junk)) return false;
      if (sc.Char(seps.decimal) && !sc.Number(ms, junk)) return false;
    }
  }
  if (base_hour < 0) {
    if (sc.Word(fmt.TimeAMString) || sc.Word("AM")) {
      base_hour = 0;
    } else if (sc.Word(fmt.TimePMString) || sc.Word("PM")) {
      base_hour = 12;
    }
  }
  if (base_hour >= 0) {
    // With a marker only the hours 1 to 12 are valid. 12 counts as 0 before the half day is added:
    // 12 AM is 0, 12 PM is 12 and 1 PM is 13.
    if (hour == 0 || hour > 12) return false;
    if (hour == 12) hour = 0;
    hour += base_hour;
  }
  sc.Blanks();
  return TryEncodeTime(hour, minute, second, ms, time);
}

}  // namespace

LocaleDateFormats& DateFormats() {
  static LocaleDateFormats formats;
  return formats;
}

bool TryEncodeDate(int year, int month, int day, double& value) {
  // The month must be checked before DaysInMonth, which uses it as an array index. `value` is
  // written only on success.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month)) {
    return false;
  }
  value = double(DaysFromCivil(year, unsigned(month), unsigned(day)) - kUnixDayOfEpoch);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, double& value) {
  if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 || second >= 60 ||
      millisecond < 0 || millisecond >= 1000) {
    return false;
  }
  // Adds up in whole milliseconds and divides once, which keeps rounding to a single step: 06:00
  // is 21,600,000 / 86,400,000 = 0.25.
  value = double(((int64_t(hour) * 60 + minute) * 60 + second) * 1000 + millisecond) /
          double(kMsPerDay);
  return true;
}

double EncodeDateTime(const platform::LocalTime& t) {
  double date = 0, time = 0;
  if (!TryEncodeDate(t.year, t.month, t.day, date)) return 0;
  // A clock's time of day always encodes.
  (void)TryEncodeTime(t.hour, t.minute, t.second, t.millisecond, time);
  // 18:00 on day -1 is -1.75, not -0.25, so that the whole part still names the day.
  return date >= 0 ? date + time : date - time;
}

bool DecodeDateTime(double value, DateTimeParts& parts) {
  if (!std::isfinite(value)) return false;
  // Rounding to whole milliseconds first lets a time just short of midnight carry into the next
  // day instead of showing 1000 ms.
  const double scaled = std::nearbyint(value * double(kMsPerDay));
  // Keeps the cast below within int64. The lower limit is one day further down because times on
  // the first day make the value smaller: -693593.75 is 1 January 0001, 18:00.
  if (!(scaled > double(kFirstDay - 1) * double(kMsPerDay) &&
        scaled < double(kLastDayPlusOne) * double(kMsPerDay))) {
    return false;
  }
  const int64_t ms = int64_t(scaled);
  const int64_t day = ms / kMsPerDay;  // toward zero: the fraction is the time either side
  if (day < kFirstDay || day >= kLastDayPlusOne) return false;
  int64_t time = ms % kMsPerDay;
  // The remainder is negative before day 0, but its size is the time of day; -0.25 therefore
  // decodes as day 0, 06:00, just like 0.25.
  if (time < 0) time = -time;
  CivilFromDays(day + kUnixDayOfEpoch, parts.year, parts.month, parts.day);
  parts.hour = int(time / 3'600'000);
  parts.minute = int(time / 60'000 % 60);
  parts.second = int(time / 1000 % 60);
  parts.millisecond = int(time % 1000);
  // Day 0 was a Saturday (7).
  parts.day_of_week = int(((day % 7) + 7 + 6) % 7) + 1;
  return true;
}

std::string FormatDateTime(std::string_view pattern, double value) {
  DateTimeParts parts;
  // A value that is not finite or lies outside the years 1 to 9999 gives an empty text, not an
  // error.
  if (!DecodeDateTime(value, parts)) return {};
  Formatter f(parts);
  f.Append(pattern.empty() ? std::string_view("C") : pattern, 0);
  return f.Take();
}

// Tries a date with an optional time first, then a time alone from the start of the text. With "/"
// as date separator, "10:30" fails as a date and is read as a time on day 0. `value` stays
// unchanged when both fail.
bool TryStrToDateTime(std::string_view text, int current_year, double& value) {
  Scanner sc{text};
  double date = 0, time = 0;
  if (ScanDate(sc, current_year, date) && (sc.AtEnd() || ScanTime(sc, time))) {
    value = date >= 0 ? date + time : date - time;
    return true;
  }
  Scanner only_time{text};
  if (ScanTime(only_time, time) && only_time.AtEnd()) {
    value = time;
    return true;
  }
  return false;
}

double StrToDateTime(std::string_view text) {
  double value = 0;
  // The clock's year completes dates without a year and anchors the window for short ones.
  if (!TryStrToDateTime(text, platform::CurrentWallClock().Now().year, value)) {
    throw VornError("'" + std::string(text) + "' is not a valid date and time");
  }
  return value;
}

}  // namespace vorn::core
