#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/clock.h"
#include "platform/uuid.h"
#include "testutil.h"

namespace vorn::platform {
namespace {

TEST(Files, AtomicWriteReplacesAndKeepsMode) {
  test::TempDir dir;
  std::string path = dir.Write("a.dat", "old");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(WriteFileAtomic(path, std::string_view("new content")));
  EXPECT_EQ(test::ReadFile(path), "new content");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // A new file is private.
  std::string fresh = dir / "b.dat";
  ASSERT_TRUE(WriteFileAtomic(fresh, std::string_view("x")));
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file stays behind; a missing folder is reported.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);
  std::string error;
  EXPECT_FALSE(WriteFileAtomic(dir / "none/c.dat", std::string_view("x"), &error));
  EXPECT_NE(error.find("none/c.dat"), std::string::npos);
}

TEST(Files, AtomicWriteOfNamesUpToTheLimit) {
  // The temporary name beside the file must fit the limit on names too.
  std::string utf8_255 = "a";  // then 127 times é: the cut falls inside a character
  for (int i = 0; i < 127; ++i) utf8_255 += "\xC3\xA9";
  struct Case {
    std::string name;
    bool written;
  } cases[] = {
      {"a", true},
      {std::string(233, 'b'), true},
      {std::string(234, 'c'), true},
      {std::string(255, 'd'), true},
      {utf8_255, true},
      {std::string(256, 'e'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.size());
    test::TempDir dir;
    std::string error;
    EXPECT_EQ(WriteFileAtomic(dir / c.name, std::string_view("bytes"), &error), c.written) << error;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      left.push_back(entry.path().filename().string());
    }
    if (c.written) {
      EXPECT_EQ(left, std::vector<std::string>{c.name});
      EXPECT_EQ(test::ReadFile(dir / c.name), "bytes");
    } else {
      EXPECT_TRUE(left.empty());
      EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    }
  }
}

// The no-replace rename, and its fallbacks where the file system has none of its own
// (the system answers EINVAL, ENOSYS or ENOTSUP): done, or not done and said so,
// never a name replaced; any other answer of the system is the rename's.
TEST(Files, RenameUnlessTakenFallsBackWhereTheSystemHasNoSuchRename) {
  struct Case {
    int system;  // what the system's no-replace rename answers; -1: the system itself
    bool taken;  // the new name is taken
    int result;
  } cases[] = {
      {-1, false, 0},         {-1, true, EEXIST},      {EINVAL, false, 0},
      {EINVAL, true, EEXIST}, {ENOSYS, false, 0},      {ENOSYS, true, EEXIST},
      {ENOTSUP, false, 0},    {ENOTSUP, true, EEXIST}, {EACCES, false, EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.system) + (c.taken ? " taken" : " free"));
    if (c.system >= 0) {
      SetNoReplaceRenameForTesting(
          [&](const std::string&, const std::string&) { return c.system; });
    }
    test::TempDir dir;
    const std::string from = dir.Write("from.txt", "from"), to = dir / "to.txt";
    if (c.taken) dir.Write("to.txt", "taken");
    // A folder too (no hard link can be made to it).
    std::filesystem::create_directories(dir / "sub/inner");
    if (c.taken) std::filesystem::create_directories(dir / "other");
    EXPECT_EQ(RenameUnlessTaken(from, to), c.result);
    EXPECT_EQ(RenameUnlessTaken(dir / "sub", dir / "other"), c.result);
    SetNoReplaceRenameForTesting(nullptr);
    const bool done = c.result == 0;
    EXPECT_EQ(std::filesystem::exists(from), !done);
    EXPECT_EQ(test::ReadFile(to), done ? "from" : c.taken ? "taken" : "");
    EXPECT_EQ(std::filesystem::exists(dir / "sub"), !done);
    EXPECT_EQ(std::filesystem::exists(dir / "other/inner"), done);
  }
}

TEST(Files, DeferredSyncsSyncEachFileOnceWhereverItWent) {
  test::TempDir dir;
  auto open_file = [&](const std::string& name) {
    return ::open(dir.Write(name, "x").c_str(), O_RDWR | O_CLOEXEC);
  };
  auto syncs = [] { return CountedFileOperations().syncs; };
  const int a = open_file("a.fdb");
  const int b = open_file("b.fdb");
  DeferredSyncs later;
  const uint64_t before = syncs();
  // Written three times, one of them renamed afterwards: each synced once, all at the end.
  ASSERT_TRUE(later.Add(a, dir / "a.fdb"));
  ASSERT_TRUE(later.Add(b, dir / "b.fdb"));
  ASSERT_TRUE(later.Add(a, dir / "a.fdb"));
  ASSERT_EQ(::rename((dir / "b.fdb").c_str(), (dir / "c.fdb").c_str()), 0);
  EXPECT_EQ(syncs(), before);
  EXPECT_FALSE(later.Empty());
  ASSERT_TRUE(later.SyncAll());
  EXPECT_EQ(syncs(), before + 2);
  EXPECT_TRUE(later.Empty());
  // A path that no longer names the file written: that file is synced at once.
  dir.Write("d.fdb", "other");
  ASSERT_EQ(::rename((dir / "d.fdb").c_str(), (dir / "a.fdb").c_str()), 0);
  ASSERT_TRUE(later.Add(a, dir / "a.fdb"));
  EXPECT_EQ(syncs(), before + 3);
  EXPECT_TRUE(later.Empty());
  ::close(a);
  ::close(b);
}

TEST(Files, WindowsAttributes) {
  test::TempDir dir;
  std::string file = dir.Write("f.txt", "x");
  std::string hidden = dir.Write(".h", "x");
  EXPECT_EQ(GetFileAttributes(file), kAttrArchive);
  EXPECT_EQ(GetFileAttributes(dir.Path()), kAttrDirectory);
  EXPECT_EQ(GetFileAttributes(hidden), kAttrArchive | kAttrHidden);
  EXPECT_EQ(GetFileAttributes(dir / "missing"), kInvalidFileAttributes);
  ASSERT_TRUE(SetFileAttributes(file, kAttrReadOnly));
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(GetFileAttributes(file), kAttrArchive | kAttrReadOnly);  // for root too
  ASSERT_TRUE(SetFileAttributes(file, 0));
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0200, 0u);
  EXPECT_EQ(WindowsErrorFromErrno(ENOENT), 2u);
  EXPECT_EQ(WindowsErrorFromErrno(EACCES), 5u);
}

TEST(Clock, MsClockIsMonotonicAcrossTheTickWrap) {
  FakeTickSource ticks(4294967000u);
  MsClockState clock;
  EXPECT_EQ(clock.Read(ticks), 4294967000.0);
  ticks.Set(200);  // wrapped
  EXPECT_EQ(clock.Read(ticks), 4294967496.0);
  ticks.Advance(100);
  EXPECT_EQ(clock.Read(ticks), 4294967596.0);
  ticks.Advance(4294967000u);  // wraps a second time: 300 + 4294967000 - 2^32 = 4
  EXPECT_EQ(clock.Read(ticks), 2.0 * 4294967296.0 + 4.0);
}

TEST(Uuid, TextFormAndInjectedSource) {
  SetUuidSourceForTesting([] {
    Uuid u{};
    for (size_t i = 0; i < u.size(); ++i) u[i] = uint8_t(i * 17);
    return u;
  });
  EXPECT_EQ(UuidText(NewUuid()), "00112233-4455-6677-8899-aabbccddeeff");
  SetUuidSourceForTesting(nullptr);
  Uuid a = NewUuid(), b = NewUuid();
  EXPECT_NE(a, b);
  EXPECT_EQ(UuidText(a).size(), 36u);
}

}  // namespace
}  // namespace vorn::platform
