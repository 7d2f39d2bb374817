// The identification task's end of run: acceptance, refusal and the end of the session.
#include <gtest/gtest.h>

#include "core/sessionfile.h"
#include "core/state.h"
#include "session/tsksel.h"
#include "support/table_builder.h"
#include "support/tempdir.h"

namespace vorn::session::testing {
namespace {

class FakeMain : public IdentificationMainTask {
 public:
  script::tskdat2 machine;
  int32_t position = 0, order_index = 99, planned = 99, selects = 0;
  script::tskdat2& Machine() override { return machine; }
  int32_t& Position() override { return position; }
  void SetOrderIndex(int32_t v) override { order_index = v; }
  int32_t& PlannedOrderIndex() override { return planned; }
  int32_t Block() override { return 1; }
  int32_t Repetition() override { return 2; }
  void SelectPanelistPosition() override {
    ++selects;
    planned = 1234;  // the position scan's own choice, replaced by a typed order
  }
};

class FakeIdentification : public IdentificationHost {
 public:
  FakeIdentification() : protocol(0, core::State()) {}
  script::tskdat2 machine;
  FakeMain main;
  core::searec session;
  std::string session_file;
  std::string status = kNoPassText;
  int32_t choice = 1, order = -1, ident_position = 0, last_page = 5;
  uint8_t journal_created = 1;
  bool orc = false, over = false;
  int saves = 0;
  std::vector<int32_t> positions = {3, 4, 7};
  Tlocalprotocol protocol;

  script::tskdat2& Machine() override { return machine; }
  IdentificationMainTask& MainTask() override { return main; }
  core::searec& MainSessionRecord() override { return session; }
  std::string MainSessionFileName() override { return session_file; }
  std::string& StatusText() override { return status; }
  int32_t& IdentChoice() override { return choice; }
  int32_t& IdentOrder() override { return order; }
  int32_t& IdentPosition() override { return ident_position; }
  bool OrcScript() override { return orc; }
  std::vector<int32_t> PanelChoicePositions() override { return positions; }
  int32_t& LastPageSent() override { return last_page; }
  void ClearJournalCreated() override { journal_created = 0; }
  void SaveState() override { ++saves; }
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
    task.main.machine.Held = 1;
    task.main.machine.Running = 1;
  }
  void TearDown() override { core::ResetStateForTesting(); }
  core::searec Saved() {
    core::searec saved;
    EXPECT_TRUE(core::LoadSessionFile(task.session_file, saved));
    return saved;
  }
  testkit::TempDir dir;
  FakeIdentification task;
};

TEST_F(IdentificationTest, AcceptedPositionStartsTheMainTask) {
  task.choice = 2;  // position 4
  IdentificationEndRun(task);
  EXPECT_EQ(task.machine.Held, 1);
  EXPECT_EQ(task.machine.Running, 1);
  EXPECT_EQ(task.machine.pc, 1);
  EXPECT_EQ(task.last_page, 0);
  EXPECT_EQ(task.journal_created, 0);
  EXPECT_EQ(task.main.machine.Held, 0);
  EXPECT_EQ(task.main.position, 4);
  EXPECT_EQ(task.main.order_index, -1);
  EXPECT_EQ(task.main.selects, 1);
  EXPECT_EQ(task.ident_position, 4);
  EXPECT_EQ(task.saves, 2);
  core::searec saved = Saved();
  EXPECT_TRUE(core::HasPresrec(saved.JudgesDone, 4, 1, "", 2));
  EXPECT_EQ(saved.RunCounts(1, 2), 1);
}

TEST_F(IdentificationTest, PositionThatHasRunIsRefusedAndTheIdentificationRunsAgain) {
  core::AddPresrec(task.session.JudgesDone, 3, 1, "", 2);
  IdentificationEndRun(task);
  EXPECT_EQ(task.machine.Held, 0);
  EXPECT_EQ(task.machine.Running, 1);
  EXPECT_EQ(task.machine.pc, 1);
  EXPECT_EQ(task.main.machine.Held, 1);
  EXPECT_EQ(task.ident_position, 0);
  EXPECT_EQ(task.order, -1);
  EXPECT_EQ(task.saves, 1);
  EXPECT_FALSE(task.over);
}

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
  task.positions = {3, 1};
  for (const auto& c : cases) {
    task.status = c.typed;
    task.choice = c.choice;
    task.machine.Held = 0;
    IdentificationEndRun(task);
    EXPECT_EQ(task.machine.Held, c.accepted ? 1 : 0) << c.typed << " " << c.choice;
  }
  // An empty field accepts any text.
  task.status = "zz";
  task.choice = 2;
  task.machine.Held = 0;
  task.session.JudgesDone.clear();
  IdentificationEndRun(task);
  EXPECT_EQ(task.machine.Held, 1);
}

TEST_F(IdentificationTest, TypedOrderMustLieInTheRepetitionAndBeFree) {
  const struct {
    int32_t order;
    bool order_done;
    bool accepted;
  } cases[] = {{9, false, false}, {12, false, true}, {12, true, false}, {20, false, false}};
  for (const auto& c : cases) {
    task.session.JudgesDone.clear();
    task.session.OrdersDone.clear();
    task.session.SetRunCounts(1, 2, 0);
    if (c.order_done) core::AddPresrec(task.session.OrdersDone, 3, 1, "", 2);
    task.order = c.order;
    task.machine.Held = 0;
    IdentificationEndRun(task);
    EXPECT_EQ(task.machine.Held, c.accepted ? 1 : 0) << c.order;
    if (c.accepted) {
      EXPECT_EQ(task.main.order_index, 12);
      EXPECT_EQ(task.main.planned, 12);
      EXPECT_TRUE(core::HasPresrec(Saved().OrdersDone, 3, 1, "", 2));
    }
  }
}

TEST_F(IdentificationTest, RefusalWhenEveryPositionHasRunEndsTheSession) {
  task.session.SetRunCounts(1, 2, 10);
  IdentificationEndRun(task);
  EXPECT_EQ(task.machine.Running, 0);
  EXPECT_EQ(task.machine.Held, 0);
  EXPECT_EQ(task.machine.pc, 0);
  EXPECT_EQ(task.main.machine.Running, 0);
  EXPECT_EQ(task.main.machine.Held, 0);
  EXPECT_TRUE(task.over);
}

TEST_F(IdentificationTest, OrcScriptAcceptsWhatever) {
  task.orc = true;
  task.session.SetRunCounts(1, 2, 10);
  task.status = "wrong";
  task.choice = 0;
  IdentificationEndRun(task);
  EXPECT_EQ(task.machine.Held, 1);
  EXPECT_EQ(task.ident_position, 0);
  EXPECT_EQ(Saved().RunCounts(1, 2), 11);
}

}  // namespace
}  // namespace vorn::session::testing
