// READ, WRITE and SIZE on table files, and the facts of session and questionnaire files.
#include <fstream>
#include <sstream>

#include "builtin_fixture.h"
#include "core/tables.h"
#include "support/table_builder.h"

namespace vorn::script {
namespace {

class TableBuiltinTest : public BuiltinTest {
 protected:
  TableBuiltinTest() {
    testkit::TableBuilder()
        .Column("CODE", 'A', 10)
        .Column("NOTE", 'A', 20)
        .Row({"J01", "12.5 pts"})
        .Row({"J02", "abc"})
        .Write(InSession("codes.fco"));
  }
  const std::string kTable = "CODES.FCO";
};

TEST_F(TableBuiltinTest, ReadGivesTheFieldAsTextOrAsTheNumberItStartsWith) {
  EXPECT_EQ(Str(StrFn(4), {kTable, std::string("code"), 2.0}), "J02");
  EXPECT_EQ(Str(StrFn(4), {kTable, std::string("NOTE"), 1.0}), "12.5 pts");
  EXPECT_EQ(Num(NumFn(1), {kTable, std::string("NOTE"), 1.0}), 12.5);
  EXPECT_EQ(Num(NumFn(1), {kTable, std::string("NOTE"), 2.0}), 0);
  // Nothing read: beyond the records, before the first, an absent column, a missing file.
  EXPECT_EQ(Str(StrFn(4), {kTable, std::string("CODE"), 3.0}), "");
  EXPECT_EQ(Str(StrFn(4), {kTable, std::string("CODE"), 0.0}), "");
  EXPECT_EQ(Str(StrFn(4), {kTable, std::string("NONE"), 1.0}), "");
  EXPECT_EQ(Num(NumFn(1), {std::string("missing.fco"), std::string("CODE"), 1.0}), 0);
  EXPECT_EQ(Str(StrFn(4), {std::string("missing.fco"), std::string("CODE"), 1.0}), "");
  EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(TableBuiltinTest, WriteUsesFormatWithADecimalPoint) {
  core::Separators().decimal = ',';
  Call(Proc(5), {6.0, 2.0});
  Call(Proc(4), {kTable, std::string("NOTE"), 2.0, 3.14159});
  EXPECT_EQ(Str(StrFn(4), {kTable, std::string("NOTE"), 2.0}), "  3.14");
  EXPECT_EQ(Str(StrFn(3), {3.14159}), "  3,14");  // STR keeps the locale's separator
  core::Separators().decimal = '.';
  // The string form ("!!!!!!") writes its fourth argument; a record beyond the end
  // extends the table.
  Call(Proc(7), {kTable, std::string("CODE"), 4.0, std::string("J04")});
  EXPECT_EQ(Str(StrFn(4), {kTable, std::string("CODE"), 4.0}), "J04");
  EXPECT_EQ(Num(NumFn(2), {kTable}), 4);
  // A missing table is not created.
  Call(Proc(7), {std::string("new.fco"), std::string("CODE"), 1.0, std::string("x")});
  EXPECT_FALSE(std::filesystem::exists(InSession("new.fco")));
}

TEST_F(TableBuiltinTest, SizeCountsEveryRecord) {
  testkit::TableBuilder big;
  big.Column("N", 'A', 1);
  for (int i = 0; i < 40000; ++i) big.Row({"x"});
  big.Write(InSession("big.fco"));
  EXPECT_EQ(Num(NumFn(2), {std::string("big.fco")}), 40000);  // not the 16-bit -25,536
  EXPECT_EQ(Num(NumFn(2), {kTable}), 2);
  EXPECT_EQ(Num(NumFn(2), {std::string("missing.fco")}), 0);
}

// Tables of the database engine: none is installed, so they read and count nothing.
TEST_F(TableBuiltinTest, EngineTablesFailAsTheEngineDoes) {
  Write("people.db", "not an own-format table");
  EXPECT_EQ(Num(NumFn(1), {std::string("people.db"), std::string("NAME"), 1.0}), 0);
  EXPECT_EQ(Str(StrFn(4), {std::string("people.db"), std::string("NAME"), 1.0}), "");
  EXPECT_EQ(Num(NumFn(2), {std::string("people.db")}), 0);
  Call(Proc(7), {std::string("people.db"), std::string("NAME"), 1.0, std::string("x")});
  EXPECT_EQ(test::ReadFile(InSession("people.db")), "not an own-format table");
}

// With an engine: ALIAS:TABLE names and names the engine completes reach it as given
// (it resolves them inside the alias's folder or the data folders); a file from the
// task's current folder reaches it resolved.
TEST_F(TableBuiltinTest, EngineTablesGetTheirNames) {
  struct Engine : core::EngineTables {
    void ReadColumn(const std::string& file_name, std::string_view, int32_t,
                    std::span<uint8_t> array, int32_t) override {
      names.push_back(file_name);
      array[0] = 2;
      array[1] = '4';
      array[2] = '2';
    }
    void WriteField(const std::string& file_name, std::string_view, std::string_view,
                    int32_t) override {
      names.push_back(file_name);
    }
    int32_t CountRecords(const std::string& file_name) override {
      names.push_back(file_name);
      return 70000;
    }
    std::vector<std::string> names;
  } engine;
  core::SetEngineTables(&engine);
  std::filesystem::create_directories(InSession("sub"));
  Write("sub/people.db", "x");
  EXPECT_EQ(Num(NumFn(83), {std::string("sub")}), 1);
  EXPECT_EQ(Num(NumFn(1), {std::string("PANELS:people"), std::string("NAME"), 1.0}), 42);
  EXPECT_EQ(Num(NumFn(2), {std::string("people")}), 70000);
  Call(Proc(7), {std::string("PEOPLE.DB"), std::string("NAME"), 1.0, std::string("x")});
  core::SetEngineTables(nullptr);
  ASSERT_EQ(engine.names.size(), 3u);
  EXPECT_EQ(engine.names[0], "PANELS:people");
  EXPECT_EQ(engine.names[1], "people");
  EXPECT_EQ(engine.names[2], InSession("sub/people.db"));
}

// The session folder is the work folder and the package's name, either of which may hold
// letters outside 1252: the names a script gives (1252 text) reach the tables, session
// files and streams in it, and below it, as in any other folder.
TEST_F(TableBuiltinTest, FilesInAFolderNamedOutside1252) {
  WriteDemoSession();
  for (const char* name : {"Дегустация", "Γευσιγνωσία", "官能評価", "café"}) {
    SCOPED_TRACE(name);
    const std::string folder = dir_ / name;
    std::filesystem::create_directories(folder + "/sub");
    std::filesystem::copy_file(InSession("codes.fco"), folder + "/codes.fco");
    std::filesystem::copy_file(InSession("codes.fco"), folder + "/sub/t.fco");
    std::filesystem::copy_file(InSession("demo.sea"), folder + "/demo.sea");
    core::SetDataFolders({folder});
    task_.CurrentFolder.clear();
    const auto size_before = std::filesystem::file_size(folder + "/codes.fco");

    EXPECT_EQ(Str(StrFn(4), {kTable, std::string("CODE"), 2.0}), "J02");
    Call(Proc(7), {kTable, std::string("CODE"), 3.0, std::string("J03")});
    Call(Proc(5), {3.0, 1.0});
    Call(Proc(4), {kTable, std::string("NOTE"), 3.0, 7.5});
    EXPECT_EQ(Str(StrFn(4), {kTable, std::string("CODE"), 3.0}), "J03");
    EXPECT_EQ(Num(NumFn(1), {kTable, std::string("NOTE"), 3.0}), 7.5);
    EXPECT_EQ(Num(NumFn(2), {kTable}), 3);
    EXPECT_GT(std::filesystem::file_size(folder + "/codes.fco"), size_before);
    EXPECT_EQ(Num(NumFn(13), {std::string("DEMO.SEA")}), 2);
    EXPECT_EQ(Str(StrFn(18), {std::string("demo.sea"), 3.0}), "CHOCO");

    const double reader = Num(NumFn(54), {kTable, std::string("R")});
    EXPECT_EQ(Num(NumFn(55), {reader}), double(std::filesystem::file_size(folder + "/codes.fco")));
    Call(Proc(41), {reader});
    const double created = Num(NumFn(54), {std::string("new.bin"), std::string("C")});
    Call(Proc(41), {created});
    EXPECT_TRUE(std::filesystem::exists(folder + "/new.bin"));

    // From the task's own current folder below it.
    ASSERT_EQ(Num(NumFn(83), {std::string("SUB")}), 1);
    Call(Proc(7), {std::string("T.FCO"), std::string("CODE"), 1.0, std::string("S01")});
    EXPECT_EQ(Str(StrFn(4), {std::string("t.fco"), std::string("CODE"), 1.0}), "S01");
    EXPECT_EQ(Num(NumFn(2), {std::string("..\\codes.fco")}), 3);
  }
  EXPECT_EQ(DebugLog().find("refused"), std::string::npos) << DebugLog();
  EXPECT_TRUE(ui_.messages.empty());
}

// A file that no 1252 name reaches (in a second data folder named outside 1252, found by
// the last part of an absolute name) fails as a missing one: nothing read, counted or
// written, and a stream is not opened.
TEST_F(TableBuiltinTest, AFileNoNameSpellsFailsAsAMissingOne) {
  const std::string other = dir_ / "Дегустация";
  std::filesystem::create_directories(other);
  std::filesystem::copy_file(InSession("codes.fco"), other + "/only.fco");
  core::SetDataFolders({session_, other});
  const std::string before = test::ReadFile(other + "/only.fco");
  const std::string table = "C:\\DATA\\ONLY.FCO";

  EXPECT_EQ(Str(StrFn(4), {table, std::string("CODE"), 1.0}), "");
  EXPECT_EQ(Num(NumFn(2), {table}), 0);
  Call(Proc(7), {table, std::string("CODE"), 1.0, std::string("X")});
  EXPECT_EQ(test::ReadFile(other + "/only.fco"), before);
  EXPECT_THROW(Call(NumFn(54), {table, std::string("R")}), EFOpenError);
  EXPECT_NE(DebugLog().find("refused"), std::string::npos);
}

TEST_F(BuiltinTest, SessionFileFacts) {
  WriteDemoSession();
  ASSERT_TRUE(ui_.messages.empty());

  const std::string sea = "Demo.SEA";
  EXPECT_EQ(Num(NumFn(13), {sea}), 2);
  EXPECT_EQ(Num(NumFn(14), {sea, 2.0}), 3);
  EXPECT_EQ(Num(NumFn(14), {sea, 51.0}), 0);
  EXPECT_EQ(Num(NumFn(25), {sea}), 2);
  EXPECT_EQ(Num(NumFn(28), {sea}), 12);
  EXPECT_EQ(Num(NumFn(47), {sea, 2.0, 1.0}), 5);
  EXPECT_EQ(Num(NumFn(47), {sea, 2.0, 100.0}), 0);
  EXPECT_EQ(Num(NumFn(48), {sea, 7.0, 2.0, 1.0}), 1);
  EXPECT_EQ(Num(NumFn(48), {sea, 7.0, 2.0, 2.0}), 0);
  EXPECT_EQ(Str(StrFn(18), {sea, 3.0}), "CHOCO");
  EXPECT_EQ(Str(StrFn(18), {sea, 0.0}), "");
  // Page names come with the session's folder.
  EXPECT_EQ(platform::WindowsFileName(Str(StrFn(19), {sea, 2.0})), "page2.pag");
  EXPECT_EQ(Str(StrFn(19), {sea, 251.0}), "");

  // A session file that cannot be read gives 0 and empty texts.
  const std::string missing = "missing.sea";
  for (uint8_t code : {NumFn(13), NumFn(25), NumFn(28)}) EXPECT_EQ(Num(code, {missing}), 0);
  EXPECT_EQ(Num(NumFn(14), {missing, 1.0}), 0);
  EXPECT_EQ(Num(NumFn(47), {missing, 1.0, 1.0}), 0);
  EXPECT_EQ(Num(NumFn(48), {missing, 1.0, 1.0, 1.0}), 0);
  EXPECT_EQ(Str(StrFn(18), {missing, 1.0}), "");
  EXPECT_EQ(Str(StrFn(19), {missing, 1.0}), "");
}

TEST_F(BuiltinTest, QuestionnaireFacts) {
  const std::string file = InSession("survey.qst");
  ASSERT_EQ(std::system((std::string(VORN_PYTHON) + " " + VORN_SOURCE_DIR +
                         "/tests/tools/make_questfile.py 786 " + file)
                            .c_str()),
            0);
  std::map<std::string, std::string> expect;
  std::ifstream in(file + ".expect");
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    std::string key, a, b;
    w >> key >> a >> b;
    expect[key + (b.empty() ? "" : " " + a)] = b.empty() ? a : b;
  }
  const std::string q = "SURVEY.QST";
  EXPECT_EQ(Num(NumFn(13), {q}), std::stod(expect.at("blockcount")));
  EXPECT_EQ(Num(NumFn(14), {q, 2.0}), std::stod(expect.at("blocksize 2")));
  EXPECT_EQ(Num(NumFn(25), {q}), std::stod(expect.at("repetitions")));
  EXPECT_EQ(Num(NumFn(28), {q}), std::stod(expect.at("judges")));
  EXPECT_EQ(Str(StrFn(18), {q, 1.0}), "ALPHA");  // 414c504841 in the manifest
  ASSERT_EQ(expect.at("product 1"), "414c504841");
  // Session-only facts leave A and S as they were.
  EXPECT_EQ(Num(NumFn(47), {q, 1.0, 1.0}), -777);
  EXPECT_EQ(Num(NumFn(48), {q, 1.0, 1.0, 1.0}), -777);
  EXPECT_EQ(Str(StrFn(19), {q, 1.0}), "<unchanged>");
  // A questionnaire that cannot be read keeps the values a questionnaire starts from.
  EXPECT_EQ(Num(NumFn(13), {std::string("none.qst")}), 0);
  EXPECT_EQ(Num(NumFn(25), {std::string("none.qst")}), 1);
  EXPECT_EQ(Num(NumFn(28), {std::string("none.qst")}), 10);
  EXPECT_EQ(Str(StrFn(18), {std::string("none.qst"), 1.0}), "");
}

}  // namespace
}  // namespace vorn::script
