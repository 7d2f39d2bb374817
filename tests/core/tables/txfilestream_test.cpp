#include "core/txfilestream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "core/datafolders.h"
#include "platform/file_changes.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "support/tempdir.h"

namespace vorn::core {
namespace {

// Made or rewritten in place through the way to the disk, as this process writes files.
void WriteText(const std::string& path, const std::string& text) {
  const int fd = platform::OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(platform::WriteAll(fd, text.data(), text.size()));
  ::close(fd);
}

std::string ReadText(const std::string& path) {
  std::string s;
  platform::ReadWholeFile(path, s);
  return s;
}

void AppendFromAnotherProcess(const std::string& path, const char* text) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
    ::_exit(0);
  }
  ::waitpid(pid, nullptr, 0);
}

uint32_t OpenError(const std::string& path, uint16_t mode) {
  try {
    txfilestream s(path, mode);
  } catch (const EFOpenError& e) {
    return e.WindowsError;
  } catch (const EFCreateError& e) {
    return e.WindowsError;
  }
  return 0;
}

// Each row: a stream already open with `first`; can a second stream open with `second`?
struct SharingCase {
  uint16_t first, second;
  bool allowed;
};

void PrintTo(const SharingCase& c, std::ostream* os) {
  *os << std::hex << "$" << c.first << " then $" << c.second;
}

std::string ModeName(uint16_t mode) {
  switch (mode) {
    case kOpenRead:
      return "Read";
    case kOpenReadExclusive:
      return "ReadExclusive";
    case kOpenReadWrite:
      return "ReadWrite";
    case kOpenReadWriteExclusive:
      return "ReadWriteExclusive";
    case kOpenReadWriteShareRead:
      return "ReadWriteShareRead";
    case kOpenReadShareAll:
      return "ReadShareAll";
    case kOpenCreate:
      return "Create";
  }
  return "Mode" + std::to_string(mode);
}

class SharingTest : public ::testing::TestWithParam<SharingCase> {};

TEST_P(SharingTest, SecondOpenFollowsTheWindowsRule) {
  testkit::TempDir dir;
  std::string f = dir.File("t.fdb");
  WriteText(f, "abc");
  auto c = GetParam();
  // The same inside a ReadOnceScope, also when the first mode's file is kept from an
  // earlier stream.
  for (int kept = 0; kept < 3; ++kept) {
    std::optional<ReadOnceScope> scope;
    if (kept > 0) scope.emplace();
    if (kept == 2) txfilestream earlier(f, c.first);
    txfilestream first(f, c.first);
    EXPECT_EQ(OpenError(f, c.second), c.allowed ? 0u : 32u)
        << std::hex << c.first << " then " << c.second << ", scope " << kept;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, SharingTest,
                         ::testing::Values(
                             // Readers with mode 0 keep everyone out and are kept out by anyone.
                             SharingCase{kOpenRead, kOpenRead, false},
                             SharingCase{kOpenRead, kOpenReadShareAll, false},
                             SharingCase{kOpenReadShareAll, kOpenRead, false},
                             SharingCase{kOpenReadExclusive, kOpenReadShareAll, false},
                             SharingCase{kOpenReadWrite, kOpenReadShareAll, false},
                             SharingCase{kOpenReadWriteExclusive, kOpenRead, false},
                             // The record writer lets others read, not write.
                             SharingCase{kOpenReadWriteShareRead, kOpenReadShareAll, true},
                             SharingCase{kOpenReadWriteShareRead, kOpenReadWriteShareRead, false},
                             SharingCase{kOpenReadWriteShareRead, kOpenRead, false},
                             // The header probe lets everyone in who lets it read.
                             SharingCase{kOpenReadShareAll, kOpenReadShareAll, true},
                             SharingCase{kOpenReadShareAll, kOpenReadWriteShareRead, true},
                             SharingCase{kOpenReadShareAll, kOpenReadWrite, false},
                             SharingCase{kOpenReadShareAll, kOpenCreate, false}),
                         [](const auto& p) {
                           return ModeName(p.param.first) + "Then" + ModeName(p.param.second);
                         });

TEST(TxFileStream, StreamClosedLetsTheNextOpenerIn) {
  testkit::TempDir dir;
  std::string f = dir.File("t.fdb");
  WriteText(f, "abc");
  { txfilestream a(f, kOpenRead); }
  EXPECT_EQ(OpenError(f, kOpenRead), 0u);
}

// Inside a ReadOnceScope a file is opened once for any number of streams of one mode,
// each with its own position; another mode, or a file changed by someone else, opens
// it anew; at the scope's end nothing stays open.
TEST(TxFileStream, AReadOnceScopeOpensEachFileOnce) {
  testkit::TempDir dir;
  std::string f = dir.File("t.fdb");
  WriteText(f, "abcdef");
  auto opens = [] { return platform::CountedFileOperations().opens; };
  auto read = [&](int64_t at, int32_t n) {
    txfilestream s(f, kOpenRead);
    std::string out(size_t(n), '\0');
    EXPECT_TRUE(s.SetPosition(at));
    out.resize(size_t(s.Read(out.data(), n)));
    return out;
  };
  {
    ReadOnceScope scope;
    const uint64_t before = opens();
    EXPECT_EQ(read(2, 2), "cd");
    EXPECT_EQ(read(0, 3), "abc");
    {
      ReadOnceScope nested;
      EXPECT_EQ(read(4, 9), "ef");
    }
    EXPECT_EQ(opens() - before, 1u);
    {
      txfilestream w(f, kOpenReadWriteShareRead);
      EXPECT_EQ(w.Write("XY", 2), 2);
    }
    {
      txfilestream w(f, kOpenReadWriteShareRead);  // the writer's own file, kept
      ASSERT_TRUE(w.SetPosition(2));
      EXPECT_EQ(w.Write("Z", 1), 1);
      EXPECT_EQ(w.Size(), 6);
    }
    EXPECT_EQ(read(0, 6), "XYZdef");
    EXPECT_EQ(opens() - before, 3u);
    // Replaced beside the scope: read anew.
    ASSERT_TRUE(platform::WriteFileAtomic(f, std::string_view("new")));
    EXPECT_EQ(read(0, 6), "new");
    // Removed: a failure to open, as without the scope.
    ASSERT_TRUE(platform::RemoveFile(f));
    EXPECT_EQ(OpenError(f, kOpenRead), 2u);
    WriteText(f, "again");
    EXPECT_EQ(read(0, 9), "again");
  }
  // Nothing left open: an exclusive opener gets in, from another process too.
  EXPECT_EQ(OpenError(f, kOpenReadWriteExclusive), 0u);
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(OpenError(f, kOpenReadWriteExclusive) == 0 ? 0 : 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A stream opened inside a ReadOnceScope that is still open when the scope ends keeps its
// sharing rules while it lives, and lets the file go when it goes: nothing of it stays to
// refuse a later opener, in this process or another.
TEST(TxFileStream, AStreamThatOutlivesItsScopeLetsTheFileGoWithIt) {
  testkit::TempDir dir;
  std::string f = dir.File("t.fdb");
  WriteText(f, "abcdef");
  for (uint16_t mode : {kOpenRead, kOpenReadWriteShareRead}) {
    SCOPED_TRACE(ModeName(mode));
    std::optional<txfilestream> outliving;
    {
      ReadOnceScope scope;
      outliving.emplace(f, mode);
    }
    EXPECT_EQ(OpenError(f, kOpenReadWriteExclusive), 32u);
    outliving.reset();
    EXPECT_EQ(OpenError(f, kOpenReadWriteExclusive), 0u);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(OpenError(f, kOpenReadWriteExclusive) == 0 ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

// What an open saw of a file (its size, its mode, which file the name gives) is taken again
// only while the file is unchanged but for the writes of our own streams.
TEST(TxFileStream, LaterOpensSeeEveryChangeOfTheFile) {
  testkit::TempDir dir;
  std::string f = dir.File("t.fdb");
  WriteText(f, "abcdef");
  auto size = [&] { return txfilestream(f, kOpenRead).Size(); };
  auto write_at = [&](uint16_t mode, int64_t at, const char* text) {
    txfilestream w(f, mode);
    ASSERT_TRUE(w.SetPosition(at));
    EXPECT_EQ(w.Write(text, int32_t(std::strlen(text))), int32_t(std::strlen(text)));
  };
  struct Case {
    const char* what;
    std::function<void()> change;
    int64_t size;
    uint32_t writer_error;
  };
  const Case cases[] = {
      {"nothing", [] {}, 6, 0},
      {"our writer that lets others read", [&] { write_at(kOpenReadWriteShareRead, 6, "gh"); }, 8,
       0},
      {"our writer that lets nobody in", [&] { write_at(kOpenReadWrite, 10, "k"); }, 11, 0},
      {"grown by another process", [&] { AppendFromAnotherProcess(f, "xyz"); }, 14, 0},
      {"made read-only", [&] { ASSERT_EQ(::chmod(f.c_str(), 0444), 0); }, 14, 5},
      // The new file takes the old one's mode.
      {"replaced", [&] { ASSERT_TRUE(platform::WriteFileAtomic(f, std::string_view("new"))); }, 3,
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(size(), size());  // seen once, and again
    // What the kernel told so far taken: a change by another process, not yet heard of
    // here, is news only once the next open made it due.
    (void)platform::FileStamp(f);
    c.change();
    EXPECT_EQ(size(), c.size);
    EXPECT_EQ(OpenError(f, kOpenReadWriteShareRead), c.writer_error);
  }
}

// Another process's append that lands after an opener looked at the file and before it
// took its locks: the opener appends after it instead of over it.
TEST(TxFileStream, AWriterAppendsAfterWhatWasWrittenBeforeItsLocks) {
  testkit::TempDir dir;
  const std::string f = dir.File("t.fdb");
  for (const uint16_t mode : {kOpenReadWrite, kOpenReadWriteShareRead}) {
    SCOPED_TRACE(mode);
    WriteText(f, "abcdef");
    EXPECT_EQ(txfilestream(f, kOpenRead).Size(), 6);  // looked at once before
    SetBeforeLocksHookForTesting([&] { AppendFromAnotherProcess(f, "xyz"); });
    {
      txfilestream w(f, mode);
      ASSERT_TRUE(w.SetPosition(w.Size()));
      EXPECT_EQ(w.Write("k", 1), 1);
    }
    SetBeforeLocksHookForTesting(nullptr);
    EXPECT_EQ(ReadText(f), "abcdefxyzk");
  }
}

TEST(TxFileStream, OpenFailuresCarryTheWindowsError) {
  testkit::TempDir dir;
  std::string f = dir.File("t.fdb");
  EXPECT_EQ(OpenError(f, kOpenRead), 2u);  // missing
  WriteText(f, "abc");
  EXPECT_EQ(OpenError(f, 0x0003), 2u);              // access 3 fails like a missing file
  EXPECT_EQ(OpenError(f, 0x0050), 2u);              // sharing above 4 as well
  EXPECT_EQ(OpenError(dir.Path(), kOpenRead), 5u);  // a folder
  try {
    txfilestream s(dir.File("none.fdb"), kOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_NE(std::string(e.what()).find("none.fdb"), std::string::npos);
  }
}

// An open or a read that the system fails is told with the file's name and the system's
// reason, and is neither the open error of a file that is not there nor the end of the
// file; the file is left as it was.
TEST(TxFileStream, AFailedOpenOrReadIsToldNeverTakenForMissingOrEnded) {
  testkit::TempDir dir;
  const std::string f = dir.File("t.fdb");
  WriteText(f, "0123456789");
  const struct {
    const char* what;
    platform::FileCall kind;
    int error;
    uint16_t mode;
  } cases[] = {
      {"open, I/O error", platform::FileCall::kOpen, EIO, kOpenRead},
      {"open, no descriptor left", platform::FileCall::kOpen, EMFILE, kOpenReadWrite},
      {"open of an appender", platform::FileCall::kOpen, EIO, kOpenReadWriteOrCreate},
      {"read", platform::FileCall::kRead, EIO, kOpenRead},
      {"read of a stream others may write", platform::FileCall::kRead, EIO, kOpenReadShareAll},
      {"read of a writer", platform::FileCall::kRead, ESTALE, kOpenReadWriteShareRead},
      {"look at the file opened", platform::FileCall::kLook, EIO, kOpenRead},
      {"look at the file opened by a writer", platform::FileCall::kLook, EIO, kOpenReadWrite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A file this process has not seen: no open recalls what an earlier one looked at.
    const std::string file = dir.File(std::string("t") + std::to_string(&c - cases) + ".fdb");
    WriteText(file, "0123456789");
    platform::FailFileCallForTesting(c.kind, 1, c.error);
    try {
      txfilestream s(file, c.mode);
      char bytes[4];
      const int32_t got = s.Read(bytes, 4);
      ADD_FAILURE() << "read " << got << " bytes";
    } catch (const EFileFault& e) {
      EXPECT_EQ(e.SystemError, c.error);
      EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(std::strerror(c.error)), std::string::npos) << e.what();
    }
    platform::FailFileCallForTesting(c.kind, 0, 0);
    EXPECT_EQ(ReadText(file), "0123456789");
  }
  EXPECT_EQ(OpenError(dir.File("none.fdb"), kOpenRead), 2u);  // not there: the open error

  // The size of a file others may write is asked each time: a look that fails is told,
  // never a size of 0, which reads a table as empty.
  txfilestream shared(f, kOpenReadShareAll);
  platform::FailFileCallForTesting(platform::FileCall::kLook, 1, EIO);
  try {
    const int64_t size = shared.Size();
    ADD_FAILURE() << "size " << size;
  } catch (const EFileFault& e) {
    EXPECT_EQ(e.SystemError, EIO);
    EXPECT_NE(std::string(e.what()).find("t.fdb"), std::string::npos) << e.what();
  }
  platform::FailFileCallForTesting(platform::FileCall::kLook, 0, 0);
  EXPECT_EQ(shared.Size(), 10);
}

// The appender's mode makes a file only where none is, and never empties one.
TEST(TxFileStream, AnAppenderCreatesOnlyWhatIsNotThere) {
  testkit::TempDir dir;
  const std::string f = dir.File("s.BLB");
  for (const char* part : {"ab", "cd"}) {
    txfilestream s(f, kOpenReadWriteOrCreate);
    EXPECT_EQ(s.Seek(0, SeekOrigin::kEnd), std::string(part) == "ab" ? 0 : 2);
    EXPECT_EQ(s.Write(part, 2), 2);
  }
  EXPECT_EQ(ReadText(f), "abcd");
  txfilestream reader(f, kOpenRead);
  EXPECT_EQ(OpenError(f, kOpenReadWriteOrCreate), 32u);  // the sharing rules hold
  EXPECT_EQ(ReadText(f), "abcd");
}

TEST(TxFileStream, ReadOnlyFileRefusesWritersAndStaysReadOnly) {
  testkit::TempDir dir;
  std::string f = dir.File("t.fdb");
  WriteText(f, "abc");
  ASSERT_EQ(::chmod(f.c_str(), 0444), 0);
  EXPECT_EQ(OpenError(f, kOpenReadWrite), 5u);
  EXPECT_EQ(OpenError(f, kOpenReadWriteShareRead), 5u);
  EXPECT_EQ(OpenError(f, kOpenCreate), 5u);
  EXPECT_EQ(OpenError(f, kOpenRead), 0u);
  EXPECT_EQ(ReadText(f), "abc");
}

TEST(TxFileStream, CreateReplacesTheFileButNotWhileItIsOpen) {
  testkit::TempDir dir;
  std::string f = dir.File("page.pag");
  {
    txfilestream s(f, kOpenCreate);
    EXPECT_EQ(s.Write("hello", 5), 5);
  }
  EXPECT_EQ(ReadText(f), "hello");
  {
    txfilestream reader(f, kOpenRead);
    try {
      txfilestream s(f, kOpenCreate);
      FAIL();
    } catch (const EFCreateError& e) {
      EXPECT_EQ(e.WindowsError, 32u);
    }
  }
  EXPECT_EQ(ReadText(f), "hello");  // the refused create truncated nothing
  { txfilestream s(f, kOpenCreate); }
  EXPECT_EQ(ReadText(f), "");
  EXPECT_EQ(OpenError(dir.File("no/such/folder.pag"), kOpenCreate), 2u);
}

TEST(TxFileStream, ReadWriteSeekAndSize) {
  testkit::TempDir dir;
  std::string f = dir.File("t.fdb");
  WriteText(f, "0123456789");
  txfilestream s(f, kOpenReadWrite);
  EXPECT_EQ(s.Size(), 10);
  char buf[8] = {};
  EXPECT_EQ(s.Seek(6, SeekOrigin::kBeginning), 6);
  EXPECT_EQ(s.Read(buf, 8), 4);  // a short read at the end raises nothing
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(s.Read(buf, 8), 0);
  EXPECT_EQ(s.Seek(-2, SeekOrigin::kEnd), 8);
  EXPECT_EQ(s.Seek(-20, SeekOrigin::kCurrent), -1);  // unreachable: position kept
  EXPECT_EQ(s.Position(), 8);
  EXPECT_EQ(s.Seek(12, SeekOrigin::kBeginning), 12);  // beyond the end is allowed
  EXPECT_EQ(s.Write("X", 1), 1);
  EXPECT_EQ(s.Size(), 13);
  EXPECT_TRUE(s.Sync());
  EXPECT_EQ(ReadText(f), std::string("0123456789\0\0X", 13));
}

// The advisory locks keep another process out as the sharing table keeps out
// another stream of this one.
TEST(TxFileStream, SharingHoldsBetweenProcesses) {
  testkit::TempDir dir;
  std::string f = dir.File("t.pfr");
  WriteText(f, "abc");
  struct Case {
    uint16_t held, child;
    uint32_t expected;
  } cases[] = {{kOpenRead, kOpenRead, 32},
               {kOpenRead, kOpenReadShareAll, 32},
               {kOpenReadWriteShareRead, kOpenReadWriteShareRead, 32},
               {kOpenReadWriteShareRead, kOpenRead, 32},
               {kOpenReadWriteShareRead, kOpenReadShareAll, 0},
               {kOpenReadShareAll, kOpenReadShareAll, 0}};
  for (const auto& c : cases) {
    txfilestream held(f, c.held);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(int(OpenError(f, c.child)));
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(uint32_t(WEXITSTATUS(status)), c.expected) << std::hex << c.held << " " << c.child;
  }
}

TEST(TxFileStream, WindowsNamesResolveInsideTheDataFolders) {
  testkit::TempDir dir;
  ::mkdir(dir.File("Session").c_str(), 0700);
  WriteText(dir.File("Session/RESULTS.PFR"), "abc");
  SetDataFolders({dir.Path()});
  {
    txfilestream s("C:\\VORN\\session\\results.pfr", kOpenRead);
    EXPECT_EQ(s.Path(), dir.File("Session/RESULTS.PFR"));
    EXPECT_EQ(s.Size(), 3);
  }
  {
    txfilestream s(dir.File("Session/RESULTS.PFR"), kOpenRead);  // Linux paths still do
  }
  EXPECT_EQ(OpenError("..\\..\\etc\\passwd", kOpenRead), 2u);
  { txfilestream s("session\\new.txb", kOpenCreate); }
  EXPECT_TRUE(platform::FileExists(dir.File("Session/new.txb")));
  SetDataFolders({});
}

}  // namespace
}  // namespace vorn::core
