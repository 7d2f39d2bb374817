// Whole runs of the demonstration package (build/<preset>/demo/demo.spo) by the autorun
// tool: unpacking, the session script on the session task, every page through the
// Mailbox to the terminal's decoder, the scripted panelist, the reply encoder, the reply
// reader, the results table and the result package. The results table is read back from
// the result package by Python's zipfile and the independent table reader.
//
// A run paused and resumed, and a run killed with SIGKILL at random moments and started
// again from its session folder each time, end with the same results row and the same
// side file of time-intensity samples as a run that nothing interrupted: no answer lost,
// none doubled.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "autorun/demo_package.h"
#include "platform/bytes.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "portable/e2e/autorun_child.h"
#include "portable/e2e/result_package.h"
#include "portable/run_owner.h"
#include "session/checkpoint.h"
#include "support/scripted_panelist.h"
#include "support/tempdir.h"

namespace vorn::portable {
namespace {

namespace fs = std::filesystem;
using test::ChildEnd;
using test::EndOf;
using test::ExpectedRow;
using test::kAutorun;
using test::kDemo;
using test::kTerminalSettings;
using test::ReadResultPackage;
using test::ResultPackage;
using test::RunAutorun;
using test::RunSideBySide;
using test::SpawnAutorun;

// The identity columns of the first page (session 1, repetition 1, order 1, the
// terminal's code and name, the fixed wall clock of autorun), then the answers the
// panelist's rule predicts.
const ExpectedRow kExpectedRow = [] {
  ExpectedRow row = {{"NS", "1"},
                     {"NR", "1"},
                     {"NO", "1"},
                     {"TERMINAL", "0000000000000001"},
                     {"TERMNAME", "AUTORUN"},
                     {"DATE", "15/03/2024"},
                     {"HEURE", "09:30:00"}};
  row.insert(row.end(), test::kDemoAnswers.begin(), test::kDemoAnswers.end());
  return row;
}();

// The package holds its members in order and the one row the rule predicts.
void ExpectPredictedPackage(const ResultPackage& t, const std::string& context) {
  test::ExpectPackageRow(t, test::kDemoResultMembers, kExpectedRow, context);
}

// The files of a run's results in its session folder: the results table and the side
// file its time-intensity recording points into.
const char* const kResultFiles[] = {"DEMO.pfr", "DEMO.BLB"};

// The time-intensity recording of the results table names the predicted samples in the
// side file DEMO.BLB, which holds nothing else.
void ExpectRecordingInSideFile(const std::string& session_folder) {
  const std::string table = test::ReadFile(session_folder + "DEMO.pfr");
  const std::string blob = test::ReadFile(session_folder + "DEMO.BLB");
  // The counted value: 14 bytes, 21 samples of 500 ms, start 0, limits 0 and 10.
  const std::string value("\x0E\x00\x15\x01\xF4\x00\x00\x00\x00\x00\x0A", 11);
  const size_t at = table.find(value);
  if (at == std::string::npos || at + 15 > table.size()) {
    ADD_FAILURE() << session_folder << ": no time-intensity recording in the results";
    return;
  }
  EXPECT_EQ(GetU32(reinterpret_cast<const uint8_t*>(table.data()) + at + 11), 0u);
  EXPECT_EQ(blob, std::string(21, char(testkit::kContinuousAnswer))) << session_folder;
}

// Pages answered so far in the session folder: the answers index's entries in use.
int PagesInJournal(const std::string& session_folder) {
  session::CheckpointFile file(session_folder + "checkpoint.0");
  if (!file.Load()) return 0;
  int pages = 0;
  for (int p = 1; p <= session::kJournalIndexEntries; ++p) {
    if (file.IndexEntry(p) >= 0) ++pages;
  }
  return pages;
}

class AutorunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kAutorun)) << kAutorun;
    ASSERT_TRUE(fs::exists(kDemo)) << kDemo;
  }

  // A work folder of its own under the test's folder.
  std::string Work(const std::string& name) {
    std::string path = dir_.Path() + name + "/";
    fs::create_directories(path);
    return path;
  }

  testkit::TempDir dir_;
};

TEST_F(AutorunTest, DemoPackageRunsToTheResultPackageWithTheRowThePanelistRulePredicts) {
  const std::string work = Work("work");
  ChildEnd end = RunAutorun({kDemo, "--work", work}, dir_.Path());
  ASSERT_EQ(end.exit_code, 0) << end.err;
  EXPECT_EQ(end.err, "");
  EXPECT_EQ(end.out, work + "demo_1_1_AUTORUN.rpo");
  ExpectPredictedPackage(ReadResultPackage(end.out), "uninterrupted run");
  // Every page reached the journal; the run left no pause behind.
  EXPECT_EQ(PagesInJournal(work + "demo/"), autorun::kDemoPageCount);
  EXPECT_FALSE(fs::exists(work + "demo/paused.txt"));

  // The tool tells its panelist's rule.
  ChildEnd help = RunAutorun({"--help"}, dir_.Path());
  EXPECT_EQ(help.exit_code, 0);
  for (const char* rule : {"51", "third", "rank k", "yes", "\"abc\""}) {
    EXPECT_NE(help.out.find(rule), std::string::npos) << rule;
  }
}

// The tool that writes the demonstration packages at build time tells its usage on
// --help and refuses an option it does not know; neither is taken for the package's name.
TEST_F(AutorunTest, MakeDemoPackageTellsItsUsageAndTakesNoOptionForAName) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    bool usage_on_output;  // else on the errors
  };
  const Case cases[] = {
      {{"--help"}, 0, true},
      {{"-h"}, 0, true},
      {{"--verbose"}, 2, false},
      {{"-o"}, 2, false},
      {{}, 2, false},
      {{"a.spo", "b.spo"}, 2, false},
      {{"--identify"}, 2, false},
      {{"--identify", "cards", "a.spo"}, 2, false},
      {{"--identify", "pages", "-a.spo"}, 2, false},
  };
  const std::string cwd = Work("make");
  for (const Case& c : cases) {
    const std::string context = c.args.empty() ? "no argument" : c.args[0];
    ChildEnd end = RunAutorun(c.args, dir_.Path(), cwd, test::kMakeDemoPackage);
    EXPECT_EQ(end.exit_code, c.exit_code) << context;
    EXPECT_EQ(end.out.rfind("Usage: make_demo_package", 0) == 0, c.usage_on_output) << context;
    EXPECT_EQ(end.err.find("Usage: make_demo_package") != std::string::npos, !c.usage_on_output)
        << context;
    EXPECT_TRUE(fs::is_empty(cwd)) << context << " wrote a file";
  }
  ChildEnd made = RunAutorun({"made.spo"}, dir_.Path(), cwd, test::kMakeDemoPackage);
  ASSERT_EQ(made.exit_code, 0) << made.err;
  EXPECT_EQ(test::ReadFile(cwd + "made.spo"), test::ReadFile(kDemo));
  // The packages whose panelists identify themselves, as the build wrote them.
  for (const std::string plan : {"pages", "session"}) {
    made =
        RunAutorun({"--identify", plan, plan + ".spo"}, dir_.Path(), cwd, test::kMakeDemoPackage);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    EXPECT_EQ(test::ReadFile(cwd + plan + ".spo"),
              test::ReadFile(std::string(VORN_BINARY_DIR) + "/demo/ident_" + plan + ".spo"));
  }
}

// The run changes into its session folder: a package and folders named relative to the
// caller's folder are still found there.
TEST_F(AutorunTest, RelativePackageAndFoldersAreTakenFromTheCallersFolder) {
  const std::string package = fs::relative(kDemo, dir_.Path()).string();
  fs::create_directories(dir_.Path() + "relout");
  ChildEnd end =
      RunAutorun({package, "--work", "relw", "--out", "relout"}, dir_.Path(), dir_.Path());
  ASSERT_EQ(end.exit_code, 0) << end.err;
  EXPECT_EQ(end.out, dir_.Path() + "relout/demo_1_1_AUTORUN.rpo");
  ExpectPredictedPackage(ReadResultPackage(end.out), "relative folders");
  EXPECT_EQ(PagesInJournal(dir_.Path() + "relw/demo/"), autorun::kDemoPageCount);
}

// The package written again by other zip programs, its first page renamed "Été café.PAG"
// (tests/tools/make_renamed_packages.py): each way a member name beyond ASCII is stored
// (1252 from Windows, UTF-8 with its flag, UTF-8 from a Unix host without it, code page
// 437 with Info-ZIP's Unicode path field; the three UTF-8 ones also decomposed, as macOS
// tools write names) unpacks that page under its composed name, and the run goes to the
// row of the package as made. So does the package Info-ZIP's own zip packs from the
// files (scripts/deps installs it).
TEST_F(AutorunTest, PackagesRezippedByOtherProgramsRunToTheSameRow) {
  const std::string packages = Work("renamed");
  const std::string make =
      std::string(VORN_PYTHON) + " " +
      test::Quoted(std::string(VORN_SOURCE_DIR) + "/tests/tools/make_renamed_packages.py") + " " +
      test::Quoted(kDemo) + " " + test::Quoted(packages);
  int status = 0;
  std::string listed = test::RunCommand(make, &status);
  ASSERT_EQ(status, 0) << listed;
  std::vector<std::string> cases;
  for (size_t start = 0, end; (end = listed.find('\n', start)) != std::string::npos;
       start = end + 1) {
    cases.push_back(listed.substr(start, end - start));
  }
  ASSERT_EQ(cases.size(), 7u) << listed;
  ASSERT_TRUE(fs::exists("/usr/bin/zip")) << "Info-ZIP's zip is missing (scripts/deps)";
  // Run from the files' folder so that only their names are stored; -X: no extra fields
  // of the Unix owner and times.
  const std::string zipped =
      test::RunCommand("cd " + test::Quoted(packages + "tree") + " && /usr/bin/zip -q -X " +
                           test::Quoted(packages + "info_zip.spo") + " *",
                       &status);
  ASSERT_EQ(status, 0) << zipped;
  cases.push_back("info_zip");
  std::vector<std::vector<std::string>> runs;
  std::vector<std::string> logs;
  for (const std::string& c : cases) {
    runs.push_back({packages + c + ".spo", "--work", Work("work-" + c)});
    logs.push_back(Work("logs-" + c));
  }
  const std::vector<ChildEnd> ends = RunSideBySide(runs, logs);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i]);
    EXPECT_EQ(ends[i].exit_code, 0) << ends[i].err;
    if (ends[i].exit_code != 0) continue;
    EXPECT_TRUE(fs::exists(dir_.Path() + "work-" + cases[i] + "/" + cases[i] +
                           "/\xC3\x89t\xC3\xA9 caf\xC3\xA9.PAG"));
    ExpectPredictedPackage(ReadResultPackage(ends[i].out), cases[i]);
  }
}

// The result package goes through the terminal's own delivery: a second run delivered
// into the same folder takes the next free number and leaves the first package as it
// was, and the report of the package stored is the run's output, not a message.
TEST_F(AutorunTest, DeliversThroughTheTerminalsDeliveryNeverOverAnEarlierPackage) {
  const std::string out = Work("out");
  std::vector<std::string> delivered;
  for (const char* work : {"first", "second"}) {
    ChildEnd end = RunAutorun({kDemo, "--work", Work(work), "--out", out}, dir_.Path());
    ASSERT_EQ(end.exit_code, 0) << end.err;
    EXPECT_EQ(end.err, "");
    delivered.push_back(end.out);
  }
  EXPECT_EQ(delivered, (std::vector<std::string>{out + "demo_1_1_AUTORUN.rpo",
                                                 out + "demo_1_1_AUTORUN (2).rpo"}));
  for (const std::string& package : delivered) {
    ExpectPredictedPackage(ReadResultPackage(package), package);
  }
  ChildEnd help = RunAutorun({"--help"}, dir_.Path());
  EXPECT_NE(help.out.find("never writes over an earlier package"), std::string::npos);
}

// A delivery that fails is told on the terminal line by line, as the terminal's message
// box shows it: its lines end with line feeds, never with a CR alone, which would write
// each line over the one before.
TEST_F(AutorunTest, AFailedDeliveryIsToldOnLinesOfItsOwn) {
  test::ScopedEnv cache{"XDG_CACHE_HOME", Work("cache")};
  const std::string out = dir_.Path() + "missing/";
  const ChildEnd end = RunAutorun({kDemo, "--work", Work("work"), "--out", out}, dir_.Path());
  EXPECT_EQ(end.exit_code, 1) << end.err;
  EXPECT_EQ(end.err.find('\r'), std::string::npos) << end.err;
  EXPECT_NE(end.err.find("autorun: The results were not delivered: "), std::string::npos)
      << end.err;
  EXPECT_NE(end.err.find("The answers file could not be stored:\nthe folder \"" + out +
                         "\" does not exist\nIt was kept in:\n"),
            std::string::npos)
      << end.err;
}

// --dump writes each message and reply as numbered files, a resumed start numbering on
// after the paused one (which shows the page it paused on again); the independent reader
// finds every sum and every echoed header.
TEST_F(AutorunTest, DumpHoldsEveryMessageAndReplyAsExchanged) {
  const std::string work = Work("dump");
  const std::string dump = work + "exchange";
  ChildEnd paused =
      RunAutorun({kDemo, "--work", work, "--dump", dump, "--stop-after", "2"}, dir_.Path());
  ASSERT_EQ(paused.exit_code, 3) << paused.err;
  ChildEnd resumed = RunAutorun({kDemo, "--work", work, "--dump", dump}, dir_.Path());
  ASSERT_EQ(resumed.exit_code, 0) << resumed.err;
  // Every page, and the paused one once more.
  const int messages = autorun::kDemoPageCount + 1;
  char last[32];
  std::snprintf(last, sizeof last, "/%04d.reply", messages);
  EXPECT_TRUE(fs::exists(dump + last));
  const std::string check = std::string(VORN_PYTHON) + " " + VORN_SOURCE_DIR +
                            "/tests/tools/check_exchange.py '" + dump + "'";
  std::string out;
  if (FILE* pipe = ::popen(check.c_str(), "r")) {
    char buffer[256];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << out;
  }
  EXPECT_EQ(out,
            "messages " + std::to_string(messages) + " replies " + std::to_string(messages) + "\n");
  ChildEnd help = RunAutorun({"--help"}, dir_.Path());
  EXPECT_NE(help.out.find("--dump FOLDER"), std::string::npos);
}

// The panelist goes back once from every page after the first: each time the page before
// it comes again, then the page left, and the run ends with the row of a run straight
// through. The panelist answers a page at its first showing only: shown again, every page
// sends with "Next page" the reply (its answers) it sent in the run straight through,
// and its time-intensity recording, sent again unchanged, keeps its one copy in the side
// file. The dump's page list shows every step back.
TEST_F(AutorunTest, GoingBackFromEveryPageEndsWithTheSameRow) {
  const std::string work = Work("back");
  const std::string dump = work + "exchange/";
  ChildEnd end = RunAutorun({kDemo, "--work", work, "--go-back", "--dump", dump}, dir_.Path());
  ASSERT_EQ(end.exit_code, 0) << end.err;
  ExpectPredictedPackage(ReadResultPackage(end.out), "run going back");
  ExpectRecordingInSideFile(work + "demo/");
  std::string expected = "0001 1\n";
  int n = 1;
  auto shown = [&](int page) {
    char line[32];
    std::snprintf(line, sizeof line, "%04d %d\n", ++n, page);
    expected += line;
  };
  for (int page = 2; page <= autorun::kDemoPageCount; ++page) {
    shown(page);
    shown(page - 1);
    shown(page);
  }
  EXPECT_EQ(test::ReadFile(dump + "pages.txt"), expected);

  const std::string straight_work = Work("straight");
  const std::string straight_dump = straight_work + "exchange/";
  ChildEnd straight =
      RunAutorun({kDemo, "--work", straight_work, "--dump", straight_dump}, dir_.Path());
  ASSERT_EQ(straight.exit_code, 0) << straight.err;
  // A reply's answers: past its header (sequence and launch numbers, version, time on the
  // page), without its sum.
  auto answers = [](const std::string& folder, int number) {
    char name[32];
    std::snprintf(name, sizeof name, "%04d.reply", number);
    const std::string reply = test::ReadFile(folder + name);
    return reply.size() >= 22 ? reply.substr(18, reply.size() - 22) : std::string();
  };
  int compared = 0;
  for (int k = 1; k <= n; ++k) {
    // Going back: 1, then for each page p: p (left by "Previous page"), p - 1, p.
    const bool previous = k > 1 && (k - 2) % 3 == 0;
    if (previous) continue;
    const int page = k == 1 ? 1 : (k - 2) % 3 == 1 ? (k - 2) / 3 + 1 : (k - 2) / 3 + 2;
    EXPECT_EQ(answers(dump, k), answers(straight_dump, page))
        << "page " << page << " (" << autorun::kDemoPageTitles[size_t(page - 1)] << ") at showing "
        << k;
    ++compared;
  }
  EXPECT_EQ(compared, 1 + 2 * (autorun::kDemoPageCount - 1));
  ChildEnd help = RunAutorun({"--help"}, dir_.Path());
  EXPECT_NE(help.out.find("--go-back"), std::string::npos);
  EXPECT_NE(help.out.find("pages.txt"), std::string::npos);
}

// The pauses after each page run side by side, then the starts that resume them.
TEST_F(AutorunTest, PausedAfterAnyPageAndResumedEndsWithTheSameRow) {
  std::vector<std::vector<std::string>> pauses, resumes;
  std::vector<std::string> works, logs;
  for (int n = 1; n <= autorun::kDemoPageCount; ++n) {
    works.push_back(Work("pause" + std::to_string(n)));
    logs.push_back(Work("pause" + std::to_string(n) + "logs"));
    pauses.push_back({kDemo, "--work", works.back(), "--stop-after", std::to_string(n)});
    resumes.push_back({kDemo, "--work", works.back()});
  }
  const std::vector<ChildEnd> paused = RunSideBySide(pauses, logs);
  for (int n = 1; n <= autorun::kDemoPageCount; ++n) {
    SCOPED_TRACE("paused after page " + std::to_string(n));
    const std::string& work = works[size_t(n - 1)];
    ASSERT_EQ(paused[size_t(n - 1)].exit_code, 3) << paused[size_t(n - 1)].err;
    EXPECT_TRUE(fs::exists(work + "demo/paused.txt"));
    EXPECT_FALSE(fs::exists(work + "demo_1_1_AUTORUN.rpo"));
    // The paused page's reply reached the journal before the task stopped.
    EXPECT_EQ(PagesInJournal(work + "demo/"), n);
  }
  const std::vector<ChildEnd> resumed = RunSideBySide(resumes, logs);
  for (int n = 1; n <= autorun::kDemoPageCount; ++n) {
    SCOPED_TRACE("paused after page " + std::to_string(n));
    const ChildEnd& end = resumed[size_t(n - 1)];
    ASSERT_EQ(end.exit_code, 0) << end.err;
    EXPECT_FALSE(fs::exists(works[size_t(n - 1)] + "demo/paused.txt"));
    ExpectPredictedPackage(ReadResultPackage(end.out), "resumed run");
  }
}

// As the client's start: a session folder that holds the run another package of the same
// file name started, paused or killed on its way, is left as it is. The start fails,
// naming that package, every file of the folder unchanged; that package's own start then
// ends its run with the result package of a run nothing interrupted.
TEST_F(AutorunTest, AFolderHoldingAnotherPackagesRunIsLeftAsItIs) {
  const std::string a = dir_.Path() + "a/taste.spo", b = dir_.Path() + "b/taste.spo";
  fs::create_directories(dir_.Path() + "a");
  fs::create_directories(dir_.Path() + "b");
  fs::copy_file(std::string(VORN_BINARY_DIR) + "/demo/ident_pages.spo", a);
  fs::copy_file(kDemo, b);
  auto files = [](const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      if (e.is_regular_file()) out[e.path().string()] = test::ReadFile(e.path().string());
    }
    return out;
  };
  const std::string straight_work = Work("straight");
  const ChildEnd straight = RunAutorun({a, "--work", straight_work}, dir_.Path());
  ASSERT_EQ(straight.exit_code, 0) << straight.err;
  const ResultPackage expected = ReadResultPackage(straight.out);
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "paused");
    const std::string work = Work(killed ? "killed" : "paused");
    const ChildEnd paused = RunAutorun({a, "--work", work, "--stop-after", "4"}, dir_.Path());
    ASSERT_EQ(paused.exit_code, 3) << paused.err;
    // A run killed on its way leaves its checkpoint and no pause.
    if (killed) {
      ASSERT_TRUE(fs::remove(work + "taste/paused.txt"));
    }
    const auto before = files(work);

    const ChildEnd other = RunAutorun({b, "--work", work}, dir_.Path());
    EXPECT_EQ(other.exit_code, 1);
    EXPECT_EQ(other.out, "");
    EXPECT_NE(other.err.find("holds the run of another package of the same name, started from \"" +
                             a + "\""),
              std::string::npos)
        << other.err;
    EXPECT_EQ(files(work), before);

    const ChildEnd own = RunAutorun({a, "--work", work}, dir_.Path());
    ASSERT_EQ(own.exit_code, 0) << own.err;
    const ResultPackage t = ReadResultPackage(own.out);
    EXPECT_EQ(t.members, expected.members);
    EXPECT_EQ(t.records, expected.records) << t.dump;
    EXPECT_EQ(t.blob, expected.blob);
  }
}

// A start that resumes a run (paused, or killed on its way) and dies by SIGKILL as it
// writes its session folder's owner record, run_owner.txt: at the crash point just before
// the new record takes the file's name, the state a power cut also leaves when the new
// text is synced and its name is not. The record the folder keeps is the last whole one,
// never a torn one, so the next start of the same package still finds its own run,
// resumes it, and ends with the row of a run nothing interrupted: no answer lost. (A
// first start's record is among the points of the sweep below.)
TEST_F(AutorunTest, AResumeKilledAsItWritesTheOwnerRecordLosesNoAnswer) {
  // The temporary file of the record's new text, left by a death before its rename.
  auto record_in_writing = [](const std::string& folder) {
    for (const auto& e : fs::directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(std::string(".") + kRunOwnerFileName + ".", 0) == 0) return true;
    }
    return false;
  };
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed run" : "paused run");
    const std::string kept = Work(killed ? "killed" : "paused");
    const ChildEnd paused = RunAutorun({kDemo, "--work", kept, "--stop-after", "4"}, dir_.Path());
    ASSERT_EQ(paused.exit_code, 3) << paused.err;
    if (killed) {
      ASSERT_TRUE(fs::remove(kept + "demo/paused.txt"));
    }
    const std::string record = test::ReadFile(kept + "demo/" + kRunOwnerFileName);
    ASSERT_TRUE(ParseFileRunOwner(record)) << record;
    // The crash points of the resuming start in turn, each from the kept folder, until the
    // record is written: each death leaves the record whole (the resume writes the same
    // one again), and each one in its writing is followed by a start that ends the run.
    int in_writing = 0;
    for (int n = 1; n <= 100; ++n) {
      SCOPED_TRACE("death at point " + std::to_string(n));
      const std::string work = Work((killed ? "killed" : "paused") + std::to_string(n));
      fs::copy(kept, work, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
      const ChildEnd died =
          RunAutorun({kDemo, "--work", work, "--die-at-fault", std::to_string(n)}, dir_.Path());
      ASSERT_TRUE(died.killed) << died.err;
      EXPECT_EQ(test::ReadFile(work + "demo/" + kRunOwnerFileName), record);
      if (!record_in_writing(work + "demo/")) {
        if (in_writing > 0) break;  // past the record's writes
        continue;
      }
      ++in_writing;
      const ChildEnd end = RunAutorun({kDemo, "--work", work}, dir_.Path());
      ASSERT_EQ(end.exit_code, 0) << end.err;
      ExpectPredictedPackage(ReadResultPackage(end.out), "resumed after the death");
      EXPECT_EQ(PagesInJournal(work + "demo/"), autorun::kDemoPageCount);
    }
    EXPECT_GE(in_writing, 1) << "no start died as it wrote its owner record";
  }
}

// A death by SIGKILL at every crash-test point the whole run passes (inside every
// checkpoint, journal and results write, before the rename of every file replaced
// atomically: unpacking, session file, result package), one folder per point, each
// followed by a start from the same session folder that runs to the end. The results
// table and its side file equal the uninterrupted run's byte for byte: the checkpoint's
// invariants (session/checkpoint.h) I3 (no side-file byte past the commit), I4 (one
// row, written in place) and I5 (nothing lost) at every point, I1 and I2 inside it.
// The crash points come with each commit step, not with each kind of page: the run is
// that of a package of five of the showcase's pages, the first and the last, one with
// scales, the time-intensity page (its side file) and the typed answers, which passes
// every kind of point at a fifth of the cost of the whole showcase (the random deaths
// below run the whole showcase).
TEST_F(AutorunTest, KilledAtEveryCrashPointAndStartedAgainEndsWithTheSameRow) {
  const std::string package = dir_.Path() + "demo.spo";
  std::string error;
  ASSERT_TRUE(autorun::WriteDemoPackageOf(
      package,
      {autorun::kWelcomePage, autorun::kContinuousPage, autorun::kTimeIntensityPage,
       autorun::kTextPage, autorun::kThanksPage},
      &error))
      << error;
  ChildEnd whole = RunAutorun({package, "--work", Work("whole")}, dir_.Path());
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  // Its row: the whole showcase's answers to the same pages, numbered 1 to 5 here.
  const ResultPackage reference = ReadResultPackage(whole.out);
  ASSERT_EQ(reference.records.size(), 1u);
  const std::map<std::string, std::string> renumbered = {
      {"P2_", "P2_"}, {"P13_", "P3_"}, {"P17_", "P4_"}};
  int answers = 0;
  for (const auto& [column, value] : kExpectedRow) {
    std::string name = column;
    if (column[0] == 'P') {
      const std::string page = column.substr(0, column.find('_') + 1);
      auto it = renumbered.find(page);
      if (it == renumbered.end()) continue;
      name = it->second + column.substr(page.size());
      ++answers;
    }
    auto field = reference.records[0].find(name);
    ASSERT_NE(field, reference.records[0].end()) << name;
    EXPECT_EQ(field->second, value) << name;
  }
  EXPECT_EQ(answers, 8);
  ExpectRecordingInSideFile(Work("whole") + "demo/");

  constexpr int kBatch = 16;
  int points = 0;
  bool passed_the_last = false;
  for (int first = 1; !passed_the_last && !HasFailure(); first += kBatch) {
    ASSERT_LT(first, 2000) << "the run never ends without passing a crash point";
    std::vector<std::vector<std::string>> deaths, restarts;
    std::vector<std::string> works, logs;
    for (int n = first; n < first + kBatch; ++n) {
      works.push_back(Work("point" + std::to_string(n)));
      logs.push_back(Work("point" + std::to_string(n) + "logs"));
      deaths.push_back({package, "--work", works.back(), "--die-at-fault", std::to_string(n)});
      restarts.push_back({package, "--work", works.back()});
    }
    const std::vector<ChildEnd> died = RunSideBySide(deaths, logs);
    std::vector<size_t> killed;
    for (size_t i = 0; i < died.size(); ++i) {
      if (died[i].killed) {
        killed.push_back(i);
        continue;
      }
      // The run ended before reaching its point: every point has had its death.
      passed_the_last = true;
      EXPECT_EQ(died[i].exit_code, 0) << "point " << first + int(i) << ": " << died[i].err;
    }
    points += int(killed.size());
    std::vector<std::vector<std::string>> again;
    std::vector<std::string> again_logs;
    for (size_t i : killed) {
      again.push_back(restarts[i]);
      again_logs.push_back(logs[i]);
    }
    const std::vector<ChildEnd> ended = RunSideBySide(again, again_logs);
    for (size_t k = 0; k < killed.size(); ++k) {
      const std::string context =
          "death at point " + std::to_string(first + int(killed[k])) + " (I3 I4 I5)";
      ASSERT_EQ(ended[k].exit_code, 0) << context << ": " << ended[k].err;
      EXPECT_EQ(ended[k].out, works[killed[k]] + "demo_1_1_AUTORUN.rpo") << context;
      // The results table and its side file the package was made from are the
      // uninterrupted run's, byte for byte (the random deaths below read the packages
      // themselves). A difference is told by its first byte, not printed whole.
      for (const char* name : kResultFiles) {
        const std::string file = test::ReadFile(works[killed[k]] + "demo/" + name);
        const std::string reference_file = test::ReadFile(Work("whole") + "demo/" + name);
        const auto differs =
            std::mismatch(file.begin(), file.end(), reference_file.begin(), reference_file.end());
        EXPECT_TRUE(differs.first == file.end() && differs.second == reference_file.end())
            << context << ": " << name << " differs from byte " << (differs.first - file.begin())
            << " of " << file.size() << " (" << reference_file.size() << " uninterrupted)";
      }
    }
  }
  // Unpacking, every page sent and answered, the result package: many points.
  EXPECT_GE(points, 50);
  RecordProperty("points", points);
}

// The failing-disk sweep: a package of the build's demonstration folder, whose whole run
// meets a failing disk once, or for good from a call on.
struct FailingDisk {
  const char* name;
  const char* package;
  bool sticky;
};

const FailingDisk kFailingDisks[] = {
    {"showcase_once", "demo.spo", false},
    {"showcase_sticky", "demo.spo", true},
    {"ident_pages_once", "ident_pages.spo", false},
    {"ident_pages_sticky", "ident_pages.spo", true},
    {"ident_session_once", "ident_session.spo", false},
    {"ident_session_sticky", "ident_session.spo", true},
};

// The suite takes every k-th call of each kind; see FaultStride.
constexpr int kSuiteFaultStride = 32;

// Which calls of each kind the sweep makes fail: every k-th, k from VORN_FAULT_STRIDE (1:
// every call, as the label "faults" runs it); the default keeps the suite's share to a
// few minutes, the sanitizer build's runs being several times slower.
int FaultStride() {
  if (const char* given = std::getenv("VORN_FAULT_STRIDE")) {
    const int k = std::atoi(given);
    return k >= 1 ? k : 1;
  }
#ifdef VORN_SANITIZE
  return 3 * kSuiteFaultStride;
#else
  return kSuiteFaultStride;
#endif
}

// A result package as compared across runs: its members' names, dates, methods,
// attributes and bytes, the run's identifier aside. Empty with a failure when it cannot
// be read.
std::string PackageBytes(const std::string& package) {
  int status = 0;
  std::string shown = test::RunCommand(
      std::string(VORN_PYTHON) + " " +
          test::Quoted(std::string(VORN_SOURCE_DIR) + "/tests/tools/package_bytes.py") + " " +
          test::Quoted(package) + " 2>&1",
      &status);
  if (status != 0) {
    ADD_FAILURE() << package << " cannot be read as a zip archive: " << shown;
    return {};
  }
  return shown;
}

// The result packages in a work folder.
std::vector<std::string> PackagesIn(const std::string& work) {
  std::vector<std::string> packages;
  for (const auto& entry : fs::directory_iterator(work)) {
    if (entry.path().extension() == ".rpo") packages.push_back(entry.path().string());
  }
  std::sort(packages.begin(), packages.end());
  return packages;
}

// True when `told` names a file of the run: a file of its work folder (its session
// folder's included) or of `straight`'s (a run's whose start was not refused: every
// file the package unpacks to), or its package, by path or by name, in any case; or the
// terminal's own settings, by path.
bool NamesAFileOf(const std::string& told, const std::string& work, const std::string& straight,
                  const std::string& package) {
  auto lower = [](std::string text) {
    for (char& c : text) c = char(std::tolower(uint8_t(c)));
    return text;
  };
  if (told.find(kTerminalSettings) != std::string::npos) return true;
  const std::string text = lower(told);
  // A refused first start takes its session folder away: its paths are named still.
  if (text.find(lower(work)) != std::string::npos) return true;
  std::vector<std::string> names = {fs::path(package).filename().string()};
  for (const std::string& folder : {work, straight}) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    }
  }
  for (const std::string& name : names) {
    if (name.find('.') != std::string::npos && text.find(lower(name)) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// The calls of each kind a run made, as autorun --count-file-calls wrote them.
std::map<std::string, int> CountedCalls(const std::string& file) {
  std::map<std::string, int> calls;
  std::istringstream lines(test::ReadFile(file));
  std::string kind;
  for (int n = 0; lines >> kind >> n;) calls[kind] = n;
  return calls;
}

class FailingDiskTest : public AutorunTest, public ::testing::WithParamInterface<FailingDisk> {};

INSTANTIATE_TEST_SUITE_P(Runs, FailingDiskTest, ::testing::ValuesIn(kFailingDisks),
                         [](const ::testing::TestParamInfo<FailingDisk>& disk) {
                           return std::string(disk.param.name);
                         });

// A disk that fails at one call of a whole run (every open, read, write, sync, rename,
// truncation and look at a file it makes: unpacking, the scripts, every page and table
// read, every checkpoint, journal, results and recording write, the result package, what
// the start and the end find in the session folder), once or from
// that call on, one work folder per call. The run either ends told, naming the file
// and the system's reason, or delivers the package a run nothing failed in delivers;
// a start from the same work folder then ends the run. Either way the work folder holds
// one result package in the end, that run's, byte for byte but for its identifier:
// nothing is lost, changed or delivered twice.
TEST_P(FailingDiskTest, EveryCallFailingEndsToldOrWithTheStraightRunsPackage) {
  const FailingDisk& disk = GetParam();
  const std::string package = std::string(VORN_BINARY_DIR) + "/demo/" + disk.package;
  ASSERT_TRUE(fs::exists(package)) << package;
  const int stride = FaultStride();
  // A result package that cannot be delivered is kept in the terminal's cache folder.
  test::ScopedEnv cache{"XDG_CACHE_HOME", Work("cache")};
  // The straight run tells how many calls of each kind a run makes: the sweep fails those.
  const std::string counted = dir_.Path() + "counts.txt";
  ChildEnd straight =
      RunAutorun({package, "--work", Work("straight"), "--count-file-calls", counted}, dir_.Path());
  ASSERT_EQ(straight.exit_code, 0) << straight.err;
  const std::string reference = PackageBytes(straight.out);
  ASSERT_FALSE(reference.empty());
  std::map<std::string, int> calls = CountedCalls(counted);
  ASSERT_EQ(calls.size(), size_t(platform::kFileCallKinds)) << test::ReadFile(counted);

  // The work folder holds one package, the straight run's.
  auto expect_one_package = [&](const std::string& work, const std::string& context) {
    const std::vector<std::string> packages = PackagesIn(work);
    ASSERT_EQ(packages.size(), 1u) << context << ": " << ::testing::PrintToString(packages);
    // A difference is told by its first member, not printed whole.
    std::istringstream got(PackageBytes(packages[0])), want(reference);
    for (std::string a, b; std::getline(want, b);) {
      if (!std::getline(got, a)) a = "(no more members)";
      if (a == b) continue;
      const auto differs = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
      ADD_FAILURE() << context << ": the package differs from the straight run's at character "
                    << (differs.first - a.begin()) << " of its member line \""
                    << a.substr(0, a.find(' ')) << "\"";
      return;
    }
  };

  // Every stride-th call of each kind, all side by side.
  std::vector<std::vector<std::string>> runs, restarts;
  std::vector<std::string> works, logs, names;
  for (int k = 0; k < platform::kFileCallKinds; ++k) {
    const std::string kind = platform::FileCallName(platform::FileCall(k));
    ASSERT_GT(calls[kind], 0) << "the run makes no " << kind << " call";
    for (int n = 1; n <= calls[kind]; n += stride) {
      names.push_back(kind + " #" + std::to_string(n));
      works.push_back(Work(kind + std::to_string(n)));
      logs.push_back(Work(kind + std::to_string(n) + "logs"));
      runs.push_back({package, "--work", works.back(), "--fail-file-call",
                      kind + ":" + std::to_string(n) + (disk.sticky ? ":1000000" : "")});
      restarts.push_back({package, "--work", works.back()});
    }
  }
  const std::vector<ChildEnd> ended = RunSideBySide(runs, logs);
  std::vector<std::vector<std::string>> again;
  std::vector<std::string> again_logs;
  std::vector<size_t> restarted;
  int told = 0;
  for (size_t i = 0; i < ended.size(); ++i) {
    // Up to the failing call, a run is the straight run: it makes that call.
    ASSERT_NE(ended[i].exit_code, 4) << names[i] << ": " << ended[i].err;
    if (ended[i].exit_code == 0) {
      expect_one_package(works[i], names[i] + " (the failure unseen)");
      continue;
    }
    ++told;
    EXPECT_EQ(ended[i].exit_code, 1) << names[i] << ": " << ended[i].err;
    EXPECT_NE(ended[i].err.find(std::strerror(EIO)), std::string::npos)
        << names[i] << ": the failure is told without the system's reason: " << ended[i].err;
    EXPECT_TRUE(NamesAFileOf(ended[i].err, works[i], Work("straight"), package))
        << names[i] << ": the failure names no file: " << ended[i].err;
    again.push_back(restarts[i]);
    again_logs.push_back(logs[i]);
    restarted.push_back(i);
  }
  const std::vector<ChildEnd> second = RunSideBySide(again, again_logs);
  for (size_t r = 0; r < second.size(); ++r) {
    const size_t i = restarted[r];
    EXPECT_EQ(second[r].exit_code, 0)
        << names[i] << ", started again: " << second[r].err << "\nfirst start: " << ended[i].err;
    expect_one_package(works[i], names[i] + ", started again");
  }
  // Failures told at many points of the run.
  EXPECT_GE(told, 10);
  RecordProperty("trials", int(runs.size()));
  RecordProperty("told", told);
}

// A disk failing once in a work folder named in letters that Windows-1252 lacks (Cyrillic,
// Greek, CJK, and an "e" followed by a combining accent, as macOS writes it): every failure
// told, of the session file, the checkpoint, the results table and the side file the run
// opens, reads and writes, names the folder as the file system has it, on the terminal and
// in the debug log, and never with "?" in place of those letters.
TEST_F(AutorunTest, AFailureNamesAWorkFolderOutside1252InItsOwnLetters) {
  const std::string name =
      "\xD0\xA0\xD0\xB0\xD0\xB1\xD0\xBE\xD1\x82\xD0\xB0-\xE1\xBC\x94\xCF\x81\xCE\xB3\xCE\xBF-"
      "\xE4\xBD\x9C\xE6\xA5\xAD-e\xCC\x81";  // Работа-ἔργο-作業-é
  const std::string lossy = platform::Cp1252ToUtf8(platform::Utf8ToCp1252(name));
  ASSERT_NE(lossy.find('?'), std::string::npos);
  const std::string state = Work("state");
  test::ScopedEnv log_folder{"XDG_STATE_HOME", state};
  test::ScopedEnv cache{"XDG_CACHE_HOME", Work("cache")};
  struct Named {
    const char* file;  // a part of its name, in any case
    bool told = false;
  };
  std::vector<Named> files = {{".sea"}, {"checkpoint.0"}, {".pfr"}, {".blb"}};
  auto lower = [](std::string text) {
    for (char& c : text) c = char(std::tolower(uint8_t(c)));
    return text;
  };
  // A straight run tells how many calls of each kind a run makes (its debug log apart).
  const std::string counted = dir_.Path() + "counts.txt";
  {
    test::ScopedEnv own_log{"XDG_STATE_HOME", Work("straight-state")};
    const ChildEnd straight = RunAutorun(
        {kDemo, "--work", Work("straight/" + name), "--debug-log", "--count-file-calls", counted},
        dir_.Path());
    ASSERT_EQ(straight.exit_code, 0) << straight.err;
  }
  std::map<std::string, int> calls = CountedCalls(counted);
  // Every third call, all side by side: each file meets several of each kind.
  constexpr int kStride = 3;
  std::vector<std::vector<std::string>> runs;
  std::vector<std::string> logs, works;
  for (const char* kind : {"open", "read", "write"}) {
    ASSERT_GT(calls[kind], 0) << test::ReadFile(counted);
    for (int n = 1; n <= calls[kind]; n += kStride) {
      const std::string trial = std::string(kind) + std::to_string(n);
      works.push_back(Work(trial + "/" + name));
      logs.push_back(Work(trial + "logs"));
      runs.push_back({kDemo, "--work", works.back(), "--debug-log", "--fail-file-call",
                      std::string(kind) + ":" + std::to_string(n)});
    }
  }
  std::vector<std::string> told_in;  // the work folders of the runs that told a failure
  const std::vector<ChildEnd> ended = RunSideBySide(runs, logs);
  for (size_t i = 0; i < ended.size(); ++i) {
    ASSERT_NE(ended[i].exit_code, 4) << runs[i].back() << ": " << ended[i].err;
    if (ended[i].exit_code != 1) continue;
    const std::string& told = ended[i].err;
    EXPECT_EQ(told.find(lossy), std::string::npos) << runs[i].back() << ": " << told;
    // A failure of the package itself names the package, outside the work folder, and
    // one of the terminal's own settings names that file.
    if (told.find(works[i]) == std::string::npos && told.find(kDemo) == std::string::npos &&
        told.find(kTerminalSettings) == std::string::npos) {
      ADD_FAILURE() << runs[i].back() << ": the folder is not named: " << told;
      continue;
    }
    for (Named& f : files) f.told = f.told || lower(told).find(f.file) != std::string::npos;
    if (told.find(works[i]) != std::string::npos) told_in.push_back(works[i]);
  }
  for (const Named& f : files) EXPECT_TRUE(f.told) << "no failure of " << f.file << " was told";
  // Every run's debug log is one file: each work folder named in it is a run's failure.
  const std::string log = test::ReadFile(state + "vorn/autorun.log");
  EXPECT_EQ(log.find(lossy), std::string::npos) << log;
  for (const std::string& work : told_in) {
    EXPECT_NE(log.find(work), std::string::npos) << work << " is not in the debug log";
  }
}

// The identification script a start writes from the session's identification pages:
// a start that cannot write it stops, naming the file and the system's reason, and is
// not told as a script that cannot be loaded.
TEST_F(AutorunTest, AnIdentificationScriptThatCannotBeWrittenIsToldAsSuch) {
  const std::string package = std::string(VORN_BINARY_DIR) + "/demo/ident_pages.spo";
  const std::string work = Work("work");
  ChildEnd paused = RunAutorun({package, "--work", work, "--stop-after", "1"}, dir_.Path());
  ASSERT_EQ(paused.exit_code, 3) << paused.err;
  const std::string script = work + "ident_pages/__identification.ord";
  ASSERT_TRUE(fs::remove(script));
  fs::create_directory(script);  // no file can take its name
  ChildEnd resumed = RunAutorun({package, "--work", work}, dir_.Path());
  EXPECT_EQ(resumed.exit_code, 1);
  EXPECT_NE(resumed.err.find("cannot write " + script + ": " + std::strerror(EISDIR)),
            std::string::npos)
      << resumed.err;
  fs::remove(script);
  resumed = RunAutorun({package, "--work", work}, dir_.Path());
  EXPECT_EQ(resumed.exit_code, 0) << resumed.err;
}

// What a power cut may take from the side file of the time-intensity recording that a
// death left: its name, when its folder was not synced since the file was made, and the
// bytes appended since its last sync. The syncs the run made are in its sync log (lines
// "DEVICE INODE FOLDER SIZE WHOLE PATH", in order): the side file's are told by their path,
// as it may have the inode of a file synced and removed before it was made. Each state is
// a copy of the work folder; the names of the copies made (none when nothing can be lost).
std::vector<std::string> PowerCutStates(const std::string& work, const std::string& sync_log) {
  const std::string folder = work + "demo/";
  struct stat side {
  }, session_folder{};
  if (::stat((folder + "DEMO.BLB").c_str(), &side) != 0 ||
      ::stat(folder.c_str(), &session_folder) != 0) {
    return {};
  }
  const std::string side_path = fs::canonical(folder + "DEMO.BLB").string();
  bool seen = false, named = false;
  int64_t durable = 0;
  std::istringstream lines(test::ReadFile(sync_log));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    unsigned long long dev = 0, ino = 0;
    int is_folder = 0, whole = 0;
    long long size = 0;
    std::string path;
    if (!(fields >> dev >> ino >> is_folder >> size >> whole) ||
        !std::getline(fields >> std::ws, path)) {
      ADD_FAILURE() << "a sync log line without its fields: " << line;
      return {};
    }
    if (whole) {
      // Everything written so far is on the disk, names included.
      named = named || seen;
      continue;
    }
    if (!is_folder && path == side_path) {
      seen = true;
      durable = std::max<int64_t>(durable, size);
    } else if (is_folder && seen && dev == session_folder.st_dev && ino == session_folder.st_ino) {
      named = true;
    }
  }
  std::vector<std::string> states;
  auto copy = [&](const std::string& name) {
    const std::string to = work.substr(0, work.size() - 1) + "-" + name + "/";
    fs::copy(work, to, fs::copy_options::recursive);
    states.push_back(to);
    return to + "demo/DEMO.BLB";
  };
  if (!named) fs::remove(copy("unnamed"));
  if (durable < int64_t(side.st_size)) fs::resize_file(copy("short"), uintmax_t(durable));
  return states;
}

// A power cut at each crash point around the making of a side file (the time-intensity
// recording's DEMO.BLB): every disk state it may leave is started again. The run either
// asks the page again and ends with the uninterrupted run's results table and recording,
// or refuses, naming the file; it never ends with a result package whose row points into
// a recording that is not there.
TEST_F(AutorunTest, PowerCutAroundTheRecordingsSideFileLosesNoRecording) {
  const std::string package = dir_.Path() + "demo.spo";
  std::string error;
  ASSERT_TRUE(autorun::WriteDemoPackageOf(
      package, {autorun::kWelcomePage, autorun::kTimeIntensityPage, autorun::kThanksPage}, &error))
      << error;
  ASSERT_EQ(RunAutorun({package, "--work", Work("whole")}, dir_.Path()).exit_code, 0);
  const std::string reference_folder = Work("whole") + "demo/";
  ASSERT_TRUE(fs::exists(reference_folder + "DEMO.BLB"));

  constexpr int kBatch = 16;
  int states = 0;
  bool passed_the_last = false;
  for (int first = 1; !passed_the_last && !HasFailure(); first += kBatch) {
    ASSERT_LT(first, 2000) << "the run never ends without passing a crash point";
    std::vector<std::vector<std::string>> deaths;
    std::vector<std::string> works, logs;
    for (int n = first; n < first + kBatch; ++n) {
      works.push_back(Work("point" + std::to_string(n)));
      logs.push_back(Work("point" + std::to_string(n) + "logs"));
      deaths.push_back({package, "--work", works.back(), "--die-at-fault", std::to_string(n),
                        "--sync-log", logs.back() + "syncs"});
    }
    const std::vector<ChildEnd> died = RunSideBySide(deaths, logs);
    std::vector<std::vector<std::string>> again;
    std::vector<std::string> again_works, again_logs, contexts;
    for (size_t i = 0; i < died.size(); ++i) {
      if (!died[i].killed) {
        // The run ended before reaching its point: every point has had its death.
        passed_the_last = true;
        EXPECT_EQ(died[i].exit_code, 0) << "point " << first + int(i) << ": " << died[i].err;
        continue;
      }
      for (const std::string& state : PowerCutStates(works[i], logs[i] + "syncs")) {
        again.push_back({package, "--work", state});
        again_works.push_back(state);
        again_logs.push_back(Work("state" + std::to_string(states) + "logs"));
        contexts.push_back("power cut at point " + std::to_string(first + int(i)) + ", " +
                           state.substr(state.rfind('-', state.size() - 2) + 1,
                                        state.size() - state.rfind('-', state.size() - 2) - 2));
        ++states;
      }
    }
    const std::vector<ChildEnd> ended = RunSideBySide(again, again_logs);
    for (size_t k = 0; k < ended.size(); ++k) {
      if (ended[k].exit_code != 0) {
        // A refusal names the file whose answers are lost.
        EXPECT_NE(ended[k].err.find("DEMO.BLB"), std::string::npos)
            << contexts[k] << ": " << ended[k].err;
        continue;
      }
      for (const char* name : kResultFiles) {
        EXPECT_EQ(test::ReadFile(again_works[k] + "demo/" + name),
                  test::ReadFile(reference_folder + name))
            << contexts[k] << ": " << name << " is not the uninterrupted run's";
      }
    }
  }
  // The file is made on the second page: states before its name is synced, and before its
  // bytes are.
  EXPECT_GE(states, 2);
  RecordProperty("states", states);
}

// 100 deaths by SIGKILL at random moments of the children's CPU time (a moment drawn
// over the CPU time of a whole run), each followed by a start from the same session
// folder, until a child finishes; then the next folder. Every folder ends with the
// same results row as an uninterrupted run. Eight folders run side by side. The deaths
// are drawn in two tests of 50 that CTest runs side by side, each with its own seed.
// The sanitizer build, whose children run several times slower, draws 40 moments in
// one test: every crash point has had its death above already.
#ifdef VORN_SANITIZE
constexpr int kRandomDeathParts = 1;
constexpr int kDeathsPerPart = 40;
#else
constexpr int kRandomDeathParts = 2;
constexpr int kDeathsPerPart = 50;
#endif

class AutorunRandomDeathTest : public AutorunTest, public ::testing::WithParamInterface<int> {};

// The session folder `state` copied to `kept`/demo/, whatever `kept` held before (nothing
// when there is no such folder yet); the reason when it cannot be.
std::string KeepSessionFolder(const std::string& state, const fs::path& kept) {
  std::error_code ec;
  fs::remove_all(kept, ec);
  if (!ec && fs::exists(state, ec)) {
    fs::create_directories(kept / "demo", ec);
    if (!ec) fs::copy(state, kept / "demo", fs::copy_options::recursive, ec);
  }
  return ec ? ec.message() : std::string();
}

INSTANTIATE_TEST_SUITE_P(Parts, AutorunRandomDeathTest, ::testing::Range(1, kRandomDeathParts + 1),
                         [](const ::testing::TestParamInfo<int>& part) {
                           return "part" + std::to_string(part.param);
                         });

TEST_P(AutorunRandomDeathTest, KilledAtRandomMomentsAndStartedAgainEndsWithTheSameRow) {
  constexpr int kDeaths = kDeathsPerPart;
  constexpr size_t kSideBySide = 8;
  constexpr int kStartsPerFolder = 60;  // a folder that never finishes is a failure
  // The moments are drawn over the CPU time of whole runs made side by side as the killed
  // ones are: children that start together spend more CPU time on their start than one
  // alone, and a span measured alone would put nearly every death before the first page.
  std::vector<ChildEnd> wholes;
  {
    std::map<pid_t, std::string> logs;
    for (size_t i = 0; i < kSideBySide; ++i) {
      const std::string log = Work("whole_logs" + std::to_string(i));
      const pid_t pid = SpawnAutorun({kDemo, "--work", Work("whole" + std::to_string(i))}, log);
      ASSERT_GT(pid, 0);
      logs[pid] = log;
    }
    while (!logs.empty()) {
      int status = 0;
      struct rusage usage {};
      const pid_t pid = ::wait4(-1, &status, 0, &usage);
      ASSERT_GT(pid, 0);
      auto it = logs.find(pid);
      ASSERT_NE(it, logs.end());
      wholes.push_back(EndOf(status, usage, it->second));
      logs.erase(it);
    }
  }
  int64_t span_ns = 1'000'000;
  for (const ChildEnd& whole : wholes) {
    ASSERT_EQ(whole.exit_code, 0) << whole.err;
    span_ns = std::max<int64_t>(span_ns, int64_t(whole.cpu_ns));
  }
  const ResultPackage reference = ReadResultPackage(wholes[0].out);
  ExpectPredictedPackage(reference, "uninterrupted run");

  uint32_t seed = std::random_device{}();
  if (const char* s = std::getenv("VORN_E2E_SEED")) seed = uint32_t(std::strtoul(s, nullptr, 10));
  RecordProperty("seed", std::to_string(seed));
  SCOPED_TRACE("VORN_E2E_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int64_t> moment(0, span_ns);

  struct Folder {
    std::string work;  // the work folder; its session folder is work + "demo/"
    // The child's output, and in as_killed/demo/ the session folder as the last death left it.
    std::string logs;
    int starts = 0;
  };
  std::map<pid_t, Folder> running;
  int deaths = 0, folders = 0, finished = 0;
  std::set<int> progress_at_death;  // pages in the journal after each death

  // Once the deaths are counted, the folders still running go on without dying.
  auto start = [&](Folder f) {
    ++f.starts;
    std::vector<std::string> args = {kDemo, "--work", f.work};
    if (deaths < kDeaths) {
      args.push_back("--die-after-cpu");
      args.push_back(std::to_string(moment(random)));
    }
    pid_t pid = SpawnAutorun(args, f.logs);
    ASSERT_GT(pid, 0);
    running[pid] = std::move(f);
  };
  auto open_folder = [&] {
    Folder f;
    f.work = Work("killed" + std::to_string(folders));
    f.logs = Work("logs" + std::to_string(folders));
    ++folders;
    start(std::move(f));
  };
  for (size_t i = 0; i < kSideBySide; ++i) open_folder();

  while (!running.empty()) {
    int status = 0;
    struct rusage usage {};
    const pid_t pid = ::wait4(-1, &status, 0, &usage);
    ASSERT_GT(pid, 0);
    auto it = running.find(pid);
    ASSERT_NE(it, running.end());
    Folder f = std::move(it->second);
    running.erase(it);
    const ChildEnd end = EndOf(status, usage, f.logs);
    if (end.killed) {
      ++deaths;
      progress_at_death.insert(PagesInJournal(f.work + "demo/"));
      if (f.starts >= kStartsPerFolder) {
        ADD_FAILURE() << f.work << " never finished";
        continue;
      }
      EXPECT_EQ(KeepSessionFolder(f.work + "demo/", f.logs + "as_killed"), "") << f.work;
      start(std::move(f));
      continue;
    }
    ++finished;
    if (end.exit_code != 0 && f.starts > 1) {
      // Kept beside the test program's output for a replay (autorun's --work names it).
      const fs::path kept = fs::current_path() / "kept" /
                            ("random_death_" + std::to_string(seed) + "_" +
                             fs::path(f.work).parent_path().filename().string());
      const std::string why = KeepSessionFolder(f.logs + "as_killed/demo/", kept);
      ADD_FAILURE() << "the folder as the death before start " << f.starts
                    << " left it: " << (why.empty() ? kept.string() : "not kept, " + why);
    }
    EXPECT_EQ(end.exit_code, 0) << f.work << ", start " << f.starts << ": " << end.err;
    if (end.exit_code == 0) {
      const ResultPackage t = ReadResultPackage(end.out);
      ExpectPredictedPackage(t, f.work);
      EXPECT_EQ(t.dump, reference.dump) << f.work;
      EXPECT_EQ(t.blob, reference.blob) << f.work;
    }
    if (deaths < kDeaths && !HasFailure()) open_folder();
  }
  EXPECT_GE(deaths, kDeaths);
  // The deaths fell all along the run: before the first answer, between pages, after the
  // last one.
  EXPECT_TRUE(progress_at_death.count(0)) << "no death before the first answer";
  EXPECT_GE(progress_at_death.size(), 5u);
  RecordProperty("deaths", deaths);
  RecordProperty("folders", finished);
  std::string stages;
  for (int pages : progress_at_death) stages += std::to_string(pages) + " ";
  RecordProperty("pages_at_death", stages);
}

}  // namespace
}  // namespace vorn::portable
