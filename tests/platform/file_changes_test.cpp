#include "platform/file_changes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string_view>

#include "platform/files.h"
#include "platform/process.h"
#include "testutil.h"

namespace vorn::platform {
namespace {

// Written beside the way to the disk, as another program would.
void WriteByte(const std::string& path, const char* text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, text, 1, 0), 1);
  ::close(fd);
}

// Written through the way to the disk, as this process writes its files.
void WriteOwnByte(const std::string& path, const char* text) {
  const int fd = OpenFile(path, O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(WriteAllAt(fd, text, 1, 0));
  ::close(fd);
}

// Runs `work` in a child process, waited for beside the way to the disk; true when it
// ended well.
bool InChild(const std::function<bool()>& work) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(work() ? 0 : 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What the kernel watches is what these tests are about: where it watches nothing (no
// inotify, or its limits reached) they fail instead of passing on nothing. Each starts
// from a watcher that has watched nothing, and leaves none behind.
class FileChanges : public ::testing::Test {
 protected:
  FileChanges() { ResetFileChangesForTesting(); }
  ~FileChanges() override { ResetFileChangesForTesting(); }
  static constexpr const char* kNoWatch =
      "the kernel watches nothing here (no inotify, or its limits reached)";
};

TEST_F(FileChanges, StampsMoveWithEveryChangeByAnyProcessAndOnlyThen) {
  test::TempDir dir;
  const std::string a = dir.Write("a.fdb", "a");
  const std::string b = dir.Write("b.fdb", "b");
  EXPECT_FALSE(FileStamp("a.fdb"));  // relative names would change meaning with the folder
  ASSERT_TRUE(FolderEntriesStamp(dir.Path())) << kNoWatch;
  const int held = OpenFile(b, O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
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
           WriteOwnByte(a, "y");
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
    // Made beside the way to the disk: not news until a call of it, or another way of
    // hearing of a change, makes it due. Stamps asked for meanwhile cost no system call,
    // nor does a read of a file held closed to other writers.
    const uint64_t looks = FileChangeLooks();
    char byte = 0;
    EXPECT_EQ(ReadHeldAt(held, &byte, 1, 0), 1);
    EXPECT_EQ(FolderEntriesStamp(dir.Path()), entries);
    EXPECT_EQ(FileStamp(a), stamp_a);
    EXPECT_EQ(FileStamp(b), stamp_b);
    EXPECT_EQ(FileChangeLooks(), looks);
    FileNewsDue();
    EXPECT_EQ(FolderEntriesStamp(dir.Path()) != entries, c.entries);
    EXPECT_EQ(FileStamp(a) != stamp_a, c.a_moves);
    EXPECT_EQ(FileStampBesidesWrites(a) != besides_a, c.a_moves_besides_writes);
    EXPECT_EQ(FileStamp(b) != stamp_b, c.b_moves);
  }
  ::close(held);
}

// A file this process alone writes (its locks keep every other writer out): its writes
// through the way to the disk move its stamp without the kernel having anything to tell,
// and once the hold ends, the writes of any process are seen again. Held either with the
// kernel told to keep quiet, or, opened at a stamp that still stands, with the kernel's
// news of its writes read as the hold ends and taken for its own.
TEST_F(FileChanges, OwnWritesMoveTheStampWithoutReadingTheKernelsNews) {
  for (const bool at_stamp : {false, true}) {
    SCOPED_TRACE(at_stamp ? "held at the stamp it was opened at" : "held with the kernel quiet");
    ResetFileChangesForTesting();
    test::TempDir dir;
    const std::string a = dir.Write("a.fdb", "a");
    const std::string b = dir.Write("b.fdb", "b");
    const std::optional<uint64_t> opened_at = FileStamp(a);
    ASSERT_TRUE(opened_at) << kNoWatch;
    ASSERT_TRUE(FileStamp(b));
    const int fd = ::open(a.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    BeginOwnWrites(fd, a, at_stamp ? opened_at : std::nullopt);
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
    const std::optional<uint64_t> written = FileStamp(a);
    EndOwnWrites(fd);
    ::close(fd);
    FileNewsDue();
    EXPECT_EQ(FileStamp(a), written) << "its own writes were taken for another's";

    for (const bool in_child : {false, true}) {
      SCOPED_TRACE(in_child ? "written by another process" : "written by another writer here");
      const std::optional<uint64_t> before = FileStamp(a);
      if (in_child) {
        EXPECT_TRUE(InChild([&] { return (WriteByte(a, "c"), true); }));
        FileNewsDue();  // as waiting for a program does (RunProgram)
      } else {
        WriteOwnByte(a, "w");
      }
      EXPECT_NE(FileStamp(a), before);
      EXPECT_EQ(FileStamp(a), FileStamp(a));
    }
  }
}

// A hold at a stamp that no longer stands (the name was given to another file after the
// open) holds the descriptor's own file: the file now under the name is still watched.
TEST_F(FileChanges, AHoldAtAStampThatMovedWatchesTheFileUnderTheNameStill) {
  test::TempDir dir;
  const std::string a = dir.Write("a.fdb", "a");
  const std::optional<uint64_t> opened_at = FileStamp(a);
  ASSERT_TRUE(opened_at) << kNoWatch;
  const int fd = ::open(a.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(WriteFileAtomic(a, std::string_view("new")));  // the name means another file
  ASSERT_TRUE(FileStamp(a));                                 // watched as well
  BeginOwnWrites(fd, a, opened_at);
  ASSERT_TRUE(WriteAllAt(fd, "x", 1, 0));
  const std::optional<uint64_t> before = FileStamp(a);
  EXPECT_TRUE(InChild([&] { return (WriteByte(a, "c"), true); }));
  FileNewsDue();
  EXPECT_NE(FileStamp(a), before) << "another's write of the file under the name was not seen";
  EndOwnWrites(fd);
  ::close(fd);
}

// A folder's stamp asked for as a file's gives none, and leaves the folder watched for its
// entries as before.
TEST_F(FileChanges, AFolderAskedForAsAFileStaysWatchedForItsEntries) {
  test::TempDir dir;
  const std::string sub = dir.Path() + "/sub";
  dir.Write("sub/a.fdb", "a");
  const std::optional<uint64_t> entries = FolderEntriesStamp(sub);
  ASSERT_TRUE(entries) << kNoWatch;
  EXPECT_FALSE(FileStamp(sub));
  EXPECT_EQ(FolderEntriesStamp(sub), entries);
  dir.Write("sub/b.fdb", "b");
  FileNewsDue();
  EXPECT_NE(FolderEntriesStamp(sub), entries);
}

// Every way this process hears that the disk may have changed asks the kernel again at
// the next stamp: a call of the way to the disk (its changes, and its looks, which may
// show another process's changes), a lock taken, a program waited for.
TEST_F(FileChanges, EveryWayOfHearingOfAChangeAsksTheKernelAgain) {
  test::TempDir dir;
  const std::string a = dir.Write("a.fdb", "a");
  const std::string b = dir.Write("b.fdb", "b");
  const std::string folder = dir.Path();
  ASSERT_TRUE(FileStamp(a)) << kNoWatch;
  auto by_another_process = [&] {
    EXPECT_TRUE(InChild([&] { return (WriteByte(a, "o"), true); }));
  };
  auto lock = [&](int how) {
    const int fd = OpenFile(b, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    (void)FileStamp(a);  // the open's news taken: the lock alone must make it due again
    by_another_process();
    EXPECT_TRUE(LockFile(fd, how));
    ::close(fd);
  };
  struct Case {
    const char* what;
    std::function<void()> hear;
    bool entries, a_moves;
  };
  const Case cases[] = {
      {"a file removed", [&] { EXPECT_TRUE(RemoveFile(dir.Write("r.fdb", "r"))); }, true, true},
      {"a folder made", [&] { EXPECT_TRUE(MakeFolder(folder + "/made", 0700)); }, true, true},
      {"a folder removed", [&] { EXPECT_TRUE(RemoveFolder(folder + "/made")); }, true, true},
      {"a file renamed",
       [&] { EXPECT_TRUE(RenameFile(dir.Write("n.fdb", "n"), folder + "/m.fdb")); }, true, true},
      {"a file replaced", [&] { EXPECT_TRUE(WriteFileAtomic(folder + "/m.fdb", "mm")); }, true,
       true},
      {"a truncation",
       [&] {
         const int fd = OpenFile(a, O_WRONLY | O_CLOEXEC);
         (void)FileStamp(a);
         EXPECT_TRUE(TruncateFile(fd, 1));
         ::close(fd);
       },
       false, true},
      {"another process's write, then a read",
       [&] {
         by_another_process();
         std::string text;
         EXPECT_TRUE(ReadWholeFile(b, text));
       },
       false, true},
      {"another process's write, then a shared lock", [&] { lock(LOCK_SH); }, false, true},
      {"another process's write, then a lock of its own", [&] { lock(LOCK_EX); }, false, true},
      {"a program waited for",
       [&] {
         const ProgramRun run = RunProgram("/bin/sh", {"-c", "printf p > \"$0\"", a}, -1);
         EXPECT_TRUE(run.finished && run.exit_code == 0) << run.error;
       },
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<uint64_t> entries = FolderEntriesStamp(folder);
    const std::optional<uint64_t> stamp_a = FileStamp(a);
    ASSERT_TRUE(entries && stamp_a);
    c.hear();
    EXPECT_EQ(FolderEntriesStamp(folder) != entries, c.entries);
    EXPECT_EQ(FileStamp(a) != stamp_a, c.a_moves);
  }
}

}  // namespace
}  // namespace vorn::platform
