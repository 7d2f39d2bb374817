#include "platform/file_changes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "platform/files.h"
#include "testutil.h"

namespace vorn::platform {
namespace {

void WriteByte(const std::string& path, const char* text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, text, 1, 0), 1);
  ::close(fd);
}

// Runs `work` in a child process; true when it ended well.
bool InChild(const std::function<bool()>& work) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(work() ? 0 : 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(FileChanges, StampsMoveWithEveryChangeByAnyProcessAndOnlyThen) {
  test::TempDir dir;
  const std::string a = dir.Write("a.fdb", "a");
  const std::string b = dir.Write("b.fdb", "b");
  EXPECT_FALSE(FileStamp("a.fdb"));  // relative names would change meaning with the folder
  if (!FolderEntriesStamp(dir.Path())) {
    // The kernel watches nothing here (no inotify, or its limits reached): no stamp is
    // given for anything, and every caller looks at the disk instead.
    EXPECT_FALSE(FileStamp(a));
    return;
  }
  struct Case {
    const char* what;
    std::function<void()> change;
    bool entries, a_moves, b_moves;
    bool a_moves_besides_writes;  // a's stamp leaving its own writes out
  };
  const Case cases[] = {
      {"nothing", [] {}, false, false, false, false},
      {"a written", [&] { WriteByte(a, "x"); }, false, true, false, false},
      {"a written by another process",
       [&] {
         EXPECT_TRUE(InChild([&] {
           // The child watches on its own: its stamps move with its changes too.
           const std::optional<uint64_t> before = FileStamp(a);
           WriteByte(a, "y");
           return before && FileStamp(a) != before;
         }));
       },
       false, true, false, false},
      {"a made read-only", [&] { ::chmod(a.c_str(), 0444); }, false, true, false, true},
      {"a file made", [&] { dir.Write("c.fdb", "c"); }, true, true, true, true},
      {"b removed", [&] { ::unlink(b.c_str()); }, true, true, true, true},
      {"a replaced by a rename",
       [&] { ASSERT_EQ(::rename(dir.Write("d.fdb", "d").c_str(), a.c_str()), 0); }, true, true,
       true, true},
      // The file now under the name is watched in its turn.
      {"the new a written by another process",
       [&] { EXPECT_TRUE(InChild([&] { return (WriteByte(a, "z"), true); })); }, false, true, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<uint64_t> entries = FolderEntriesStamp(dir.Path());
    const std::optional<uint64_t> stamp_a = FileStamp(a);
    const std::optional<uint64_t> stamp_b = FileStamp(b);
    const std::optional<uint64_t> besides_a = FileStampBesidesWrites(a);
    ASSERT_TRUE(entries && stamp_a && stamp_b && besides_a);
    c.change();
    EXPECT_EQ(FolderEntriesStamp(dir.Path()) != entries, c.entries);
    EXPECT_EQ(FileStamp(a) != stamp_a, c.a_moves);
    EXPECT_EQ(FileStampBesidesWrites(a) != besides_a, c.a_moves_besides_writes);
    EXPECT_EQ(FileStamp(b) != stamp_b, c.b_moves);
  }
}

// A file this process alone writes (its locks keep every other writer out): its writes
// through the way to the disk move its stamp without the kernel having anything to tell,
// and once the hold ends, the writes of any process are seen again.
TEST(FileChanges, OwnWritesMoveTheStampWithoutReadingTheKernelsNews) {
  test::TempDir dir;
  const std::string a = dir.Write("a.fdb", "a");
  const std::string b = dir.Write("b.fdb", "b");
  if (!FileStamp(a)) return;  // nothing watched here: every caller looks at the disk
  ASSERT_TRUE(FileStamp(b));
  const int fd = ::open(a.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  BeginOwnWrites(fd, a);
  const uint64_t reads = FileChangeReads();
  for (int i = 0; i < 3; ++i) {
    const std::optional<uint64_t> before = FileStamp(a);
    const std::optional<uint64_t> besides = FileStampBesidesWrites(a);
    const std::optional<uint64_t> other = FileStamp(b);
    if (i == 1) {
      ASSERT_TRUE(TruncateFile(fd, 1));
    } else {
      ASSERT_TRUE(WriteAllAt(fd, "xy", 2, i));
    }
    EXPECT_NE(FileStamp(a), before);
    EXPECT_EQ(FileStampBesidesWrites(a), besides);
    EXPECT_EQ(FileStamp(b), other);
  }
  EXPECT_EQ(FileChangeReads(), reads) << "the kernel was read for this process's own writes";
  EndOwnWrites(fd);
  ::close(fd);

  for (const bool in_child : {false, true}) {
    SCOPED_TRACE(in_child ? "written by another process" : "written by another writer here");
    const std::optional<uint64_t> before = FileStamp(a);
    if (in_child) {
      EXPECT_TRUE(InChild([&] { return (WriteByte(a, "c"), true); }));
    } else {
      WriteByte(a, "w");
    }
    EXPECT_NE(FileStamp(a), before);
    EXPECT_EQ(FileStamp(a), FileStamp(a));
  }
}

// A folder's stamp asked for as a file's gives none, and leaves the folder watched for its
// entries as before.
TEST(FileChanges, AFolderAskedForAsAFileStaysWatchedForItsEntries) {
  test::TempDir dir;
  const std::string sub = dir.Path() + "/sub";
  dir.Write("sub/a.fdb", "a");
  const std::optional<uint64_t> entries = FolderEntriesStamp(sub);
  if (!entries) return;
  EXPECT_FALSE(FileStamp(sub));
  EXPECT_EQ(FolderEntriesStamp(sub), entries);
  dir.Write("sub/b.fdb", "b");
  EXPECT_NE(FolderEntriesStamp(sub), entries);
}

}  // namespace
}  // namespace vorn::platform
