// Paradox tables, made here with pxlib in code page 850, read and written through the
// engine layer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "foreign/cursor.h"

extern "C" {
#include <paradox.h>
}

namespace vorn::foreign {
namespace {

struct Row {
  const char* name;  // in code page 850
  int year, month, day;
  int16_t small;
  int32_t large;
  double price;
  bool ok;
  int hour, minute;
};

// NOM A20, NAISS date, PETIT short, GRAND long, PRIX number, OK logical, HEURE time.
void MakeParadoxTable(const std::string& path, const std::vector<Row>& rows) {
  PX_boot();
  pxdoc_t* px = PX_new();
  ASSERT_NE(px, nullptr);
  struct Field {
    const char* name;
    char type;
    int len;
  } const spec[] = {{"NOM", pxfAlpha, 20}, {"NAISS", pxfDate, 4},  {"PETIT", pxfShort, 2},
                    {"GRAND", pxfLong, 4}, {"PRIX", pxfNumber, 8}, {"OK", pxfLogical, 1},
                    {"HEURE", pxfTime, 4}};
  constexpr int kFields = 7;
  auto* fields = static_cast<pxfield_t*>(std::calloc(kFields, sizeof(pxfield_t)));
  for (int i = 0; i < kFields; ++i) {
    fields[i].px_fname = strdup(spec[i].name);
    fields[i].px_ftype = spec[i].type;
    fields[i].px_flen = spec[i].len;
  }
  ASSERT_EQ(PX_create_file(px, fields, kFields, path.c_str(), pxfFileTypNonIndexDB), 0);
  for (const Row& r : rows) {
    pxval_t values[kFields] = {};
    pxval_t* pointers[kFields];
    for (int i = 0; i < kFields; ++i) {
      values[i].type = spec[i].type;
      pointers[i] = &values[i];
    }
    std::string name = r.name;
    values[0].value.str.val = name.data();
    values[0].value.str.len = int(name.size());
    values[1].value.lval = PX_GregorianToSdn(r.year, r.month, r.day) - 1721425;
    values[2].value.lval = r.small;
    values[3].value.lval = r.large;
    values[4].value.dval = r.price;
    values[5].value.lval = r.ok;
    values[6].value.lval = (r.hour * 60L + r.minute) * 60000L;
    ASSERT_GE(PX_insert_record(px, pointers), 0);
  }
  PX_close(px);
  PX_delete(px);
  // pxlib writes code page 1252 into the header: say 850 instead (the 16-bit code
  // page at 0x6A of a version-4 and later header).
  FILE* f = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  const unsigned char cp850[2] = {0x52, 0x03};
  ASSERT_EQ(std::fseek(f, 0x6A, SEEK_SET), 0);
  ASSERT_EQ(std::fwrite(cp850, 1, 2, f), 2u);
  std::fclose(f);
}

class ParadoxTables : public EngineTest {
 protected:
  void SetUp() override {
    MakeParadoxTable(dir_.File("JUDGES.DB"),
                     {{"G\x82rard", 2007, 3, 5, -3, 1234567, 3.14159, true, 9, 5},
                      {"Zo\x82", 1999, 12, 31, 7, -8, 2.5, false, 23, 59}});
    TableAliases aliases;
    aliases.Add("PANELS", dir_.Path());
    Install(std::move(aliases));
  }
  static std::string Read(const std::string& column, int32_t first) {
    return EngineTest::Read("PANELS:JUDGES", column, first);
  }
};

TEST_F(ParadoxTables, FieldsReadAsTheirTextsInWindows1252) {
  ExpectFields("PANELS:JUDGES", {
                                    {"NOM", 0, "G\xE9rard"},
                                    {"NOM", 1, "Zo\xE9"},
                                    {"NAISS", 0, "05/03/7"},
                                    {"NAISS", 1, "31/12/99"},
                                    {"PETIT", 0, "-3"},
                                    {"GRAND", 0, "1234567"},
                                    {"GRAND", 1, "-8"},
                                    {"PRIX", 0, "3.14"},
                                    {"OK", 0, "O"},
                                    {"OK", 1, "N"},
                                    {"HEURE", 0, "09:05"},
                                    {"HEURE", 1, "23:59"},
                                    {"NOM", 2, "untouched"},
                                    {"ABSENT", 0, "untouched"},
                                });
  EXPECT_EQ(core::CountTableRecords("PANELS:JUDGES"), 2);
}

TEST_F(ParadoxTables, WritesModifyARecordOrAppendOne) {
  core::WriteTableField("PANELS:JUDGES", "NOM", "H\xE9l\xE8ne", 1);
  core::WriteTableField("PANELS:JUDGES", "NAISS", "05/03/7", 1);
  core::WriteTableField("PANELS:JUDGES", "HEURE", "10:30", 0);
  core::WriteTableField("PANELS:JUDGES", "PETIT", "12", 0);
  core::WriteTableField("PANELS:JUDGES", "OK", "O", 1);
  core::WriteTableField("PANELS:JUDGES", "GRAND", "77", 20);

  EXPECT_EQ(Read("NOM", 1), "H\xE9l\xE8ne");
  EXPECT_EQ(Read("NAISS", 1), "05/03/7");
  EXPECT_EQ(Read("HEURE", 0), "10:30");
  EXPECT_EQ(Read("PETIT", 0), "12");
  EXPECT_EQ(Read("OK", 1), "O");
  EXPECT_EQ(Read("NOM", 0), "G\xE9rard");  // the other fields keep their values
  EXPECT_EQ(core::CountTableRecords("PANELS:JUDGES"), 3);
  EXPECT_EQ(Read("GRAND", 2), "77");
  EXPECT_EQ(Read("NOM", 2), "untouched");  // the new record holds only that field

  // The text in code page 850 and the date as 5 March 2007, as pxlib itself reads them.
  pxdoc_t* px = PX_new();
  ASSERT_EQ(PX_open_file(px, dir_.File("JUDGES.DB").c_str()), 0);
  pxval_t** values = PX_retrieve_record(px, 1);
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(std::string(values[0]->value.str.val, size_t(values[0]->value.str.len)),
            "H\x82l\x8Ane");
  int y = 0, m = 0, d = 0;
  PX_SdnToGregorian(values[1]->value.lval + 1721425, &y, &m, &d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 20070305);
  for (int i = 0; i < PX_get_num_fields(px); ++i) {
    if (values[i]->type == pxfAlpha && values[i]->value.str.val) {
      px->free(px, values[i]->value.str.val);
    }
    px->free(px, values[i]);
  }
  px->free(px, values);
  PX_close(px);
  PX_delete(px);
}

// pxlib is loaded at the first Paradox table: a library that cannot be loaded, or is not
// pxlib, is told with its name and what cannot be done without it.
TEST(ParadoxLibrary, LoadedWithItsFunctionsOrRefusedWithTheReason) {
  struct Case {
    const char* file;
    const char* error;  // nullptr: loaded; else part of the reason
  } cases[] = {
      {kParadoxLibrary, nullptr},
      {"libpx-missing.so.0", "pxlib (libpx-missing.so.0) cannot be loaded"},
      {"libz.so.1", "it has no PX_boot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string problem = ParadoxLibraryProblem(c.file);
    if (!c.error) {
      EXPECT_EQ(problem, "");
      continue;
    }
    EXPECT_NE(problem.find(c.error), std::string::npos) << problem;
    EXPECT_NE(problem.find("Paradox tables cannot be opened"), std::string::npos) << problem;
  }
}

}  // namespace
}  // namespace vorn::foreign
