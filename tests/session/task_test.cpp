// Initialisation, session variables, position choice, results rows and the table
// adapters of the session task.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file_changes.h"
#include "platform/files.h"
#include "session_fixture.h"
#include "support/file_size_limit.h"
#include "support/mailbox_fixtures.h"

namespace vorn::session::test {
namespace {

using TaskTest = SessionTest;

// A variable at offset -k lives in ValueArray[k - 1], and the other tests index the array by this
// rule. The five columns of the results table take -1 to -5, so cells 0 to 4, and the two page
// labels take -6 and -7, so cells 5 and 6.
TEST_F(TaskTest, InitDeclaresColumnAndPageVariablesAndDeletesTheCompiledFile) {
  auto task = NewTask();
  ASSERT_EQ(task->Running, 1) << task->LastScriptError;
  ASSERT_EQ(compiler_.compiled.size(), 1u);
  EXPECT_EQ(compiler_.compiled[0], dir_.File("S.ord"));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("S.cod")));
  // Columns at -1..-5 in column order, then page 2's two string labels.
  std::vector<std::pair<std::string, int16_t>> declared;
  for (const auto& d : compiler_.declared) declared.push_back({d.name, d.offset});
  EXPECT_EQ(declared, (std::vector<std::pair<std::string, int16_t>>{{"NS", -1},
                                                                    {"CJ", -2},
                                                                    {"P1_A", -3},
                                                                    {"P2_A", -4},
                                                                    {"P3_A", -5},
                                                                    {"P2_SS_1", -6},
                                                                    {"P2_SS_2", -7}}));
  EXPECT_EQ(task->SessionVariableList, (std::vector<std::string>{"P2_SS_1", "P2_SS_2"}));
  ASSERT_EQ(task->ValueArray.size(), 5000u);
  // Init fills the whole array with -32000, so the last cell shows that the fill reaches past the
  // seven declared variables.
  EXPECT_EQ(task->ValueArray[4999], -32000.0);
  EXPECT_EQ(task->StatusText, "NOPASS");
  EXPECT_EQ(task->IdentOrder, -1);
  // A negative OrderIndex stands for no row yet: WriteResults then leaves the table alone, as
  // ResultRowsAndWrites checks.
  EXPECT_EQ(task->OrderIndex, -1);
  EXPECT_EQ(task->TaskState(), script::TaskPhase::kRunning);
  ASSERT_NE(task->Protocol, nullptr);
  EXPECT_EQ(task->Protocol->NoSequenceCheck, 0);
}

TEST_F(TaskTest, OrcScriptAndAMissingResultsTable) {
  // The table has to go before Init, which reads its header to declare the column variables.
  std::filesystem::remove(dir_.File("S.pfr"));
  auto task = std::make_unique<FakeTerminalTask>(exchange_, session_values_, scheduler_);
  // The task is built by hand because OrcScript must be in the arguments when Init picks the
  // script file to compile.
  task->Compiler = &compiler_;
  tsksea::InitArguments a = Arguments();
  a.OrcScript = 1;
  task->Init(a);
  EXPECT_EQ(compiler_.compiled.back(), dir_.File("S.orc"));
  // No header: no column variables, the page variables start at -1.
  ASSERT_FALSE(compiler_.declared.empty());
  EXPECT_EQ(compiler_.declared[0].name, "P2_SS_1");
  EXPECT_EQ(compiler_.declared[0].offset, -1);
}

TEST_F(TaskTest, ColumnVariableStoreWritesTheResultsRecord) {
  // The program stores 12.6 at offset -2, which is column CJ, and 7 at -6, which is the page label
  // P2_SS_1.
  compiler_.SetProgram("LOAD_CONST 12.6\nSTORE_VAR 0 8 -2\nLOAD_CONST 7\nSTORE_VAR 0 8 -6");
  auto task = NewTask();
  while (task->Running && task->pc <= task->LastCodeAddress) task->tskdat2::Step();
  std::string cj;
  core::GetRecordFieldStr(session_values_.ResultsHeader, task->ResultRecord, "CJ", cj);
  // The record takes the number as rounded text, 12.6 becoming "13", while the array cell keeps
  // the exact value.
  EXPECT_EQ(cj, "13");
  EXPECT_EQ(task->ValueArray[1], 12.6);
  EXPECT_EQ(task->ValueArray[5], 7.0);  // P2_SS_1 has no column
}

TEST_F(TaskTest, SetVariable) {
  auto task = NewTask();
  task->SetVariable("CJ", 4);
  EXPECT_EQ(task->ValueArray[1], 4);
  task->SetVariable("P2_SS_2", 9);
  EXPECT_EQ(task->ValueArray[6], 9);
  // A name that matches no variable is ignored without an error, so CJ still holds the 4 set
  // above.
  task->SetVariable("cj", 5);  // case counts
  task->SetVariable("UNKNOWN", 5);
  EXPECT_EQ(task->ValueArray[1], 4);
  // Names follow the results header as it changes: a column renamed, one named twice
  // (the first is set).
  session_values_.ResultsHeader.SetName(2, "P3_A");
  // CJ no longer names a column, so this call changes nothing and cell 1 keeps its 4.
  task->SetVariable("CJ", 6);
  EXPECT_EQ(task->ValueArray[1], 4);
  // P3_A now names columns 2 and 5. The search stops at the first, so cell 1 takes the 7 and cell
  // 4, the original P3_A, is left as it was.
  task->SetVariable("P3_A", 7);
  EXPECT_EQ(task->ValueArray[1], 7);
  EXPECT_NE(task->ValueArray[4], 7);
  // Only the first 15 characters of a name are compared.
  testkit::TableBuilder t;
  // The column's name is exactly 15 letters, so the 20-letter name used below matches it once cut.
  // As the only column it has offset -1, hence cell 0.
  t.Column("ABCDEFGHIJKLMNO", 'C', 5);
  t.Write(dir_.File("S.pfr"));
  auto long_names = NewTask();
  long_names->SetVariable("ABCDEFGHIJKLMNOPQRST", 3);
  EXPECT_EQ(long_names->ValueArray[0], 3);
}

// Each case feeds one text through the parser with outputs preset to distinct marks, so a 99, 98,
// 97 or 96 in the expected values means that the parser left that output alone. The fourth field
// goes to c and the fifth to b: the tail 2/3 gives b 3 and c 2. The source of d depends on the
// first number: the same tail 1/7/2/3 gives 7 after a 5 but 1 after a 4. The ninth field sets the
// flag. Empty or non-numeric fields keep the preset, and kind '3' refuses a text that kind '2'
// takes.
TEST_F(TaskTest, ParseSlashTriple) {
  struct Case {
    const char* text;
    char kind;
    int32_t first, b, c, d;
    uint8_t flag;
  };
  // Outputs start at first 99, B 98, C 97, D 96, flag 2.
  const Case cases[] = {
      {"5/1/7/2/3", '1', 5, 3, 2, 7, 2},
      {"5", '1', 5, 98, 97, 0, 2},
      {"4/1/7/2/3", '1', 4, 3, 2, 1, 2},
      {"4/1/7/2/3/x/x/x/0", '1', 4, 3, 2, 1, 0},
      {"4////////yes", '1', 4, 98, 97, 96, 1},
      {"10/1", '3', 99, 98, 97, 96, 2},
      {"10/1", '2', 10, 98, 97, 1, 2},
      {"4/x/7", '1', 4, 98, 97, 96, 2},
      {"", '1', 99, 98, 97, 96, 2},
      {"/2", '1', 99, 98, 97, 2, 2},
  };
  auto task = NewTask();
  for (const Case& c : cases) {
    // The marks are set again for each case, since an output left alone would otherwise carry over
    // the previous case's result.
    int32_t first = 99, b = 98, cc = 97, d = 96;
    uint8_t flag = 2;
    task->ParseSlashTriple(c.text, c.kind, first, b, cc, d, flag);
    EXPECT_EQ(std::vector<int32_t>({first, b, cc, d, flag}),
              std::vector<int32_t>({c.first, c.b, c.c, c.d, c.flag}))
        << c.text;
  }
}

TEST_F(TaskTest, PositionChoiceSkipsTakenRows) {
  testkit::TableBuilder t = ResultsTable();
  // A filled NS marks a position as taken. Positions count from 1, so 3 and 4 are taken and 1, 2
  // and 5 are free.
  for (const char* ns : {"", "", "1", "1", ""}) t.Row({ns});
  t.Write(dir_.File("S.pfr"));
  core::State().FirstPanelistPosition = 3;
  auto task = NewTask();
  task->JudgesPerRepetition = 10;
  // The search starts at position 3, passes the taken 3 and 4 and settles on 5. Judge is that
  // position counted from 1, PlannedOrderIndex the row counted from 0, hence 5 and 4.
  task->SelectPanelistPosition();
  EXPECT_EQ(task->Judge, 5);
  EXPECT_EQ(task->PlannedOrderIndex, 4);
  // Choosing a position writes nothing to the table, so a second scan finds 5 again.
  tsksea::PositionScan scan = task->ScanFreePosition();
  EXPECT_TRUE(scan.Accepted(10, 99));
  EXPECT_EQ(scan.candidate, 5);

  // Every position of the repetition taken: nothing the run may take.
  testkit::TableBuilder full = ResultsTable();
  for (int i = 0; i < 4; ++i) full.Row({"1"});
  full.Write(dir_.File("S.pfr"));
  core::State().FirstPanelistPosition = 1;
  task->JudgesPerRepetition = 4;
  // With positions 1 to 4 taken the candidate runs on to 5, one past the repetition's four.
  // Callers must therefore ask Accepted before they use a candidate.
  scan = task->ScanFreePosition();
  EXPECT_FALSE(scan.Accepted(4, 99));
  EXPECT_EQ(scan.candidate, 5);
}

TEST_F(TaskTest, FixedPositionMode) {
  session_->SetPositionMode(1);
  auto task = NewTask();
  task->Position = 3;
  task->Repetition = 2;
  task->JudgesPerRepetition = 10;
  task->SelectPanelistPosition();
  // The row is (Repetition - 1) * JudgesPerRepetition + Position - 1, here 1 * 10 + 2 = 12.
  EXPECT_EQ(task->PlannedOrderIndex, 12);
  EXPECT_EQ(task->Judge, 3);
  session_->SetPositionMode(2);
  task->SelectPanelistPosition();
  // Mode 2 does not outlast a choice: SelectPanelistPosition sets the session's mode back to 0.
  EXPECT_EQ(session_->PositionMode(), 0);
}

TEST_F(TaskTest, ResultRowsAndWrites) {
  auto task = NewTask();
  task->SessionNumber = 2;
  task->RepetitionCount = 3;
  task->JudgesPerRepetition = 10;
  task->OrderIndex = 4;
  // Each earlier session takes RepetitionCount * JudgesPerRepetition rows, so session 2 starts at
  // row 30 and order index 4 gives row 34.
  EXPECT_EQ(TaskResults::Row(*task), 34);
  task->OrderIndex = -1;
  task->WriteResults();
  EXPECT_EQ(core::CountTableRecords(dir_.File("S.pfr")), 0);

  task->SessionNumber = 1;
  task->OrderIndex = 2;
  // This changes only the record in memory; the file gets the value when WriteResults runs.
  task->PutRecordFieldStr(session_values_.ResultsHeader, task->ResultRecord, "NS", "1");
  task->WriteResults();
  // Writing row 2 into an empty table also creates rows 0 and 1 before it, which makes three
  // records.
  EXPECT_EQ(core::CountTableRecords(dir_.File("S.pfr")), 3);
  EXPECT_EQ(ResultField(2, "NS"), "1");

  // A terminal-0 task running an ".orc" script writes no row.
  task->OrcScript = 1;
  // Row 5 would bring the table to six records, so the unchanged count of 3 shows that the write
  // was skipped.
  task->OrderIndex = 5;
  task->WriteResults();
  EXPECT_EQ(core::CountTableRecords(dir_.File("S.pfr")), 3);
}

TEST_F(TaskTest, FailedResultsWriteRaises) {
  auto task = NewTask();
  task->OrderIndex = 0;
  // The table is removed after Init has read it, so only the write can fail. WriteResults raises
  // an error rather than starting a new table.
  std::filesystem::remove(dir_.File("S.pfr"));
  EXPECT_THROW(task->WriteResults(), VornError);
}

// A row that does not reach a full disk is an error that says the system's reason.
TEST_F(TaskTest, ResultsWriteOnAFullDiskSaysWhy) {
  auto task = NewTask();
  task->OrderIndex = 3;
  const std::string results = dir_.File("S.pfr");
  try {
    // The limit equals the table's present size, so existing bytes can be rewritten but any growth
    // fails with EFBIG, whose system text ends the message. The limit lives inside the try block
    // and is lifted before the handler runs.
    testkit::FileSizeLimit full_disk(std::filesystem::file_size(results));
    task->WriteResults();
    FAIL() << "the row was written";
  } catch (const VornError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Impossible d'ecrire dans le fichier " + results + " : File too large");
  }
}

TEST_F(TaskTest, ColumnNamesCutTo15) {
  testkit::TableBuilder t;
  t.Column("ABCDEFGHIJKLMNO", 'C', 10);
  t.Write(dir_.File("S.pfr"));
  auto task = NewTask();
  core::TableFieldPlace place = task->PutRecordFieldStr(
      session_values_.ResultsHeader, task->ResultRecord, "ABCDEFGHIJKLMNOPQRST", "x");
  // Columns count from 1 here, so 1 is the table's first column, found although the name given was
  // longer than 15 letters.
  EXPECT_EQ(place.column, 1);
}

TEST_F(TaskTest, TestTerminalRow) {
  testkit::TableBuilder t;
  t.Column("TERMINAL", 'C', 5);
  for (const char* terminal : {"0", "1", "0", "0"}) t.Row({terminal});
  t.Write(dir_.File("S_test.fts"));
  auto task = NewTask();
  task->RunCount = 2;
  // Only the rows of the task's own terminal, 0, are counted: these are rows 0, 2 and 3, and run 2
  // gets the second of them.
  EXPECT_EQ(task->TestTerminalRow(7), 2);
  task->RunCount = 4;
  // Terminal 0 has three rows and no fourth, so the argument comes back as the fallback.
  EXPECT_EQ(task->TestTerminalRow(7), 7);
}

TEST_F(TaskTest, PageTable) {
  auto task = NewTask();
  EXPECT_EQ(task->OpenPageTable(), 1);
  EXPECT_EQ(task->LastReadOk, 1);
  EXPECT_EQ(task->GetPageTableText("P1T1"), u"design.fdb");
  // Read at each page: from the file only once it changed, however it was changed.
  const bool watched = platform::FileStamp(dir_.File("S.fpa")).has_value();
  const uint64_t opens = platform::CountedFileOperations().opens;
  EXPECT_EQ(task->OpenPageTable(), 1);
  EXPECT_EQ(task->GetPageTableText("P1T1"), u"design.fdb");
  if (watched) {
    EXPECT_EQ(platform::CountedFileOperations().opens, opens) << "an unchanged page table read";
  }
  testkit::TableBuilder().Column("P1T1", 'C', 60).Row({"other.fdb"}).Write(dir_.File("S.fpa"));
  EXPECT_EQ(task->OpenPageTable(), 1);
  EXPECT_EQ(task->GetPageTableText("P1T1"), u"other.fdb");
  // A main task without its page table: the read fails after its retries; an
  // identification task does not try.
  std::filesystem::remove(dir_.File("S.fpa"));
  EXPECT_EQ(task->OpenPageTable(), 0);
  // The retries together give one message, not one each.
  EXPECT_EQ(ui_.messages.size(), 1u);
  tsksea main(core::State(), exchange_, session_values_, scheduler_);
  // Having a MainTask is what makes this an identification task. The open still returns 0, but the
  // message count stays at 1.
  task->MainTask = &main;
  EXPECT_EQ(task->OpenPageTable(), 0);
  EXPECT_EQ(ui_.messages.size(), 1u);
}

}  // namespace
}  // namespace vorn::session::test
