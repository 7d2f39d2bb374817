// Unpacking and packing as long work: their progress goes forward to its total, a stop
// asked while it is safe leaves the folder as it was, and once the files take their
// names no stop is offered or heeded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "package_fixtures.h"
#include "portable/archive.h"
#include "portable/recording_progress.h"

namespace vorn::portable {
namespace {

namespace fs = std::filesystem;
using test::RecordingProgress;

// Gives bare names without their folder, in a set, so two states of a folder compare equal
// whatever order the directory iteration gives.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

// One way of answering the progress reports. A go_on that returns false asks for a stop, an empty
// one never asks, and stopped is the outcome the test expects, not an input.
struct StopCase {
  const char* what;
  std::function<bool(const RecordingProgress::Work&)> go_on;
  bool stopped;
};

// Both tests share these cases. The last one does ask for a stop, but only when it is too late, so
// its expected outcome is that of a full run.
std::vector<StopCase> StopCases() {
  return {
      {"never stopped", nullptr, false},
      {"stopped at its second report", test::StopAtReport(2), true},
      {"stopped once it cannot", test::StopOnceItCannot, false},
  };
}

TEST(LongWorkProgress, UnpackingStopsOnlyBeforeAMemberTakesItsName) {
  test::TempDir root;
  const std::string zip = root.Path() + "/T.spo";
  // The sizes add up to the total checked below: 300000 + 200000 + 5 bytes of "short" = 500005.
  ASSERT_TRUE(test::WriteZip(root, zip,
                             {{"A.PAG", "", "\"zeros\": 300000"},
                              {"B.PAG", "", "\"zeros\": 200000"},
                              {"C.TXT", "short"}}));
  std::vector<StopCase> cases = StopCases();
  // The report of the last bytes is the last point at which it may stop.
  cases.push_back({"stopped at the report of its last bytes",
                   [](const RecordingProgress::Work& w) {
                     // Done equal to total, 500005 of 500005, makes this false and asks for the
                     // stop. Each earlier report, with less done, lets the work go on.
                     return w.reports.back().first < w.reports.back().second;
                   },
                   true});
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = root.Path() + "/S/";
    fs::remove_all(folder);
    fs::create_directories(folder);
    // A.PAG is also a member of the package, so its content afterwards tells whether a stopped
    // unpacking had already replaced anything.
    std::ofstream(folder + "A.PAG") << "old";
    RecordingProgress progress;
    progress.go_on = c.go_on;
    std::vector<std::string> files;
    UnpackResult result = UnpackSessionPackage(files, folder, zip, {}, &progress);

    ASSERT_EQ(progress.works.size(), 1u);
    const RecordingProgress::Work& work = progress.works[0];
    EXPECT_EQ(work.work, LongWork::kUnpack);
    EXPECT_TRUE(work.can_stop);
    EXPECT_TRUE(work.ended);
    EXPECT_EQ(result.stopped, c.stopped);
    if (c.stopped) {
      EXPECT_FALSE(result.ok);
      // The reason is searched for inside the error, as the unpacking may put other text around
      // it. Packing below is held to the exact text.
      EXPECT_NE(result.error.find(kStoppedByUser), std::string::npos) << result.error;
      EXPECT_EQ(Names(folder), (std::set<std::string>{"A.PAG"}));
      EXPECT_EQ(test::ReadFile(folder + "A.PAG"), "old");
      // SIZE_MAX stands for a work that never announced it could no longer stop.
      EXPECT_EQ(work.reports_before_cannot_stop, SIZE_MAX);
    } else {
      EXPECT_TRUE(result.ok) << result.error;
      EXPECT_EQ(Names(folder), (std::set<std::string>{"A.PAG", "B.PAG", "C.TXT"}));
      EXPECT_EQ(fs::file_size(folder + "A.PAG"), 300000u);
      test::ExpectForwardToItsTotal(work);
      EXPECT_EQ(work.reports.back().second, 500005u);
      EXPECT_GT(work.reports.size(), 3u);
      // No stop is offered once the members take their names.
      EXPECT_EQ(work.reports_before_cannot_stop, work.reports.size());
    }
  }
}

TEST(LongWorkProgress, PackingStopsOnlyBeforeThePackageTakesItsName) {
  test::TempDir root;
  const std::string session = root.Path() + "/S/";
  root.Write("S/param.dat", "1\r\n");
  root.Write("S/guid.txt", "{guid}\r\n");
  // 3 << 20 is 3145728 bytes, enough for the packing to make the more than three reports expected
  // below.
  root.Write("S/T.pfr", std::string(3 << 20, 'r'));
  const std::string package = session + "T.rpo";
  for (const StopCase& c : StopCases()) {
    SCOPED_TRACE(c.what);
    // Written anew for each case, since a packing that succeeds replaces it. It comes before the
    // names are taken, so T.rpo is among them and the same set is right for both outcomes.
    root.Write("S/T.rpo", "the package of an earlier delivery");
    const std::set<std::string> before = Names(session);
    RecordingProgress progress;
    progress.go_on = c.go_on;
    std::string error;
    const bool packed = PackResultPackage(package, session + "T.pfr", &error, &progress);

    ASSERT_EQ(progress.works.size(), 1u);
    const RecordingProgress::Work& work = progress.works[0];
    EXPECT_EQ(work.work, LongWork::kPack);
    EXPECT_TRUE(work.can_stop);
    EXPECT_TRUE(work.ended);
    EXPECT_EQ(packed, !c.stopped) << error;
    // Nothing half-written is left beside it.
    EXPECT_EQ(Names(session), before);
    if (c.stopped) {
      EXPECT_EQ(error, kStoppedByUser);
      EXPECT_EQ(test::ReadFile(package), "the package of an earlier delivery");
    } else {
      // Starts at -1 so that the zero expected below has to come from the listing command.
      int status = -1;
      const auto listing = test::PythonZipListing(package, &status);
      EXPECT_EQ(status, 0);
      EXPECT_EQ(listing.size(), 3u);
      test::ExpectForwardToItsTotal(work);
      EXPECT_GT(work.reports.size(), 3u);
      EXPECT_EQ(work.reports_before_cannot_stop, work.reports.size());
    }
  }
}

}  // namespace
}  // namespace vorn::portable
