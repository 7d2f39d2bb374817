#pragma once
// Date-time values as the run-time library keeps them: a double counting days since
// 30 December 1899, the time of day being the fraction (for days before that date the
// fraction still counts forward from midnight: -1.25 is 29 December 1899, 06:00).
// Texts follow the locale's formats and names, held in one place like the separators
// of convert.h; the date and time separators are those of Separators().
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace vorn::core {

struct LocaleDateFormats {
  std::string ShortDateFormat = "dd/mm/yyyy";
  std::string LongDateFormat = "dddd d mmmm yyyy";
  std::string ShortTimeFormat = "hh:nn";
  std::string LongTimeFormat = "hh:nn:ss";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  // 1-based: [1] January, [1] Sunday.
  std::array<std::string, 13> ShortMonthNames{"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 13> LongMonthNames{
      "",     "January", "February",  "March",   "April",    "May",     "June",
      "July", "August",  "September", "October", "November", "December"};
  std::array<std::string, 8> ShortDayNames{"", "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 8> LongDayNames{"",          "Sunday",   "Monday", "Tuesday",
                                          "Wednesday", "Thursday", "Friday", "Saturday"};
  // Two-digit years land within this many years before the current one.
  int TwoDigitYearCenturyWindow = 50;
};
LocaleDateFormats& DateFormats();

struct DateTimeParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  int day_of_week = 7;  // 1 Sunday .. 7 Saturday
};

// The value of a calendar date (years 1 to 9999); false for a date that does not exist.
[[nodiscard]] bool TryEncodeDate(int year, int month, int day, double& value);
// The fraction of a time of day; false outside 0:00:00.000 to 23:59:59.999.
[[nodiscard]] bool TryEncodeTime(int hour, int minute, int second, int millisecond, double& value);
// The value of a local time (as the wall clock gives it).
double EncodeDateTime(const platform::LocalTime& t);
// The calendar parts of a value, rounded to the millisecond; false for values outside
// the years 1 to 9999 and for NaN.
[[nodiscard]] bool DecodeDateTime(double value, DateTimeParts& parts);

// The value formatted by a pattern of the run-time's letters (d dd ddd dddd ddddd
// dddddd, m mm mmm mmmm, yy yyyy, h hh, n nn, s ss, z zzz, t tt, c, am/pm a/p ampm,
// "/" and ":" for the separators, quoted literals). Empty for a value outside the
// years 1 to 9999. At most 255 characters.
std::string FormatDateTime(std::string_view pattern, double value);

// The value a text denotes in the locale's formats: a date (two or three numbers in
// the order of the short date format), optionally followed by a time, or a time
// alone. `current_year` completes dates without a year and two-digit years.
[[nodiscard]] bool TryStrToDateTime(std::string_view text, int current_year, double& value);
// As TryStrToDateTime with the wall clock's year; a text that is no date raises
// VornError ("'text' is not a valid date and time").
double StrToDateTime(std::string_view text);

}  // namespace vorn::core
