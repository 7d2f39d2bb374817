/*
 * Checks session files and the run lists they carry: writing a searec, reading it back from the
 * current and older layouts, loading and saving by file name, and the handling of damaged or
 * unreadable files. Encode and Decode work on bytes in memory, and encoding a record again serves
 * as the comparison of whole records. Files of older layouts come from an external script together
 * with a manifest that CheckManifest compares with the record. Data folders, forced file failures
 * and the user interface are settings shared by the tests, so a test that changes one puts it back
 * before it ends.
 */
#include "core/sessionfile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "core/datafolders.h"
#include "core/errors.h"
#include "core/pagefile.h"
#include "core/recordfile.h"
#include "core/txfilestream.h"
#include "generated.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "support/file_size_limit.h"
#include "support/table_builder.h"
#include "support/tempdir.h"

namespace vorn::core {
namespace {

using test::FileBytes;
using test::FromHex;
using test::ReadManifest;
using test::RunGenerator;

std::vector<uint8_t> Encode(searec& rec) {
  ByteWriter out;
  WriteSessionFile(out, rec);
  return out.Bytes();
}

// The record is not cleared first, so what it held before is still there when reading starts; the
// test of older plans depends on this. Errors raised by the reader pass through to the caller.
void Decode(const std::vector<uint8_t>& bytes, searec& rec) {
  FileInput in(bytes, "test.sea");
  ReadSessionFile(in, rec);
}

// ---- the new session and its round trip

TEST(SessionFile, NewSessionIs82435BytesAndRoundTrips) {
  searec rec;
  SetNewSessionValues(rec);
  std::vector<uint8_t> bytes = Encode(rec);
  // This is the length with both run lists empty; each list entry adds 12 bytes.
  ASSERT_EQ(bytes.size(), 82435u);
  EXPECT_EQ(GetI16(bytes.data() + 5), 775);
  searec back;
  Decode(bytes, back);
  EXPECT_EQ(back.JudgeCount(), 10);
  EXPECT_EQ(back.RepetitionCount(), 1);
  EXPECT_EQ(back.PageOptions(250), 'N');
  EXPECT_EQ(Encode(back), bytes);
}

TEST(SessionFile, RecordWithListsRoundTrips) {
  searec rec;
  SetNewSessionValues(rec);
  rec.SetPageFiles(1, "C:\\S\\P1.PAG");
  rec.SetRunCounts(50, 99, 1234);
  rec.SetIdentificationPages(8, "ID8.PAG");
  rec.SetHasIdentificationPages(1);
  AddPresrec(rec.JudgesDone, 4, 2, "", 3);
  AddPresrec(rec.JudgesDone, 4, 2, "", 3);  // already there
  AddPresrec(rec.OrdersDone, 1, 1, "", 1);
  std::vector<uint8_t> bytes = Encode(rec);
  // The second, equal AddPresrec added nothing, so each list holds one entry: 82,435 + 24 = 82,459
  // bytes.
  EXPECT_EQ(bytes.size(), 82435u + 12 + 12);
  searec back;
  Decode(bytes, back);
  // The last argument of AddPresrec becomes the second field of the entry, and the third argument
  // becomes the last field: the call with 4, 2 and 3 is stored as {4, 3, 2}.
  EXPECT_EQ(back.JudgesDone, (PresrecList{{4, 3, 2}}));
  EXPECT_EQ(back.OrdersDone, (PresrecList{{1, 1, 1}}));
  EXPECT_EQ(back.RunCounts(50, 99), 1234);
  EXPECT_EQ(Encode(back), bytes);
}

// A current-version file cut anywhere (also inside a run list's count) is damaged,
// never a session with empty fields; one with bytes after its layout lost nothing and
// reads as the whole session.
TEST(SessionFile, CurrentVersionCutIsDamagedAndLongerIsWhole) {
  searec rec;
  SetNewSessionValues(rec);
  AddPresrec(rec.JudgesDone, 4, 2, "", 3);
  const std::vector<uint8_t> whole = Encode(rec);
  // Offset of the JudgesDone count in the file: 65,223. The count takes four bytes, so the size
  // two past this offset cuts the count itself in half.
  const size_t judges_count_at = 48 + 65175;
  for (size_t size :
       {size_t(48), size_t(1000), judges_count_at + 2, whole.size() - 2050, whole.size() - 1}) {
    std::vector<uint8_t> bytes = whole;
    bytes.resize(size, 0);
    searec back;
    EXPECT_THROW(Decode(bytes, back), DamagedFileError) << size;
  }
  for (size_t size : {whole.size(), whole.size() + 1, whole.size() + 4096}) {
    std::vector<uint8_t> bytes = whole;
    // Here resize lengthens the bytes or leaves them as they are. Encoding the record again gives
    // the original length, so the extra bytes are not carried along.
    bytes.resize(size, 0xEE);
    searec back;
    Decode(bytes, back);
    EXPECT_EQ(back.JudgesDone, (PresrecList{{4, 3, 2}})) << size;
    EXPECT_EQ(Encode(back), whole) << size;
  }
}

// Counts that no run can use are named; a new session's are fine.
TEST(SessionFile, CountsThatNoSessionCanRunWithAreNamed) {
  struct Case {
    std::function<void(searec&)> damage;
    const char* error;  // empty: none
  };
  const Case cases[] = {
      {[](searec&) {}, ""},
      {[](searec& r) { r.SetJudgeCount(-1); }, "its number of judges is -1 (expected 1 or more)"},
      {[](searec& r) { r.SetJudgeCount(0); }, "number of judges is 0"},
      {[](searec& r) { r.SetRepetitionCount(-1); },
       "number of repetitions is -1 (expected 1 to 99)"},
      {[](searec& r) { r.SetRepetitionCount(100); }, "number of repetitions is 100"},
      {[](searec& r) { r.SetRepetitionCount(99); }, ""},
      {[](searec& r) { r.SetBlockSizes(3, -2); }, "size of block 3 is -2"},
      {[](searec& r) { r.SetProductsPerJudge(-1); }, "number of products per judge is -1"},
  };
  for (const Case& c : cases) {
    searec rec;
    SetNewSessionValues(rec);
    c.damage(rec);
    const std::string error = SessionCountsError(rec);
    // An empty text is found in every string, so a case that expects no error has to compare the
    // whole message.
    if (*c.error == 0) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

TEST(SessionFile, RawRecordIsReadFromTheStartOfTheFile) {
  // Through a stream placed after the first bytes: the raw form goes back to byte 0.
  testkit::TempDir dir;
  // The raw form is the record without its first 48 bytes, so an offset in the record becomes that
  // offset minus 48 here, and the name of page 1 starts at byte 0.
  std::vector<uint8_t> raw(searec::kSize - 48, 0);
  PutCounted(raw.data(), 255, "P1.PAG");
  raw[searec::kJudgeCount - 48] = 7;
  ASSERT_TRUE(platform::WriteFileAtomic(dir.File("raw.sea"), raw.data(), raw.size()));
  txfilestream in(dir.File("raw.sea"), kOpenRead);
  ASSERT_TRUE(in.SetPosition(100));
  searec rec;
  ReadSessionFile(in, rec);
  EXPECT_EQ(rec.PageFiles(1), "P1.PAG");
  EXPECT_EQ(rec.JudgeCount(), 7);
  EXPECT_EQ(rec.Version(), 775);
  EXPECT_EQ(in.Position(), int64_t(raw.size()));
}

// ---- every layout, from the independent generator

void CheckManifest(const searec& rec, const std::string& file) {
  auto manifest = ReadManifest(file);
  ASSERT_FALSE(manifest.empty());
  // Entries are gathered over the whole manifest and compared at the end, so their order counts
  // too. A manifest that names none requires the lists to be empty.
  PresrecList judges, orders;
  for (const auto& w : manifest) {
    SCOPED_TRACE(testing::PrintToString(w));
    const std::string& k = w[0];
    auto n = [&](size_t i) { return std::stoi(w[i]); };
    if (k == "page") {
      EXPECT_EQ(rec.PageFiles(n(1)), FromHex(w[2]));
    } else if (k == "option") {
      EXPECT_EQ(rec.PageOptions(n(1)), n(2));
    } else if (k == "limit") {
      EXPECT_EQ(rec.PageTimeLimits(n(1)), n(2));
    } else if (k == "runcount") {
      EXPECT_EQ(rec.RunCounts(n(1), n(2)), n(3));
    } else if (k == "blocksize") {
      EXPECT_EQ(rec.BlockSizes(n(1)), n(2));
    } else if (k == "blockcount") {
      EXPECT_EQ(rec.BlockCount(), n(1));
    } else if (k == "repetitions") {
      EXPECT_EQ(rec.RepetitionCount(), n(1));
    } else if (k == "judgecount") {
      EXPECT_EQ(rec.JudgeCount(), n(1));
    } else if (k == "positionmode") {
      EXPECT_EQ(rec.PositionMode(), n(1));
    } else if (k == "ident") {
      EXPECT_EQ(rec.IdentificationSessionFile(), FromHex(w[1]));
    } else if (k == "product") {
      EXPECT_EQ(rec.ProductNames(n(1)), FromHex(w[2]));
    } else if (k == "panel") {
      EXPECT_EQ(rec.PanelTableName(), FromHex(w[1]));
    } else if (k == "design") {
      EXPECT_EQ(rec.DesignFile(), FromHex(w[1]));
    } else if (k == "byte") {
      EXPECT_EQ(rec.Data()[n(1)], n(2)) << "byte " << w[1];
    } else if (k == "judge") {
      judges.push_back(presrec{n(1), n(3), n(2)});
    } else if (k == "order") {
      orders.push_back(presrec{n(1), n(3), n(2)});
    } else if (k == "judges") {
      EXPECT_EQ(rec.JudgesDone.size(), size_t(n(1)));
    } else if (k == "orders") {
      EXPECT_EQ(rec.OrdersDone.size(), size_t(n(1)));
    } else if (k == "perjudge") {
      EXPECT_EQ(rec.ProductsPerJudge(), n(1));
    } else if (k == "identpage") {
      EXPECT_EQ(rec.IdentificationPages(n(1)), FromHex(w[2]));
    } else if (k == "hasident") {
      EXPECT_EQ(rec.HasIdentificationPages(), n(1));
    } else if (k != "size") {
      ADD_FAILURE() << "unknown manifest line";
    }
  }
  EXPECT_EQ(rec.JudgesDone, judges);
  EXPECT_EQ(rec.OrdersDone, orders);
}

class SessionLayouts : public testing::TestWithParam<const char*> {};

// Whatever layout the file had, the record comes out with version 775 and a signature. Writing it
// must then give a file whose reading and second writing change nothing.
TEST_P(SessionLayouts, ReadToTheGeneratorsValuesAndWriteAsCurrent) {
  testkit::TempDir dir;
  std::string file = dir.File(std::string("s") + GetParam() + ".sea");
  RunGenerator("make_sessionfile.py", std::string(GetParam()) + " " + file);
  searec rec;
  Decode(FileBytes(file), rec);
  EXPECT_EQ(rec.Version(), 775);
  EXPECT_TRUE(rec.HasSignature());
  CheckManifest(rec, file);
  // Written back, it is a current file that reads to the same record.
  std::vector<uint8_t> current = Encode(rec);
  searec again;
  Decode(current, again);
  EXPECT_EQ(Encode(again), current);
  EXPECT_EQ(again.JudgesDone, rec.JudgesDone);
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, SessionLayouts,
                         testing::Values("raw", "300", "511", "512", "513", "514", "515", "516",
                                         "767", "768", "769", "770", "771", "772", "773", "774",
                                         "775"),
                         [](const auto& p) {
                           // The parameter is a char pointer, on which == would compare addresses;
                           // the std::string makes it a comparison of text.
                           const std::string version = p.param;
                           return version == "raw" ? version : "v" + version;
                         });

// 776 is 3 * 256 + 8, written $308 in the message.
TEST(SessionFile, NewerVersionRaisesWithItsHexadecimalNumber) {
  testkit::TempDir dir;
  RunGenerator("make_sessionfile.py", "776 " + dir.File("new.sea"));
  searec rec;
  try {
    Decode(FileBytes(dir.File("new.sea")), rec);
    ADD_FAILURE();
  } catch (const EvornFileVersionException& e) {
    EXPECT_STREQ(e.what(), "Version de fichier seance inconnue :$308");
  }
  // Loading resets the record to a new session before letting it through.
  rec.SetJudgeCount(77);
  EXPECT_THROW((void)LoadSessionFile(dir.File("new.sea"), rec), EvornFileVersionException);
  EXPECT_EQ(rec.JudgeCount(), 10);
  // Neither the 776 of the file nor the 775 of a completed read: the refused version does not get
  // into the record.
  EXPECT_EQ(rec.Version(), 0);
}

TEST(SessionFile, OlderPlansAreAddedToWhatTheListsHold) {
  testkit::TempDir dir;
  RunGenerator("make_sessionfile.py", "600 " + dir.File("s.sea"));
  searec rec;
  rec.JudgesDone.push_back({1, 1, 1});  // also in the file's plan: not doubled
  rec.JudgesDone.push_back({9, 9, 9});
  Decode(FileBytes(dir.File("s.sea")), rec);
  // Entries already held keep their places at the front, and the new ones from the file follow.
  EXPECT_EQ(rec.JudgesDone,
            (PresrecList{{1, 1, 1}, {9, 9, 9}, {2, 1, 1}, {150, 10, 50}, {200, 10, 10}}));
}

// ---- loading: page names, missing files, Windows names

TEST(SessionFile, LoadPutsTheSessionFolderBeforeBarePageNames) {
  testkit::TempDir dir;
  searec rec;
  SetNewSessionValues(rec);
  // Four shapes of name: bare, with a drive and folders, with a forward slash, and with a drive
  // letter alone. Only the first is to receive the folder.
  rec.SetPageFiles(1, "P1.PAG");
  rec.SetPageFiles(2, "D:\\P\\P1.PAG");
  rec.SetPageFiles(3, "sub/P3.PAG");
  rec.SetPageFiles(4, "C:P4.PAG");
  SaveSessionFile(dir.File("X.SEA"), rec, false);
  searec back;
  ASSERT_TRUE(LoadSessionFile(dir.File("X.SEA"), back));
  EXPECT_EQ(back.PageFiles(1), dir.File("P1.PAG"));
  EXPECT_EQ(back.PageFiles(2), "D:\\P\\P1.PAG");
  EXPECT_EQ(back.PageFiles(3), "sub/P3.PAG");
  EXPECT_EQ(back.PageFiles(4), "C:P4.PAG");
  EXPECT_EQ(back.PageFiles(5), "");
}

TEST(SessionFile, MissingFileGivesANewSession) {
  testkit::TempDir dir;
  searec rec;
  rec.SetJudgeCount(3);
  // A missing file is reported by the result, without raising; the failing opens and reads of the
  // next test raise instead.
  EXPECT_FALSE(LoadSessionFile(dir.File("none.sea"), rec));
  EXPECT_TRUE(rec.HasSignature());
  EXPECT_EQ(rec.JudgeCount(), 10);
  EXPECT_EQ(rec.RepetitionCount(), 1);
  EXPECT_EQ(rec.Data()[75228], 1);
  EXPECT_EQ(rec.Data()[80351], 'R');
  EXPECT_EQ(rec.PageOptions(1), 'N');
}

// A session or page file that the system fails to open or read is told with the file's
// name and the system's reason: never a new session, a missing page, or the part read
// before the failure taken for the whole file (a session written back so would lose its
// pages).
TEST(SessionFile, AFailedOpenOrReadIsToldNeverTakenForAMissingOrShortFile) {
  testkit::TempDir dir;
  searec rec;
  SetNewSessionValues(rec);
  rec.SetPageFiles(1, "P1.PAG");
  ASSERT_TRUE(SaveSessionFile(dir.File("X.SEA"), rec, false));
  pagerec page;
  SavePageFile(dir.File("P1.PAG"), page);
  const std::vector<uint8_t> session_bytes = FileBytes(dir.File("X.SEA"));
  const struct {
    const char* what;
    platform::FileCall kind;
    int error;
    bool session;  // else the page file
  } cases[] = {
      {"session, open", platform::FileCall::kOpen, EIO, true},
      {"session, open, no descriptor left", platform::FileCall::kOpen, ENFILE, true},
      {"session, read", platform::FileCall::kRead, EIO, true},
      {"page, open", platform::FileCall::kOpen, EIO, false},
      {"page, read", platform::FileCall::kRead, EIO, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = dir.File(c.session ? "X.SEA" : "P1.PAG");
    // Armed only now, when the files are written and the session's bytes kept, so that the failure
    // falls on the load.
    platform::FailFileCallForTesting(c.kind, 1, c.error);
    try {
      searec back;
      pagerec page_back;
      const bool loaded =
          c.session ? LoadSessionFile(name, back) : LoadPageFile(name, page_back, 1.0f);
      ADD_FAILURE() << "loaded: " << loaded;
    } catch (const EFileFault& e) {
      EXPECT_EQ(e.SystemError, c.error);
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(std::strerror(c.error)), std::string::npos) << e.what();
    }
    // Disarmed before the next case and before the checks after the loop, which open the same
    // files and need them to work.
    platform::FailFileCallForTesting(c.kind, 0, 0);
  }
  EXPECT_EQ(FileBytes(dir.File("X.SEA")), session_bytes);
  searec back;
  ASSERT_TRUE(LoadSessionFile(dir.File("X.SEA"), back));
  EXPECT_EQ(back.PageFiles(1), dir.File("P1.PAG"));
}

TEST(SessionFile, WindowsPageNamesResolveInsideTheDataFolders) {
  testkit::TempDir dir;
  ::mkdir(dir.File("s").c_str(), 0700);
  pagerec page;
  page.SetCount(PageArray::TextItems, 1);
  page.TextItems(1).SetText("from disk");
  SavePageFile(dir.File("s/p1.pag"), page);  // lower case on disk
  searec rec;
  SetNewSessionValues(rec);
  rec.SetPageFiles(1, "P1.PAG");
  // The front of this name is not the data folder set below; the load is expected to find the file
  // by the end of the name, S\P1.PAG.
  rec.SetPageFiles(2, "C:\\Old\\Place\\S\\P1.PAG");
  SaveSessionFile(dir.File("s/x.sea"), rec, false);

  SetDataFolders({dir.File("s")});
  searec back;
  bool loaded = LoadSessionFile("C:\\S\\X.SEA", back);
  std::string first = back.PageFiles(1);
  pagerec p1, p2;
  bool page1 = LoadPageFile(first, p1, 0.1f);
  bool page2 = LoadPageFile(back.PageFiles(2), p2, 0.1f);
  bool outside = LoadPageFile("..\\..\\etc\\passwd", p2, 0.1f);
  // Reset before the assertions: a failing ASSERT leaves the test at once, and the folder would
  // stay set for the tests that follow.
  SetDataFolders({});
  ASSERT_TRUE(loaded);
  // The folder added is the one from the name given to the load, in its Windows form, not the path
  // found on disk.
  EXPECT_EQ(first, "C:\\S\\P1.PAG");
  ASSERT_TRUE(page1);
  EXPECT_EQ(p1.TextItems(1).Text(), "from disk");
  ASSERT_TRUE(page2);
  EXPECT_FALSE(outside);
}

// ---- run lists

TEST(Presrec, NumbersOfZeroAndBelowAreNeverFound) {
  PresrecList list{{0, 1, 1}};
  // The entry is there, yet a lookup of number 0 says no. AddPresrec still sees it as equal and
  // does not double it.
  EXPECT_FALSE(HasPresrec(list, 0, 1, "", 1));
  AddPresrec(list, 0, 1, "", 1);  // an equal entry exists: nothing added
  EXPECT_EQ(list.size(), 1u);
  AddPresrec(list, 5, 2, "", 3);
  EXPECT_TRUE(HasPresrec(list, 5, 2, "", 3));
  EXPECT_FALSE(HasPresrec(list, 5, 3, "", 2));
  DeletePresrec(list, 5, 2, "", 3);
  EXPECT_FALSE(HasPresrec(list, 5, 2, "", 3));
  EXPECT_EQ(list.size(), 1u);

  ByteWriter out;
  WritePresrecList(out, {{0, 1, 1}, {0, 1, 1}, {4, 1, 1}, {4, 1, 1}});
  // Reading replaces what the list held, so {9, 9, 9} must be gone afterwards.
  PresrecList read{{9, 9, 9}};
  FileInput in(out.Bytes());
  ReadPresrecList(in, read);
  // The repeated {4, 1, 1} is read once, but both {0, 1, 1} remain, in keeping with a lookup that
  // does not find number 0.
  EXPECT_EQ(read, (PresrecList{{0, 1, 1}, {0, 1, 1}, {4, 1, 1}}));
}

TEST(Presrec, DamagedListsRaiseErreurBloc) {
  // Three kinds of damage: a count of 100,000 with all its entries present, one more than the
  // valid list further down; a count of 3 with two entries; and a huge count that must fail on 12
  // bytes of data.
  struct Case {
    int32_t count;
    size_t entries;
  } cases[] = {{100000, 100000}, {3, 2}, {0x7FFFFFFF, 1}};
  for (const Case& c : cases) {
    ByteWriter out;
    out.I32(c.count);
    out.Zeros(12 * c.entries);
    FileInput in(out.Bytes());
    PresrecList list;
    try {
      ReadPresrecList(in, list);
      ADD_FAILURE() << c.count;
    } catch (const VornError& e) {
      EXPECT_STREQ(e.what(), "erreur bloc");
    }
  }
  // 99,999 entries are a valid list.
  ByteWriter out;
  out.I32(99999);
  // The first number differs in each entry and starts at 1, so none is dropped as a repeat and the
  // size can be compared with the count.
  for (int i = 1; i <= 99999; ++i) {
    out.I32(i);
    out.I32(1);
    out.I32(1);
  }
  FileInput in(out.Bytes());
  PresrecList list;
  ReadPresrecList(in, list);
  EXPECT_EQ(list.size(), 99999u);
}

// A position picks a row of the panel table, and the value in its first column replaces it as the
// number stored: row 1 gives 101. Adding, looking up and deleting all take the position and map
// it, so a caller passes the same arguments to each.
TEST(Presrec, PositionsMapThroughColumnOneOfThePanelTable) {
  testkit::TempDir dir;
  std::string panel = dir.File("PANEL.FCO");
  testkit::TableBuilder()
      .Column("CODE JUGE", 'C', 10)
      .Column("NOM", 'C', 20)
      .Row({"101", "Anne"})
      .Row({"", "Paul"})
      .Row({"abc", "Zoe"})
      .Row({" 7", "Luc"})
      .Write(panel);
  PresrecList list;
  AddPresrec(list, 1, 2, panel, 3);                 // -> 101
  AddPresrec(list, 2, 2, panel, 3);                 // empty value: the position stays
  AddPresrec(list, 3, 2, panel, 3);                 // not a number: the position stays
  AddPresrec(list, 4, 2, panel, 3);                 // leading blank, as StrToInt reads it
  AddPresrec(list, 9, 2, panel, 3);                 // beyond the table: empty, stays
  AddPresrec(list, 5, 2, dir.File("none.FCO"), 3);  // no table: stays
  EXPECT_EQ(list,
            (PresrecList{{101, 3, 2}, {2, 3, 2}, {3, 3, 2}, {7, 3, 2}, {9, 3, 2}, {5, 3, 2}}));
  EXPECT_TRUE(HasPresrec(list, 1, 2, panel, 3));
  EXPECT_FALSE(HasPresrec(list, 2, 2, panel, 3));  // an empty value looks for -1
  EXPECT_TRUE(HasPresrec(list, 2, 2, "", 3));
  EXPECT_FALSE(HasPresrec(list, 9, 2, panel, 3));
  EXPECT_TRUE(HasPresrec(list, 5, 2, dir.File("none.FCO"), 3));
  DeletePresrec(list, 1, 2, panel, 3);
  EXPECT_FALSE(HasPresrec(list, 101, 2, "", 3));
}

TEST(SessionFile, PlansOfVersion770MapThroughThePanelTable) {
  testkit::TempDir dir;
  RunGenerator("make_sessionfile.py", "770 " + dir.File("s.sea"));
  testkit::TableBuilder panel;
  panel.Column("CODE JUGE", 'C', 10);
  // Codes of 1000 plus the row number show in the result which row each position was mapped to:
  // position 5 must come out as 1005.
  for (int n = 1; n <= 250; ++n) panel.Row({std::to_string(1000 + n)});
  panel.Write(dir.File("PANEL.FCO"));  // the name the generated session gives
  SetDataFolders({dir.Path()});
  searec rec;
  bool loaded = LoadSessionFile("s.sea", rec);
  SetDataFolders({});
  ASSERT_TRUE(loaded);
  // The generator's judges (1,1,1), (2,1,1) ... and orders (5,2,3) ..., mapped.
  ASSERT_FALSE(rec.JudgesDone.empty());
  EXPECT_EQ(rec.JudgesDone[0], (presrec{1001, 1, 1}));
  EXPECT_EQ(rec.JudgesDone[1], (presrec{1002, 1, 1}));
  ASSERT_FALSE(rec.OrdersDone.empty());
  EXPECT_EQ(rec.OrdersDone[0], (presrec{1005, 3, 2}));
}

// ---- saving

TEST(SessionFile, SaveWithRefreshCollectsTheProductNamesOfTheFcoTables) {
  testkit::TempDir dir;
  // The page table has the base name of the session, X. Its row names one usable table twice, a
  // file of another type and a table that does not exist; the last two must not stop the save.
  testkit::TableBuilder()
      .Column("P1_MP_1", 'C', 40)
      .Column("P2_L_1", 'C', 40)
      .Column("P3_MP_2", 'C', 40)
      .Column("P4_MP_3", 'C', 40)
      .Row({"design.FCO", "other.txt", "design.FCO", "missing.FCO"})
      .Write(dir.File("X.fpa"));
  testkit::TableBuilder()
      .Column("P1", 'C', 30)
      .Column("CODE", 'C', 10)
      .Column("p2", 'C', 30)
      .Row({"a1", "zz", "B2"})
      .Row({"A1", "yy", "c3"})
      .Row({"", "x", "verylongproductname"})
      .Write(dir.File("design.FCO"));
  searec rec;
  SetNewSessionValues(rec);
  rec.SetProductNames(1, "EXISTING");
  rec.SetProductNames(3, "a1");
  SetDataFolders({dir.Path()});
  SaveSessionFile("X.SEA", rec, true);
  SetDataFolders({});
  // The held names move up to slots 1 and 2 as they are, closing the gap between them. Then
  // columns P1 and p2 are taken row by row, in capitals and without repeats: A1 and B2, then C3,
  // then an empty name and the third row's long one cut to 15 characters. The held a1 does not
  // count as A1, and nothing comes from column CODE.
  const char* expected[] = {"EXISTING", "a1", "A1", "B2", "C3", "", "VERYLONGPRODUCT", ""};
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(rec.ProductNames(i), expected[i - 1]) << i;
  searec back;
  ASSERT_TRUE(LoadSessionFile(dir.File("X.SEA"), back));
  EXPECT_EQ(back.ProductNames(7), "VERYLONGPRODUCT");

  // A page table the system cannot look at (a failing disk: every look fails) is no
  // missing one: the save raises, naming it, and the file keeps the names it had.
  const std::vector<uint8_t> saved = FileBytes(dir.File("X.SEA"));
  SetDataFolders({dir.Path()});
  platform::FailFileCallForTesting(platform::FileCall::kLook, 1, EIO, 1000);
  try {
    SaveSessionFile("X.SEA", rec, true);
    ADD_FAILURE() << "saved";
  } catch (const EFileFault& e) {
    EXPECT_EQ(e.SystemError, EIO);
    EXPECT_NE(e.Utf8().find("X.fpa"), std::string::npos) << e.Utf8();
  }
  platform::FailFileCallForTesting(platform::FileCall::kLook, 0, 0);
  SetDataFolders({});
  EXPECT_EQ(FileBytes(dir.File("X.SEA")), saved);

  // Without a page table the names stay as they are.
  searec other;
  SetNewSessionValues(other);
  other.SetProductNames(2, "kept");
  SaveSessionFile(dir.File("Y.SEA"), other, true);
  // No refresh took place, so the gap at slot 1 is not closed either.
  EXPECT_EQ(other.ProductNames(1), "");
  EXPECT_EQ(other.ProductNames(2), "kept");
}

// Each failure to save says the system's reason after the message: a full disk, a file
// that may not be written and a folder that does not exist want different remedies.
TEST(SessionFile, SaveFailureShowsAMessageWithTheReasonAndTheSessionGoesOn) {
  testkit::TempDir dir;
  platform::RecordingUserInterface ui;
  platform::SetUserInterface(&ui);
  searec rec;
  SetNewSessionValues(rec);
  SaveSessionFile(dir.File("x.sea"), rec, false);
  SaveSessionFile(dir.File("ro.sea"), rec, false);
  ::chmod(dir.File("ro.sea").c_str(), 0400);
  // The files hold 10 judges. Had one of the failing saves got through, the last loop would read
  // 4.
  rec.SetJudgeCount(4);
  const struct {
    const char* name;
    std::string file;
    std::string reason;  // the end of the message
  } cases[] = {
      {"full disk", dir.File("x.sea"), ": File too large"},
      {"read-only file", dir.File("ro.sea"), ". Access is denied"},
      {"no folder", dir.File("no/such/folder/x.sea"), ": No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui.messages.clear();
    {
      // 4,096 bytes is far below the 82,435 of this session, so the write cannot complete; the
      // other cases get a limit they do not reach. The enclosing block ends the limit before the
      // checks.
      testkit::FileSizeLimit full_disk(c.reason == ": File too large" ? 4096 : 1 << 30);
      EXPECT_NO_THROW(SaveSessionFile(c.file, rec, false));
    }
    ASSERT_EQ(ui.messages.size(), 1u);
    const std::string& text = ui.messages[0].text;
    // The accented e is the single byte \xE9. The literal is split after it because the a that
    // follows is a hexadecimal digit and would become part of the escape.
    const std::string head =
        "Impossible de sauver la s\xE9"
        "ance\rCannot create file \"" +
        c.file;
    EXPECT_EQ(text.substr(0, head.size()), head) << text;
    EXPECT_GE(text.size(), c.reason.size());
    // std::min keeps the start from wrapping below zero when the message is shorter than the
    // reason, since the check above does not stop the test.
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), c.reason.size())), c.reason) << text;
    EXPECT_EQ(ui.messages[0].title, c.file);
    EXPECT_EQ(ui.messages[0].kind, platform::MessageKind::kWarning);
  }
  // The interface is a local object, so the pointer to it is withdrawn before the test ends.
  platform::SetUserInterface(nullptr);
  for (const char* name : {"x.sea", "ro.sea"}) {
    searec back;
    ASSERT_TRUE(LoadSessionFile(dir.File(name), back));
    EXPECT_EQ(back.JudgeCount(), 10) << name;  // the old file is whole
  }
}

}  // namespace
}  // namespace vorn::core
