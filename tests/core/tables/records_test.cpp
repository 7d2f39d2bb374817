// Reading and writing whole records, counts, retries and the read-only attribute.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/txfilestream.h"
#include "platform/file_changes.h"
#include "platform/files.h"
#include "table_fixture.h"

namespace vorn::core {
namespace {

constexpr int32_t kR = 62;
constexpr int32_t kStart = 256 + 3 * 21;

class RecordsTest : public TableTest {
 protected:
  // A table of `n` records whose NS field is "N<i>".
  std::string Table(int n, const std::string& name = "t.pfr") {
    auto b = SmallTable();
    for (int i = 0; i < n; ++i) b.Row({"N" + std::to_string(i), "J" + std::to_string(i), "t"});
    b.Write(File(name));
    return File(name);
  }
  tablerecord Record(const std::string& ns) {
    tablerecord r;
    tableheader h;
    auto header = SmallTable().HeaderBytes();
    std::memcpy(h.Data(), header.data(), header.size());
    PutRecordFieldStr(h, r, "NS", ns);
    PutRecordFieldWide(h, r, "TEXTE", u"\u00e9t\u00e9");
    return r;
  }
  std::string Ns(const std::string& f, int n) {
    tableheader h;
    tablerecord r;
    bool last = false;
    EXPECT_TRUE(ReadTableRecord(f, h, r, n, last));
    std::string text;
    GetRecordFieldStr(h, r, "NS", text);
    return text;
  }
  unsigned Mode(const std::string& f) {
    struct stat st {};
    ::stat(f.c_str(), &st);
    return st.st_mode & 07777;
  }
};

TEST_F(RecordsTest, WritingBeyondTheEndZeroFillsTheRecordsBetween) {
  std::string f = Table(2);
  WriteTableRecord(f, Record("R5"), 5);
  auto bytes = Bytes(f);
  ASSERT_EQ(bytes.size(), size_t(kStart + 6 * kR));
  for (int i = 2 * kR; i < 5 * kR; ++i) ASSERT_EQ(bytes[size_t(kStart + i)], 0) << i;
  EXPECT_EQ(Ns(f, 0), "N0");
  EXPECT_EQ(Ns(f, 1), "N1");
  EXPECT_EQ(Ns(f, 5), "R5");
  EXPECT_EQ(ReadTableFieldWide(f, "TEXTE", 5, true), u"\u00e9t\u00e9");
  EXPECT_EQ(CountTableRecords(f), 6);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(RecordsTest, NegativeRecordNumberAppendsAtTheEndWhateverTheLength) {
  std::string f = Table(2);
  WriteTableRecord(f, Record("A"), -1);
  EXPECT_EQ(CountTableRecords(f), 3);
  EXPECT_EQ(Ns(f, 2), "A");
  auto bytes = Bytes(f);
  bytes.resize(bytes.size() + 3, 9);  // a partial record at the end
  testkit::WriteBytes(f, bytes);
  WriteTableRecord(f, Record("B"), -1);
  EXPECT_EQ(Bytes(f).size(), bytes.size() + kR);
}

TEST_F(RecordsTest, VerifiedWriteRefusesANegativeRecordAndTouchesNothing) {
  std::string f = Table(2);
  ::chmod(f.c_str(), 0444);
  auto before = Bytes(f);
  try {
    (void)WriteTableRecordVerified(f, Record("x"), -1);
    FAIL();
  } catch (const VornError& e) {
    EXPECT_STREQ(e.what(), "Invalid order");
  }
  EXPECT_THROW((void)WriteTableRecordRetry(f, Record("x"), -1), VornError);
  EXPECT_EQ(Bytes(f), before);
  EXPECT_EQ(Mode(f), 0444u);
  EXPECT_FALSE(WriteTableRecordVerified("", Record("x"), 0));
}

TEST_F(RecordsTest, ReadOnlyTableIsWrittenAndStaysReadOnly) {
  for (unsigned mode : {0444u, 0440u, 0640u}) {
    std::string f = Table(2, "ro" + std::to_string(mode) + ".pfr");
    ::chmod(f.c_str(), mode);
    WriteTableRecord(f, Record("W"), 0);
    EXPECT_TRUE(WriteTableRecordVerified(f, Record("V"), 1));
    EXPECT_TRUE(WriteTableRecordRetry(f, Record("X"), 2));
    WriteTableField(f, "CODE JUGE", "F", 3);
    EXPECT_EQ(Mode(f), mode);
    EXPECT_EQ(Ns(f, 0), "W");
    EXPECT_EQ(Ns(f, 1), "V");
    EXPECT_EQ(Ns(f, 2), "X");
    EXPECT_EQ(CountTableRecords(f), 4);
  }
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(ui.beeps.empty());
}

// A header is kept from one read to the next only while its file is unchanged: rewritten
// in place (its size the same) by this process or another, or replaced, it is read again.
TEST_F(RecordsTest, HeadersAreReadAgainAfterAnyChangeOfTheirFile) {
  const std::string f = Table(2);
  auto first_column = [&] {
    tableheader h;
    ReadTableHeader(f, h);
    return h.Name(1);
  };
  auto reads = [] { return platform::CountedFileOperations().reads; };
  EXPECT_EQ(first_column(), "NS");
  const uint64_t before = reads();
  EXPECT_EQ(first_column(), "NS");
  if (platform::FileStamp(f)) {
    EXPECT_EQ(reads(), before) << "an unchanged header read again";
  }

  // The first character of the first column's name, written through the way to the disk.
  auto rename_first_column = [](const std::string& path, char c) {
    const int fd = platform::OpenFile(path, O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(platform::WriteAllAt(fd, &c, 1, 256 + 6));
    ::close(fd);
  };
  auto rename_in_another_process = [&](char c) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      rename_first_column(f, c);
      ::_exit(0);
    }
    ::waitpid(pid, nullptr, 0);
  };
  struct Case {
    const char* what;
    char first;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"in place", 'X', [&] { rename_first_column(f, 'X'); }},
      {"by another process", 'Y',
       [&] {
         rename_in_another_process('Y');
         platform::FileNewsDue();  // as waiting for a program does (platform::RunProgram)
       }},
      // What the kernel told taken first: the open itself is the first this process
      // hears of the change.
      {"by another process, not heard of before the open", 'W',
       [&] {
         (void)platform::FileStamp(f);
         rename_in_another_process('W');
       }},
      {"replaced", 'Z',
       [&] {
         const std::string other = File("other.pfr");
         std::filesystem::copy_file(f, other);
         rename_first_column(other, 'Z');
         ASSERT_TRUE(platform::RenameFile(other, f));
       }},
  };
  // Headers read from the unchanged file share the index of their names; a lookup after
  // a change finds the names the file holds now.
  auto column_of = [&](const std::string& name) {
    tableheader h;
    ReadTableHeader(f, h);
    return FindTableColumn(h, name).column;
  };
  EXPECT_EQ(column_of("NS"), 1);
  if (platform::FileStamp(f)) {
    tableheader a, b;
    ReadTableHeader(f, a);
    ReadTableHeader(f, b);
    EXPECT_EQ(a.SharedIndex(), b.SharedIndex());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    EXPECT_EQ(first_column(), std::string(1, c.first) + "S");
    EXPECT_EQ(column_of(std::string(1, c.first) + "s"), 1);
    EXPECT_EQ(column_of("NS"), 0);
  }
}

// Our own writes of records leave the header and descriptors as they were: a table read
// after them sees the records written and its grown size without reading its header again,
// inside a page's ReadOnceScope or not. Changes by another process are still seen.
TEST_F(RecordsTest, OwnRecordWritesAreSeenWithoutReadingTheHeaderAgain) {
  auto reads = [] { return platform::CountedFileOperations().reads; };
  for (const bool in_scope : {false, true}) {
    SCOPED_TRACE(in_scope ? "in a ReadOnceScope" : "alone");
    const std::string f = Table(2, in_scope ? "scoped.pfr" : "alone.pfr");
    std::optional<ReadOnceScope> scope;
    if (in_scope) scope.emplace();
    EXPECT_EQ(CountTableRecords(f), 2);
    const bool watched = platform::FileStamp(f).has_value();
    struct Case {
      const char* what;
      std::function<void()> write;
      bool ours;
      int32_t count, record;
      const char* ns;
    };
    const Case cases[] = {
        {"verified in place", [&] { EXPECT_TRUE(WriteTableRecordVerified(f, Record("V"), 1)); },
         true, 2, 1, "V"},
        {"beyond the end", [&] { WriteTableRecord(f, Record("W"), 4); }, true, 5, 4, "W"},
        {"appended", [&] { WriteTableRecord(f, Record("A"), -1); }, true, 6, 5, "A"},
        {"one field beyond the end", [&] { WriteTableField(f, "NS", "F", 7); }, true, 8, 7, "F"},
        {"verified, unsynced",
         [&] { EXPECT_TRUE(WriteTableRecordVerified(f, Record("U"), 8, false)); }, true, 9, 8, "U"},
        {"appended by another process",
         [&] {
           const tablerecord r = Record("P");
           std::fflush(nullptr);
           const pid_t pid = ::fork();
           if (pid == 0) {
             const int fd = ::open(f.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
             ::_exit(fd >= 0 && ::write(fd, r.Data(), kR) == kR ? 0 : 1);
           }
           int status = 0;
           ::waitpid(pid, &status, 0);
           platform::FileNewsDue();  // as waiting for a program does (platform::RunProgram)
           EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
         },
         false, 10, 9, "P"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      c.write();
      const uint64_t before = reads();
      EXPECT_EQ(CountTableRecords(f), c.count);
      EXPECT_EQ(Ns(f, c.record), c.ns);
      EXPECT_EQ(Ns(f, 0), "N0");
      if (watched && c.ours) {
        EXPECT_EQ(reads() - before, 2u) << "the header read again after our own writes";
      }
    }
  }
  EXPECT_TRUE(Messages().empty());
}

// A table counted page after page is counted again without opening it while the kernel
// tells that nobody changed it since it was read or written; a change by any way (in
// place, by another process not yet heard of, an append, the file replaced) is counted
// from the file, and a stream of this process that keeps readers out still refuses it.
TEST_F(RecordsTest, AnUnchangedTableIsCountedWithoutAnOpenAndAChangedOneFromTheFile) {
  const std::string f = Table(3);
  const bool watched = platform::FileStamp(f).has_value();
  auto opens = [] { return platform::CountedFileOperations().opens; };
  auto ns = [&](int32_t n) {
    tableheader h;
    tablerecord r;
    EXPECT_TRUE(ReadTableRecordRetry(f, h, r, n));
    std::string text;
    GetRecordFieldStr(h, r, "NS", text);
    return text;
  };
  // Record n's NS field set to `text` through a plain descriptor, in this process or a child.
  auto put_ns = [&](const std::string& path, int32_t n, const std::string& text, bool child) {
    const tablerecord r = Record(text);
    std::fflush(nullptr);
    const pid_t pid = child ? ::fork() : 0;
    if (pid == 0) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      const bool ok = fd >= 0 && ::pwrite(fd, r.Data(), kR, kStart + int64_t(n) * kR) == kR;
      if (fd >= 0) ::close(fd);
      if (child) ::_exit(ok ? 0 : 1);
      ASSERT_TRUE(ok);
      return;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  };
  struct Case {
    const char* what;
    std::function<void()> change;
    int32_t count, row;
    const char* ns;
  };
  const Case cases[] = {
      // Nothing makes the kernel's news due between these writes and the count.
      {"written in place", [&] { put_ns(f, 1, "I", false); }, 3, 1, "I"},
      {"appended to in place", [&] { put_ns(f, 3, "J", false); }, 4, 3, "J"},
      {"appended to by another process", [&] { put_ns(f, 4, "A", true); }, 5, 4, "A"},
      {"replaced",
       [&] {
         const std::string other = File("other.pfr");
         std::filesystem::copy_file(f, other);
         put_ns(other, 5, "R", false);
         ASSERT_TRUE(platform::RenameFile(other, f));
       },
       6, 5, "R"},
  };
  ASSERT_TRUE(WriteTableRecordVerified(f, Record("V"), 1, false));
  int32_t count = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written by the table layer or read from the file, the count is known until a change.
    const uint64_t before = opens();
    EXPECT_EQ(CountTableRecordsRetry(f), count);
    if (watched) {
      EXPECT_EQ(opens(), before) << "an unchanged table opened again";
    }
    c.change();
    EXPECT_EQ(CountTableRecordsRetry(f), c.count);
    EXPECT_EQ(ns(c.row), c.ns);
    ASSERT_TRUE(WriteTableRecordVerified(f, Record(c.ns), c.row, false));
    count = c.count;
  }
  {
    txfilestream reader(f, kOpenRead);
    int32_t refused = 0;
    EXPECT_FALSE(TryCountTableRecords(f, refused));
  }
  EXPECT_EQ(CountTableRecordsRetry(f), count);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find("being used by another process"), std::string::npos);
}

// Headers read from one unchanged table share its bytes: one changed by its holder (as
// a caller that names its columns anew does) changes neither the table's layout kept for
// the next reader nor a copy of it.
TEST_F(RecordsTest, AHeaderChangedByItsReaderLeavesTheKeptLayoutAlone) {
  const std::string f = Table(2);
  tableheader first, second;
  tablerecord record;
  ASSERT_TRUE(TryReadTableRecord(f, first, record, 0));
  ASSERT_TRUE(TryReadTableRecord(f, second, record, 1));
  const tableheader copy = second;
  second.SetName(1, "CHANGED");
  first.Data()[kTableHeaderSize + kDescriptorWidth] = 3;
  EXPECT_EQ(FindTableColumn(second, "CHANGED").column, 1);
  EXPECT_EQ(FindTableColumn(copy, "NS").column, 1);
  EXPECT_EQ(copy.Width(1), 10);
  tableheader again;
  ASSERT_TRUE(TryReadTableRecord(f, again, record, 1));
  EXPECT_EQ(again.Name(1), "NS");
  EXPECT_EQ(again.Width(1), 10);
  EXPECT_EQ(FindTableColumn(again, "CHANGED").column, 0);
  EXPECT_EQ(Ns(f, 1), "N1");
  // Past the descriptors a header holds, it reads as zeros; written, it is whole.
  EXPECT_EQ(again.Width(4), 0);
  again.Data()[kTableHeaderSize + 3 * kColumnDescriptorSize] = 7;
  EXPECT_EQ(again.Width(4), 7);
  EXPECT_EQ(again.Width(kMaxTableColumns), 0);
}

TEST_F(RecordsTest, LastRecordFlagAndRecordsBeyondTheEnd) {
  std::string f = Table(3);
  tableheader h;
  tablerecord r;
  bool last = false;
  EXPECT_TRUE(ReadTableRecord(f, h, r, 2, last));
  EXPECT_TRUE(last);
  EXPECT_TRUE(ReadTableRecord(f, h, r, 1, last));
  EXPECT_FALSE(last);

  std::memset(r.Data(), 'q', kR);
  EXPECT_TRUE(TryReadTableRecord(f, h, r, 7));
  EXPECT_EQ(r.Data()[0], 'q');  // left as it was
  EXPECT_TRUE(ReadTableRecord(f, h, r, 7, last));
  EXPECT_TRUE(last);
  EXPECT_EQ(r.Data()[0], 0);  // cleared
  EXPECT_TRUE(TryReadTableRecord(f, h, r, -1));
  EXPECT_EQ(r.Data()[0], 0);
  EXPECT_TRUE(TryReadTableRecord(f, h, r, 1));
  std::string text;
  GetRecordFieldStr(h, r, "NS", text);
  EXPECT_EQ(text, "N1");
  try {
    (void)ReadTableRecordChecked(f, h, r, 7, last);
    FAIL();
  } catch (const VornError& e) {
    EXPECT_EQ(e.what(), "Impossible de lire le fichier " + f);
  }
  EXPECT_TRUE(ReadTableRecordChecked(f, h, r, 0, last));
  EXPECT_FALSE(ReadTableRecord("", h, r, 0, last));
  EXPECT_FALSE(ReadTableRecordChecked("", h, r, 0, last));
  EXPECT_THROW((void)ReadTableRecordChecked(File("none.pfr"), h, r, 0, last), EFOpenError);
}

// A table open elsewhere: the record reads retry ten times with a 500 ms wait each,
// the writers report, the verified writer passes the open error on.
TEST_F(RecordsTest, TableOpenElsewhere) {
  std::string f = Table(2);
  auto before = Bytes(f);
  tableheader h;
  tablerecord r;
  {
    txfilestream reader(f, kOpenRead);
    EXPECT_FALSE(ReadTableRecordRetry(f, h, r, 0));
    EXPECT_EQ(waits, std::vector<int32_t>(10, 500));
    EXPECT_FALSE(TryReadTableHeader(f, h));
    WriteTableRecord(f, Record("x"), 0);
    EXPECT_THROW((void)WriteTableRecordVerified(f, Record("x"), 0), EFOpenError);
    EXPECT_THROW((void)WriteTableRecordRetry(f, Record("x"), 0), EFOpenError);
    EXPECT_EQ(CountTableRecords(f), 0);
    int32_t count = 0;
    EXPECT_FALSE(TryCountTableRecords(f, count));
  }
  std::vector<std::string> expected = {
      "Impossible de lire le fichier " + f,
      "Impossible d'ecrire dans le fichier " + f +
          " : The process cannot access the file because it is being used by another process",
      "exception sur ouverture de " + f + "\rCannot open file \"" + f +
          "\". The process cannot access the file because it is being used by another process",
  };
  EXPECT_EQ(Messages(), expected);
  EXPECT_EQ(Bytes(f), before);

  // The record writer lets the header probe in.
  txfilestream writer(f, kOpenReadWriteShareRead);
  EXPECT_TRUE(TryReadTableHeader(f, h));
}

TEST_F(RecordsTest, FailedVerifiedWritesBeepAndTheRetryReportsFailure) {
  auto bytes = SmallTable().Row({"1"}).Bytes();
  bytes.resize(256 + 21 * 2);  // descriptors incomplete
  testkit::WriteBytes(File("cut.pfr"), bytes);
  EXPECT_FALSE(WriteTableRecordRetry(File("cut.pfr"), tablerecord(), 0));
  EXPECT_EQ(ui.beeps, std::vector<unsigned>(3, 0u));
  EXPECT_EQ(Messages(),
            std::vector<std::string>{"Impossible d'ecrire dans le fichier " + File("cut.pfr") +
                                     " : its column descriptors are cut"});
}

TEST_F(RecordsTest, CountsAndPositionsAreNotCutToSixteenBits) {
  testkit::TableBuilder b;
  b.Column("NS", 'C', 0);  // one byte per record
  auto bytes = b.Bytes();
  bytes.resize(bytes.size() + 70000, 0);
  testkit::WriteBytes(File("big.pfr"), bytes);
  EXPECT_EQ(CountTableRecords(File("big.pfr")), 70000);
  EXPECT_EQ(CountTableRecordsRetry(File("big.pfr")), 70000);
  tablerecord r;
  r.Data()[0] = 0x5A;
  WriteTableRecord(File("big.pfr"), r, 70001);
  EXPECT_TRUE(WriteTableRecordRetry(File("big.pfr"), r, 66000));
  auto after = Bytes(File("big.pfr"));
  ASSERT_EQ(after.size(), 256 + 21 + 70002u);
  EXPECT_EQ(after[256 + 21 + 70001], 0x5A);
  EXPECT_EQ(after[256 + 21 + 66000], 0x5A);
  EXPECT_EQ(after[256 + 21 + 66000 - 65536], 0);
  EXPECT_EQ(CountTableRecords(File("big.pfr")), 70002);
}

TEST_F(RecordsTest, CountFailuresAreShownAndRaised) {
  EXPECT_EQ(CountTableRecords(File("none.pfr")), 0);
  EXPECT_EQ(CountTableRecords(""), 0);
  int32_t count = 5;
  EXPECT_TRUE(TryCountTableRecords("", count));
  EXPECT_EQ(count, 0);
  try {
    CountTableRecordsRetry(File("none.pfr"));
    FAIL();
  } catch (const VornError& e) {
    EXPECT_EQ(e.what(), "Impossible de lire la taille du fichier " + File("none.pfr"));
  }
  EXPECT_EQ(Messages().size(), 4u);  // three attempts, then the final message
}

// A short write (the disk full) is reported with the system's reason, and the verified
// write fails saying it.
TEST_F(RecordsTest, ShortWriteIsReported) {
  std::string f = Table(2);
  bool verified = true;
  std::string why;
  {
    FileSizeLimit full_disk(size_t(kStart + 2 * kR + kR / 2));
    WriteTableRecord(f, Record("x"), 2);
    verified = WriteTableRecordVerified(f, Record("x"), 3, true, &why);
  }
  EXPECT_FALSE(verified);
  EXPECT_EQ(why, "File too large");
  EXPECT_EQ(Messages(), std::vector<std::string>{"Impossible d'ecrire dans le fichier " + f +
                                                 " : disque plein (File too large)"});
  EXPECT_EQ(ui.beeps.size(), 1u);
}

// A record that was never written reads as zeros from end to end, equals one written
// and cleared, and is written to a table as zeros; a copy keeps the bytes it was given.
TEST_F(RecordsTest, ARecordNeverWrittenReadsAsZeros) {
  const tablerecord fresh;
  EXPECT_EQ(std::count(fresh.Data(), fresh.Data() + kRecordBufferSize, 0), kRecordBufferSize);
  tablerecord written = Record("X1");
  const tablerecord copy = written;
  EXPECT_FALSE(written == fresh);
  EXPECT_TRUE(copy == written);
  written.Clear();
  EXPECT_TRUE(written == fresh);
  EXPECT_TRUE(fresh == tablerecord());
  std::string f = Table(1);
  WriteTableRecord(f, fresh, 0);
  WriteTableRecord(f, copy, 1);
  EXPECT_EQ(Ns(f, 0), "");
  EXPECT_EQ(Ns(f, 1), "X1");
}

// Clear zeroes again whatever wrote into the record, a whole record read from a table
// included, so that the next record built in it holds nothing of the one before.
TEST_F(RecordsTest, ClearZeroesEveryWriteOfTheRecord) {
  const std::string f = Table(3);
  WriteTableRecord(f, Record("R2"), 2);
  tableheader h;
  auto header = SmallTable().HeaderBytes();
  std::memcpy(h.Data(), header.data(), header.size());
  struct Case {
    const char* name;
    std::function<void(tablerecord&)> write;
  };
  const std::vector<Case> cases = {
      {"a text field", [&](tablerecord& r) { PutRecordFieldStr(h, r, "NS", "ABCDEFGHIJKLMNOP"); }},
      {"a wide field", [&](tablerecord& r) { PutRecordFieldWide(h, r, "TEXTE", u"\u20ac\u0151"); }},
      {"a wide text in a single-byte field",
       [&](tablerecord& r) { PutRecordFieldWide(h, r, "CODE JUGE", u"\u00e9ABCDEFGHIJ"); }},
      {"a field by number",
       [&](tablerecord& r) {
         uint16_t offset = 0;
         PutRecordFieldByNumber(h, r, 2, "J07", offset);
       }},
      {"a field at its offset", [&](tablerecord& r) { PutRecordFieldAt(h, r, 1, 0, "N1"); }},
      {"a record read",
       [&](tablerecord& r) {
         tableheader read;
         bool last = false;
         ASSERT_TRUE(ReadTableRecord(f, read, r, 2, last));
       }},
      {"a record read checked",
       [&](tablerecord& r) {
         tableheader read;
         bool last = false;
         ASSERT_TRUE(ReadTableRecordChecked(f, read, r, 2, last));
       }},
      {"a record read with retries",
       [&](tablerecord& r) {
         tableheader read;
         ASSERT_TRUE(ReadTableRecordRetry(f, read, r, 2));
       }},
      {"the raw buffer", [](tablerecord& r) { r.Data()[kRecordBufferSize - 1] = 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tablerecord r;
    for (int round = 0; round < 2; ++round) {
      c.write(r);
      EXPECT_FALSE(r == tablerecord());
      r.Clear();
      EXPECT_TRUE(r == tablerecord());
    }
  }
}

}  // namespace
}  // namespace vorn::core
