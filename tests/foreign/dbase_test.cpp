// dBASE tables made by Debian's python3-dbf, read and written through the engine
// layer as the table operations reach it, our writes checked with python3-dbfread.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/files/generated.h"
#include "engine_fixture.h"
#include "foreign/cursor.h"
#include "platform/eventlog.h"
#include "support/comma_locale.h"
#include "testutil.h"

namespace vorn::foreign {
namespace {

using test::RunGenerator;

// Lines that a command prints.
std::vector<std::string> Output(const std::string& cmd) {
  int status = 0;
  auto lines = test::CommandLines(cmd, &status);
  EXPECT_EQ(status, 0) << cmd;
  return lines;
}

class DbaseTables : public EngineTest {
 protected:
  void SetUp() override {
    RunGenerator("make_dbase.py", "judges " + dir_.File("judges.dbf"));
    std::ofstream(dir_.File("vornp.ini"))
        << "[GENERAL]\nX=1\n[ALIASES]\nPanels=" << dir_.Path() << "\nSUB=sub\n";
    Install(ReadTableAliases(dir_.File("VORNP.INI")));
  }

  std::vector<std::string> Records() {
    return Output(std::string(VORN_PYTHON) + " " + VORN_SOURCE_DIR + "/tests/tools/read_dbase.py " +
                  dir_.File("judges.dbf"));
  }
};

TEST_F(DbaseTables, EachFieldKindReadsAsItsText) {
  ExpectFields("PANELS:JUDGES",
               {
                   {"NOM", 0, "G\xE9rard"},  // code page 850 in the table
                   {"nom ", 1, "Zo\xE9"},    // the deleted record is not walked
                   {"NAISS", 0, "05/03/7"},
                   {"NAISS", 2, "31/12/99"},
                   {"NUM", 0, "1234567"},
                   {"NUM", 1, "-5"},
                   {"NOTE", 0, "3.14"},
                   {"NOTE", 2, "12.50"},
                   {"OK", 0, "O"},
                   {"OK", 1, "N"},
                   // Blank values, records beyond the table and missing fields leave the element.
                   {"NAISS", 1, "untouched"},
                   {"OK", 2, "untouched"},
                   {"NOM", 3, "untouched"},
                   {"ABSENT", 0, "untouched"},
               });
}

TEST_F(DbaseTables, TablesAreNamedByAliasOrPathAndOtherNamesOpenNothing) {
  EXPECT_EQ(Read("panels:judges.dbf", "NUM", 0), "1234567");
  EXPECT_EQ(Read(dir_.File("judges.dbf"), "NUM", 0), "1234567");
  EXPECT_EQ(core::CountTableRecords("PANELS:JUDGES"), 3);
  const std::string none[] = {
      "NOALIAS:JUDGES",         // an alias that is not set
      "PANELS:..\\JUDGES",      // leaves the alias's folder
      "SUB:JUDGES",             // a folder that does not exist
      "C:\\DATA\\JUDGES.DB",    // no such file
      dir_.File("judges.txt"),  // not a table of the engine
  };
  std::ofstream(dir_.File("judges.txt")) << "NUM\n1\n";
  for (const std::string& name : none) {
    EXPECT_EQ(Read(name, "NUM", 0), "untouched") << name;
    EXPECT_EQ(core::CountTableRecords(name), 0) << name;
  }
}

TEST_F(DbaseTables, OnlyElementOneIsFilledAndColumnsMayBeNumbered) {
  std::vector<uint8_t> array(10 * 21, 0xAA);
  core::ReadTableColumn("PANELS:JUDGES", "NOM", array, 1, 10, false);
  // A text field fills its declared length + 1 bytes.
  std::vector<uint8_t> first = {3, 'Z', 'o', 0xE9};
  first.resize(21, 0);
  EXPECT_EQ(std::vector<uint8_t>(array.begin(), array.begin() + 21), first);
  EXPECT_EQ(std::vector<uint8_t>(array.begin() + 21, array.end()),
            std::vector<uint8_t>(9 * 21, 0xAA));

  std::vector<uint8_t> by_number(16, 0xAA);
  core::ReadTableColumnByNumber("PANELS:JUDGES", 3, by_number, 15, 2, 0, false);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(by_number.data()) + 1, by_number[0]), "1234567");
  // A date fills 12 bytes: never more than the caller's array.
  std::vector<uint8_t> small(5, 0xAA);
  core::ReadTableColumn("PANELS:JUDGES", "NAISS", small, 0, 1, false);
  EXPECT_EQ(small, (std::vector<uint8_t>{4, '0', '5', '/', '0'}));
}

TEST_F(DbaseTables, WritesAreReadBackByDbfread) {
  const std::string t = "PANELS:JUDGES";
  core::WriteTableField(t, "NOM", "H\xE9l\xE8ne", 1);
  core::WriteTableField(t, "NAISS", "05/03/2007", 0);
  core::WriteTableField(t, "NAISS", "05/03/7", 1);  // the text a read gives
  core::WriteTableField(t, "NAISS", "01/01/99", 2);
  core::WriteTableField(t, "NUM", "42", 2);
  core::WriteTableField(t, "NUM", "", 0);  // an empty number puts nothing
  core::WriteTableField(t, "NOTE", "2.5", 1);
  core::WriteTableField(t, "OK", "O", 1);
  core::WriteTableField(t, "OK", "oui", 0);  // anything but "O" is false
  // Record 20 of a table of 3: one new record that holds only the written field.
  core::WriteTableField(t, "NUM", "77", 20);
  core::WriteTableField(t, "NAISS", "05/03/7", 30);
  core::WriteTableField(t, "ABSENT", "1", 0);

  EXPECT_EQ(Records(), (std::vector<std::string>{
                           "G\xC3\xA9rard|2007-03-05|1234567|3.142|F",
                           "H\xC3\xA9l\xC3\xA8ne|2007-03-05|-5|2.5|T",
                           "|1999-01-01|42|12.5|-",
                           "|-|77|-|-",
                           "|2007-03-05|-|-|-",
                       }));
  EXPECT_EQ(core::CountTableRecords(t), 5);
  // What was written reads back as it was written.
  EXPECT_EQ(Read(t, "NOM", 1), "H\xE9l\xE8ne");
  EXPECT_EQ(Read(t, "NAISS", 1), "05/03/7");
}

// The terminal's window sets the desktop's locale: a number keeps its point, read and
// written.
TEST_F(DbaseTables, NumbersTheSameUnderACommaDecimalLocale) {
  testkit::CommaDecimalLocale comma;
  if (!comma.Active()) GTEST_SKIP() << comma.Why();
  EXPECT_EQ(Read("PANELS:JUDGES", "NOTE", 0), "3.14");
  core::WriteTableField("PANELS:JUDGES", "NOTE", "2.5", 1);
  EXPECT_EQ(Records().at(1), "Zo\xC3\xA9|-|-5|2.5|F");
}

// A text keeps its leading blanks; only the padding at its end goes. A table that names
// no code page has its texts read as UTF-8 where they are UTF-8, others as they are.
TEST_F(EngineTest, DbaseTextsKeepLeadingBlanksAndUndeclaredUtf8) {
  RunGenerator("make_dbase.py", "blanks " + dir_.File("blanks.dbf"));
  RunGenerator("make_dbase.py", "undeclared " + dir_.File("undeclared.dbf"));
  Install(TableAliases());
  ExpectFields(dir_.File("blanks.dbf"), {
                                            {"CODE", 0, "    7"},
                                            {"CODE", 1, "  a  b"},
                                            {"CODE", 2, "untouched"},  // blanks only: blank
                                            {"CODE", 3, "x"},
                                        });
  ExpectFields(dir_.File("undeclared.dbf"), {
                                                {"NOM", 0, "G\xE9rard"},
                                                {"NOM", 1, "Zo\xE9"},  // not UTF-8: as stored
                                                {"NOM", 2, "  \x8Cuvre \x80"},
                                                {"NOM", 3, "?-b"},  // no 1252 character
                                                {"NOM", 4, "plain"},
                                                {"PR\xC9NOM", 0, "x"},  // its name in UTF-8
                                            });
}

// A table is written in the encoding it is read in, never in two: one that names no
// code page and holds UTF-8 takes UTF-8, one that holds nothing beyond ASCII the
// engine's 1252.
TEST_F(EngineTest, AnUndeclaredDbaseTableIsWrittenAsItIsRead) {
  struct Case {
    const char* table;
    const char* stored;  // "Größe" in the file
  } cases[] = {
      {"undeclared",
       "Gr\xC3\xB6\xC3\x9F"
       "e"},
      {"ascii_undeclared",
       "Gr\xF6\xDF"
       "e"},
  };
  Install(TableAliases());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    const std::string path = dir_.File(std::string(c.table) + ".dbf");
    RunGenerator("make_dbase.py", std::string(c.table) + " " + path);
    core::WriteTableField(path, "NOM",
                          "Gr\xF6\xDF"
                          "e",
                          0);
    EXPECT_NE(test::ReadFile(path).find(std::string(c.stored) + "    "), std::string::npos);
    EXPECT_EQ(Read(path, "NOM", 0),
              "Gr\xF6\xDF"
              "e");
  }
}

// A ".cpg" file names the table's code page as other programs write it: its texts are
// read in it (what 1252 lacks as "?") and written in it; a UTF-8 text too long for its
// field is cut at a whole character.
TEST_F(EngineTest, DbaseCodePageFilesAreHonoured) {
  struct Case {
    const char* table;
    const char* first;    // "Größe" as read
    const char* written;  // a text written to the third record (1252) ...
    const char* stored;   // ... as the file holds it
  } cases[] = {
      {"cpg_utf8",
       "Gr\xF6\xDF"
       "e",
       "H\xE9l\xE8ne", "H\xC3\xA9l\xC3\xA8ne"},
      {"cpg_65001",
       "Gr\xF6\xDF"
       "e",
       "H\xE9l\xE8ne", "H\xC3\xA9l\xC3\xA8ne"},
      {"cpg_utf8_bom",
       "Gr\xF6\xDF"
       "e",
       "H\xE9l\xE8ne", "H\xC3\xA9l\xC3\xA8ne"},
      {"cpg_1251", "Gr??e", "5 \x80", "5 \x88"},
      {"cpg_oem866", "Gr??e", "5\xB0", "5\xF8"},
  };
  Install(TableAliases());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    const std::string path = dir_.File(std::string(c.table) + ".dbf");
    RunGenerator("make_dbase.py", std::string(c.table) + " " + path);
    ExpectFields(path, {{"NOM", 0, c.first}, {"NOM", 1, "????"}, {"NOM", 2, "plain"}});
    core::WriteTableField(path, "NOM", c.written, 2);
    EXPECT_NE(test::ReadFile(path).find(std::string(c.stored) + "   "), std::string::npos);
    EXPECT_EQ(Read(path, "NOM", 2), c.written);
  }
  const std::string utf8 = dir_.File("cpg_utf8.dbf");
  core::WriteTableField(utf8, "NOM", std::string(19, 'a') + "\xE9", 2);
  EXPECT_EQ(Read(utf8, "NOM", 2), std::string(19, 'a'));
}

// A dBASE 7 table describes its fields otherwise: it is refused, and the event log
// names its level, instead of fields that are not there.
TEST_F(EngineTest, ADbaseLevelTheReaderDoesNotKnowIsRefusedByName) {
  const std::string path = dir_.File("level7.dbf");
  RunGenerator("make_dbase.py", "level7 " + path);
  Install(TableAliases());
  platform::RecordingEventLog log;
  platform::SetEventLog(&log);
  EXPECT_EQ(Read(path, "NOM", 0), "untouched");
  EXPECT_EQ(core::CountTableRecords(path), 0);
  platform::SetEventLog(nullptr);
  ASSERT_FALSE(log.entries.empty());
  EXPECT_NE(log.entries[0].message.find("level7.dbf is of dBASE level 7 (version byte 0x04)"),
            std::string::npos)
      << log.entries[0].message;
}

TEST_F(EngineTest, ADbaseCountIsNotCutTo16Bits) {
  RunGenerator("make_dbase.py", "big " + dir_.File("big.dbf"));
  Install(TableAliases());
  EXPECT_EQ(core::CountTableRecords(dir_.File("big.dbf")), 70000);
}

// A header's record count is believed only as far as the file holds the records: a
// table claiming more is refused as damaged and the event log tells it; one that holds
// its records, with or without the end mark, reads them.
TEST_F(EngineTest, ADbaseCountBeyondTheFileIsADamagedTable) {
  struct Case {
    const char* table;
    int32_t count;      // what a count of its records gives
    const char* first;  // its first record's field
    const char* told;   // part of the event log's message; nullptr: nothing told
  };
  const Case cases[] = {
      {"claims_4194304", 0, "untouched", "claims 4194304 records, and the file holds 0"},
      {"claims_one_more", 0, "untouched", "claims 3 records, and the file holds 2"},
      {"last_cut", 0, "untouched", "claims 2 records, and the file holds 1"},
      {"no_end_mark", 2, "A", nullptr},
  };
  Install(TableAliases());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    const std::string path = dir_.File(std::string(c.table) + ".dbf");
    RunGenerator("make_dbase.py", std::string(c.table) + " " + path);
    platform::RecordingEventLog log;
    platform::SetEventLog(&log);
    EXPECT_EQ(core::CountTableRecords(path), c.count);
    EXPECT_EQ(Read(path, "X", 0), c.first);
    platform::SetEventLog(nullptr);
    if (!c.told) {
      EXPECT_TRUE(log.entries.empty());
      continue;
    }
    ASSERT_FALSE(log.entries.empty());
    EXPECT_NE(
        log.entries[0].message.find(std::string(c.table) + ".dbf is damaged: its header " + c.told),
        std::string::npos)
        << log.entries[0].message;
  }
}

// shapelib is loaded at the first dBASE table: a library that cannot be loaded, or is not
// shapelib, is told with its name and what cannot be done without it.
TEST(DbaseLibrary, LoadedWithItsFunctionsOrRefusedWithTheReason) {
  struct Case {
    const char* file;
    const char* error;  // nullptr: loaded; else part of the reason
  } cases[] = {
      {kDbaseLibrary, nullptr},
      {"libshp-missing.so.2", "shapelib (libshp-missing.so.2) cannot be loaded"},
      {"libz.so.1", "it has no DBFClose"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string problem = DbaseLibraryProblem(c.file);
    if (!c.error) {
      EXPECT_EQ(problem, "");
      continue;
    }
    EXPECT_NE(problem.find(c.error), std::string::npos) << problem;
    EXPECT_NE(problem.find("dBASE tables cannot be opened"), std::string::npos) << problem;
  }
}

}  // namespace
}  // namespace vorn::foreign
