// Whole runs by the autorun tool, through the client's own start of the tasks, of
// sessions whose panelists identify themselves first or not, one panelist or three: the
// table of cells identification plan {none, identification pages, identification
// session with its panel table} by panelists {1, 3}, each run straight through, going
// back from every page, paused after every page and resumed, and killed at crash points
// and started again. Every way ends with the rows of the straight run: its results table
// as the independent reader dumps it, and its side file of recordings byte for byte.
//
// The packages hold six of the showcase's pages (a welcome, scales that record the time
// spent, tick boxes, a time-intensity recording with its side file, typed answers, a
// last page); the straight run's rows are those the panelist's rule predicts, each
// panelist in his row. The showcase's every page kind runs in the same ways in
// autorun_test.cpp, for its one panelist.
//
// Held-out packages, which no writer of ours made (tests/tools/make_panel_packages.py
// writes them from the file layouts: three panelists, each plan), run straight, going
// back and paused after every page, each to the straight run's rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "autorun/demo_package.h"
#include "portable/e2e/autorun_child.h"
#include "portable/e2e/result_package.h"
#include "portable/packages/package_fixtures.h"
#include "support/scripted_panelist.h"
#include "support/tempdir.h"

namespace vorn::portable {
namespace {

namespace fs = std::filesystem;
using autorun::Identification;
using test::ChildEnd;
using test::ReadResultPackage;
using test::ResultPackage;
using test::RunAutorun;
using test::RunSideBySide;

struct Cell {
  Identification identification;
  int panelists;
  const char* name;
  // The way back on the password's page (to the names) instead of on the names' page.
  bool back_from_password = false;
};

const Cell kCells[] = {
    {Identification::kNone, 1, "none_1"},
    {Identification::kNone, 3, "none_3"},
    {Identification::kPages, 1, "pages_1"},
    {Identification::kPages, 3, "pages_3"},
    {Identification::kSession, 1, "session_1"},
    {Identification::kSession, 3, "session_3"},
    {Identification::kPages, 3, "pages_3_back_from_password", true},
    {Identification::kSession, 3, "session_3_back_from_password", true},
};

// The pages of a panelist's session in the packages (their numbers in the results'
// column names): the scales on page 2, the tick boxes on 3, the recording on 4, the
// typed answers on 5.
constexpr int kSessionPages = 6;
// The first product each row of the design serves (the recording's column is named
// after it).
constexpr int kFirstProduct[] = {3, 2, 4};

// The crash points a cell's deaths fall at: every kKillStride-th from a first one of
// the cell's own, so that the cells meet the points of a page at different places (the
// showcase's package meets every point in autorun_test.cpp). The pages a cell pauses
// after: every kPauseStride-th. The sanitizer build, whose children run several times
// slower, takes fewer of both.
#ifdef VORN_SANITIZE
constexpr int kKillStride = 53;
constexpr size_t kPauseStride = 3;
#else
constexpr int kKillStride = 29;
constexpr size_t kPauseStride = 1;
#endif

// A package's runs in folders of the test's own.
class PackageRuns {
 protected:
  std::string Work(const std::string& name) {
    std::string path = dir_.Path() + name + "/";
    fs::create_directories(path);
    return path;
  }

  // The run straight through, its pages as the dump lists them.
  ResultPackage Straight(std::vector<std::string>* pages = nullptr) {
    const std::string work = Work("straight");
    const ChildEnd end = RunAutorun({package_, "--work", work, "--dump", work + "dump"}, work);
    EXPECT_EQ(end.exit_code, 0) << end.err;
    if (pages) *pages = Pages(work + "dump/");
    return end.exit_code == 0 ? ReadResultPackage(end.out) : ResultPackage();
  }

  // The second field of each line of a dump's pages.txt.
  static std::vector<std::string> Pages(const std::string& dump) {
    std::vector<std::string> pages;
    std::istringstream lines(test::ReadFile(dump + "pages.txt"));
    std::string number, page;
    while (lines >> number >> page) pages.push_back(page);
    return pages;
  }

  // The rows of a run are the straight run's.
  static void ExpectStraightRows(const ResultPackage& t, const ResultPackage& straight,
                                 const std::string& context) {
    EXPECT_EQ(t.members, straight.members) << context;
    EXPECT_EQ(t.dump, straight.dump) << context;
    EXPECT_EQ(t.blob, straight.blob) << context << ": the side file of recordings";
  }

  // The pages a run going back shows when each of `panelists` panelists identifies
  // himself on two pages (or not) and then sees `session_pages` pages: the
  // identification's (its second page has no way back, or, `back_from_password`, goes
  // back to the first, which is shown again, and is shown again itself), then the
  // session's first, then each later one, the one before it again, and it again.
  static std::vector<std::string> PagesGoingBack(int panelists, bool identifies, int session_pages,
                                                 bool back_from_password = false) {
    std::vector<std::string> pages;
    for (int k = 1; k <= panelists; ++k) {
      if (identifies) pages.insert(pages.end(), {"i1", "i2"});
      if (back_from_password) pages.insert(pages.end(), {"i1", "i2"});
      pages.push_back("1");
      for (int page = 2; page <= session_pages; ++page) {
        for (int shown : {page, page - 1, page}) pages.push_back(std::to_string(shown));
      }
    }
    return pages;
  }

  // Going back from every page after the first of each run, the run shows `expected`
  // and ends with the straight run's rows.
  void ExpectGoingBackEndsWithTheStraightRows(const std::vector<std::string>& expected) {
    const ResultPackage straight = Straight();
    const std::string work = Work("back");
    const ChildEnd end =
        RunAutorun({package_, "--work", work, "--go-back", "--dump", work + "dump"}, work);
    ASSERT_EQ(end.exit_code, 0) << end.err;
    ExpectStraightRows(ReadResultPackage(end.out), straight, "going back");
    EXPECT_EQ(Pages(work + "dump/"), expected);
  }

  // Paused after each page in turn (every `stride`-th), then resumed, every run ends with
  // the straight run's rows.
  void ExpectPausesEndWithTheStraightRows(size_t stride) {
    std::vector<std::string> pages;
    const ResultPackage straight = Straight(&pages);
    ASSERT_FALSE(pages.empty());
    std::vector<size_t> after;
    for (size_t n = 1; n <= pages.size(); n += stride) after.push_back(n);
    std::vector<std::vector<std::string>> pauses, resumes;
    std::vector<std::string> works, logs;
    for (size_t n : after) {
      works.push_back(Work("pause" + std::to_string(n)));
      logs.push_back(Work("pause" + std::to_string(n) + "logs"));
      pauses.push_back({package_, "--work", works.back(), "--stop-after", std::to_string(n)});
      resumes.push_back({package_, "--work", works.back()});
    }
    const std::vector<ChildEnd> paused = RunSideBySide(pauses, logs);
    const std::vector<ChildEnd> resumed = RunSideBySide(resumes, logs);
    for (size_t i = 0; i < after.size(); ++i) {
      const std::string context =
          "paused after page " + std::to_string(after[i]) + " (" + pages[after[i] - 1] + ")";
      ASSERT_EQ(paused[i].exit_code, 3) << context << ": " << paused[i].err;
      ASSERT_EQ(resumed[i].exit_code, 0) << context << ": " << resumed[i].err;
      ExpectStraightRows(ReadResultPackage(resumed[i].out), straight, context);
    }
  }

  testkit::TempDir dir_;
  std::string package_;
};

class PanelRuns : public PackageRuns, public ::testing::TestWithParam<Cell> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(test::kAutorun)) << test::kAutorun;
    package_ = dir_.Path() + GetParam().name + ".spo";
    std::string error;
    ASSERT_TRUE(autorun::WriteDemoPackageOf(
        package_, autorun::kPanelPackagePages, &error, {},
        {GetParam().identification, GetParam().panelists, GetParam().back_from_password}))
        << error;
  }

  bool Identifies() const { return GetParam().identification != Identification::kNone; }
  static int CellIndex() {
    const std::string name = GetParam().name;
    for (size_t i = 0; i < std::size(kCells); ++i) {
      if (name == kCells[i].name) return int(i);
    }
    return 0;
  }
};

INSTANTIATE_TEST_SUITE_P(Cells, PanelRuns, ::testing::ValuesIn(kCells),
                         [](const ::testing::TestParamInfo<Cell>& cell) {
                           return cell.param.name;
                         });

// Each panelist has the row the rule predicts, in the order they came: the identity
// columns (with the panel table's number and code when he identified himself; empty
// where the session task chose his position, or where there is no panel), the time on
// the scales' page, the scales, the tick boxes, the recording of the product he was
// served first, the typed answers. Each identifies himself on the two identification
// pages before his session.
TEST_P(PanelRuns, EachPanelistHasTheRowTheRulePredicts) {
  std::vector<std::string> pages;
  const ResultPackage t = Straight(&pages);
  const int n = GetParam().panelists;
  ASSERT_EQ(t.records.size(), size_t(n)) << t.dump;
  const char header[10] = {0, 21, 500 >> 8, char(500 & 0xFF), 0, 0, 0, 0, 0, 10};
  const std::string recording = test::RecordingText(
      std::string_view(header, 10), std::string(21, char(testkit::kContinuousAnswer)));
  std::vector<std::string> expected_pages;
  for (int k = 1; k <= n; ++k) {
    SCOPED_TRACE("panelist " + std::to_string(k));
    const bool identified = Identifies();
    const autorun::Panelist& p = autorun::kPanelists[size_t(k - 1)];
    test::ExpectedRow row = {{"NS", "1"},
                             {"NR", "1"},
                             {"NO", std::to_string(k)},
                             {"TERMINAL", "0000000000000001"},
                             {"TERMNAME", "AUTORUN"},
                             {"DATE", "15/03/2024"},
                             {"HEURE", "09:30:00"},
                             {"CJ", identified ? p.code : ""},
                             {"NJ", identified ? p.number : ""},
                             {"P2_TR", "2"},
                             {"P2_EC_1", "5.00"},
                             {"P2_EC_2", "50.00"},
                             {"P2_EC_3", "5.00"},
                             {"P4_T" + std::to_string(kFirstProduct[k - 1]) + "_A1", recording},
                             {"P5_TE_1", "abc"},
                             {"P5_TE_2", "abc"},
                             {"P5_TE_3", "5"}};
    for (int e = 1; e <= 6; ++e) row.push_back({"P3_SS_" + std::to_string(e), "1"});
    const auto& record = t.records[size_t(k - 1)];
    for (const auto& [column, value] : row) {
      auto found = record.find(column);
      ASSERT_NE(found, record.end()) << "no column " << column;
      EXPECT_EQ(found->second, value) << column;
    }
    if (identified) expected_pages.insert(expected_pages.end(), {"i1", "i2"});
    for (int page = 1; page <= kSessionPages; ++page)
      expected_pages.push_back(std::to_string(page));
  }
  EXPECT_EQ(pages, expected_pages);
  // One recording a panelist in the side file, nothing else.
  EXPECT_EQ(t.blob, std::string(size_t(21 * n), char(testkit::kContinuousAnswer)));
}

// The panelist goes back once from every page after the first of each of his runs (the
// identification's second page has no way back, or goes back to the names) and answers
// each page at its first showing; a page shown again keeps what it shows (the name chosen)
// and is answered only where it shows nothing (the password, which starts empty): every
// panelist's pages are answered, as many as he sees, and the run ends with the straight
// run's rows, the identity columns included.
TEST_P(PanelRuns, GoingBackFromEveryPageEndsWithTheStraightRows) {
  ExpectGoingBackEndsWithTheStraightRows(PagesGoingBack(
      GetParam().panelists, Identifies(), kSessionPages, GetParam().back_from_password));
}

// Paused after each page in turn (every kPauseStride-th; one folder a page, the pause
// taking the page's reply), then resumed: the identification interrupted starts again
// from its first page, a session goes on from the page after the pause, and every run
// ends with the straight run's rows.
TEST_P(PanelRuns, PausedAfterEveryPageAndResumedEndsWithTheStraightRows) {
  ExpectPausesEndWithTheStraightRows(kPauseStride);
}

// A death by SIGKILL at crash points of the whole run (every kKillStride-th, inside
// every checkpoint, journal and results write and before every atomic rename), one
// folder a point, each started again once from its folder: every one ends with the
// straight run's rows, whatever the death interrupted (an acceptance of a panelist, a
// new panelist's claim of his row, the end of the session, the result package).
TEST_P(PanelRuns, KilledAndStartedAgainEndsWithTheStraightRows) {
  const ResultPackage straight = Straight();
  const int first = 1 + CellIndex();
  constexpr int kBatch = 8;
  int deaths = 0;
  bool passed_the_last = false;
  for (int batch = 0; !passed_the_last && !HasFailure(); ++batch) {
    ASSERT_LT(batch, 200) << "the run never ends without passing a crash point";
    std::vector<std::vector<std::string>> kills, restarts;
    std::vector<std::string> works, logs, points;
    for (int i = 0; i < kBatch; ++i) {
      const std::string point = std::to_string(first + kKillStride * (batch * kBatch + i));
      works.push_back(Work("point" + point));
      logs.push_back(Work("point" + point + "logs"));
      points.push_back(point);
      kills.push_back({package_, "--work", works.back(), "--die-at-fault", point});
      restarts.push_back({package_, "--work", works.back()});
    }
    const std::vector<ChildEnd> died = RunSideBySide(kills, logs);
    std::vector<std::vector<std::string>> again;
    std::vector<std::string> again_logs, contexts;
    for (size_t i = 0; i < died.size(); ++i) {
      if (!died[i].killed) {
        // The run ended before its point: every point has had its death.
        passed_the_last = true;
        EXPECT_EQ(died[i].exit_code, 0) << "point " << points[i] << ": " << died[i].err;
        continue;
      }
      again.push_back(restarts[i]);
      again_logs.push_back(logs[i]);
      contexts.push_back("death at point " + points[i]);
    }
    deaths += int(again.size());
    const std::vector<ChildEnd> ended = RunSideBySide(again, again_logs);
    for (size_t k = 0; k < ended.size(); ++k) {
      ASSERT_EQ(ended[k].exit_code, 0) << contexts[k] << ": " << ended[k].err;
      ExpectStraightRows(ReadResultPackage(ended[k].out), straight, contexts[k]);
    }
  }
  RecordProperty("deaths", deaths);
}

// ---- Held-out packages ----

struct HeldOut {
  const char* plan;  // held_<plan>.spo
  bool identifies;
};

const HeldOut kHeldOut[] = {{"none", false}, {"pages", true}, {"session", true}};

// The pages of a held-out package's session (see make_panel_packages.py).
constexpr int kHeldOutPages = 5;

class HeldOutRuns : public PackageRuns, public ::testing::TestWithParam<HeldOut> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(test::kAutorun)) << test::kAutorun;
    const std::string packages = Work("packages");
    int status = 0;
    const std::string listed = test::RunCommand(
        std::string(VORN_PYTHON) + " " +
            test::Quoted(std::string(VORN_SOURCE_DIR) + "/tests/tools/make_panel_packages.py") +
            " " + test::Quoted(packages),
        &status);
    ASSERT_EQ(status, 0) << listed;
    package_ = packages + "held_" + GetParam().plan + ".spo";
    ASSERT_TRUE(fs::exists(package_)) << listed;
  }
};

INSTANTIATE_TEST_SUITE_P(Packages, HeldOutRuns, ::testing::ValuesIn(kHeldOut),
                         [](const ::testing::TestParamInfo<HeldOut>& p) { return p.param.plan; });

// Three panelists, one row each in the order they came: identified, with the panel
// table's number and code; not identified, without them. The rule's answers: the scales
// at their middle (0..10 and 0..100), yes, the text, the third of seven categories.
TEST_P(HeldOutRuns, StraightEachPanelistHasTheRowTheRulePredicts) {
  const ResultPackage t = Straight();
  ASSERT_EQ(t.records.size(), 3u) << t.dump;
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE("panelist " + std::to_string(k));
    const bool identified = GetParam().identifies;
    const test::ExpectedRow row = {{"NS", "1"},
                                   {"NO", std::to_string(k)},
                                   {"CJ", identified ? "K0" + std::to_string(k) : ""},
                                   {"NJ", identified ? std::to_string(k) : ""},
                                   {"P2_EC_1", "5.00"},
                                   {"P2_EC_2", "50.00"},
                                   {"P3_ON_1", "1"},
                                   {"P3_TE_1", "abc"},
                                   {"P4_EC_1", "3"}};
    const auto& record = t.records[size_t(k - 1)];
    for (const auto& [column, value] : row) {
      auto found = record.find(column);
      ASSERT_NE(found, record.end()) << "no column " << column;
      EXPECT_EQ(found->second, value) << column;
    }
  }
}

TEST_P(HeldOutRuns, GoingBackFromEveryPageEndsWithTheStraightRows) {
  ExpectGoingBackEndsWithTheStraightRows(PagesGoingBack(3, GetParam().identifies, kHeldOutPages));
}

TEST_P(HeldOutRuns, PausedAfterEveryPageAndResumedEndsWithTheStraightRows) {
  ExpectPausesEndWithTheStraightRows(kPauseStride);
}

}  // namespace
}  // namespace vorn::portable
