#pragma once
// A result package as Python's zipfile and the independent table reader see it, and the
// answer columns the scripted panelist's rule predicts for the demonstration package.
// Shared by the whole-run tests of the autorun tool and of the terminal's window.
#include <gtest/gtest.h>
#include <algorithm>

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/cp1252.h"
#include "portable/packages/package_fixtures.h"
#include "support/scripted_panelist.h"

namespace vorn::test {

// Its members in order and its results table: column names, then record by record each
// field's text. A time-intensity column (name "P" page "_T" product "_A" or "_V"
// attribute) holds the 14 bytes that find its samples in the package's ".BLB" side
// file. Such a field is read as the recording it names: RecordingText of its first ten
// bytes and its samples.
struct ResultPackage {
  std::vector<std::string> members;
  std::vector<std::string> columns;
  std::vector<std::map<std::string, std::string>> records;
  std::string dump;  // the reader's dump of the results table
  std::string blob;  // the ".BLB" side file
};

inline std::string Unhex(const std::string& dumped) {
  std::string out;
  for (size_t i = 1; i + 1 < dumped.size(); i += 2) {
    out.push_back(char(std::stoi(dumped.substr(i, 2), nullptr, 16)));
  }
  return out;
}

inline std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// A time-intensity recording: the ten bytes before its position (sample count,
// interval, start, limits) and its samples.
inline std::string RecordingText(std::string_view header, std::string_view samples) {
  return "recording " + Hex(header) + " " + Hex(samples);
}

inline bool IsRecordingColumn(const std::string& name) {
  size_t t = name.find("_T");
  if (name.empty() || name[0] != 'P' || t == std::string::npos) return false;
  size_t a = name.find_first_of("AV", t + 2);
  return a != std::string::npos && a > t + 2 && name[a - 1] == '_' &&
         name.find_first_not_of("0123456789", t + 2) == a - 1 && a + 1 < name.size() &&
         name.find_first_not_of("0123456789", a + 1) == std::string::npos;
}

// The recording a time-intensity field's bytes name in `blob`.
inline std::string ReadRecording(const std::string& field_utf8, const std::string& blob) {
  const std::string value = platform::Utf8ToCp1252(field_utf8);
  if (value.size() != 14) return "not a recording: " + Hex(value);
  auto byte = [&](size_t i) { return uint32_t(uint8_t(value[i])); };
  const size_t count = byte(0) << 8 | byte(1);
  const size_t position = byte(10) | byte(11) << 8 | byte(12) << 16 | byte(13) << 24;
  if (position + count > blob.size()) return "outside the side file: " + Hex(value);
  return RecordingText(value.substr(0, 10), blob.substr(position, count));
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
    if (kind == "blob") {
      std::string name, bytes;
      words >> name >> bytes;
      t.blob = Unhex(bytes);
      continue;
    }
    if (kind == "results") {
      results = true;
      continue;
    }
    if (!results) continue;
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
        std::string text = Unhex(value);
        if (IsRecordingColumn(t.columns[column - 1])) {
          text = ReadRecording(text, t.blob);
          line = "field " + std::to_string(record) + " " + std::to_string(column) + " " + text;
        }
        t.records[record][t.columns[column - 1]] = text;
      }
    }
    t.dump += line + "\n";
  }
  return t;
}

using ExpectedRow = std::vector<std::pair<std::string, std::string>>;

// What the panelist's rule makes of the demonstration package's pages, the panelist of
// position 1 being served the products 3, 1, 4, 2 (codes 582, 147, 903, 316):
// - no panel table (CJ, NJ empty); two seconds on page 2 (P2_TR);
// - continuous scales at 51 of 1..101: "5.00" from 0..10, "50.00" from 0..100; category
//   scales (push buttons 1..9, boxes 1..5 and 1..4) at their third category;
// - tick boxes ticked; tests: the first sample shown chosen (the odd one of the
//   triangle, the first of the pair, both "1"), "same" for two different products
//   ("3"); round robin: the first sample of every pair, the lower product ("1");
// - ranking: the k-th sample shown gets rank k (column CL + product);
// - check all that apply (list, table, tree): the first item of every question only;
// - attribute intensity, profile (products 3 and 1), timed scale: 51 everywhere ("5.00");
// - time-intensity: 21 samples of 500 ms from 0 to 10 s, each 51, in DEMO.BLB (the
//   column's first ten bytes: count, interval, 0, start, limits 0 and 10);
// - napping: the k-th product served placed at 20k across and 100 - 20k up, the axes
//   graduated from 0 to 100;
// - yes/no: yes; typed answers "abc", "abc" and "5"; the picture not chosen ("0").
inline const ExpectedRow kDemoAnswers = [] {
  ExpectedRow row = {{"CJ", ""},          {"NJ", ""},           {"P2_TR", "2"},
                     {"P2_EC_1", "5.00"}, {"P2_EC_2", "50.00"}, {"P2_EC_3", "5.00"}};
  for (int e = 1; e <= 3; ++e) row.push_back({"P3_EC_" + std::to_string(e), "3"});
  for (int e = 1; e <= 6; ++e) row.push_back({"P4_SS_" + std::to_string(e), "1"});
  row.insert(row.end(), {{"P5_TR_1", "1"}, {"P5_PA_2", "1"}, {"P5_SD_3", "3"}});
  for (const char* pair : {"P1_P2", "P1_P3", "P1_P4", "P2_P3", "P2_P4", "P3_P4"}) {
    row.push_back({std::string("P6_") + pair + "_1", "1"});
  }
  row.insert(row.end(),
             {{"P7_CL3_1", "1"}, {"P7_CL1_1", "2"}, {"P7_CL4_1", "3"}, {"P7_CL2_1", "4"}});
  for (int page : {8, 10}) {
    const std::string p = "P" + std::to_string(page);
    row.push_back({p + "_AT1_1", "1"});
    for (int o = 2; o <= 8; ++o) row.push_back({p + "_AT" + std::to_string(o) + "_1", ""});
    row.push_back({p + "_AT_1", "1"});
  }
  for (int a = 1; a <= 4; ++a)
    row.push_back({"P9_AM_" + std::to_string(a) + "_1", a == 1 ? "1" : ""});
  for (int a = 1; a <= 8; ++a) row.push_back({"P11_P3_A" + std::to_string(a), "5.00"});
  for (int p : {3, 1}) {
    for (int a = 1; a <= 3; ++a) {
      row.push_back({"P12_P" + std::to_string(p) + "_A" + std::to_string(a), "5.00"});
    }
  }
  const char header[10] = {0, 21, 500 >> 8, char(500 & 0xFF), 0, 0, 0, 0, 0, 10};
  row.push_back({"P13_T3_A1", RecordingText(std::string_view(header, 10),
                                            std::string(21, char(testkit::kContinuousAnswer)))});
  for (int o = 1; o <= 5; ++o) row.push_back({"P14_TI" + std::to_string(o) + "_1", "5.00"});
  const int served[] = {3, 1, 4, 2};
  for (int p = 1; p <= 4; ++p) {
    const int k = int(std::find(std::begin(served), std::end(served), p) - served) + 1;
    const std::string product = "P15_P" + std::to_string(p);
    row.push_back({product + "_A1", std::to_string(20 * k) + ".00"});
    row.push_back({product + "_A2", std::to_string(100 - 20 * k) + ".00"});
  }
  for (const char* axis : {"1", "2"}) {
    row.insert(row.end(), {{std::string("P15_XM") + axis, "100"},
                           {std::string("P15_XL") + axis, "0"},
                           {std::string("P15_XH") + axis, "100"}});
  }
  row.insert(row.end(), {{"P16_ON_1", "1"},
                         {"P16_ON_2", "1"},
                         {"P17_TE_1", "abc"},
                         {"P17_TE_2", "abc"},
                         {"P17_TE_3", "5"},
                         {"P18_PI_1", "0"}});
  return row;
}();

// The members of a result package of the demonstration package, in order.
inline const std::vector<std::string> kDemoResultMembers = {"param.dat", "guid.txt", "DEMO.BLB",
                                                            "DEMO.pfr"};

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
