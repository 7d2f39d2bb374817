// The PAGE and SYNC statements, the reply poll and the end of a run, against a fake
// terminal.
#include <gtest/gtest.h>

#include <filesystem>

#include "link/exchange.h"
#include "script/builtin_dispatch.h"
#include "script/script_ui.h"
#include "script/ttrxdlg.h"
#include "session_fixture.h"
#include "support/generic_builtins.h"
#include "testutil.h"

namespace vorn::session::test {
namespace {

using PageStatementTest = SessionTest;

std::string AnswerOf(int page, int32_t row) {
  return std::to_string(row * 10 + page);
}

TEST_F(PageStatementTest, RunsThePagesOfEveryPositionAndEnds) {
  auto task = NewTask();
  RunAnswering(*task, AnswerOf);
  EXPECT_FALSE(task->Running);
  EXPECT_EQ(task->pages_sent, 6);
  EXPECT_EQ(task->replies_accepted, 6);
  for (int32_t row = 0; row < 2; ++row) {
    EXPECT_EQ(ResultField(row, "NS"), "1");
    for (int page = 1; page <= 3; ++page) {
      EXPECT_EQ(ResultField(row, "P" + std::to_string(page) + "_A"), AnswerOf(page, row));
    }
  }
  EXPECT_EQ(session_values_.AnswersTotal, 2);
  EXPECT_EQ(task->RunCount, 3);
  EXPECT_EQ(task->FinishedFlag, 1);
}

// A page's memory image holds the values as little-endian doubles at 8 x i, then the
// machine's state and variables, and puts back exactly what it held.
TEST_F(PageStatementTest, AMemoryImageHoldsTheValuesAndPutsThemBack) {
  auto task = NewTask();
  task->Values[0] = 1.5;
  task->Values[4999] = -2.25;
  const std::vector<uint8_t> image = task->MemoryImage();
  ASSERT_EQ(image.size(), task->LeastImageSize());
  EXPECT_EQ(GetF64(image.data()), 1.5);
  EXPECT_EQ(GetF64(image.data() + 8 * 4999), -2.25);
  const std::vector<double> values = task->Values;
  task->Values[0] = 7;
  task->Values[4999] = 8;
  task->PutMemoryImage(image);
  EXPECT_EQ(task->Values, values);
  EXPECT_EQ(task->MemoryImage(), image);
}

TEST_F(PageStatementTest, ThePollLooksEvery500Ms) {
  auto task = NewTask();
  Pass(*task, 0);
  FakeTerminal::Shown shown;
  ASSERT_TRUE(terminal_.TakePage(shown));
  EXPECT_EQ(task->TaskState(), script::TaskPhase::kAwaitingReply);
  EXPECT_EQ(task->pc, PageCallAddress(0));  // back on the call, to run it again
  // The first poll comes 50 ms after the page, the next ones every 500 ms.
  ticks_.Advance(60);
  EXPECT_FALSE(task->Step());
  ticks_.Advance(10);
  terminal_.Reply(shown.sequence, "7");
  EXPECT_FALSE(task->Step());  // 10 ms after the poll: not yet seen
  EXPECT_EQ(task->replies_accepted, 0);
  ticks_.Advance(480);
  EXPECT_FALSE(task->Step());
  EXPECT_EQ(task->replies_accepted, 0);
  ticks_.Advance(20);
  task->Step();
  EXPECT_EQ(task->replies_accepted, 1);
  EXPECT_EQ(task->TaskState(), script::TaskPhase::kAwaitingReply);  // waiting for page 2 now
  ASSERT_TRUE(terminal_.TakePage(shown));
  EXPECT_EQ(shown.page, 2);
}

TEST_F(PageStatementTest, CheckpointsResumeWhereTheRunStood) {
  // Each save's start sees the checkpoint the save before it left.
  std::vector<int32_t> saved_pcs;
  SetFaultHookForTesting([&](const char* point) {
    if (std::string(point) != "checkpoint.begin") return;
    CheckpointFile file(dir_.File("checkpoint.0"));
    if (std::optional<CheckpointRecord> r = file.Load()) {
      saved_pcs.push_back(DecodeStatusFile(r->status, "checkpoint.0").pc);
    }
  });
  auto task = NewTask();
  FakeTerminal::Shown shown;
  for (const char* answer : {"5", "6"}) {
    Pass(*task);
    ASSERT_TRUE(terminal_.TakePage(shown));
    terminal_.Reply(shown.sequence, answer);
  }
  Pass(*task);
  SetFaultHookForTesting(nullptr);
  ASSERT_EQ(task->replies_accepted, 2);
  // Page 1 sent: the statement itself (sent again on resume); its reply: the
  // instruction after the call (the machine was on the dispatch byte); page 2 sent;
  // its reply.
  EXPECT_EQ(saved_pcs, (std::vector<int32_t>{PageCallAddress(0), PageCallAddress(0) + 2,
                                             PageCallAddress(1), PageCallAddress(1) + 2}));

  // A new process resumes from the checkpoint of the page-3 send: page 3 again.
  exchange_.Mailbox.Restart();  // the next process's terminal starts empty
  auto resumed = NewTask();
  resumed->RestoreState();
  EXPECT_EQ(resumed->pc, PageCallAddress(2));
  EXPECT_EQ(resumed->OrderIndex, 0);
  Pass(*resumed);
  ASSERT_TRUE(terminal_.TakePage(shown));
  EXPECT_EQ(shown.page, 3);
  // A stale reply (sequence of the old process) is accepted once after a restore.
  terminal_.Reply(12345, "77");
  Pass(*resumed);
  EXPECT_EQ(resumed->replies_accepted, 1);
  EXPECT_EQ(resumed->Protocol->NoSequenceCheck, 0);
  EXPECT_EQ(ResultField(0, "P3_A"), "77");
  EXPECT_EQ(ResultField(0, "P1_A"), "5");
  // The end of the resumed run writes the row again, from what the table holds.
  EXPECT_EQ(ResultField(0, "P2_A"), "6");
}

TEST_F(PageStatementTest, TheScriptsTableWritesReachTheDiskBeforeTheNextCheckpoint) {
  testkit::TableBuilder().Column("V", 'C', 10).Write(dir_.File("W.FDB"));
  auto task = NewTask();
  // What a WRITE statement before PAGE(1) leaves: the table written, its sync to come.
  core::WriteTableField(dir_.File("W.FDB"), "V", "a", 4, &task->TableWrites);
  ASSERT_FALSE(task->TableWrites.Empty());
  std::vector<bool> synced_before;
  SetFaultHookForTesting([&](const char* point) {
    if (std::string(point) == "checkpoint.begin") {
      synced_before.push_back(task->TableWrites.Empty());
    }
  });
  Pass(*task);  // page 1 sent, its checkpoint saved
  SetFaultHookForTesting(nullptr);
  EXPECT_EQ(synced_before, std::vector<bool>{true});
}

TEST_F(PageStatementTest, ResumingAfterTheReplyGoesOnPastTheStatement) {
  auto task = NewTask();
  FakeTerminal::Shown shown;
  Pass(*task);
  ASSERT_TRUE(terminal_.TakePage(shown));
  terminal_.Reply(shown.sequence, "5");
  // Stop the process right after the reply's checkpoint: before page 2 goes out.
  struct Stop {};
  SetFaultHookForTesting([&](const char* point) {
    if (std::string(point) == "checkpoint.begin" && task->replies_accepted == 1) throw Stop{};
  });
  // replies_accepted counts after the reply's own save: this is page 2's send.
  EXPECT_THROW(Pass(*task), Stop);
  SetFaultHookForTesting(nullptr);
  exchange_.Mailbox.Restart();  // the next process's terminal starts empty
  auto resumed = NewTask();
  resumed->RestoreState();
  // The reply's checkpoint: the instruction after PAGE(1), the next statement's start.
  EXPECT_EQ(resumed->pc, PageCallAddress(0) + 2);
  Pass(*resumed);
  ASSERT_TRUE(terminal_.TakePage(shown));
  EXPECT_EQ(shown.page, 2);
}

TEST_F(PageStatementTest, EndOfAResumedRunKeepsTheRow) {
  auto task = NewTask();
  struct Stop {};
  // Stop once the third reply is saved, before the run's end writes anything.
  task->accepted = [](int32_t, int page, const std::string&) {
    if (page == 3) throw Stop{};
  };
  EXPECT_THROW(RunAnswering(*task, AnswerOf), Stop);
  auto resumed = NewTask();
  resumed->RestoreState();
  EXPECT_GT(resumed->pc, resumed->LastCodeAddress);
  EXPECT_EQ(resumed->Protocol->NoSequenceCheck, 1);
  resumed->Step();  // ends the run at once
  EXPECT_EQ(resumed->RunCount, 2);
  for (int page = 1; page <= 3; ++page) {
    EXPECT_EQ(ResultField(0, "P" + std::to_string(page) + "_A"), AnswerOf(page, 0));
  }
  EXPECT_EQ(ResultField(0, "NS"), "1");
  Pass(*resumed);  // the next run takes the next position
  FakeTerminal::Shown shown;
  ASSERT_TRUE(terminal_.TakePage(shown));
  EXPECT_EQ(shown.row, 1);
}

TEST_F(PageStatementTest, ABadReplyIsReportedOnceAndThePageSentAgain) {
  auto task = NewTask();
  Pass(*task);
  FakeTerminal::Shown shown;
  ASSERT_TRUE(terminal_.TakePage(shown));
  terminal_.Reply(shown.sequence, "5", /*bad_sum=*/true);
  Pass(*task);
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text,
            "Invalide received data : bad checksum\rLe terminal 0 ne va peut-\xEAtre pas pouvoir "
            "continuer\rVous pouvez essayer de red\xE9marrer le terminal par la fen\xEAtre de "
            "supervision");
  EXPECT_EQ(task->replies_accepted, 0);
  // The page went out again and the bad reply is gone: later polls stay quiet.
  ASSERT_TRUE(terminal_.TakePage(shown));
  EXPECT_EQ(shown.page, 1);
  for (int i = 0; i < 4; ++i) Pass(*task);
  EXPECT_EQ(ui_.messages.size(), 1u);
  // A reply to the old message (its sequence number) is refused the same way.
  terminal_.Reply(shown.sequence - 1, "5");
  Pass(*task);
  EXPECT_EQ(ui_.messages.size(), 2u);
  ASSERT_TRUE(terminal_.TakePage(shown));
  terminal_.Reply(shown.sequence, "5");
  Pass(*task);
  EXPECT_EQ(task->replies_accepted, 1);
  EXPECT_EQ(ResultField(0, "P1_A"), "5");
}

TEST_F(PageStatementTest, AReplyWhoseResultsCannotBeWrittenIsSentAgain) {
  auto task = NewTask();
  Pass(*task);
  FakeTerminal::Shown shown;
  ASSERT_TRUE(terminal_.TakePage(shown));
  terminal_.Reply(shown.sequence, "5");
  // The results table becomes unwritable between the page and its reply.
  const std::string table = dir_.File("S.pfr");
  std::filesystem::rename(table, table + ".away");
  Pass(*task);
  EXPECT_EQ(task->replies_accepted, 0);
  EXPECT_EQ(ui_.messages.size(), 1u);
  std::filesystem::rename(table + ".away", table);
  ASSERT_TRUE(terminal_.TakePage(shown));
  EXPECT_EQ(shown.page, 1);
  EXPECT_TRUE(shown.replayed);  // the journal kept the reply
  EXPECT_EQ(shown.replay, "5");
}

TEST_F(PageStatementTest, AScriptWithoutPagesEndsItsTask) {
  compiler_.SetProgram("LOAD_CONST 1\nSTORE_VAR 0 8 -1");
  auto task = NewTask();
  EXPECT_TRUE(task->Step());  // the whole run in one step
  EXPECT_FALSE(task->Running);
  EXPECT_EQ(task->RunCount, 2);
  EXPECT_EQ(task->ValueArray[0], -32000.0);
}

TEST_F(PageStatementTest, SingleRunEndsAfterTheFirstRun) {
  auto task = NewTask(/*single_run=*/1);
  RunAnswering(*task, AnswerOf);
  EXPECT_FALSE(task->Running);
  EXPECT_EQ(task->replies_accepted, 3);
  EXPECT_EQ(ResultField(1, "NS"), "");
}

// Scripts that show pages 1, 2 and 3, their page numbers made in different ways, and
// count the pages shown in the results column N (its value-array entry, column 6).
std::string ShowPage(const std::string& argument) {
  return argument + "PUSH\nPOP_ARG 1\nCALL_BUILTIN 11\nLOAD_VAR 0 8 -6\nINC\nSTORE_VAR 0 8 -6\n";
}
constexpr const char* kCountFromZero = "LOAD_CONST 0\nSTORE_VAR 0 8 -6\n";
constexpr const char* kXFromOne = "LOAD_CONST 1\nSTORE_VAR 0 8 0\n";
constexpr const char* kXPlusOne = "LOAD_VAR 0 8 0\nINC\nSTORE_VAR 0 8 0\n";

struct PageScript {
  const char* name;
  std::string program;
};

std::vector<PageScript> PageScripts() {
  std::string literal = kCountFromZero, variable = std::string(kCountFromZero) + kXFromOne,
              expression = std::string(kCountFromZero) + "LOAD_CONST 0\nSTORE_VAR 0 8 0\n";
  for (int p = 1; p <= 3; ++p) {
    literal += ShowPage("LOAD_CONST " + std::to_string(p) + "\n");
    variable += ShowPage("LOAD_VAR 0 8 0\n") + kXPlusOne;         // PAGE(X): X = X + 1
    expression += ShowPage("LOAD_VAR 0 8 0\nINC\n") + kXPlusOne;  // PAGE(X + 1)
  }
  // FOR X = 1 TO 3: PAGE(X): NEXT
  std::string loop = std::string(kCountFromZero) + kXFromOne + "again:\n" +
                     ShowPage("LOAD_VAR 0 8 0\n") + kXPlusOne +
                     "LOAD_VAR 0 8 0\nPUSH\nLOAD_CONST 4\nMOVE_AB\nPOP\nCMP_LT\n"
                     "JUMP_IF_ZERO done\nJUMP again\ndone:\n";
  return {{"Literal", literal}, {"Variable", variable}, {"Expression", expression}, {"Loop", loop}};
}

// "Previous page" on page k, at its first showing, after the answer to it: the page
// before it comes again, then page k, and the row is the row of the run straight
// through, the page count included (the script went back to the memory it had).
TEST_F(PageStatementTest, GoingBackShowsThePageBeforeThenThePageLeft) {
  for (const PageScript& script : PageScripts()) {
    for (int k = 1; k <= 3; ++k) {
      SCOPED_TRACE(std::string(script.name) + ", back from page " + std::to_string(k));
      session_values_ = SessionShared();
      testkit::TableBuilder table = ResultsTable();
      table.Column("N", 'C', 10);
      table.Write(dir_.File("S.pfr"));
      std::filesystem::remove(dir_.File("checkpoint.0"));
      compiler_.SetProgram(script.program);
      auto task = NewTask(/*single_run=*/1);
      bool went_back = false;
      task->accepted = [&](int32_t, int page, const std::string&) {
        if (page == k && !went_back) task->RepeatPage = went_back = true;
      };
      std::vector<int> shown;
      RunAnswering(*task, [&](int page, int32_t) {
        shown.push_back(page);
        return std::to_string(10 * page + int(shown.size()));
      });
      // Page 1 has nothing before it: it comes again.
      const std::vector<int> expected = k == 1   ? std::vector<int>{1, 1, 2, 3}
                                        : k == 2 ? std::vector<int>{1, 2, 1, 2, 3}
                                                 : std::vector<int>{1, 2, 3, 2, 3};
      EXPECT_EQ(shown, expected);
      EXPECT_EQ(ResultField(0, "N"), "3");
      // Each page's column holds its last answer (the row of a straight run with those).
      for (int page = 1; page <= 3; ++page) {
        const auto last = std::find(shown.rbegin(), shown.rend(), page);
        const int position = int(shown.rend() - last);
        EXPECT_EQ(ResultField(0, "P" + std::to_string(page) + "_A"),
                  std::to_string(10 * page + position));
      }
    }
  }
}

// The way back outlives the process: a run resumed on page 3 goes back to page 2 with
// the memory page 2 began with (X = 2, two pages counted).
TEST_F(PageStatementTest, AResumedRunGoesBackThroughThePagesBeforeItsStart) {
  testkit::TableBuilder table = ResultsTable();
  table.Column("N", 'C', 10);
  table.Write(dir_.File("S.pfr"));
  compiler_.SetProgram(PageScripts()[1].program);  // PAGE(X)
  auto task = NewTask(/*single_run=*/1);
  FakeTerminal::Shown shown;
  for (const char* answer : {"11", "22"}) {
    Pass(*task);
    ASSERT_TRUE(terminal_.TakePage(shown));
    terminal_.Reply(shown.sequence, answer);
  }
  Pass(*task);  // page 3 goes out: the process ends there
  ASSERT_TRUE(terminal_.TakePage(shown));
  ASSERT_EQ(shown.page, 3);
  task.reset();
  exchange_.Mailbox.Restart();  // the next process's terminal starts empty

  auto resumed = NewTask(/*single_run=*/1);
  resumed->RestoreState();
  EXPECT_EQ(resumed->PageStatements.Size(), 3u);
  bool went_back = false;
  resumed->accepted = [&](int32_t, int page, const std::string&) {
    if (page == 3 && !went_back) resumed->RepeatPage = went_back = true;
  };
  std::vector<int> pages;
  RunAnswering(*resumed, [&](int page, int32_t) {
    pages.push_back(page);
    return std::to_string(page) + std::to_string(page) + std::to_string(pages.size());
  });
  EXPECT_EQ(pages, (std::vector<int>{3, 2, 3}));
  EXPECT_EQ(ResultField(0, "N"), "3");
  EXPECT_EQ(ResultField(0, "P1_A"), "11");
  EXPECT_EQ(ResultField(0, "P2_A"), "222");
  EXPECT_EQ(ResultField(0, "P3_A"), "333");
}

// Between two pages the script shows a dialog whose timer runs a routine (X = X + 1)
// twice; RUNDIALOG's result goes into R.
constexpr const char* kDialogTimerProgram = R"(
  LOAD_CONST 1
  PUSH
  POP_ARG 1
  CALL_BUILTIN 11
  LOAD_CONST 0
  PUSH
  LOAD_CONST 0
  PUSH
  LOAD_CONST 100
  PUSH
  LOAD_CONST 50
  PUSH
  LOAD_STR_CONST "Minuteur"
  PUSH_STR
  POP_STR_ARG 5
  POP_ARG 4
  POP_ARG 3
  POP_ARG 2
  POP_ARG 1
  CALL_BUILTIN 134
  CALL_BUILTIN 124
  STORE_VAR 0 8 16
  LOAD_CONST 2
  PUSH
  POP_ARG 1
  CALL_BUILTIN 11
  END
routine:
  LOAD_VAR 0 8 8
  INC
  STORE_VAR 0 8 8
  RETURN
)";

TEST_F(PageStatementTest, ADialogTimerBetweenPagesRunsItsRoutineAndTheRunGoesOn) {
  const testkit::GenericBuiltinsInstalled builtins;
  compiler_.SetProgram(kDialogTimerProgram);
  testkit::ScriptAssembler as;
  as.Assemble(kDialogTimerProgram);
  script::RecordingScriptUi sui;
  script::SetScriptUi(&sui);
  auto task = NewTask();
  std::vector<double> seen;  // X after each tick
  for (int shown = 0; shown < 2; ++shown) {
    sui.runs.push_back([&](script::TtrxDlg& dialog, script::RecordingScriptUi::Window&) {
      dialog.TimerTag = as.Label("routine");
      for (int tick = 0; tick < 2; ++tick) {
        const int32_t pc = task->pc;
        dialog.Timer1Timer();
        EXPECT_EQ(task->pc, pc);  // back on the RUNDIALOG call
        EXPECT_EQ(task->ValueStackTop, 0);
        seen.push_back(GetF64(task->VariableArea.data() + 8));
      }
      return platform::kResultOk;
    });
  }
  RunAnswering(*task, AnswerOf);
  script::SetScriptUi(nullptr);
  EXPECT_TRUE(ui_.messages.empty()) << ui_.messages[0].text;
  EXPECT_EQ(seen, (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(GetF64(task->VariableArea.data() + 16), platform::kResultOk);
  EXPECT_FALSE(task->Running);
  EXPECT_EQ(task->replies_accepted, 4);
  for (int32_t row = 0; row < 2; ++row) {
    EXPECT_EQ(ResultField(row, "P2_A"), AnswerOf(2, row));
  }
}

// A plain generic handler under a session code (none exists: a test puts one there)
// is never called in place: PAGE still sends its page.
TEST_F(PageStatementTest, TheSessionsOwnBuiltinsAreNeverCalledInPlace) {
  auto& generic = script::GenericBuiltins();
  const auto kept = generic.Get(kPageBuiltinCode);
  generic.SetPlain(kPageBuiltinCode, [](script::tskdat2& t) noexcept { t.NumAccumulator = 99; });
  auto task = NewTask();
  Pass(*task, 0);
  generic.Set(kPageBuiltinCode, kept);
  FakeTerminal::Shown shown;
  ASSERT_TRUE(terminal_.TakePage(shown));
  EXPECT_EQ(shown.page, 1);
  EXPECT_EQ(task->TaskState(), script::TaskPhase::kAwaitingReply);
}

TEST_F(PageStatementTest, APageThatCannotBeSentStopsTheTask) {
  compiler_.SetProgram(PagesProgram({251}));
  auto task = NewTask();
  task->Step();
  EXPECT_FALSE(task->Running);
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text.rfind("Impossible de lire le fichier", 0), 0u);
}

TEST_F(PageStatementTest, SyncWaitsForTheOtherTerminals) {
  compiler_.SetProgram(PagesProgram({1}, kSyncBuiltinCode) + PagesProgram({2}));
  // Terminal 0 acts as PAGE: no barrier.
  auto a = NewTask();
  Pass(*a);
  EXPECT_EQ(a->SyncWaiting, 0);
  FakeTerminal::Shown shown;
  ASSERT_TRUE(terminal_.TakePage(shown));

  // Terminals 1 and 2 of the session wait for each other at the statement; a task of
  // another session does not count. The fake terminal starts anew for them.
  scheduler_.Tasks().clear();
  exchange_.Mailbox.Restart();
  auto* c = static_cast<FakeTerminalTask*>(scheduler_.Tasks().emplace_back(NewTask()).get());
  auto* d = static_cast<FakeTerminalTask*>(scheduler_.Tasks().emplace_back(NewTask()).get());
  auto* other = static_cast<FakeTerminalTask*>(scheduler_.Tasks().emplace_back(NewTask()).get());
  c->TerminalNumber = 1;
  d->TerminalNumber = 2;
  other->TerminalNumber = 3;
  other->SessionRecord = std::make_shared<core::searec>();
  Pass(*c);
  ASSERT_TRUE(terminal_.TakePage(shown));
  EXPECT_EQ(c->SyncWaiting, 1);
  terminal_.Reply(shown.sequence, "1");
  Pass(*c);
  EXPECT_EQ(c->replies_accepted, 0);  // held at the barrier
  EXPECT_EQ(c->SyncWaiting, 1);
  d->pc = c->pc;
  Pass(*c);
  EXPECT_EQ(c->SyncWaiting, 0);
  EXPECT_EQ(d->SyncWaiting, 0);
  Pass(*c);
  EXPECT_EQ(c->replies_accepted, 1);
  scheduler_.Tasks().clear();
}

}  // namespace
}  // namespace vorn::session::test
