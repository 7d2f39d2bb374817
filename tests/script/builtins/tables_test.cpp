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
