// Database utilities: SQL text of values per database kind, qualified table names, the
// engine's number-format configuration and the font choice.
#include "link/dbutils.h"

#include <gtest/gtest.h>

#include <map>

#include "core/convert.h"
#include "link/dbconnection.h"

namespace vorn::link {
namespace {

// Keeps configuration entries in memory, keyed by path. An unknown path fills the error and
// returns nothing, as opposed to a known path, which may hold an empty list.
class FakeConfiguration : public EngineConfiguration {
 public:
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> paths;
  std::optional<std::vector<std::pair<std::string, std::string>>> Entries(
      const std::string& path, std::string& error) override {
    auto it = paths.find(path);
    if (it == paths.end()) {
      error = "cannot open " + path;
      return std::nullopt;
    }
    return it->second;
  }
};

// core::Separators() hands out a reference to shared state that several tests overwrite. The copy
// taken before each test is put back afterwards, so the order of the tests does not matter.
class DbUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = core::Separators(); }
  void TearDown() override { core::Separators() = saved_; }
  core::LocaleSeparators saved_;
};

// For a kind with owners, the given owner replaces one already in the name: "OLD.TB_EF_LOG" with
// "NEW" becomes "NEW.TB_EF_LOG". An empty owner leaves the name alone, and so do MySQL, SQLite and
// Paradox whatever the owner.
TEST_F(DbUtilsTest, TableNamesTakeTheOwnerWhereTheKindHasOwners) {
  struct Case {
    const char* owner;
    const char* table;
    uint8_t kind;
    const char* expected;
  } cases[] = {
      {"NEW", "OLD.TB_EF_LOG", kDbOracle, "NEW.TB_EF_LOG"},
      {"NEW", "OLD.TB_EF_LOG", kDbMySql, "OLD.TB_EF_LOG"},
      {"NEW", "TB_EF_LOG", kDbSqlServer, "NEW.TB_EF_LOG"},
      {"", "OLD.TB_EF_LOG", kDbSqlServer, "OLD.TB_EF_LOG"},
      {"NEW", "TB_EF_LOG", kDbSQLite, "TB_EF_LOG"},
      {"NEW", "TB_EF_LOG", kDbParadox, "TB_EF_LOG"},
      {"NEW", "TB_EF_LOG", kDbDBase, "NEW.TB_EF_LOG"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QualifyTableName(c.owner, c.table, c.kind), c.expected)
        << c.table << " " << int(c.kind);
  }
  EXPECT_STREQ(DatabaseKindName(kDbSQLite), "SQLite");
  // An unknown kind gets a placeholder name, so the result can be printed without a check.
  EXPECT_STREQ(DatabaseKindName(42), "<Inconnu>");
}

// Values come in as day/month/year text and are rebuilt for the kind: 31/01/2024 becomes month
// first for Paradox and 20240131 for SQL Server. Some kinds need a full timestamp, so a lone date
// gains 00:00:00 and a lone time for Firebird gains the day 1900-01-01. Text that is not a date,
// or is empty, gives the empty literal ''.
TEST_F(DbUtilsTest, DatesAndTimesTakeTheKindsForm) {
  struct Case {
    int32_t type;
    const char* value;
    uint8_t kind;
    const char* expected;
  } cases[] = {
      {kSqlDate, "31/01/2024", kDbParadox, "'01/31/2024'"},
      {kSqlDate, "31/01/2024", kDbOracle, "to_date('2024/01/31','yyyy/mm/dd')"},
      {kSqlDate, "31/01/2024", kDbSqlServer, "'20240131'"},
      {kSqlDate, "31/01/2024", kDbInterbase, "'2024-01-31 00:00:00'"},
      {kSqlDate, "31/01/2024", kDbFirebird, "'2024-01-31 00:00:00'"},
      {kSqlDate, "31/01/2024", kDbMySql, "'2024-01-31'"},
      {kSqlDate, "31/01/2024", kDbSQLite, "'2024-01-31'"},
      {kSqlDate, "31/01/2024", kDbDBase, "'20240131 00:00:00'"},
      {kSqlDateTime, "31/01/2024 13:05:09", kDbParadox, "'01/31/2024 13:05:09'"},
      {kSqlDateTime, "31/01/2024 13:05:09", kDbOracle,
       "to_date('2024/01/31 13:05:09','yyyy/mm/dd hh24:mi:ss')"},
      {kSqlDateTime, "31/01/2024 13:05:09", kDbSqlServer, "'20240131 13:05:09'"},
      {kSqlDateTime, "31/01/2024 13:05:09", kDbInterbase, "'2024-01-31 13:05:09'"},
      {kSqlDateTime, "31/01/2024 13:05:09", kDbSQLite, "'2024-01-31 13:05:09'"},
      {kSqlDateTime, "31/01/2024 13:05:09", kDbMsAccess, "'20240131 13:05:09'"},
      {kSqlTime, "13:05:09", kDbOracle, "TO_DATE('13:05:09','HH24:MI:SS')"},
      {kSqlTime, "13:05:09", kDbFirebird, "'1900-01-01 13:05:09'"},
      {kSqlTime, "13:05:09", kDbSQLite, "'13:05:09'"},
      {kSqlDate, "not a date", kDbSQLite, "''"},
      {kSqlDateTime, "", kDbParadox, "''"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SqlLiteral(c.type, c.value, c.kind), c.expected) << c.value << " " << int(c.kind);
  }
  // Separators of the locale do not leak into the literal.
  core::Separators().date = '.';
  // The input is parsed with the locale's '.', while the literal keeps the '/' of the Paradox
  // form.
  EXPECT_EQ(SqlLiteral(kSqlDate, "31.01.2024", kDbParadox), "'01/31/2024'");
}

// A quote inside a text is doubled, so the whole value stays one literal. The backslashes argument
// is how many are written for each one in the value: the three characters a\b become a\\b with 2
// and stay as they are with 1. It has no effect on a value without backslashes, such as 42.
TEST_F(DbUtilsTest, NumbersAndTexts) {
  struct Case {
    int32_t type;
    const char* value;
    uint8_t kind;
    int32_t backslashes;
    const char* expected;
  } cases[] = {
      {kSqlFloat, "1.5", kDbSQLite, 1, "'1.5'"},
      {kSqlFloat, "1.5", kDbOracle, 1, "1.5"},
      {10, "l'eau", kDbSQLite, 1, "'l''eau'"},
      {3, "x'; DROP TABLE TB_EF_LOG; --", kDbSQLite, 1, "'x''; DROP TABLE TB_EF_LOG; --'"},
      {14, "a\\b", kDbMySql, 2, "'a\\\\b'"},
      {14, "a\\b", kDbMySql, 1, "'a\\b'"},
      {1, "42", kDbSQLite, 2, "42"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SqlLiteral(c.type, c.value, c.kind, c.backslashes), c.expected) << c.value;
  }
  // A system that writes "," as its decimal mark.
  core::Separators().decimal = ',';
  core::Separators().thousand = ' ';
  // A plain number is rewritten with '.' whatever the locale's decimal mark is.
  EXPECT_EQ(SqlLiteral(kSqlFloat, "1,5", kDbSQLite), "'1.5'");
  // With an exponent the Paradox literal is a CAST of the text, and here the comma stays inside
  // it.
  EXPECT_EQ(SqlLiteral(kSqlFloat, "1,5E3", kDbParadox), "CAST('1,5E3' as float)");
  // The engine's own decimal separator for an exponent form.
  core::Separators().decimal = '.';
  core::Separators().thousand = ',';
  FakeConfiguration config;
  config.paths["\\SYSTEM\\FORMATS\\NUMBER"] = {{"DECIMALSEPARATOR", ","}};
  // The configured separator is read into a char first and then handed to SqlLiteral as its last
  // argument.
  const char engine = TtkBDEFormatNumberParams(true, &config).DecimalSeparator;
  // Only the exponent form uses the engine's separator: 1.5E3 is written 1,5E3, while the plain
  // 1.5 on the next line keeps its point.
  EXPECT_EQ(SqlLiteral(kSqlFloat, "1.5E3", kDbParadox, 1, engine), "CAST('1,5E3' as float)");
  EXPECT_EQ(SqlLiteral(kSqlFloat, "1.5", kDbParadox, 1, engine), "'1.5'");
}

// A parameter is written as path;name. Text without the ';' is refused with its own message even
// when no configuration is given; a well-formed parameter without a configuration throws as well.
TEST_F(DbUtilsTest, EngineConfigurationValues) {
  try {
    GetConfigParameter(nullptr, "no separator");
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "[GetConfigParameter]Invalide parameter no separator");
  }
  EXPECT_THROW(GetConfigParameter(nullptr, "\\SYSTEM\\FORMATS\\NUMBER;DECIMALSEPARATOR"),
               EDatabaseError);

  FakeConfiguration config;
  config.paths["\\SYSTEM\\FORMATS\\NUMBER"] = {{"THOUSANDSEPARATOR", ""},
                                               {"DECIMALSEPARATOR", ",x"}};
  int32_t count = 0;
  EXPECT_EQ(GetConfigParameter(&config, "\\SYSTEM\\FORMATS\\NUMBER;DECIMALSEPARATOR", &count),
            ",x");
  EXPECT_EQ(count, 2);
  // A name missing from a readable path is just an empty value, whereas a path that cannot be
  // opened, as on the next line, throws.
  EXPECT_EQ(GetConfigParameter(&config, "\\SYSTEM\\FORMATS\\NUMBER;MISSING"), "");
  EXPECT_THROW(GetConfigParameter(&config, "\\SYSTEM\\FORMATS\\DATE;MODE"), EDatabaseError);

  // An unusual character makes it visible that the thousand separator below comes from the system
  // and not from a built-in default.
  core::Separators().thousand = '\'';
  TtkBDEFormatNumberParams loaded(true, &config);
  EXPECT_EQ(loaded.ThousandSeparator, '\'');  // empty value: the system's
  // Only the first character of the configured ",x" is used.
  EXPECT_EQ(loaded.DecimalSeparator, ',');
  // With false the configured comma is not read, so the point remains.
  TtkBDEFormatNumberParams defaults(false, &config);
  EXPECT_EQ(defaults.DecimalSeparator, '.');
  // Asking to load without a configuration does not throw here, unlike GetConfigParameter; the
  // point is kept.
  TtkBDEFormatNumberParams unreadable(true);
  EXPECT_EQ(unreadable.DecimalSeparator, '.');
}

// "Arial Unicode MS" wins wherever it stands in the list, here after "Arial". A list without it
// falls back to "Arial", and no list at all gives the preferred font.
TEST_F(DbUtilsTest, UiFontChoice) {
  std::vector<std::string> with = {"Arial", "Arial Unicode MS"};
  std::vector<std::string> without = {"DejaVu Sans", "Arial"};
  EXPECT_EQ(ChooseUiFont(&without), "Arial");
  EXPECT_EQ(ChooseUiFont(&with), "Arial Unicode MS");
  EXPECT_EQ(ChooseUiFont(nullptr), "Arial Unicode MS");
}

}  // namespace
}  // namespace vorn::link
