#pragma once
// Database utilities: SQL text of a value for a database kind, table names qualified
// with a schema owner, number-format parameters of the database engine's
// configuration, and the user-interface font chosen at start.
//
// The exchange database binds every value as a parameter (link/dbconnection.h);
// SqlLiteral is the text form for the kinds that are written as SQL text.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorn::link {

// Database kinds, in the order of their names.
enum DatabaseKind : uint8_t {
  kDbParadox = 0,
  kDbOracle = 1,
  kDbSqlServer = 2,
  kDbDBase = 3,
  kDbInterbase = 4,
  kDbMySql = 5,
  kDbMsAccess = 6,
  kDbUnknown = 7,
  kDbSQLite = 8,
  kDbFirebird = 9,
};
const char* DatabaseKindName(uint8_t kind);

// The constants table and its columns.
inline constexpr const char* TTK_CONST = "TTK_CONST";
inline constexpr const char* CONST_NAME = "CONST_NAME";
inline constexpr const char* CONST_VALUE = "CONST_VALUE";

// Value types of SqlLiteral (the library's own codes).
enum SqlValueType : int32_t {
  kSqlDate = 5,
  kSqlTime = 6,
  kSqlDateTime = 7,
  kSqlFloat = 8,
};
// 3, 10, 11, 14 to 17, 20 and 21.
bool IsSqlTextType(int32_t type);

// Kinds 0, 4, 5, 6, 8 and 9 take the name as it is; the others, given an owner, take
// owner + "." + the name without an owner part of its own.
std::string QualifyTableName(const std::string& owner, const std::string& table_name, uint8_t kind);

// The SQL text of a value: dates and times in the kind's form, numbers with "." as
// decimal mark, texts quoted with apostrophes (an apostrophe inside doubled), with each
// backslash repeated `backslashes` times when that is above 1. A Paradox number in exponent
// form keeps the engine's decimal separator (its TtkBDEFormatNumberParams; 0: the
// system's).
std::string SqlLiteral(int32_t type, const std::string& value, uint8_t kind,
                       int32_t backslashes = 1, char engine_decimal = 0);

// The database engine's configuration: the entries (name, value) of a configuration
// path such as "\SYSTEM\FORMATS\NUMBER". No engine runs here: no program has a
// configuration (every path fails to open); a test hands its own to those that read one.
class EngineConfiguration {
 public:
  virtual ~EngineConfiguration() = default;
  // The entries of the path, or nothing when the path cannot be opened (`error` says why).
  virtual std::optional<std::vector<std::pair<std::string, std::string>>> Entries(
      const std::string& path, std::string& error) = 0;
};

// "path;value name": the value of the entry with that name (empty when none), and the
// number of entries of the path, in the configuration (nullptr: none). Raises
// EDatabaseError for a parameter without ";" and when the path cannot be opened.
std::string GetConfigParameter(EngineConfiguration* configuration, const std::string& parameter,
                               int32_t* count = nullptr);

// One group of the engine's configuration values.
class TtkBDECustomParams {
 public:
  virtual ~TtkBDECustomParams() = default;

 protected:
  TtkBDECustomParams() = default;
  // Called by the derived class's constructor: load from the configuration or take
  // the defaults.
  void Init(bool load) { load ? LoadValues() : SetDefaults(); }
  virtual void SetDefaults() {}
  virtual void LoadValues() { SetDefaults(); }
};

// The number format, loaded from the configuration (nullptr: none, the system's
// separators) or the defaults.
class TtkBDEFormatNumberParams : public TtkBDECustomParams {
 public:
  explicit TtkBDEFormatNumberParams(bool load, EngineConfiguration* configuration = nullptr)
      : configuration_(configuration) {
    Init(load);
  }
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';

 protected:
  void SetDefaults() override;
  void LoadValues() override;

 private:
  EngineConfiguration* configuration_;
};

// The screen font: "Arial Unicode MS" when the screen's fonts contain it, else "Arial";
// without a font list (the screen could not be asked), "Arial Unicode MS".
std::string ChooseUiFont(const std::vector<std::string>* screen_fonts);

}  // namespace vorn::link
