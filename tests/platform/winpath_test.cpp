#include "platform/winpath.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/file_changes.h"
#include "platform/files.h"

#include "testutil.h"

namespace vorn::platform {
namespace {

class WinPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("session/Pages/Page1.PAG", "p");
    dir_.Write("session/demo.sea", "s");
    dir_.Write("session/h\xC3\xB4tel.txt", "h");  // UTF-8 name on disk
    dir_.Write("session/cafe\xCC\x81.pag", "c");  // decomposed, as macOS writes it
    dir_.Write(
        "session/\xC5\x81\xC3\xB3"
        "d\xC5\xBA.txt",
        "l");  // Łódź: beyond 1252
    dir_.Write("outside/secret.txt", "x");
    resolver_ = PathResolver({dir_ / "session"});
  }
  test::TempDir dir_;
  PathResolver resolver_;
};

TEST_F(WinPathTest, FindsNamesWrittenTheWindowsWay) {
  const std::string base = dir_ / "session";
  struct Case {
    const char* name;
    const char* found;  // relative to the session folder
  };
  const Case cases[] = {
      {"pages\\page1.pag", "Pages/Page1.PAG"},
      {"PAGES/PAGE1.PAG", "Pages/Page1.PAG"},
      {"C:\\Vorn\\Sessions\\demo\\Pages\\Page1.pag", "Pages/Page1.PAG"},
      {"c:\\somewhere\\else\\DEMO.SEA", "demo.sea"},
      {"\\\\server\\share\\x\\demo.sea", "demo.sea"},
      {".\\Pages\\..\\demo.sea", "demo.sea"},
      {"H\xD4TEL.TXT", "h\xC3\xB4tel.txt"},  // 1252 name, upper case
      {"CAF\xC9.PAG", "cafe\xCC\x81.pag"},   // composed and upper case
  };
  for (const auto& c : cases) {
    std::string error;
    auto r = resolver_.Resolve(c.name, base, PathResolver::Want::kExisting, &error);
    ASSERT_TRUE(r.has_value()) << c.name << ": " << error;
    EXPECT_EQ(*r, base + "/" + c.found) << c.name;
  }
  // The name 1252 gives "Łódź" is another name.
  EXPECT_FALSE(
      resolver_.Resolve("?\xF3"
                        "d?.txt",
                        base, PathResolver::Want::kExisting));
}

TEST_F(WinPathTest, RefusesNamesThatLeaveTheFolders) {
  const std::string base = dir_ / "session";
  ASSERT_EQ(::symlink((dir_ / "outside").c_str(), (dir_ / "session/link").c_str()), 0);
  for (const char* name : {"..\\outside\\secret.txt", "../../etc/passwd", "link\\secret.txt",
                           "Pages\\..\\..\\outside\\secret.txt",
                           "a\x01"
                           "b",
                           ""}) {
    std::string error;
    EXPECT_FALSE(resolver_.Resolve(name, base, PathResolver::Want::kExisting, &error).has_value())
        << name;
    EXPECT_FALSE(error.empty()) << name;
  }
  // An absolute Linux path outside the folders is not taken as it stands.
  EXPECT_FALSE(resolver_.Resolve(dir_ / "outside/secret.txt", base).has_value());
}

TEST_F(WinPathTest, CreatableNamesKeepTheirSpellingInsideAnExistingFolder) {
  const std::string base = dir_ / "session";
  auto r = resolver_.Resolve("PAGES\\New.pfr", base, PathResolver::Want::kCreatable);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, base + "/Pages/New.pfr");
  EXPECT_FALSE(resolver_.Resolve("missing\\New.pfr", base, PathResolver::Want::kCreatable));
  // An absolute name is relocated with its folders, not by its last part alone.
  r = resolver_.Resolve("C:\\Vorn\\demo\\Pages\\New.pfr", base, PathResolver::Want::kCreatable);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, base + "/Pages/New.pfr");
  EXPECT_FALSE(resolver_.Resolve("missing.pfr", base, PathResolver::Want::kExisting));
}

// A name asked again is answered from memory; a change to a folder the answer came from
// is seen, whether it came long after the answer (clock set ahead) or in the same
// moment (the system's clock): the answer is then that of a fresh look-up.
TEST_F(WinPathTest, KeptAnswersFollowChangesToTheirFolders) {
  namespace fs = std::filesystem;
  const std::string base = dir_ / "session";
  using Want = PathResolver::Want;
  struct Case {
    const char* what;
    const char* name;
    Want want;
    bool in_session;  // right in the session folder, which the kernel watches
    std::function<void()> change;
  };
  const Case cases[] = {
      {"a file appears", "NEW.TXT", Want::kExisting, true,
       [&] { dir_.Write("session/new.txt", "n"); }},
      {"an exact spelling appears", "PAGES\\page1.pag", Want::kExisting, false,
       [&] { dir_.Write("session/Pages/page1.pag", "q"); }},
      {"a file goes", "pages\\PAGE1.PAG", Want::kExisting, false,
       [&] { fs::remove(dir_ / "session/Pages/Page1.PAG"); }},
      {"its folder is renamed", "Pages\\Page1.PAG", Want::kExisting, false,
       [&] { fs::rename(dir_ / "session/Pages", dir_ / "session/Old"); }},
      {"a creatable name's twin appears", "Report.TXT", Want::kCreatable, true,
       [&] { dir_.Write("session/REPORT.txt", "r"); }},
  };
  for (bool clock_ahead : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (clock_ahead ? ", later" : ", at once"));
      SetUp();
      fs::remove(dir_ / "session/new.txt");
      fs::remove(dir_ / "session/Pages/page1.pag");
      fs::remove(dir_ / "session/REPORT.txt");
      fs::remove_all(dir_ / "session/Old");
      PathResolver resolver({dir_ / "session"});
      if (clock_ahead) {
        SetResolverClockForTesting([] {
          return int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count()) +
                 int64_t(3'000'000'000);
        });
      }
      const std::optional<std::string> first = resolver.Resolve(c.name, base, c.want);
      const uint64_t lookups = CountedFileOperations().path_lookups;
      EXPECT_EQ(resolver.Resolve(c.name, base, c.want), first);
      // Kept when its folders have not changed for a while, or when the kernel tells they
      // have not changed at all.
      if (clock_ahead || (c.in_session && FolderEntriesStamp(dir_ / "session"))) {
        EXPECT_EQ(CountedFileOperations().path_lookups, lookups) << "not kept";
      }
      c.change();
      PathResolver fresh({dir_ / "session"});
      EXPECT_EQ(resolver.Resolve(c.name, base, c.want), fresh.Resolve(c.name, base, c.want));
      EXPECT_NE(resolver.Resolve(c.name, base, c.want), first);
      SetResolverClockForTesting(nullptr);
    }
  }
}

// A name looked up in vain and then made by this process otherwise than through the way
// to the disk (a library that writes its own files, std::ofstream here) is found at the
// next look-up, in the session folder (which the kernel watches) as in a folder below it.
TEST_F(WinPathTest, ANameMadeAfterAMissIsFound) {
  const std::string base = dir_ / "session";
  struct Case {
    const char* name;
    const char* made;  // relative to the session folder
    PathResolver::Want want;
    const char* found;  // the answer before it is made, relative; nullptr: none
  };
  const Case cases[] = {
      {"LATER.TXT", "later.txt", PathResolver::Want::kExisting, nullptr},
      {"PAGES\\LATER.PAG", "Pages/later.pag", PathResolver::Want::kExisting, nullptr},
      {"Later.DAT", "LATER.dat", PathResolver::Want::kCreatable, "Later.DAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PathResolver resolver({base});
    for (int look = 0; look < 2; ++look) {
      EXPECT_EQ(resolver.Resolve(c.name, base, c.want),
                c.found ? std::optional<std::string>(base + "/" + c.found) : std::nullopt);
    }
    { std::ofstream(dir_ / ("session/" + std::string(c.made))) << "made"; }
    EXPECT_EQ(resolver.Resolve(c.name, base, c.want), base + "/" + c.made);
  }
}

// A folder whose names cannot be read may hold the name: it is never answered as one
// without it, so that no caller makes, replaces or leaves out a file that is there. Such
// an answer is not kept either: the next look-up, on a disk that answers, finds the file.
TEST_F(WinPathTest, AFolderThatCannotBeReadIsNeverTakenForOneWithoutTheName) {
#ifndef VORN_FAULT_INJECTION
  GTEST_FAIL() << "the failing looks need a build with VORN_FAULT_INJECTION";
#else
  const std::string base = dir_ / "session";
  std::optional<std::string> found;
  // The exact name's look fails: the folder's names still find it.
  FailFileCallForTesting(FileCall::kLook, 1, EIO, 1);
  ASSERT_TRUE(LookInFolder(base, "demo.sea", found));
  EXPECT_EQ(found, "demo.sea");
  // Nothing has the name, or there is no such folder: an answer, not a failure.
  ASSERT_TRUE(LookInFolder(base, "none.sea", found));
  EXPECT_FALSE(found);
  ASSERT_TRUE(LookInFolder(dir_ / "no-folder", "demo.sea", found));
  EXPECT_FALSE(found);

  struct Case {
    const char* name;
    PathResolver::Want want;
    const char* found;  // relative to the session folder
  };
  const Case cases[] = {
      {"DEMO.SEA", PathResolver::Want::kExisting, "demo.sea"},
      {"PAGES\\PAGE1.PAG", PathResolver::Want::kExisting, "Pages/Page1.PAG"},
      {"C:\\Vorn\\demo\\PAGES\\PAGE1.PAG", PathResolver::Want::kExisting, "Pages/Page1.PAG"},
      // A name to be made is not given its own spelling beside the one on the disk.
      {"DEMO.SEA", PathResolver::Want::kCreatable, "demo.sea"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PathResolver resolver({base});
    FailFileCallForTesting(FileCall::kLook, 1, EIO, 1000);
    std::string error;
    errno = 0;
    EXPECT_EQ(resolver.Resolve(c.name, base, c.want, &error), std::nullopt);
    EXPECT_EQ(errno, EIO);
    EXPECT_NE(error.find(std::strerror(EIO)), std::string::npos) << error;
    found = "kept";
    EXPECT_FALSE(LookInFolder(base, c.name, found));
    EXPECT_EQ(errno, EIO);
    EXPECT_FALSE(found);
    EXPECT_EQ(FindInFolder(base, "demo.sea"), std::nullopt);
    FailFileCallForTesting(FileCall::kLook, 0, 0);
    EXPECT_EQ(resolver.Resolve(c.name, base, c.want), base + "/" + c.found);
  }
  // A resolver that cannot tell leaves the errno that says so; a miss, ENOENT.
  errno = 0;
  EXPECT_EQ(resolver_.Resolve("missing.pfr", base), std::nullopt);
  EXPECT_TRUE(NothingThere(errno));
#endif
}

// FileThere tells a file, no file and a look that failed apart.
TEST_F(WinPathTest, FileThereTellsAFailedLookFromNoFile) {
#ifndef VORN_FAULT_INJECTION
  GTEST_FAIL() << "the failing looks need a build with VORN_FAULT_INJECTION";
#else
  EXPECT_EQ(FileThere(dir_ / "session/demo.sea"), true);
  EXPECT_EQ(FileThere(dir_ / "session/Pages"), false);
  EXPECT_EQ(FileThere(dir_ / "session/none.sea"), false);
  EXPECT_EQ(FileThere(dir_ / "session/demo.sea/under"), false);
  FailFileCallForTesting(FileCall::kLook, 1, EIO, 1);
  EXPECT_EQ(FileThere(dir_ / "session/demo.sea"), std::nullopt);
  EXPECT_EQ(errno, EIO);
#endif
}

TEST(WinPathSplit, ComponentsAndFileName) {
  bool abs = false;
  auto parts = SplitWindowsPath("C:\\a/b\\\\c.txt", &abs);
  EXPECT_TRUE(abs);
  EXPECT_EQ(parts, (std::vector<std::string>{"a", "b", "c.txt"}));
  SplitWindowsPath("a\\b", &abs);
  EXPECT_FALSE(abs);
  EXPECT_EQ(WindowsFileName("\\\\srv\\share\\dir\\f.pag"), "f.pag");
  EXPECT_EQ(WindowsFileName("C:f.pag"), "f.pag");
}

}  // namespace
}  // namespace vorn::platform
