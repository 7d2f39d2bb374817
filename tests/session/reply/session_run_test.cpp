// Whole sessions under the scheduler: a session folder made by our writers (session file,
// three page files, a numbered script, an empty results table, a page table and a design
// table), the real compiler, session task, page sender and reply reader, and a terminal
// that decodes each page message and answers it with its own reply writer. The results
// table is read back by the independent Python reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/pagefile.h"
#include "core/sessionfile.h"
#include "core/state.h"
#include "link/exchange.h"
#include "link/mailbox.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/ui.h"
#include "script/compiler.h"
#include "script/scheduler.h"
#include "session/sessionbuiltins.h"
#include "session/tsksea.h"
#include "session/tsksel_task.h"
#include "support/scripted_panelist.h"
#include "support/table_builder.h"
#include "support/tempdir.h"

namespace vorn::session::testing {
namespace {

using core::PageArray;

// The independent reader's dump of a table: "field RECORD COLUMN VALUE" lines.
std::string DumpTable(const std::string& table) {
  std::string command = std::string(VORN_PYTHON) + " " + VORN_SOURCE_DIR +
                        "/tests/tools/vorn_table.py dump '" + table + "'";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// A text as the dump writes it: "x" and the hex of its UTF-8 bytes.
std::string Dumped(const std::string& text) {
  static const char* digits = "0123456789abcdef";
  std::string out = "x";
  for (unsigned char c : text) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

bool HasField(const std::string& dump, int record, int column, const std::string& text) {
  return dump.find("field " + std::to_string(record) + " " + std::to_string(column) + " " +
                   Dumped(text) + "\n") != std::string::npos;
}

// A clock that moves on a little at every read, so that the page sender's short waits
// end; the test moves it on to wake the waiting task.
class MovingTicks : public platform::TickSource {
 public:
  uint32_t Ticks() override { return now += 1; }
  void Advance(uint32_t ms) { now += ms; }
  uint32_t now = 1000;
};

// The terminal: the test kit's scripted panelist (the scale at its 51st step, the yes/no
// item "yes"), with the ranks in reverse order, the text "ok" (or, on identification
// pages, the text typed for that identification) and the chosen list entry.
class Terminal {
 public:
  explicit Terminal(link::Exchange& exchange) : exchange_(exchange), panelist(exchange) {
    panelist.adjust = [this](link::PageState& p) {
      for (auto& r : p.rankitem) {
        for (size_t k = 0; k < r.Ranks.size(); ++k) r.Ranks[k] = uint8_t(r.Ranks.size() - k);
      }
      const bool identification = !p.ch_att2.empty() && !typed.empty();
      for (auto& t : p.en_tx) {
        t.Text = identification ? typed[std::min(identifications, typed.size() - 1)] : "ok";
      }
      if (!p.ch_att2.empty()) {
        ++identifications;
        p.ListChosenEntry = choice;
      }
    };
  }
  bool Serve() {
    // A message is counted, and damaged, while it waits (the terminal may be asked again
    // before the task has taken the reply).
    const bool waiting = link::PollIncomingMessage(core::State(), exchange_);
    if (waiting) ++messages;
    if (waiting && damaged_messages.count(messages) &&
        !link::PollStopSignal(core::State(), exchange_)) {
      StrayByte(true);
    }
    const bool served = panelist.Serve();
    if (served && damaged_replies.count(messages)) StrayByte(false);
    pages = panelist.pages;
    return served;
  }
  // A stray byte before the sum of the waiting message or of the reply just handed back:
  // the terminal, or the session, refuses it.
  void StrayByte(bool message) {
    int32_t& length = message ? exchange_.MessageLength : exchange_.Length;
    uint8_t* bytes = exchange_.Data();
    bytes[length - 4] = 0;
    PutU32(bytes + length - 3, WrapSum({bytes, size_t(length) - 3}));
    ++length;
  }
  link::Exchange& exchange_;
  testkit::ScriptedPanelist panelist;
  int pages = 0;
  // The numbers (from 1) of the messages damaged, and of those whose replies are.
  int messages = 0;
  std::set<int> damaged_messages, damaged_replies;
  int32_t choice = 1;
  // The texts typed on identification pages, one per identification in turn.
  std::vector<std::string> typed;
  size_t identifications = 0;
};

class SessionRun : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetStateForTesting();
    script::StartScriptRunTime();
    link::InitExchangeState(exchange_);
    core::State().FirstPanelistPosition = 1;
    core::State().LastPanelistPosition = 2;
    platform::SetTickSource(&ticks);
    platform::SetUserInterface(&ui);
    WriteSessionFolder();
  }
  void TearDown() override {
    scheduler.Tasks().clear();
    script::ResetScriptRunTimeForTesting();
    platform::SetUserInterface(nullptr);
    platform::SetTickSource(nullptr);
    core::ResetStateForTesting();
  }

  std::string File(const std::string& name) { return dir.File(name); }

  void WriteSessionFolder() {
    core::pagerec p1, p2, p3;
    for (core::pagerec* p : {&p1, &p2, &p3}) p->SetSignature();
    p1.SetCount(PageArray::ScaleItems, 1);
    p1.ScaleItems(1).SetUpperLimit(10);
    p2.SetCount(PageArray::RankItems, 1);
    p2.RankItems(1).SetProductCount(2);
    p2.SetCount(PageArray::YesNoItems, 1);
    p3.SetCount(PageArray::CodeItems, 1);
    p3.CodeItems(1).SetSizeFactor(1);
    p3.CodeItems(1).SetAnswerLength(10);
    core::SavePageFile(File("p1.pag"), p1);
    core::SavePageFile(File("p2.pag"), p2);
    core::SavePageFile(File("p3.pag"), p3);

    core::searec s;
    core::SetNewSessionValues(s);
    s.SetPageFiles(1, "p1.pag");
    s.SetPageFiles(2, "p2.pag");
    s.SetPageFiles(3, "p3.pag");
    s.SetJudgeCount(2);
    s.SetRepetitionCount(1);
    core::SaveSessionFile(File("s.sea"), s, false);

    testkit::WriteBytes(File("s.ord"), Bytes("10 PAGE(1)\r\n20 PAGE(2)\r\n30 PAGE(3)\r\n"));
    testkit::TableBuilder()
        .Column("NS", 'C', 5)
        .Column("CJ", 'C', 10)
        .Column("P1_EC_1", 'C', 10)
        .Column("P2_CL3_1", 'C', 10)
        .Column("P2_CL4_1", 'C', 10)
        .Column("P2_ON_1", 'C', 10)
        .Column("P3_TE_1", 'C', 10)
        .Write(File("s.pfr"));
    testkit::TableBuilder().Column("P2_CL_1", 'C', 60).Row({File("d.fco")}).Write(File("s.fpa"));
    testkit::TableBuilder()
        .Column("R1", 'C', 3)
        .Column("R2", 'C', 3)
        .Column("C1", 'C', 3)
        .Column("C2", 'C', 3)
        .Row({"3", "4", "A", "B"})
        .Row({"4", "3", "B", "A"})
        .Write(File("d.fco"));
  }

  static std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
  }

  std::unique_ptr<tsksea> MainTask() {
    auto record = std::make_shared<core::searec>();
    EXPECT_TRUE(core::LoadSessionFile(File("s.sea"), *record));
    auto task = std::make_unique<tsksea>(core::State(), exchange_, session_values, scheduler);
    task->Compiler = &compiler;
    tsksea::InitArguments a;
    a.SessionFileName = File("s.sea");
    a.SessionRecord = record;
    a.JudgesPerRepetition = record->JudgeCount();
    a.Block = 1;
    a.Repetition = 1;
    a.SessionNumber = 1;
    a.RepetitionCount = record->RepetitionCount();
    task->Init(a);
    EXPECT_EQ(task->LastScriptError, "");
    return task;
  }

  // Scheduler passes until no task is left; the terminal answers whenever the tasks wait.
  bool Run() {
    return scheduler.RunUntilIdle(
        [&](double until) {
          terminal.Serve();
          while (core::MsClock() <= until) ticks.Advance(100);
        },
        20000);
  }

  testkit::TempDir dir;
  MovingTicks ticks;
  platform::RecordingUserInterface ui;
  script::Bcomp compiler;
  SessionShared session_values;  // what the run's tasks share
  link::Exchange exchange_;      // the page exchange between the tasks and the terminal
  Terminal terminal{exchange_};
  script::Scheduler scheduler;
};

TEST_F(SessionRun, TwoPositionsRunAndTheSessionEndsWhenNoneIsLeft) {
  std::unique_ptr<tsksea> task = MainTask();
  task->SelectPanelistPosition();
  scheduler.Tasks().push_back(std::move(task));
  ASSERT_TRUE(Run());
  EXPECT_TRUE(scheduler.Tasks().empty());
  EXPECT_EQ(terminal.pages, 6);
  for (const auto& m : ui.messages) ADD_FAILURE() << m.text;

  const std::string dump = DumpTable(File("s.pfr"));
  EXPECT_NE(dump.find("table 7 "), std::string::npos) << dump;
  for (int record : {0, 1}) {
    EXPECT_TRUE(HasField(dump, record, 1, "1")) << dump;
    EXPECT_TRUE(HasField(dump, record, 3, "5.00")) << dump;
    EXPECT_TRUE(HasField(dump, record, 6, "1")) << dump;
    EXPECT_TRUE(HasField(dump, record, 7, "ok")) << dump;
  }
  // The first run sees products 3, 4 and ranks them 2, 1; the second sees 4, 3.
  EXPECT_TRUE(HasField(dump, 0, 4, "2")) << dump;
  EXPECT_TRUE(HasField(dump, 0, 5, "1")) << dump;
  EXPECT_TRUE(HasField(dump, 1, 4, "1")) << dump;
  EXPECT_TRUE(HasField(dump, 1, 5, "2")) << dump;
}

// No panelist is left on a page nobody can answer: a page message the terminal refuses,
// or answers the session refuses twice, stop the run with the page and the reason; the
// answers taken before stay, and the run, started again once the package is mended, goes
// on from that page.
// Waiting for its reply the task asks for no poll: passes leave it alone however long
// the panelist takes; once the terminal has answered, the next pass takes the reply and
// sends the next page.
TEST_F(SessionRun, ATaskWaitingForItsReplyIsNotPolledUntilTheTerminalAnswers) {
  std::unique_ptr<tsksea> owned = MainTask();
  owned->SelectPanelistPosition();
  tsksea* task = owned.get();
  scheduler.Tasks().push_back(std::move(owned));
  script::PassOutlook outlook = scheduler.RunPass();
  ASSERT_EQ(task->TaskState(), script::TaskPhase::kAwaitingReply);
  ASSERT_TRUE(link::PollIncomingMessage(core::State(), exchange_));
  const double poll = task->WakeTime;
  const int32_t pc = task->pc;
  for (int minute = 1; minute <= 10; ++minute) {
    EXPECT_TRUE(outlook.awaiting);
    EXPECT_FALSE(outlook.ready || outlook.timed);
    ticks.Advance(60000);
    outlook = scheduler.RunPass();
  }
  EXPECT_EQ(task->WakeTime, poll) << "no poll meanwhile";
  EXPECT_EQ(task->pc, pc);
  ASSERT_TRUE(terminal.Serve());
  EXPECT_TRUE(scheduler.Outlook().ready) << "the reply is there";
  scheduler.RunPass();
  EXPECT_EQ(terminal.pages, 1);
  EXPECT_EQ(task->CurrentPageNumber, 2) << "the reply taken, the next page sent";
  EXPECT_TRUE(link::PollIncomingMessage(core::State(), exchange_));
}

TEST_F(SessionRun, RefusedPageStopsTheRunWhichGoesOnFromItAfterwards) {
  struct Case {
    const char* what;
    const char* reason;
    std::set<int> messages, replies;  // damaged: the second page's, or its two replies
  } cases[] = {{kPageRefusedText, "invalid page message: 1 bytes follow the end", {2}, {}},
               {kReplyRefusedText,
                "R\xE9ponse invalide du terminal 0 (r\xE9ponse trop longue)",
                {},
                {2, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteSessionFolder();
    ::unlink(File("checkpoint.0").c_str());
    ui.messages.clear();
    terminal.messages = 0;
    terminal.panelist.pages = 0;
    terminal.damaged_messages = c.messages;
    terminal.damaged_replies = c.replies;
    std::unique_ptr<tsksea> task = MainTask();
    task->SelectPanelistPosition();
    scheduler.Tasks().push_back(std::move(task));
    ASSERT_TRUE(Run());
    EXPECT_TRUE(scheduler.Tasks().empty());
    ASSERT_FALSE(ui.messages.empty());
    const std::string stop = std::string(c.what) + " 2 (" + File("p2.pag") + "): " + c.reason;
    EXPECT_EQ(ui.messages.back().text.find(stop), 0u) << ui.messages.back().text;
    // The first page's answer is kept in the results table and the checkpoint.
    EXPECT_TRUE(HasField(DumpTable(File("s.pfr")), 0, 3, "5.00"));
    EXPECT_TRUE(platform::FileExists(File("checkpoint.0")));

    // The package mended: the run resumes on the second page.
    ui.messages.clear();
    terminal.damaged_messages.clear();
    terminal.damaged_replies.clear();
    terminal.panelist.pages = 0;
    std::unique_ptr<tsksea> resumed = MainTask();
    resumed->SelectPanelistPosition();
    resumed->RestoreState();
    scheduler.Tasks().push_back(std::move(resumed));
    ASSERT_TRUE(Run());
    for (const auto& m : ui.messages) ADD_FAILURE() << m.text;
    EXPECT_EQ(terminal.pages, 2 + 3);  // pages 2 and 3, then the second position's three
    const std::string dump = DumpTable(File("s.pfr"));
    for (int record : {0, 1}) {
      EXPECT_TRUE(HasField(dump, record, 3, "5.00")) << dump;
      EXPECT_TRUE(HasField(dump, record, 6, "1")) << dump;
      EXPECT_TRUE(HasField(dump, record, 7, "ok")) << dump;
    }
  }
}

TEST_F(SessionRun, IdentificationAcceptsRefusesAndFinishes) {
  testkit::TableBuilder()
      .Column("NJ", 'C', 5)
      .Column("NOM", 'C', 30)
      .Column("PASSE", 'C', 10)
      .Row({"1", "Ann", "abc"})
      .Row({"2", "Bob", "xyz"})
      .Write(File("panel.fpj"));
  core::searec main_record;
  ASSERT_TRUE(core::LoadSessionFile(File("s.sea"), main_record));
  main_record.SetPanelTableName(File("panel.fpj"));
  main_record.SetHasIdentificationPages(1);
  core::SaveSessionFile(File("s.sea"), main_record, false);

  core::pagerec id;
  id.SetSignature();
  id.SetCount(PageArray::CodeItems, 1);
  id.CodeItems(1).SetSizeFactor(1);
  id.CodeItems(1).SetAnswerLength(10);
  id.SetCount(PageArray::CataAttributes, 1);
  id.CataAttributes().SetColumnSize(1, 5);
  core::SavePageFile(File("id1.pag"), id);
  core::searec ident_record;
  core::SetNewSessionValues(ident_record);
  ident_record.SetPageFiles(1, "id1.pag");
  core::SaveSessionFile(File("__identification.sea"), ident_record, false);
  testkit::WriteBytes(File("__identification.ord"), Bytes("10 PAGE(1)\r\n"));

  std::unique_ptr<tsksea> main = MainTask();
  main->Held = 1;
  auto ident = std::make_unique<tsksel>(core::State(), exchange_, session_values, scheduler);
  ident->Compiler = &compiler;
  tsksel::SelectionArguments a;
  a.SessionFileName = File("__identification.sea");
  a.SessionRecord = std::make_shared<core::searec>();
  ASSERT_TRUE(core::LoadSessionFile(a.SessionFileName, *a.SessionRecord));
  a.MainTask = main.get();
  ident->InitSelection(a);
  ASSERT_EQ(ident->LastScriptError, "");
  main->IdentTask = ident.get();
  scheduler.Tasks().push_back(std::move(main));
  scheduler.Tasks().push_back(std::move(ident));

  // Ann with her text; Bob with a wrong text (refused), then with his.
  terminal.typed = {"ABC", "bad", "xyz"};
  ASSERT_TRUE(Run());
  EXPECT_TRUE(scheduler.Tasks().empty());
  for (const auto& m : ui.messages) ADD_FAILURE() << m.text;
  EXPECT_EQ(terminal.identifications, 3u);
  EXPECT_EQ(terminal.pages, 3 + 2 * 3);

  core::searec saved;
  ASSERT_TRUE(core::LoadSessionFile(File("s.sea"), saved));
  EXPECT_EQ(saved.RunCounts(1, 1), 2);
  EXPECT_TRUE(core::HasPresrec(saved.JudgesDone, 1, 1, "", 1));
  EXPECT_TRUE(core::HasPresrec(saved.JudgesDone, 2, 1, "", 1));
  const std::string dump = DumpTable(File("s.pfr"));
  for (int record : {0, 1}) EXPECT_TRUE(HasField(dump, record, 7, "ok")) << dump;
}

}  // namespace
}  // namespace vorn::session::testing
