// Panelist tables: the records of one judge, their groups, and filled results rows.
#include <array>
#include <functional>

#include "platform/bytes.h"
#include "table_fixture.h"
#include "testutil.h"

namespace vorn::core {
namespace {

using PanelTest = TableTest;

// A panelist table: judge code and INDEX per record; `judge_column` names the code column.
std::string Panel(const testkit::TempDir& dir,
                  const std::vector<std::pair<std::string, std::string>>& rows,
                  const std::string& judge_column = "CODE JUGE", bool with_index = true) {
  testkit::TableBuilder b;
  b.Column("ATTR", 'C', 6).Column(judge_column, 'C', 8);
  if (with_index) b.Column("INDEX", 'C', 4);
  for (const auto& [code, index] : rows) b.Row({"a", code, index});
  b.Write(dir.File("panel.fdb"));
  return dir.File("panel.fdb");
}

struct FindCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> rows;
  std::string code;
  int32_t n;
  int32_t position, index;
  bool with_index = true;
};

void PrintTo(const FindCase& c, std::ostream* os) {
  *os << "code \"" << c.code << "\" n " << c.n << " of " << c.rows.size() << " records";
}

class FindJudgeTest : public PanelTest, public ::testing::WithParamInterface<FindCase> {};

TEST_P(FindJudgeTest, FindsTheNthBelongingRecord) {
  const auto& c = GetParam();
  std::string f = Panel(dir, c.rows, "CODE JUGE", c.with_index);
  auto place = FindJudgeRecord(f, c.code, c.n);
  EXPECT_EQ(place.position, c.position);
  EXPECT_EQ(place.index, c.index);
}

// J03, an empty code, J07 and "0".
const std::vector<std::pair<std::string, std::string>> kMixedCodes = {
    {"J03", "5"}, {"", "6"}, {"J07", "7"}, {"0", "8"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, FindJudgeTest,
    ::testing::Values(
        // The empty code, then J07.
        FindCase{"EmptyCodeThenJudge", kMixedCodes, "J07", 2, 3, 7},
        FindCase{"LooseCodeThenZero", kMixedCodes, " j07", 3, 4, 8},
        FindCase{"NoIndexColumn", {{"J03", ""}, {"", ""}, {"J07", ""}}, "J07", 2, 3, 2, false},
        FindCase{"IndexNotAnInteger", {{"J07", "x1"}}, "J07", 1, 1, 1},
        // An empty code stands for n: records coded "4" belong too.
        FindCase{"EmptyCodeStandsForN",
                 {{"4", "1"}, {"", "2"}, {"3", "3"}, {"0", "4"}, {"4", "5"}},
                 "",
                 4,
                 5,
                 5},
        FindCase{"FewerThanN", {{"J03", "5"}, {"J07", "6"}}, "J07", 10, 10, 10}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(PanelTest, FindJudgeRecordWithoutATable) {
  auto none = FindJudgeRecord(File("none.fdb"), "J1", 3);
  EXPECT_EQ(none.position, 0);
  EXPECT_EQ(none.index, 3);
  auto empty = FindJudgeRecord("", "J1", 3);
  EXPECT_EQ(empty.position, 3);
  EXPECT_EQ(empty.index, 3);
}

TEST_F(PanelTest, CountJudgeRecordsExactAndLoose) {
  std::string f = Panel(dir, {{"A1", "1"}, {"a1 ", "2"}, {"B2", "3"}});
  EXPECT_EQ(CountJudgeRecords(f, "", "A1"), 1);
  EXPECT_EQ(CountJudgeRecords(f, " a1", ""), 2);
  EXPECT_EQ(CountJudgeRecords(f, "b2", "A1"), 2);
  EXPECT_EQ(CountJudgeRecords(f, "", ""), 0);
  EXPECT_EQ(CountJudgeRecords(File("none.fdb"), "A1", "A1"), 0);
  // A code column stored under its English name answers to "CODE JUGE".
  f = Panel(dir, {{"A1", "1"}, {"A1", "2"}}, "judge code");
  EXPECT_EQ(CountJudgeRecords(f, "", "A1"), 2);
}

struct CollectCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> rows;
  std::string code, order;
  std::vector<uint8_t> sizes;   // the first group sizes, the rest 0
  std::vector<uint8_t> counts;  // the first group counts expected, the rest 0
  std::vector<int32_t> records;
};

void PrintTo(const CollectCase& c, std::ostream* os) {
  *os << c.what;
}

class CollectTest : public PanelTest, public ::testing::WithParamInterface<CollectCase> {};

TEST_P(CollectTest, GroupsTheJudgesRecords) {
  const auto& c = GetParam();
  std::string f = Panel(dir, c.rows);
  std::array<uint8_t, 250> groups{};
  std::copy(c.sizes.begin(), c.sizes.end(), groups.begin());
  std::vector<int32_t> records{99};
  int32_t total = -1;
  EXPECT_TRUE(CollectJudgeRecords(f, c.code, c.order, groups, records, total));
  std::array<uint8_t, 250> expected{};
  std::copy(c.counts.begin(), c.counts.end(), expected.begin());
  EXPECT_EQ(groups, expected);
  EXPECT_EQ(records, c.records);
  EXPECT_EQ(total, int32_t(c.records.size()));
}

std::vector<std::pair<std::string, std::string>> ManyOf(const std::string& code, int n,
                                                        const std::string& index) {
  return std::vector<std::pair<std::string, std::string>>(size_t(n), {code, index});
}

std::vector<int32_t> Upto(int n) {
  std::vector<int32_t> v;
  for (int i = 0; i < n; ++i) v.push_back(i);
  return v;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CollectTest,
    ::testing::Values(
        // Sizes 3, 0, 2: ranges 1-3, 4-3 (empty) and 4-5.
        CollectCase{"sizes 3 0 2",
                    {{"J1", "5"},
                     {"J2", "1"},
                     {"J1", "1"},
                     {"j1 ", "3"},
                     {"J1", "4"},
                     {"J1", "6"},
                     {"J1", "2"}},
                    " j1",
                    "",
                    {3, 0, 2},
                    {3, 0, 2},
                    {2, 3, 6, 0, 4}},
        CollectCase{"at most 20 per group", ManyOf("J1", 30, "1"), "J1", "", {1}, {20}, Upto(20)},
        // Sizes 200, 100, 10: the bounds wrap, group 2 is 201-44 and group 3 45-54, so
        // index 50 lands in groups 1 and 3.
        CollectCase{"bounds wrap",
                    {{"J1", "50"}, {"J1", "250"}},
                    "J1",
                    "",
                    {200, 100, 10},
                    {1, 0, 1},
                    {0, 0}},
        // No judge code: the order number text picks the records.
        CollectCase{
            "order number", {{"3", "1"}, {"J1", "1"}, {"3", "2"}}, "", "3", {2}, {2}, {0, 2}},
        // INDEX not an integer: the running match count stands for it.
        // INDEX not an integer: the match count, kept across the groups, stands for it
        // (1, 2, 3 in the first pass, 4, 5, 6 in the second).
        CollectCase{"match count",
                    {{"J1", "?"}, {"J1", "?"}, {"J1", "?"}},
                    "J1",
                    "",
                    {2, 3},
                    {2, 2},
                    {0, 1, 0, 1}}),
    [](const auto& p) { return test::CaseName(p.param.what); });

TEST_F(PanelTest, CollectJudgeRecordsWithoutIndexOrTable) {
  std::array<uint8_t, 250> groups{};
  groups[0] = 2;
  std::vector<int32_t> records;
  int32_t total = 0;
  // No INDEX column: the record's place stands for it.
  std::string f = Panel(dir, {{"J1", ""}, {"J1", ""}, {"J1", ""}}, "CODE JUGE", false);
  CollectJudgeRecords(f, "J1", "", groups, records, total);
  EXPECT_EQ(records, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(groups[0], 2);

  groups[0] = 2;
  CollectJudgeRecords(File("none.fdb"), "J1", "", groups, records, total);
  EXPECT_EQ(total, 0);
  EXPECT_EQ(groups[0], 0);

  groups[0] = 2;
  records = {7};
  total = 5;
  CollectJudgeRecords("", "J1", "", groups, records, total);  // left as they were
  EXPECT_EQ(groups[0], 2);
  EXPECT_EQ(records, std::vector<int32_t>{7});
  EXPECT_EQ(total, 5);
}

TEST_F(PanelTest, CountResultRecords) {
  testkit::TableBuilder b;
  b.Column("NS", 'C', 4).Column("X", 'C', 4);
  b.Row({"1", "a"}).Row({"", "b"}).Row({"3", ""}).Row({});
  b.Write(File("S.pfr"));
  b.Write(File("S.FRS"));
  b.Write(File("RESULTS.TXT"));
  EXPECT_EQ(CountResultRecords(File("S.pfr")), 2);
  EXPECT_EQ(CountResultRecords(File("S.FRS")), 2);
  EXPECT_EQ(CountResultRecords(File("RESULTS.TXT")), 0);
  EXPECT_EQ(CountResultRecords(File("none.pfr")), 0);
  EXPECT_EQ(CountResultRecords(""), 0);
}

// A table of several megabytes, whose records (of an odd size) straddle the blocks the
// scans read: every record is seen once, the last one too.
TEST_F(PanelTest, ScansOfALargeTableSeeEveryRecord) {
  constexpr int kRecords = 9000;
  testkit::TableBuilder b;
  b.Column("NS", 'C', 4).Column("CODE JUGE", 'C', 8).Column("INDEX", 'C', 4);
  b.Column("NOTE", 'C', 250).Column("MORE", 'C', 200);  // 471-byte records
  for (int i = 0; i < kRecords; ++i) {
    const std::string code = i == kRecords - 1 ? "LAST" : "J" + std::to_string(i % 7);
    b.Row({i % 3 == 0 ? "" : "1", code, std::to_string(i / 7 + 1), "note", "more"});
  }
  b.Write(File("big.pfr"));
  const std::string f = File("big.pfr");
  EXPECT_EQ(CountJudgeRecords(f, "j3", ""), (kRecords - 1 + 3) / 7);
  EXPECT_EQ(CountResultRecords(f), kRecords - (kRecords + 2) / 3);
  const JudgeRecordPlace last = FindJudgeRecord(f, "LAST", 1);
  EXPECT_EQ(last.position, kRecords);
  EXPECT_EQ(last.index, (kRecords - 1) / 7 + 1);
  const JudgeRecordPlace j5 = FindJudgeRecord(f, "J5", 1200);
  EXPECT_EQ(j5.position, 7 * 1199 + 5 + 1);
  EXPECT_EQ(j5.index, 1200);
  std::array<uint8_t, 250> groups{};
  groups[0] = 10;
  groups[1] = 245;
  std::vector<int32_t> records;
  int32_t total = 0;
  ASSERT_TRUE(CollectJudgeRecords(f, "J6", "", groups, records, total));
  // INDEX 1..10 in the first group, then 11..255 (20 at most per group).
  EXPECT_EQ(groups[0], 10);
  EXPECT_EQ(groups[1], 20);
  EXPECT_EQ(total, 30);
  EXPECT_EQ(records.front(), 6);
  EXPECT_EQ(records.back(), 7 * 29 + 6);
}

// The rows a list of panelists shows, read through one open, are what the single-field
// reads give for each position: column 1 for the run lists, "UNICODENAME", column 2 cut
// to 30 bytes; a position past the end reads as an empty row.
struct PanelRowsCase {
  const char* name;
  std::function<testkit::TableBuilder()> table;
  uint8_t damaged_length = 0;  // stored in record 0's first field when not 0
};

class PanelRowsTest : public PanelTest, public ::testing::WithParamInterface<PanelRowsCase> {};

TEST_P(PanelRowsTest, AsTheSingleFieldReadsGiveThem) {
  const testkit::TableBuilder b = GetParam().table();
  std::vector<uint8_t> bytes = b.Bytes();
  if (GetParam().damaged_length != 0) bytes[b.HeaderBytes().size()] = GetParam().damaged_length;
  const std::string f = File("panel.fjd");
  ASSERT_TRUE(platform::WriteFileAtomic(f, bytes.data(), bytes.size()));
  const int32_t count = CountTableRecords(f);

  const auto opens = platform::CountedFileOperations().opens;
  const std::vector<PanelTableRow> rows = ReadPanelTableRows(f, 1, count + 1);
  EXPECT_EQ(platform::CountedFileOperations().opens - opens, 1u);
  ASSERT_EQ(rows.size(), size_t(count + 1));
  for (int32_t i = 1; i <= count + 1; ++i) {
    SCOPED_TRACE("position " + std::to_string(i));
    std::array<uint8_t, 512> field{};
    ReadTableFieldByNumber(f, 1, field, 1, i - 1, true);
    EXPECT_EQ(rows[size_t(i - 1)].number_text, GetCounted(field.data(), 255));
    EXPECT_EQ(rows[size_t(i - 1)].unicode_name, ReadTableFieldWide(f, "UNICODENAME", i - 1, true));
    std::array<uint8_t, 31> name{};
    ReadTableColumnByNumber(f, 2, name, 30, 1, i - 1, false);
    EXPECT_EQ(rows[size_t(i - 1)].short_name, CountedText(name));
  }
  // From a later position on: the rows of those positions only.
  const std::vector<PanelTableRow> tail = ReadPanelTableRows(f, 2, count);
  ASSERT_EQ(tail.size(), size_t(std::max(count - 1, 0)));
  if (!tail.empty()) {
    EXPECT_EQ(tail.back().short_name, rows[size_t(count - 1)].short_name);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, PanelRowsTest,
    ::testing::Values(
        PanelRowsCase{
            "NumberNameUnicode",
            [] {
              testkit::TableBuilder b;
              b.Column("NJ", 'C', 5).Column("NAME", 'C', 30).Column("UNICODENAME", 'U', 20);
              b.Row({"7", "Ann", ""}).Row({"", "Bob", "B\xc3\xb6rje"}).Row({"x", "", ""});
              return b;
            }},
        PanelRowsCase{"WideColumnsNoUnicodeName",
                      [] {
                        testkit::TableBuilder b;
                        b.Column("NJ", 'U', 4).Column("NAME", 'U', 40);
                        b.Row({"12", std::string(35, 'w')}).Row({"3", "Cy"});
                        return b;
                      }},
        PanelRowsCase{
            "SingleByteUnicodeNameAndLongNames",
            [] {
              testkit::TableBuilder b;
              b.Column("NJ", 'C', 5).Column("NAME", 'C', 40).Column("UNICODENAME", 'C', 12);
              b.Row({"1", std::string(35, 'n'), "\xc3\xa9t\xc3\xa9"}).Row({"2", "Dee", ""});
              return b;
            },
            200},
        PanelRowsCase{"OneColumn",
                      [] {
                        testkit::TableBuilder b;
                        b.Column("NJ", 'C', 3).Row({"4"});
                        return b;
                      }},
        PanelRowsCase{"NoRows",
                      [] {
                        testkit::TableBuilder b;
                        b.Column("NJ", 'C', 3).Column("NAME", 'C', 30);
                        return b;
                      }}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(PanelTest, PanelRowsOfATableThatCannotBeOpenedRaise) {
  EXPECT_THROW(ReadPanelTableRows(File("none.fjd"), 1, 3), VornError);
  EXPECT_TRUE(ReadPanelTableRows(File("none.fjd"), 4, 3).empty());  // nothing to read
}

}  // namespace
}  // namespace vorn::core
