// Column lookup, record-buffer fields, header reads and damaged tables.
#include <sys/stat.h>

#include <cstring>
#include <functional>

#include "core/txfilestream.h"
#include "platform/bytes.h"
#include "platform/cp1252.h"
#include "table_fixture.h"
#include "testutil.h"

namespace vorn::core {
namespace {

// A header holding the given columns (name, type, width).
tableheader HeaderOf(const testkit::TableBuilder& b) {
  tableheader h;
  auto bytes = b.HeaderBytes();
  std::memcpy(h.Data(), bytes.data(), bytes.size());
  return h;
}

struct LookupCase {
  std::vector<std::string> stored;  // column names, each a single-byte column of width 4
  std::string wanted;
  int32_t column;
};

void PrintTo(const LookupCase& c, std::ostream* os) {
  *os << "\"" << c.wanted << "\" among " << c.stored.size() << " columns";
}

class FindColumnTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(FindColumnTest, FindsTheColumn) {
  testkit::TableBuilder b;
  for (const auto& name : GetParam().stored) b.Column(name, 'C', 4);
  auto place = FindTableColumn(HeaderOf(b), GetParam().wanted);
  EXPECT_EQ(place.column, GetParam().column);
  EXPECT_EQ(place.record_size, 5 * int32_t(GetParam().stored.size()));
  if (place.column) {
    EXPECT_EQ(place.offset, 5 * (place.column - 1));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, FindColumnTest,
    ::testing::Values(
        LookupCase{{"A", "CODE JUGE", "B"}, "JUDGE CODE", 2},
        LookupCase{{"A", "judge code"}, "CODE JUGE", 2},
        LookupCase{{"CODE JUGE", "X", "JUDGE CODE"}, "JUDGE CODE", 3},  // exact match first
        LookupCase{{"CODE JUGE", "X", "CODE JUGE"}, "JUDGE CODE", 3},   // the last wins
        LookupCase{{"NS", "ns"}, "NS", 2},
        LookupCase{{" HEURE ", "Y"}, "hour", 1},  // stored blanks ignored on the second pass
        LookupCase{{"NUM ORDRE"}, "judge nb", 1}, LookupCase{{"NUM ORDRE"}, "NUM. ORDRE", 1},
        LookupCase{{"NOM DE FAMILLE"}, "LAST NAME", 1}, LookupCase{{"ECHELLE"}, " SCALE", 0},
        LookupCase{{"A"}, "MISSING", 0}, LookupCase{{}, "A", 0},
        LookupCase{{"X", " r12 ", "R1"}, "R12", 2},         // any name, stored blanks ignored
        LookupCase{{"\xe9t\xe9", "ETE"}, "\xc9T\xc9", 1}),  // code page 1252 letters
    [](const auto& p) {
      return "Case" + std::to_string(p.index) + "_" + test::CaseName(p.param.wanted);
    });

// Lookups are answered from what the header holds at the time, however it was changed
// since the last one; a copy keeps what it was copied with.
TEST(ColumnLookup, FollowsEveryChangeOfTheHeader) {
  testkit::TableBuilder b;
  b.Column("A", 'C', 4).Column("B", 'C', 4).Column("HEURE", 'C', 9);
  tableheader h = HeaderOf(b);
  EXPECT_EQ(FindTableColumn(h, "B").column, 2);
  EXPECT_EQ(FindTableColumn(h, "hour").offset, 10);

  const tableheader before = h;
  h.SetName(2, "C");
  EXPECT_EQ(FindTableColumn(h, "B").column, 0);
  EXPECT_EQ(FindTableColumn(h, "c").column, 2);
  EXPECT_EQ(FindTableColumn(before, "B").column, 2);

  // New bytes written through Data(): a wider first column moves the others.
  testkit::TableBuilder wider;
  wider.Column("A", 'U', 9).Column("B", 'C', 4);
  const auto bytes = wider.HeaderBytes();
  std::memcpy(h.Data(), bytes.data(), bytes.size());
  EXPECT_EQ(FindTableColumn(h, "B").offset, 20);
  EXPECT_EQ(FindTableColumn(h, "B").record_size, 25);
  EXPECT_EQ(FindTableColumn(h, "HOUR").column, 0);  // the count went down to 2

  h.SetColumnCount(1);
  EXPECT_EQ(FindTableColumn(h, "B").column, 0);
  h.Clear();
  EXPECT_EQ(FindTableColumn(h, "A").column, 0);
  EXPECT_EQ(FindTableColumn(h, "A").record_size, 0);
}

TEST(ColumnNames, NormalisationAndTableNames) {
  EXPECT_EQ(NormalizeColumnName("Judge Code"), "CODE JUGE");
  EXPECT_EQ(NormalizeColumnName("help4"), "AIDE4");
  EXPECT_EQ(NormalizeColumnName("scale label"), "LIBELLE ECH.");
  EXPECT_EQ(NormalizeColumnName(" HOUR"), " HOUR");  // exact comparison, blanks kept
  EXPECT_EQ(NormalizeColumnName("\xe9t\xe9"), "\xc9T\xc9");
  for (const char* name :
       {"results.pfr", "PANEL.FCO", "x_sea_productinfo.fdb", "a.~fr", "C:\\old.db\\PANEL.FCO"}) {
    EXPECT_TRUE(IsOwnFormatTable(name)) << name;
  }
  for (const char* name : {"C:\\DATA\\PANEL.DB", "PANELS:JUDGES", "", "/home/u/.cache/t.f1x/j.dbf",
                           "C:\\A.FR\\J.DB"}) {
    EXPECT_FALSE(IsOwnFormatTable(name)) << name;
  }
}

TEST(RecordFields, PutAndGetByNameAndNumber) {
  tableheader h = HeaderOf(SmallTable());
  tablerecord r;
  std::memset(r.Data(), 'z', 62);

  // A text longer than the width keeps its first W characters; the rest of the field
  // keeps its old bytes.
  auto place = PutRecordFieldStr(h, r, "ns", "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(place.column, 1);
  EXPECT_EQ(r.Data()[0], 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r.Data()) + 1, 10), "ABCDEFGHIJ");
  PutRecordFieldStr(h, r, "NS", "xy");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r.Data()), 5), "\x02xyCD");
  EXPECT_EQ(PutRecordFieldStr(h, r, " NS", "q").column, 0);  // not trimmed

  // Wide texts: a "U" column keeps UTF-16, a single-byte one code page 1252.
  std::u16string wide = u"\u00e9t\u00e9 \u20ac \u0151";
  EXPECT_EQ(PutRecordFieldWide(h, r, " texte ", wide).offset, 20);
  EXPECT_EQ(GetU16(r.Data() + 20), wide.size());
  std::u16string back;
  EXPECT_TRUE(GetRecordFieldWide(h, r, "TEXT", back));
  EXPECT_EQ(back, wide);
  PutRecordFieldWide(h, r, "judge code", u"\u00e9\u0151ABCDEFGHIJ");
  EXPECT_TRUE(GetRecordFieldWide(h, r, "CODE JUGE", back));
  EXPECT_EQ(back, u"\u00e9?ABCDEF");  // no 1252 byte for the second; cut to 8
  std::string text;
  EXPECT_TRUE(GetRecordFieldStr(h, r, "code juge", text));
  EXPECT_EQ(text, "\xe9?ABCDEF");
  EXPECT_EQ(GetRecordFieldStrNum(h, r, "CODE JUGE", text), 2);
  EXPECT_FALSE(GetRecordFieldWide(h, r, "NONE", back));
  EXPECT_TRUE(back.empty());
  EXPECT_FALSE(GetRecordFieldStr(h, r, "NONE", text));
  EXPECT_EQ(text, "");

  // By number: the whole field is written, zeros after the text.
  uint16_t offset = 999;
  EXPECT_EQ(PutRecordFieldByNumber(h, r, 2, "J07", offset), 2);
  EXPECT_EQ(offset, 11);
  EXPECT_EQ(std::vector<uint8_t>(r.Data() + 11, r.Data() + 20),
            (std::vector<uint8_t>{3, 'J', '0', '7', 0, 0, 0, 0, 0}));
  offset = 999;
  EXPECT_EQ(PutRecordFieldByNumber(h, r, 4, "x", offset), 0);
  EXPECT_EQ(offset, 999);  // set only when found
  PutRecordFieldAt(h, r, 1, 0, "N1");
  EXPECT_EQ(GetRecordFieldByNumber(h, r, 1), "N1");
  EXPECT_EQ(GetRecordFieldByNumber(h, r, 2), "J07");
  EXPECT_EQ(GetRecordFieldByNumber(h, r, 0), "");
  PutRecordFieldAt(h, r, 0, 0, "no");
  EXPECT_EQ(GetRecordFieldByNumber(h, r, 1), "N1");
}

TEST(RecordFields, StoredLengthsBeyondTheFieldAreClamped) {
  tableheader h = HeaderOf(SmallTable());
  tablerecord r;
  std::memset(r.Data(), 'k', 62);
  r.Data()[11] = 200;           // single-byte length above the width 8
  PutU16(r.Data() + 20, 9000);  // "U" length above the width 20
  std::string text;
  GetRecordFieldStr(h, r, "CODE JUGE", text);
  EXPECT_EQ(text, "kkkkkkkk");
  std::u16string wide;
  GetRecordFieldWide(h, r, "TEXTE", wide);
  EXPECT_EQ(wide.size(), 20u);
  EXPECT_EQ(CountedText(std::span<const uint8_t>(r.Data() + 11, 3)), "kk");
}

// A header whose descriptors claim fields beyond any record buffer is handled
// without writing outside it.
TEST(RecordFields, HeaderBeyondTheRecordBufferWritesNothingOutside) {
  testkit::TableBuilder b;
  for (int i = 0; i < 300; ++i) b.Column("C" + std::to_string(i), 'U', 255);
  tableheader h = HeaderOf(b);
  tablerecord r;
  EXPECT_EQ(PutRecordFieldStr(h, r, "C299", "abc").column, 300);
  EXPECT_EQ(PutRecordFieldWide(h, r, "C299", u"abc").column, 300);
  uint16_t offset = 0;
  PutRecordFieldByNumber(h, r, 300, "abc", offset);
  std::string text;
  EXPECT_TRUE(GetRecordFieldStr(h, r, "C299", text));
  EXPECT_EQ(text, "");
}

using HeaderTest = TableTest;

TEST_F(HeaderTest, ReadersOfTheHeader) {
  auto b = SmallTable().HeaderByte(kResultsScaleFlagOffset, 1).Row({"1"});
  b.Write(File("t.pfr"));
  tableheader h;
  ReadTableHeader(File("t.pfr"), h);
  EXPECT_EQ(h.ColumnCount(), 3);
  EXPECT_EQ(h.Name(3), "TEXTE");
  EXPECT_EQ(h.Type(3), 'U');
  EXPECT_EQ(h.Data()[kResultsScaleFlagOffset], 1);
  EXPECT_EQ(RecordSize(h), 62);
  EXPECT_TRUE(TryReadTableHeader(File("t.pfr"), h));
  ReadTableHeaderRetry(File("t.pfr"), h);
  ReadTableHeaderStrict(File("t.pfr"), h);

  ReadTableHeader(File("none.pfr"), h);
  EXPECT_EQ(h.ColumnCount(), 0);
  EXPECT_THROW(ReadTableHeaderStrict(File("none.pfr"), h), EFOpenError);
  EXPECT_FALSE(TryReadTableHeader("", h));
  EXPECT_FALSE(TryReadTableHeader(File("none.pfr"), h));
  try {
    ReadTableHeaderRetry(File("none.pfr"), h);
    FAIL();
  } catch (const VornError& e) {
    std::string text = "Impossible de lire la structure du fichier " + File("none.pfr");
    EXPECT_EQ(e.what(), text);
    EXPECT_EQ(Messages(), std::vector<std::string>{text});
  }
  EXPECT_TRUE(waits.empty());  // the header probes do not wait
}

TEST_F(HeaderTest, TablesWithoutColumnsOrCutInsideTheirDescriptors) {
  testkit::TableBuilder().Write(File("empty.fdb"));
  tableheader h;
  EXPECT_TRUE(TryReadTableHeader(File("empty.fdb"), h));
  EXPECT_EQ(CountTableRecords(File("empty.fdb")), 0);
  EXPECT_EQ(CountTableRecordsRetry(File("empty.fdb")), 0);
  tablerecord r;
  bool last = false;
  EXPECT_TRUE(ReadTableRecord(File("empty.fdb"), h, r, 0, last));
  EXPECT_TRUE(last);

  auto bytes = SmallTable().Row({"1"}).Bytes();
  bytes.resize(256 + 21 + 5);  // ends inside the second descriptor
  testkit::WriteBytes(File("cut.fdb"), bytes);
  EXPECT_FALSE(TryReadTableHeader(File("cut.fdb"), h));
  (void)ReadTableRecord(File("cut.fdb"), h, r, 0, last);
  EXPECT_EQ(h.ColumnCount(), 3);
  EXPECT_EQ(h.Width(3), 0);  // the missing descriptor bytes read as zero
  EXPECT_EQ(CountTableRecords(File("cut.fdb")), 0);
  int32_t count = -1;
  EXPECT_FALSE(TryCountTableRecords(File("cut.fdb"), count));
}

// Damaged layouts: every operation refuses them as it refuses a file it cannot open.
TEST_F(HeaderTest, DamagedTablesAreRefusedWithoutACrash) {
  struct Damage {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> apply;
  } damages[] = {
      {"column count 7000", [](auto& b) { PutI16(b.data() + 48, 7000); }},
      {"negative column count", [](auto& b) { PutI16(b.data() + 48, -3); }},
      {"record size above 65,501",
       [](auto& b) {
         // 300 "U" columns of width 255: R = 153,600.
         std::vector<uint8_t> d(256 + 300 * 21, 0);
         std::memcpy(d.data(), b.data(), 256);
         PutI16(d.data() + 48, 300);
         for (int i = 0; i < 300; ++i) {
           d[size_t(256 + 21 * i)] = 255;
           d[size_t(256 + 21 * i + 4)] = 'U';
         }
         d.resize(d.size() + 70000, 'x');
         b = d;
       }},
  };
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.what);
    auto bytes = SmallTable().Row({"1", "J1", "t"}).Row({"2", "J2", "u"}).Bytes();
    damage.apply(bytes);
    std::string f = File("bad.pfr");
    testkit::WriteBytes(f, bytes);
    tableheader h;
    tablerecord r;
    bool last = false;
    ReadTableHeader(f, h);
    EXPECT_EQ(h.ColumnCount(), 0);
    EXPECT_THROW(ReadTableHeaderStrict(f, h), ETableDamaged);
    EXPECT_FALSE(TryReadTableHeader(f, h));
    EXPECT_FALSE(ReadTableRecord(f, h, r, 0, last));
    EXPECT_THROW((void)ReadTableRecordChecked(f, h, r, 0, last), ETableDamaged);
    EXPECT_FALSE(ReadTableRecordRetry(f, h, r, 0));
    EXPECT_EQ(CountTableRecords(f), 0);
    EXPECT_THROW(CountTableRecordsRetry(f), VornError);
    EXPECT_THROW((void)WriteTableRecordVerified(f, r, 0), ETableDamaged);
    WriteTableRecord(f, r, 1);
    WriteTableField(f, "NS", "9", 1);
    EXPECT_EQ(Bytes(f), bytes);  // nothing written
    std::vector<uint8_t> array(100, 7);
    ReadTableColumn(f, "NS", array, 0, 3, false);
    EXPECT_EQ(array, std::vector<uint8_t>(100, 7));
    EXPECT_THROW(ReadTableColumn(f, "NS", array, 0, 3, true), VornError);
    EXPECT_EQ(ReadTableFieldWide(f, "TEXTE", 0, false), u"");
    EXPECT_EQ(CountJudgeRecords(f, "J1", ""), 0);
    EXPECT_EQ(CountResultRecords(f), 0);
    ui.messages.clear();
  }
}

}  // namespace
}  // namespace vorn::core
