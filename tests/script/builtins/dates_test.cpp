// Dates and times against reference values computed independently
// (tests/tools/make_date_reference.py).
#include <fstream>
#include <sstream>

#include "builtin_fixture.h"
#include "core/datetime.h"

namespace vorn::script {
namespace {

// Checks the date built-ins and the core date functions behind them, first against a tab-separated
// reference table, then against fixed values. The first field of a table row selects the check:
// encoding a day, decoding a value, formatting it or parsing a text. Later tests change the fake
// clock, the locale settings and finally run a small script, so that a bad date is seen both as a
// raised error and as a stopped task. An empty last field is not kept in a row, so readers of
// optional fields must test the row's size.
std::vector<std::vector<std::string>> ReferenceLines() {
  std::ifstream in(std::string(VORN_SOURCE_DIR) + "/tests/script/data/date_reference.txt");
  std::vector<std::vector<std::string>> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream s(line);
    std::string f;
    while (std::getline(s, f, '\t')) fields.push_back(f);
    lines.push_back(fields);
  }
  return lines;
}

std::string PartsText(const core::DateTimeParts& p) {
  char b[64];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour,
                p.minute, p.second, p.millisecond);
  return b;
}

TEST_F(BuiltinTest, DatesMatchTheIndependentReference) {
  wall_.Set({2024, 6, 1, 9, 0, 0, 0});  // the reference's current year
  auto lines = ReferenceLines();
  // An unreadable reference file gives no rows, and the loop below would then pass without
  // checking anything.
  ASSERT_GT(lines.size(), 100u);
  for (const auto& w : lines) {
    SCOPED_TRACE(testing::PrintToString(w));
    if (w[0] == "day") {
      double v = 0;
      ASSERT_TRUE(core::TryEncodeDate(std::stoi(w[1]), std::stoi(w[2]), std::stoi(w[3]), v));
      EXPECT_EQ(v, std::stod(w[4]));
      char text[32];
      // Month and day are taken as the file spells them, so they must stand there without leading
      // zeros to match "yyyy-m-d".
      std::snprintf(text, sizeof text, "%04d-%s-%s", std::stoi(w[1]), w[2].c_str(), w[3].c_str());
      EXPECT_EQ(Str(StrFn(26), {std::string("yyyy-m-d"), v}), text);
    } else if (w[0] == "decode") {
      core::DateTimeParts p;
      ASSERT_TRUE(core::DecodeDateTime(std::stod(w[1]), p));
      EXPECT_EQ(PartsText(p), w[2]);
      EXPECT_EQ(p.day_of_week, std::stoi(w[3]));
    } else if (w[0] == "format") {
      EXPECT_EQ(core::FormatDateTime(w[2], std::stod(w[1])), w[3]);
    } else if (w[0] == "parse") {
      const std::string text = w.size() > 1 ? w[1] : "";
      const std::string want = w.size() > 2 ? w[2] : "ERROR";
      tskdat2 task;
      LoadProgram(task, "END");
      ui_.messages.clear();
      if (want == "ERROR") {
        EXPECT_THROW(Call(task, NumFn(61), {text}), VornError);
      } else {
        Call(task, NumFn(61), {text});
        // The tolerance is in days: 1e-9 is about 0.09 milliseconds.
        EXPECT_NEAR(task.NumAccumulator, std::stod(want), 1e-9);
      }
    }
  }
}

TEST_F(BuiltinTest, TodayNowAndValuesInTheLocaleFormats) {
  wall_.Set({2024, 2, 9, 7, 5, 3, 0});
  EXPECT_EQ(Str(StrFn(5)), "09/02/2024");
  EXPECT_EQ(Str(StrFn(6)), "07:05:03");
  EXPECT_EQ(Str(StrFn(24), {45351.75}), "29/02/2024");  // the time of day is not shown
  // REALTODATEFMT rounds to whole days: an evening formats as the next day.
  EXPECT_EQ(Str(StrFn(26), {std::string("dd/mm/yyyy"), 36526.75}), "02/01/2000");
  EXPECT_EQ(Str(StrFn(26), {std::string("dd/mm/yyyy hh:nn"), 36526.25}), "01/01/2000 00:00");
  // The separators and patterns of the locale.
  core::Separators().date = '-';
  core::Separators().time = '.';
  // The slash in a pattern stands for the date separator, so this one gives 2024-02-09 with the
  // '-' set above.
  core::DateFormats().ShortDateFormat = "yyyy/mm/dd";
  EXPECT_EQ(Str(StrFn(5)), "2024-02-09");
  EXPECT_EQ(Str(StrFn(6)), "07.05.03");
  EXPECT_EQ(Num(NumFn(61), {std::string("2024-2-29 6.30")}), 45351.0 + 6.5 / 24);
  // The settings are shared, so they are put back before the checks that follow.
  core::Separators() = core::LocaleSeparators();
  core::DateFormats() = core::LocaleDateFormats();
  // A value outside the years 1 to 9999 has no text.
  EXPECT_EQ(Str(StrFn(24), {1e12}), "");
  EXPECT_EQ(Str(StrFn(24), {NAN}), "");
}

TEST_F(BuiltinTest, DateToRealOfATextThatIsNoDateStopsTheScript) {
  tskdat2 task;
  LoadProgram(task, R"(
    LOAD_STR_CONST "31/02/2024"
    PUSH_STR
    POP_STR_ARG 1
    CALL_BUILTIN 161
    LOAD_CONST 1
  )");
  int failed = 0;
  // The limit of 20 steps ends the loop even if the error fails to stop the task.
  for (int i = 0; i < 20 && task.Running; ++i) failed += task.Step() ? 0 : 1;
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(task.Running, 0);
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, "'31/02/2024' is not a valid date and time");
  // The script's last instruction would load 1, so another value shows that it was not reached.
  EXPECT_NE(task.NumAccumulator, 1);
}

}  // namespace
}  // namespace vorn::script
