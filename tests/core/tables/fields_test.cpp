// Whole columns and single fields read straight from a file, one field written in
// place, and the ".txb" side file.
#include <sys/stat.h>

#include <functional>

#include "core/datafolders.h"
#include "core/txfilestream.h"
#include "platform/bytes.h"
#include "platform/cp1252.h"
#include "platform/eventlog.h"
#include "platform/files.h"
#include "table_fixture.h"

namespace vorn::core {
namespace {

using FieldsTest = TableTest;

std::string Element(const std::vector<uint8_t>& array, size_t spacing, size_t i) {
  return CountedText(std::span<const uint8_t>(array.data() + (i - 1) * spacing, spacing));
}

TEST_F(FieldsTest, ReadTableColumnFillsWhatTheRecordsHold) {
  testkit::TableBuilder b;
  b.Column("CODE", 'C', 10).Column("NOM", 'U', 20);
  for (int i = 0; i < 5; ++i) b.Row({"c" + std::to_string(i), i == 4 ? "Zoé" : "n"});
  b.Write(File("t.fdb"));

  // 3 records from record 3 of 5: elements 1 and 2 filled, 3 emptied; 11 bytes apart.
  std::vector<uint8_t> array(33, 'x');
  ReadTableColumn(File("t.fdb"), " code ", array, 3, 3, true);
  EXPECT_EQ(Element(array, 11, 1), "c3");
  EXPECT_EQ(Element(array, 11, 2), "c4");
  EXPECT_EQ(array[22], 0);

  // A "U" column of width 20 gives counted single-byte texts in 21-byte elements.
  std::vector<uint8_t> names(42, 'x');
  ReadTableColumn(File("t.fdb"), "NAME", names, 3, 2, true);
  EXPECT_EQ(Element(names, 21, 1), "n");
  EXPECT_EQ(Element(names, 21, 2), "Zo\xe9");

  // A missing column empties the first element only.
  std::vector<uint8_t> none(33, 'x');
  ReadTableColumn(File("t.fdb"), "NONE", none, 0, 3, true);
  EXPECT_EQ(none[0], 0);
  EXPECT_EQ(none[11], 'x');

  // A missing file leaves the array, or raises.
  std::vector<uint8_t> kept(33, 'x');
  ReadTableColumn(File("none.fdb"), "CODE", kept, 0, 3, false);
  EXPECT_EQ(kept, std::vector<uint8_t>(33, 'x'));
  try {
    ReadTableColumn(File("none.fdb"), "CODE", kept, 0, 3, true);
    FAIL();
  } catch (const VornError& e) {
    EXPECT_EQ(e.what(), "Impossible de lire le fichier " + File("none.fdb"));
  }

  // An array too small for n elements gets only the whole ones.
  std::vector<uint8_t> small(15, 'x');
  ReadTableColumn(File("t.fdb"), "CODE", small, 0, 3, true);
  EXPECT_EQ(Element(small, 11, 1), "c0");
  EXPECT_EQ(small[11], 'x');
}

// A table the system fails to open or read is no missing or empty one, whether or not
// the caller asked for a missing file to raise: the column read raises with the file and
// the system's reason, where the script's READ answered an empty text.
TEST_F(FieldsTest, AColumnTheSystemFailsToReadIsToldEvenWhereMissingIsQuiet) {
  testkit::TableBuilder().Column("CODE", 'C', 10).Row({"c0"}).Row({"c1"}).Write(File("t.fdb"));
  using Read = std::function<void(std::vector<uint8_t>&, bool raise)>;
  const struct {
    const char* what;
    Read read;
  } readers[] = {
      {"column",
       [&](auto& a, bool raise) { ReadTableColumn(File("t.fdb"), "CODE", a, 0, 2, raise); }},
      {"column array",
       [&](auto& a, bool raise) {
         ReadTableColumnArray(File("t.fdb"), "CODE", a, 10, 2, 0, raise);
       }},
      {"column by number",
       [&](auto& a, bool raise) { ReadTableColumnByNumber(File("t.fdb"), 1, a, 10, 2, 0, raise); }},
  };
  for (const auto& reader : readers) {
    for (const platform::FileCall kind : {platform::FileCall::kOpen, platform::FileCall::kRead}) {
      for (const bool raise : {false, true}) {
        SCOPED_TRACE(std::string(reader.what) + ", " + platform::FileCallName(kind) +
                     (raise ? ", raising" : ", quiet"));
        std::vector<uint8_t> array(22, 'x');
        platform::FailFileCallForTesting(kind, 1, EIO);
        try {
          reader.read(array, raise);
          ADD_FAILURE() << "read: " << Element(array, 11, 1);
        } catch (const EFileFault& e) {
          EXPECT_EQ(e.SystemError, EIO);
          EXPECT_NE(e.Utf8().find(File("t.fdb")), std::string::npos) << e.Utf8();
        }
        platform::FailFileCallForTesting(kind, 0, 0);
      }
    }
  }
}

TEST_F(FieldsTest, ColumnArraysByNameAndNumber) {
  testkit::TableBuilder b;
  b.Column("A", 'C', 4).Column("W", 'U', 3);
  b.Row({"a0", "w0"}).Row({"a1", "wé1"});
  b.Write(File("t.fdb"));

  std::vector<uint8_t> array(3 * 9, 'x');
  ReadTableColumnArray(File("t.fdb"), "w", array, 8, 3, 0, true);
  EXPECT_EQ(Element(array, 9, 1), "w0");
  EXPECT_EQ(Element(array, 9, 2),
            "w\xe9"
            "1");
  EXPECT_EQ(array[18], 0);  // beyond the end
  ReadTableColumnArray(File("t.fdb"), "NONE", array, 8, 3, 0, true);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(array[9 * i], 0);  // every element emptied

  std::fill(array.begin(), array.end(), 'x');
  ReadTableColumnByNumber(File("t.fdb"), 1, array, 8, 2, 0, true);
  EXPECT_EQ(Element(array, 9, 2), "a1");
  ReadTableColumnByNumber(File("t.fdb"), 2, array, 8, 1, 1, true);
  EXPECT_EQ(std::vector<uint8_t>(array.begin(), array.begin() + 8),
            (std::vector<uint8_t>{3, 0, 'w', 0, 0xE9, 0, '1', 0}));  // raw "U" field
  ReadTableColumnByNumber(File("t.fdb"), 3, array, 8, 3, 0, true);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(array[9 * i], 0);
  std::fill(array.begin(), array.end(), 'x');
  EXPECT_THROW(ReadTableColumnByNumber(File("none.fdb"), 1, array, 8, 3, 0, true), VornError);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(array[9 * i], 0);

  // Raw fields in elements of the field size (2 × 4 bytes for "W").
  std::vector<uint8_t> raw(16, 'x');
  ReadTableFieldByNumber(File("t.fdb"), 2, raw, 2, 0, true);
  EXPECT_EQ(raw[0], 2);
  EXPECT_EQ(raw[8], 3);
  ReadTableFieldByNumber(File("t.fdb"), 9, raw, 2, 0, true);
  EXPECT_EQ(raw, std::vector<uint8_t>(16, 0));
  raw.assign(16, 'x');
  ReadTableFieldByNumber(File("t.fdb"), 1, raw, 2, -1, true);
  EXPECT_EQ(raw[0], 0);
  EXPECT_EQ(raw[1], 'x');
}

TEST_F(FieldsTest, SingleFields) {
  SmallTable().Row({"n0", "J0", "première"}).Row({"n1", "J1", "ő"}).Write(File("t.pfr"));
  std::vector<uint8_t> buffer(11, 'x');
  ReadTableField(File("t.pfr"), "NS", buffer, 1, true);
  EXPECT_EQ(CountedText(buffer), "n1");
  ReadTableField(File("t.pfr"), "NONE", buffer, 1, true);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(ReadTableFieldWide(File("t.pfr"), "TEXT", 0, true), u"premi\u00e8re");
  EXPECT_EQ(ReadTableFieldWide(File("t.pfr"), "TEXTE", 1, true), u"\u0151");
  EXPECT_EQ(ReadTableFieldWide(File("t.pfr"), "JUDGE CODE", 1, true), u"J1");
  EXPECT_EQ(ReadTableFieldWide(File("t.pfr"), "TEXTE", 9, true), u"");
  EXPECT_EQ(ReadTableFieldWideByNumber(File("t.pfr"), 3, 0, true), u"premi\u00e8re");
  EXPECT_EQ(ReadTableFieldWideByNumber(File("t.pfr"), 4, 0, true), u"");
  EXPECT_EQ(ReadTableFieldWide(File("none.pfr"), "TEXTE", 0, false), u"");
  EXPECT_THROW(ReadTableFieldWide(File("none.pfr"), "TEXTE", 0, true), VornError);
  EXPECT_EQ(ReadTableFieldWide("", "TEXTE", 0, true), u"");
}

TEST_F(FieldsTest, WriteTableFieldExtendsAndCutsToTheWidth) {
  SmallTable().Row({"a"}).Row({"b"}).Row({"c"}).Write(File("t.pfr"));
  WriteTableField(File("t.pfr"), "ns", "123456789012345678901234567890", 9);
  auto bytes = Bytes(File("t.pfr"));
  ASSERT_EQ(bytes.size(), size_t(256 + 63 + 10 * 62));
  for (size_t i = 256 + 63 + 3 * 62; i < 256 + 63 + 9 * 62; ++i) ASSERT_EQ(bytes[i], 0) << i;
  std::vector<uint8_t> field(11);
  ReadTableField(File("t.pfr"), "NS", field, 9, true);
  EXPECT_EQ(field[0], 10);
  EXPECT_EQ(CountedText(field), "1234567890");

  // "U" fields get the value as wide text; the rest of the record is left alone.
  WriteTableField(File("t.pfr"), "TEXTE", "\xe9t\xe9", 1);
  EXPECT_EQ(ReadTableFieldWide(File("t.pfr"), "TEXTE", 1, true), u"\u00e9t\u00e9");
  EXPECT_EQ(ReadTableFieldWide(File("t.pfr"), "NS", 1, true), u"b");
  WriteTableField(File("t.pfr"), "NONE", "x", 20);
  WriteTableField(File("none.pfr"), "NS", "x", 0);
  EXPECT_EQ(Bytes(File("t.pfr")).size(), bytes.size());
  EXPECT_TRUE(Messages().empty());
}

// The write statement gives the script no result: a value that does not reach the disk
// (here the file-size limit stands for a full disk) goes to the event log.
TEST_F(FieldsTest, WriteTableFieldThatFailsIsReported) {
  SmallTable().Row({"a"}).Row({"b"}).Write(File("t.pfr"));
  platform::RecordingEventLog log;
  platform::SetEventLog(&log);
  {
    FileSizeLimit full_disk(Bytes(File("t.pfr")).size());
    WriteTableField(File("t.pfr"), "NS", "x", 1);  // within the file: written
    WriteTableField(File("t.pfr"), "NS", "y", 5);  // beyond the limit
  }
  platform::SetEventLog(nullptr);
  EXPECT_EQ(ReadTableFieldWide(File("t.pfr"), "NS", 1, true), u"x");
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0].message.rfind(
                "Cannot write the field NS of record 5 in " + File("t.pfr") + ": ", 0),
            0u)
      << log.entries[0].message;
}

TEST_F(FieldsTest, TextFieldsInTheSideFile) {
  testkit::TextSideBuilder side;
  side.Add("filler");
  std::string padding(120 - 14, '.');
  side.Add(padding);
  ASSERT_EQ(side.Add("première ligne\r\nseconde\nœuvre\r"), 120);
  side.Write(File("RESULTS.txb"));
  testkit::TableBuilder b;
  b.Column("NS", 'C', 4).Column("COMMENT", 'T', 10).Column("OTHER", 'C', 10);
  b.Row({"1", "120", "120"}).Row({"2", ""}).Row({"3", "abc"}).Row({"4", "0"});
  b.Write(File("RESULTS.PFR"));

  std::vector<uint8_t> buffer(11);
  auto lines = ReadTableTextField(File("RESULTS.PFR"), "comment", buffer, 0, true);
  ASSERT_TRUE(lines);
  EXPECT_EQ(*lines, (std::vector<std::string>{"premi\xe8re ligne", "seconde",
                                              "\x9c"
                                              "uvre"}));
  EXPECT_EQ(CountedText(buffer), "120");
  EXPECT_FALSE(ReadTableTextField(File("RESULTS.PFR"), "COMMENT", buffer, 1, true));
  EXPECT_FALSE(ReadTableTextField(File("RESULTS.PFR"), "OTHER", buffer, 0, true));
  auto bad = ReadTableTextField(File("RESULTS.PFR"), "COMMENT", buffer, 2, true);
  ASSERT_TRUE(bad);  // not a number: an empty list
  EXPECT_TRUE(bad->empty());
  EXPECT_EQ(*ReadTableTextField(File("RESULTS.PFR"), "COMMENT", buffer, 3, true),
            std::vector<std::string>{"filler"});

  // A length beyond the side file is kept to what the file holds.
  auto bytes = side.Bytes();
  PutI32(bytes.data() + 120, 1 << 30);
  testkit::WriteBytes(File("RESULTS.txb"), bytes);
  lines = ReadTableTextField(File("RESULTS.PFR"), "COMMENT", buffer, 0, true);
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->size(), 3u);

  // A missing side file gives an empty list.
  ::unlink(File("RESULTS.txb").c_str());
  lines = ReadTableTextField(File("RESULTS.PFR"), "COMMENT", buffer, 0, true);
  ASSERT_TRUE(lines);
  EXPECT_TRUE(lines->empty());
  buffer.assign(11, 'x');
  EXPECT_FALSE(ReadTableTextField(File("none.PFR"), "COMMENT", buffer, 0, false));
  EXPECT_EQ(buffer[0], 0);
  EXPECT_THROW(ReadTableTextField(File("none.PFR"), "COMMENT", buffer, 0, true), VornError);
}

// Names from data: Windows names found case-insensitively inside the data folders,
// the side file too.
TEST_F(FieldsTest, WindowsNamesInsideTheDataFolders) {
  ::mkdir(File("Session").c_str(), 0700);
  testkit::TextSideBuilder side;
  side.Add("x");
  side.Write(File("Session/results.TXB"));
  testkit::TableBuilder b;
  b.Column("C", 'T', 5).Row({"0"});
  b.Write(File("Session/Results.pfr"));
  SetDataFolders({dir.Path()});
  std::vector<uint8_t> buffer(6);
  auto lines = ReadTableTextField("C:\\SESSION\\RESULTS.PFR", "C", buffer, 0, true);
  WriteTableField("session\\results.pfr", "C", "0", 3);
  int32_t count = CountTableRecords("session/RESULTS.PFR");
  EXPECT_THROW(ReadTableFieldWide("..\\..\\RESULTS.PFR", "C", 0, true), VornError);
  SetDataFolders({});
  ASSERT_TRUE(lines);
  EXPECT_EQ(*lines, std::vector<std::string>{"x"});
  EXPECT_EQ(count, 4);
}

// Tables that are not in the own format go to the engine when one is installed.
TEST_F(FieldsTest, OtherTablesGoToTheEngine) {
  struct Engine : EngineTables {
    void ReadColumn(const std::string& f, std::string_view c, int32_t k, std::span<uint8_t> a,
                    int32_t first) override {
      calls.push_back("read " + f + " " + std::string(c) + " " + std::to_string(k) + " " +
                      std::to_string(first));
      a[0] = 0;
    }
    void WriteField(const std::string& f, std::string_view c, std::string_view v,
                    int32_t r) override {
      calls.push_back("write " + f + " " + std::string(c) + " " + std::string(v) + " " +
                      std::to_string(r));
    }
    int32_t CountRecords(const std::string&) override { return 7; }
    std::vector<std::string> calls;
  } engine;
  std::vector<uint8_t> array(8, 'x');
  EXPECT_EQ(CountTableRecords("PANELS:JUDGES"), 0);  // no engine: as a failed open
  ReadTableColumn("PANELS:JUDGES", "NOM", array, 2, 5, true);
  EXPECT_EQ(array[0], 'x');
  SetEngineTables(&engine);
  EXPECT_EQ(CountTableRecords("PANELS:JUDGES"), 7);
  ReadTableColumn("PANELS:JUDGES", "NOM", array, 2, 5, true);
  ReadTableColumnByNumber("C:\\DATA\\JUDGES.DB", 3, array, 7, 1, 0, true);
  WriteTableField("C:\\DATA\\JUDGES.DB", "NOM", "Ana", 20);
  SetEngineTables(nullptr);
  EXPECT_EQ(engine.calls,
            (std::vector<std::string>{"read PANELS:JUDGES NOM 0 2", "read C:\\DATA\\JUDGES.DB  3 0",
                                      "write C:\\DATA\\JUDGES.DB NOM Ana 20"}));
}

}  // namespace
}  // namespace vorn::core
