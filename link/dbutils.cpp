/*
 * Builds SQL text whose form depends on the database kind, and reads the number separators of an
 * engine configuration. SqlLiteral converts the value first, through DateLiteral, TimeLiteral or
 * NumberText, and adds apostrophes and the Paradox cast last, because the cast has to enclose the
 * finished literal. The separators come from LoadValues, which asks GetConfigParameter and falls
 * back on the system's. No function here keeps state between calls.
 */
#include "link/dbutils.h"

#include <algorithm>
#include <memory>

#include "core/convert.h"
#include "core/datetime.h"
#include "link/dbconnection.h"
#include "platform/clock.h"

namespace vorn::link {

// The array is indexed by DatabaseKind, so the two must keep the same order. A number past the
// end, such as 10, gets the entry of kDbUnknown.
const char* DatabaseKindName(uint8_t kind) {
  static constexpr const char* kNames[] = {"Paradox",   "Oracle",  "SQL Server", "DBase",
                                           "Interbase", "MySQL",   "MS-ACCESS",  "<Inconnu>",
                                           "SQLite",    "Firebird"};
  return kind < std::size(kNames) ? kNames[kind] : kNames[kDbUnknown];
}

bool IsSqlTextType(int32_t type) {
  switch (type) {
    case 3:
    case 10:
    case 11:
    case 14:
    case 15:
    case 16:
    case 17:
    case 20:
    case 21:
      return true;
    default:
      return false;
  }
}

std::string QualifyTableName(const std::string& owner, const std::string& table_name,
                             uint8_t kind) {
  switch (kind) {
    case kDbParadox:
    case kDbInterbase:
    case kDbMySql:
    case kDbMsAccess:
    case kDbSQLite:
    case kDbFirebird:
      return table_name;
    default:
      break;
  }
  // Reached by the kinds that take an owner. The part up to the first dot is replaced: with owner
  // "A", both "T" and "B.T" become "A.T".
  if (owner.empty()) return table_name;
  size_t dot = table_name.find('.');
  return owner + "." + (dot == std::string::npos ? table_name : table_name.substr(dot + 1));
}

namespace {

// Doubling an apostrophe keeps it from ending the literal early: l'an becomes 'l''an'.
std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// Date-format patterns with their separators as literal characters.
constexpr const char* kYmdSlash = "yyyy'/'mm'/'dd";
constexpr const char* kYmdDash = "yyyy'-'mm'-'dd";
constexpr const char* kHms = "hh':'nn':'ss";

std::string Join(const char* date, const char* time) {
  return std::string(date) + " " + time;
}

// The text of a date (type 5) or a date and time (type 7) in the kind's form.
std::string DateLiteral(double value, bool with_time, uint8_t kind) {
  using core::FormatDateTime;
  switch (kind) {
    case kDbParadox:
      return FormatDateTime(with_time ? Join("mm'/'dd'/'yyyy", kHms) : "mm'/'dd'/'yyyy", value);
    case kDbOracle:
      // Two mask languages meet here: FormatDateTime writes minutes as nn, Oracle's mask as mi.
      // Both masks must describe the same text, so a change to one needs the same change to the
      // other.
      return "to_date(" +
             Quote(FormatDateTime(with_time ? Join(kYmdSlash, kHms) : kYmdSlash, value)) + "," +
             Quote(with_time ? "yyyy/mm/dd hh24:mi:ss" : "yyyy/mm/dd") + ")";
    case kDbSqlServer:
      return FormatDateTime(with_time ? Join("yyyymmdd", kHms) : "yyyymmdd", value);
    case kDbInterbase:
    case kDbFirebird:
      // Without a time the pattern carries a quoted 00:00:00, which is copied as it stands, so
      // these two kinds get a full timestamp at midnight.
      return FormatDateTime(with_time ? Join(kYmdDash, kHms) : Join(kYmdDash, "'00:00:00'"), value);
    case kDbMySql:
    case kDbSQLite:
      return FormatDateTime(with_time ? Join(kYmdDash, kHms) : kYmdDash, value);
    default:
      return FormatDateTime(Join("yyyymmdd", kHms), value);
  }
}

std::string TimeLiteral(double value, uint8_t kind) {
  using core::FormatDateTime;
  switch (kind) {
    case kDbOracle:
      return "TO_DATE(" + Quote(FormatDateTime(kHms, value)) + "," + Quote("HH24:MI:SS") + ")";
    case kDbInterbase:
    case kDbFirebird: {
      double day = 0;
      (void)core::TryEncodeDate(1900, 1, 1, day);  // a valid date
      // Only the time of day is kept, to be placed on 1 January 1900. A value below zero leaves a
      // negative fraction: -1.25 gives -0.25, turned into 0.25, which is 06:00:00.
      double fraction = value - double(int64_t(value));
      if (fraction < 0) fraction = -fraction;
      return FormatDateTime(Join(kYmdDash, kHms), day + fraction);
    }
    default:
      return FormatDateTime(kHms, value);
  }
}

// The number with its decimal mark made "."; for Paradox an exponent form keeps the
// engine's own decimal separator instead (0: the system's).
std::string NumberText(std::string text, uint8_t kind, char engine_decimal, bool& engine_cast) {
  const auto& seps = core::Separators();
  engine_cast = kind == kDbParadox && text.find('E') != std::string::npos;
  // The system's decimal mark is looked for first; a point or comma is tried next unless it is the
  // thousand separator. With ',' as decimal and '.' as thousand mark, "2,5" becomes "2.5" while
  // "1.500" stays as it is. Only the first match is replaced.
  size_t at = text.find(seps.decimal);
  if (at == std::string::npos && seps.thousand != '.') at = text.find('.');
  if (at == std::string::npos && seps.thousand != ',') at = text.find(',');
  if (at != std::string::npos) {
    if (engine_decimal == 0) engine_decimal = seps.decimal;
    text[at] = engine_cast ? engine_decimal : '.';
  }
  return text;
}

}  // namespace

std::string SqlLiteral(int32_t type, const std::string& value, uint8_t kind, int32_t backslashes,
                       char engine_decimal) {
  std::string text = value;
  bool engine_cast = false;
  bool quoted = IsSqlTextType(type);
  if (type == kSqlDate || type == kSqlDateTime || type == kSqlTime) {
    double when = 0;
    // A text that is no date gives an empty value.
    if (!core::TryStrToDateTime(value, platform::CurrentWallClock().Now().year, when)) {
      return "''";
    }
    text =
        type == kSqlTime ? TimeLiteral(when, kind) : DateLiteral(when, type == kSqlDateTime, kind);
    // Oracle's text is already a function call with apostrophes inside; quoting it again would
    // turn the call into a plain string.
    quoted = kind != kDbOracle;
  } else if (type == kSqlFloat) {
    text = NumberText(text, kind, engine_decimal, engine_cast);
    quoted = kind != kDbOracle;
  }
  // Works on the bare text: with `backslashes` at 2, a\b becomes a\\b. Values of 1 or less leave
  // the text alone.
  if (IsSqlTextType(type) && backslashes > 1) {
    std::string repeated;
    for (char c : text) {
      if (c == '\\') {
        repeated.append(size_t(backslashes), '\\');
      } else {
        repeated += c;
      }
    }
    text = std::move(repeated);
  }
  if (quoted) text = Quote(text);
  // With ',' as the engine's decimal mark, the Paradox number 1,5E3 ends as CAST('1,5E3' as
  // float).
  if (engine_cast) text = "CAST(" + text + " as float)";
  return text;
}

std::string GetConfigParameter(EngineConfiguration* configuration, const std::string& parameter,
                               int32_t* count) {
  size_t semicolon = parameter.find(';');
  if (semicolon == std::string::npos) {
    throw EDatabaseError("[GetConfigParameter]Invalide parameter " + parameter);
  }
  std::string path = parameter.substr(0, semicolon);
  std::string name = parameter.substr(semicolon + 1);
  if (!configuration) throw EDatabaseError("no database engine configuration (" + path + ")");
  std::string error;
  auto entries = configuration->Entries(path, error);
  if (!entries) throw EDatabaseError(error);
  std::string value;
  // The scan does not stop at a match, so the last of several entries with the same name wins.
  // Names are compared with case.
  for (const auto& [entry_name, entry_value] : *entries) {
    if (entry_name == name) value = entry_value;
  }
  if (count) *count = int32_t(entries->size());
  return value;
}

void TtkBDEFormatNumberParams::SetDefaults() {
  ThousandSeparator = core::Separators().thousand;
  DecimalSeparator = core::Separators().decimal;
}

// The defaults go in first, so both separators have a value whatever the reads do. Each read
// catches its own failure: one unreadable entry does not stop the other from being loaded, and
// without a configuration both keep the system's.
void TtkBDEFormatNumberParams::LoadValues() {
  SetDefaults();
  auto first_char = [this](const char* parameter, char& target) {
    try {
      std::string value = GetConfigParameter(configuration_, parameter);
      if (!value.empty()) target = value[0];
    } catch (const EDatabaseError&) {
      // An unreadable value keeps the system's separator.
    }
  };
  first_char("\\SYSTEM\\FORMATS\\NUMBER;THOUSANDSEPARATOR", ThousandSeparator);
  first_char("\\SYSTEM\\FORMATS\\NUMBER;DECIMALSEPARATOR", DecimalSeparator);
}

std::string ChooseUiFont(const std::vector<std::string>* screen_fonts) {
  if (!screen_fonts) return "Arial Unicode MS";
  // The name must match exactly, case included. An empty list therefore gives "Arial", unlike a
  // null one.
  bool found = std::find(screen_fonts->begin(), screen_fonts->end(), "Arial Unicode MS") !=
               screen_fonts->end();
  return found ? "Arial Unicode MS" : "Arial";
}

}  // namespace vorn::link
