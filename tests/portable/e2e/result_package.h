#pragma once
// A result package as Python's zipfile and the independent table reader see it, and the
// answer columns the scripted panelist's rule predicts for the demonstration package.
// Shared by the whole-run tests of the autorun tool and of the terminal's window.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "portable/packages/package_fixtures.h"

namespace vorn::test {

// Its members in order and its results table: column names, then record by record each
// field's text.
struct ResultPackage {
  std::vector<std::string> members;
  std::vector<std::string> columns;
  std::vector<std::map<std::string, std::string>> records;
  std::string dump;  // the reader's dump of the results table
};

inline std::string Unhex(const std::string& dumped) {
  std::string out;
  for (size_t i = 1; i + 1 < dumped.size(); i += 2) {
    out.push_back(char(std::stoi(dumped.substr(i, 2), nullptr, 16)));
  }
  return out;
}

inline ResultPackage ReadResultPackage(const std::string& package) {
  const std::string tools = std::string(VORN_SOURCE_DIR) + "/tests/tools/";
  ResultPackage t;
  int status = 0;
  std::istringstream lines(RunCommand(
      std::string(VORN_PYTHON) + " " + Quoted(tools + "result_package.py") + " " + Quoted(package),
      &status));
  EXPECT_EQ(status, 0) << package;
  std::string line;
  bool results = false;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "member") {
      t.members.push_back(line.substr(7));
      continue;
    }
    if (kind == "results") {
      results = true;
      continue;
    }
    if (!results) continue;
    t.dump += line + "\n";
    if (kind == "table") {
      size_t columns = 0, size = 0, records = 0;
      words >> columns >> size >> records;
      t.records.resize(records);
    } else if (kind == "column") {
      std::string index, type, width, offset, name;
      words >> index >> type >> width >> offset >> name;
      t.columns.push_back(Unhex(name));
    } else if (kind == "field") {
      size_t record = 0, column = 0;
      std::string value;
      words >> record >> column >> value;
      if (record < t.records.size() && column >= 1 && column <= t.columns.size()) {
        t.records[record][t.columns[column - 1]] = Unhex(value);
      }
    }
  }
  return t;
}

using ExpectedRow = std::vector<std::pair<std::string, std::string>>;

// What the panelist's rule makes of the demonstration package's pages: no panel table
// (CJ, NJ empty), two seconds on page 2, the continuous scale 0..10 at 51 (5.00), the
// discrete scale 1..7 at its third category (3), the samples shown as products 3, 1, 2
// ranked 1, 2, 3, yes (1) and "abc".
inline const ExpectedRow kDemoAnswers = {
    {"CJ", ""},       {"NJ", ""},         {"P2_TR", "2"},    {"P2_EC_1", "5.00"},
    {"P3_EC_1", "3"}, {"P4_CL1_1", "2"},  {"P4_CL2_1", "3"}, {"P4_CL3_1", "1"},
    {"P5_ON_1", "1"}, {"P6_TE_1", "abc"},
};

// The package holds `members` in order and one row with the expected columns.
inline void ExpectPackageRow(const ResultPackage& t, const std::vector<std::string>& members,
                             const ExpectedRow& expected, const std::string& context) {
  EXPECT_EQ(t.members, members) << context;
  ASSERT_EQ(t.records.size(), 1u) << context << "\n" << t.dump;
  const auto& row = t.records[0];
  for (const auto& [column, value] : expected) {
    auto found = row.find(column);
    ASSERT_NE(found, row.end()) << context << ": no column " << column;
    EXPECT_EQ(found->second, value) << context << ": column " << column;
  }
}

}  // namespace vorn::test
