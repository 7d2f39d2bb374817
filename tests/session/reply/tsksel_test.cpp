// The identification task's end of run: acceptance, refusal and the end of the session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/sessionfile.h"
#include "core/state.h"
#include "session/tsksel.h"
#include "support/table_builder.h"
#include "support/tempdir.h"

namespace vorn::session::testing {
namespace {

// Each fake's fields are its own (main.Position), as in the session task.
class FakeMain : public TaskFields, public IdentificationMainTask {
 public:
  // TaskFields comes first in the base list, so it is already constructed when its reference is
  // handed to IdentificationMainTask.
  FakeMain() : IdentificationMainTask(static_cast<TaskFields&>(*this)) {
    // Neither 99 is a value the tests expect, so an index that the acceptance failed to replace
    // shows up.
    OrderIndex = 99;
    PlannedOrderIndex = 99;
    Block = 1;
    Repetition = 2;
  }
  script::tskdat2 machine;
  // Lets a test tell that an acceptance asked for a position once and a refusal not at all.
  int32_t selects = 0;
  // The checkpoints saved, in order with the identification task's.
  std::vector<std::string>* saves = nullptr;
  script::tskdat2& Machine() override { return machine; }
  void SelectPanelistPosition() override {
    ++selects;
    PlannedOrderIndex = 1234;  // the position scan's own choice, replaced by a typed order
  }
  void SaveState() override {
    if (saves) {
      saves->push_back("main held " + std::to_string(machine.Held) + " position " +
                       std::to_string(Position) + " planned " + std::to_string(PlannedOrderIndex));
    }
  }
};

// The defaults describe a run that is accepted: the first name in the list, no pass text, and no
// position or order recorded as done. Each test changes what it needs before calling
// IdentificationEndRun.
class FakeIdentification : public TaskFields, public IdentificationHost {
 public:
  FakeIdentification()
      : IdentificationHost(static_cast<TaskFields&>(*this)), protocol(0, messages, nullptr) {
    StatusText = kNoPassText;
    IdentChoice = 1;
    LastPageSent = 5;
    // IdentChoice counts from 1 in this list: choice 1 is position 3, choice 2 is position 4.
    SendState.PanelChoices.Positions = {3, 4, 7};
  }
  script::tskdat2 machine;
  FakeMain main;
  core::searec session;
  std::string session_file;
  uint8_t journal_created = 1;
  bool over = false;
  int saves = 0;
  MessageArea messages;
  Tlocalprotocol protocol;

  script::tskdat2& Machine() override { return machine; }
  IdentificationMainTask& MainTask() override { return main; }
  core::searec& MainSessionRecord() override { return session; }
  std::string MainSessionFileName() override { return session_file; }
  void ClearJournalCreated() override { journal_created = 0; }
  // Reads the session file back at each checkpoint, so the entry tells whether the acceptance was
  // already on disk at that moment. A file that does not exist yet gives "recorded 0".
  void SaveState() override {
    ++saves;
    core::searec saved;
    const bool recorded = core::LoadSessionFile(session_file, saved) &&
                          core::HasPresrec(saved.JudgesDone, IdentPosition, 1, "", 2);
    checkpoints.push_back("identification held " + std::to_string(machine.Held) + " recorded " +
                          std::to_string(recorded));
  }
  std::vector<std::string> checkpoints;
  Tbaseprotocol& Protocol() override { return protocol; }
  void SessionOver() override { over = true; }
};

class IdentificationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetStateForTesting();
    task.session_file = dir.File("main.sea");
    task.session.SetJudgeCount(10);
    task.machine.pc = 50;
    task.machine.Running = 1;
    // The main task starts held, as it waits for the identification; an acceptance swaps the two
    // Held flags.
    task.main.machine.Held = 1;
    task.main.machine.Running = 1;
    // Both tasks write to one list, which is what makes the order of their checkpoints comparable.
    task.main.saves = &task.checkpoints;
  }
  void TearDown() override { core::ResetStateForTesting(); }
  // Reads from disk rather than from task.session, so a change that was never saved fails the
  // test.
  core::searec Saved() {
    core::searec saved;
    EXPECT_TRUE(core::LoadSessionFile(task.session_file, saved));
    return saved;
  }
  testkit::TempDir dir;
  FakeIdentification task;
};

TEST_F(IdentificationTest, AcceptedPositionStartsTheMainTask) {
  task.IdentChoice = 2;  // position 4
  IdentificationEndRun(task);
  EXPECT_EQ(task.machine.Held, 1);
  EXPECT_EQ(task.machine.Running, 1);
  EXPECT_EQ(task.machine.pc, 1);
  EXPECT_EQ(task.LastPageSent, 0);
  EXPECT_EQ(task.journal_created, 0);
  EXPECT_EQ(task.main.machine.Held, 0);
  EXPECT_EQ(task.main.Position, 4);
  // No order was typed, so the index is -1 and the planned order stays the 1234 set by
  // SelectPanelistPosition.
  EXPECT_EQ(task.main.OrderIndex, -1);
  EXPECT_EQ(task.main.selects, 1);
  EXPECT_EQ(task.IdentPosition, 4);
  EXPECT_EQ(task.IdentChoice, 0) << "the next identification starts with no name chosen";
  // The main task's run first, then the acceptance, then the session file's record of it:
  // a death between any two resumes with the panelist accepted and his run, or with
  // neither.
  EXPECT_EQ(task.checkpoints, (std::vector<std::string>{"main held 0 position 4 planned 1234",
                                                        "identification held 1 recorded 0",
                                                        "identification held 1 recorded 1"}));
  core::searec saved = Saved();
  EXPECT_TRUE(core::HasPresrec(saved.JudgesDone, 4, 1, "", 2));
  EXPECT_EQ(saved.RunCounts(1, 2), 1);
}

// A run resumed with its identification task held whose session file does not record
// the acceptance (the process died between the two) records it, once; a task that holds
// for nobody records nothing.
TEST_F(IdentificationTest, AResumedAcceptanceIsRecordedOnce) {
  task.IdentPosition = 4;
  task.machine.Held = 0;
  CompleteAcceptance(task);
  core::searec none;
  // With Held at 0 nothing is written, so the session file does not even exist.
  EXPECT_FALSE(core::LoadSessionFile(task.session_file, none));
  task.machine.Held = 1;
  // The first pass writes the record and raises the run count to 1; the second finds the record
  // and must leave the count there.
  for (int resume = 1; resume <= 2; ++resume) {
    CompleteAcceptance(task);
    core::searec saved = Saved();
    EXPECT_TRUE(core::HasPresrec(saved.JudgesDone, 4, 1, "", 2));
    EXPECT_EQ(saved.RunCounts(1, 2), 1) << "resume " << resume;
  }
}

TEST_F(IdentificationTest, PositionThatHasRunIsRefusedAndTheIdentificationRunsAgain) {
  // Position 3 is what the default choice 1 selects, and block 1, repetition 2 is the main task's
  // run.
  core::AddPresrec(task.session.JudgesDone, 3, 1, "", 2);
  IdentificationEndRun(task);
  EXPECT_EQ(task.machine.Held, 0);
  EXPECT_EQ(task.machine.Running, 1);
  EXPECT_EQ(task.machine.pc, 1);
  EXPECT_EQ(task.main.machine.Held, 1);
  EXPECT_EQ(task.IdentPosition, 0);
  EXPECT_EQ(task.IdentOrder, -1);
  EXPECT_EQ(task.saves, 1);
  // The session goes on because the run count is still below the judge count of 10.
  EXPECT_FALSE(task.over);
}

// A reply that chooses no one from the name list is refused and the page asked again;
// identification pages without a name list leave the position to the main task.
TEST_F(IdentificationTest, NoNameChosenFromTheListIsRefused) {
  const struct {
    std::vector<int32_t> list;
    bool accepted;
  } cases[] = {{{3, 4, 7}, false}, {{}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list.size());
    task.SendState.PanelChoices.Positions = c.list;
    task.IdentChoice = 0;
    task.machine.Held = 0;
    task.main.machine.Held = 1;
    IdentificationEndRun(task);
    EXPECT_EQ(task.machine.Held, c.accepted ? 1 : 0);
    EXPECT_EQ(task.main.machine.Held, c.accepted ? 0 : 1);
    EXPECT_EQ(task.machine.Running, 1);
    EXPECT_EQ(task.main.selects, c.accepted ? 1 : 0);
    // The cases share one task, so the counter goes back to 0 for the next one.
    task.main.selects = 0;
  }
}

// Only the third row has a PASSE text. Choice 1 of the list {3, 1} leads to that row, where "ABC"
// matches "abc" whatever the letter case; choices 0 and 9 name nobody in a list of two.
TEST_F(IdentificationTest, TypedTextMustMatchThePanelTable) {
  testkit::TableBuilder panel;
  panel.Column("CODE", 'C', 5).Column("NOM", 'C', 20).Column("PASSE", 'C', 10);
  panel.Row({"1", "a", ""}).Row({"2", "b", ""}).Row({"3", "c", "abc"});
  panel.Write(dir.File("panel.fpj"));
  task.session.SetPanelTableName(dir.File("panel.fpj"));
  const struct {
    const char* typed;
    int32_t choice;
    bool accepted;
  } cases[] = {{"ABC", 1, true}, {"abd", 1, false}, {"x", 0, false}, {"x", 9, false}};
  task.SendState.PanelChoices.Positions = {3, 1};
  for (const auto& c : cases) {
    task.StatusText = c.typed;
    task.IdentChoice = c.choice;
    task.machine.Held = 0;
    IdentificationEndRun(task);
    EXPECT_EQ(task.machine.Held, c.accepted ? 1 : 0) << c.typed << " " << c.choice;
  }
  // An empty field accepts any text.
  task.StatusText = "zz";
  // Choice 2 is position 1, whose PASSE field is empty.
  task.IdentChoice = 2;
  task.machine.Held = 0;
  task.session.JudgesDone.clear();
  IdentificationEndRun(task);
  EXPECT_EQ(task.machine.Held, 1);
}

// With 10 judges, repetition 2 covers the order indexes 10 to 19, so 9 and 20 lie just outside.
// Index 12 is the third of them (12 - 10 + 1), hence the 3 looked up in OrdersDone.
TEST_F(IdentificationTest, TypedOrderMustLieInTheRepetitionAndBeFree) {
  const struct {
    int32_t order;
    bool order_done;
    bool accepted;
  } cases[] = {{9, false, false}, {12, false, true}, {12, true, false}, {20, false, false}};
  for (const auto& c : cases) {
    task.session.JudgesDone.clear();
    task.session.OrdersDone.clear();
    // An accepted case leaves a run counted and its position and order recorded, so all three are
    // reset before the next.
    task.session.SetRunCounts(1, 2, 0);
    if (c.order_done) core::AddPresrec(task.session.OrdersDone, 3, 1, "", 2);
    task.IdentChoice = 1;  // each identification's own choice
    task.IdentOrder = c.order;
    task.machine.Held = 0;
    IdentificationEndRun(task);
    EXPECT_EQ(task.machine.Held, c.accepted ? 1 : 0) << c.order;
    if (c.accepted) {
      EXPECT_EQ(task.main.OrderIndex, 12);
      // The typed order replaces the 1234 that SelectPanelistPosition had planned.
      EXPECT_EQ(task.main.PlannedOrderIndex, 12);
      EXPECT_TRUE(core::HasPresrec(Saved().OrdersDone, 3, 1, "", 2));
    }
  }
}

TEST_F(IdentificationTest, RefusalWhenEveryPositionHasRunEndsTheSession) {
  // Ten runs equal the judge count, so the choice is refused although position 3 itself has no
  // record.
  task.session.SetRunCounts(1, 2, 10);
  IdentificationEndRun(task);
  EXPECT_EQ(task.machine.Running, 0);
  EXPECT_EQ(task.machine.Held, 0);
  // The script address is 0 here, against 1 when a refusal lets the identification run again.
  EXPECT_EQ(task.machine.pc, 0);
  EXPECT_EQ(task.main.machine.Running, 0);
  EXPECT_EQ(task.main.machine.Held, 0);
  EXPECT_TRUE(task.over);
}

TEST_F(IdentificationTest, OrcScriptAcceptsWhatever) {
  task.OrcScript = true;
  task.session.SetRunCounts(1, 2, 10);
  task.StatusText = "wrong";
  task.IdentChoice = 0;
  IdentificationEndRun(task);
  EXPECT_EQ(task.machine.Held, 1);
  EXPECT_EQ(task.IdentPosition, 0);
  // The count passes the 10 judges, which shows that the limit ending the session in the previous
  // test is not applied here.
  EXPECT_EQ(Saved().RunCounts(1, 2), 11);
}

}  // namespace
}  // namespace vorn::session::testing
