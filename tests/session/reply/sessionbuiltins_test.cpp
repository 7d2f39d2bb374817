// The session built-ins: the PAGE/SYNC state machine, the page-file message edits and
// the functions over the run, the results record and the session record.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>

#include "core/pagefile.h"
#include "core/state.h"
#include "link/exchange.h"
#include "platform/clock.h"
#include "platform/eventlog.h"
#include "platform/ui.h"
#include "session/sessionbuiltins.h"
#include "support/mailbox_fixtures.h"
#include "support/table_builder.h"
#include "support/task_state.h"
#include "support/tempdir.h"

namespace vorn::session::testing {
namespace {

using script::BuiltinKind;
using script::DispatchCode;

// A dispatch byte combines a kind with a number inside that kind, so a number may repeat across
// kinds: 11 is PAGE as a procedure, ORDER as a numeric function and FPARAM as a string function.
constexpr uint8_t kPage = DispatchCode(BuiltinKind::kProcedure, 11);
constexpr uint8_t kSync = DispatchCode(BuiltinKind::kProcedure, 24);
constexpr uint8_t kDelMes = DispatchCode(BuiltinKind::kProcedure, 12);
constexpr uint8_t kMes = DispatchCode(BuiltinKind::kProcedure, 13);
constexpr uint8_t kSet = DispatchCode(BuiltinKind::kProcedure, 23);
constexpr uint8_t kSetFlag = DispatchCode(BuiltinKind::kProcedure, 25);
constexpr uint8_t kPrevP = DispatchCode(BuiltinKind::kNumericFunction, 8);
constexpr uint8_t kOrder = DispatchCode(BuiltinKind::kNumericFunction, 11);
constexpr uint8_t kBlockNb = DispatchCode(BuiltinKind::kNumericFunction, 15);
constexpr uint8_t kBlockSz = DispatchCode(BuiltinKind::kNumericFunction, 16);
constexpr uint8_t kGet = DispatchCode(BuiltinKind::kNumericFunction, 23);
constexpr uint8_t kMean = DispatchCode(BuiltinKind::kNumericFunction, 26);
constexpr uint8_t kStdev = DispatchCode(BuiltinKind::kNumericFunction, 27);
constexpr uint8_t kFCodes = DispatchCode(BuiltinKind::kStringFunction, 14);
constexpr uint8_t kFParam = DispatchCode(BuiltinKind::kStringFunction, 11);
constexpr uint8_t kGetDescription = DispatchCode(BuiltinKind::kStringFunction, 33);

// The task's fields are its own (task.PageTime), as in the session task.
class FakeTask : public TaskFields, public SessionBuiltinHost {
 public:
  // The TaskFields base is listed first, so it exists when the host base receives the reference to
  // it; likewise messages is declared before protocol, which is built with it. Keep both orders.
  explicit FakeTask(core::TerminalLine& line)
      : SessionBuiltinHost(static_cast<TaskFields&>(*this)), protocol(0, messages, &line) {
    SessionFileName = "/tmp/s.sea";
    PlannedOrderIndex = 4;
    Block = 2;
    Repetition = 1;
    RepetitionCount = 3;
    // Tests write to values after construction and the built-ins see the change through
    // ValueArray, so the vector must not be resized once the machine has been given it.
    values.assign(5000, core::kMissingValue);
    machine.ValueArray = values;
    machine.Running = 1;
    // Valid flag numbers run from 0 to 1000.
    flags.assign(1001, 0.0);
  }

  script::tskdat2 machine;
  std::vector<double> values;
  std::vector<double> flags;
  MessageArea messages;
  Tlocalprotocol protocol;
  core::searec session;
  core::tableheader header;
  core::tablerecord record;
  std::vector<std::string> page_variables;
  std::vector<SessionBuiltinHost*> peers;
  // The outcome of a send, replaceable by a test: on true PAGE goes on to wait for the reply, on
  // false it stops the task.
  std::function<bool(const std::string&, uint8_t)> send = [](const std::string&, uint8_t) {
    return true;
  };
  // Runs in place of the reply's decoding; a test makes it throw ReplyError to play a reply the
  // session refuses.
  std::function<void()> process = [] {};
  std::vector<std::pair<std::string, int>> sent, processed;
  // The host hands these two out by reference, so a built-in changes them directly; PAGE, for
  // instance, clears no_reply when it sends.
  uint8_t no_reply = 0, finished = 0;
  int32_t row = 0, writes = 0;
  bool identification = false;

  // Lays out the results header from real table bytes, every column being text of width 20. The
  // order of the names matters, because the value of column n is read from values[n - 1].
  void Columns(const std::vector<std::string>& names) {
    testkit::TableBuilder b;
    for (const auto& n : names) b.Column(n, 'C', 20);
    std::vector<uint8_t> h = b.HeaderBytes();
    std::copy(h.begin(), h.end(), header.Data());
  }
  // Runs the built-in as the machine's call does: pc on the dispatch byte.
  void Call(uint8_t code, int32_t at = 100) {
    // With the default 100, a PAGE that has to run again leaves 99 in SavedPc and 98 in pc, while
    // one that is finished leaves pc at 100.
    machine.pc = at;
    // A fatal assertion here leaves only this helper: the calling test goes on with its next line.
    ASSERT_TRUE(ExecSessionBuiltin(*this, code));
  }

  core::SharedState& Shared() override { return core::State(); }
  script::tskdat2& Machine() override { return machine; }
  bool SendPage(const std::string& file, uint8_t page) override {
    // Noted before the hook answers, so a failed send is in the list too.
    sent.emplace_back(file, page);
    return send(file, page);
  }
  void ProcessReply(const std::string& file, uint8_t page, uint8_t) override {
    // Noted before the hook runs, since the hook may throw: refused replies are counted here as
    // well as accepted ones.
    processed.emplace_back(file, page);
    process();
  }
  Tbaseprotocol& Protocol() override { return protocol; }
  // The statements' memory, as far as these handlers read it: the page argument.
  void RememberPageStatement(int32_t pc) override {
    statements.push_back({pc, machine.ArgNumbers[1]});
  }
  std::optional<int32_t> ReturnToPageStatement(bool back) override {
    if (statements.empty()) return std::nullopt;
    // The last entry is the page just answered, so dropping it uncovers the one before: with pages
    // 4 and 5 kept, going back leaves 4. A lone entry stays, which makes going back from the first
    // page repeat it.
    if (back && statements.size() > 1) statements.pop_back();
    // The page argument must be put back with the position, or the earlier statement would run
    // with the page number of the later one.
    machine.ArgNumbers[1] = statements.back().second;
    return statements.back().first;
  }
  std::vector<std::pair<int32_t, double>> statements;
  uint8_t& NoReplyMode() override { return no_reply; }
  uint8_t& SessionFinished() override { return finished; }
  std::span<double> RunFlags() override { return flags; }
  bool IsIdentificationTask() override { return identification; }
  core::searec& SessionRecord() override { return session; }
  std::string ResultsFileName() override { return "/tmp/s.pfr"; }
  int32_t ResultRow() override { return row; }
  const core::tableheader& ResultsHeader() override { return header; }
  std::string ResultField(std::string_view column) override {
    std::string text;
    core::GetRecordFieldStr(header, record, column, text);
    return text;
  }
  int32_t PutResultText(std::string_view column, std::string_view text) override {
    return core::PutRecordFieldStr(header, record, column, text).column;
  }
  // Only counts the writes; the record itself stays in memory, where ResultField reads it.
  void WriteResults() override { ++writes; }
  std::vector<std::string> SessionVariableNames() override { return page_variables; }
  std::vector<SessionBuiltinHost*> SessionTerminalTasks() override { return peers; }
};

// A clock that gains 10 at each read, so two readings always differ and a measured duration is
// above zero without any real waiting.
class RunningTicks : public platform::TickSource {
 public:
  uint32_t Ticks() override { return now += 10; }
  uint32_t now = 1000;
};

// Installs a clock, a user interface and an event log for the whole process and withdraws them in
// TearDown, while the members they point to still exist. The exchange is declared before the task,
// which is constructed on it.
class SessionBuiltinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetStateForTesting();
    platform::SetTickSource(&ticks);
    platform::SetUserInterface(&ui);
    platform::SetEventLog(&log);
    // Together with the first argument set to 3, this lets a bare Call(kPage) send page 3 from
    // this file.
    task.session.SetPageFiles(3, "/pages/p3.pag");
    task.machine.ArgNumbers[1] = 3;
  }
  void TearDown() override {
    platform::SetEventLog(nullptr);
    platform::SetUserInterface(nullptr);
    platform::SetTickSource(nullptr);
    core::ResetStateForTesting();
  }
  RunningTicks ticks;
  platform::RecordingUserInterface ui;
  platform::RecordingEventLog log;
  link::Exchange exchange_;
  FakeTask task{exchange_};
};

// Follows one PAGE statement through three calls: the first sends, the second finds nothing, the
// third takes the reply. The task state decides whether a call sends or waits.
TEST_F(SessionBuiltinTest, PageSendsThenWaitsThenProcessesTheReply) {
  testkit::PutTaskState(task.machine, script::TaskPhase::kRunning);
  // Set beforehand so that the check below shows the send clearing it.
  task.no_reply = 1;
  task.Call(kPage);
  ASSERT_EQ(task.sent.size(), 1u);
  EXPECT_EQ(task.sent[0], (std::pair<std::string, int>("/pages/p3.pag", 3)));
  EXPECT_EQ(task.SavedPc, 99);
  EXPECT_EQ(task.machine.pc, 98);  // the statement runs again
  EXPECT_EQ(task.machine.TaskState(), script::TaskPhase::kAwaitingReply);
  EXPECT_EQ(task.no_reply, 0);
  EXPECT_GT(task.machine.WakeTime, task.PageTime);
  EXPECT_EQ(task.machine.SyncWaiting, 0);

  task.Call(kPage);  // polled without a reply
  EXPECT_EQ(task.machine.pc, 98);
  EXPECT_TRUE(task.processed.empty());

  task.ReplyReceived = 1;
  // Until the reply PageTime holds the moment of sending, and afterwards the time the panelist
  // took. The clock starts at 1000 and gains 10 a read, so the duration is positive yet smaller
  // than that moment.
  double sent_at = task.PageTime;
  task.Call(kPage);
  EXPECT_EQ(task.processed.size(), 1u);
  EXPECT_EQ(task.machine.pc, 100);  // goes on after the statement
  EXPECT_EQ(task.machine.TaskState(), script::TaskPhase::kRunning);
  EXPECT_EQ(task.ReplyReceived, 0);
  EXPECT_GT(task.PageTime, 0);
  EXPECT_LT(task.PageTime, sent_at);
}

TEST_F(SessionBuiltinTest, FailedReplyIsReportedOnceAndThePageIsSentAgain) {
  // The task starts out already waiting, so the single send counted below is the repeat and not a
  // first sending.
  testkit::PutTaskState(task.machine, script::TaskPhase::kAwaitingReply);
  task.ReplyReceived = 1;
  testkit::HandOverReply(exchange_.Mailbox);
  task.process = [] { throw ReplyError("Invalide received data : bad checksum"); };
  task.Call(kPage);
  // The page goes out anew at once, and the statement waits for its reply.
  EXPECT_EQ(task.sent.size(), 1u);
  EXPECT_EQ(task.machine.TaskState(), script::TaskPhase::kAwaitingReply);
  EXPECT_EQ(task.machine.pc, 98);
  ASSERT_EQ(ui.messages.size(), 1u);
  // The reason and the advice are separated by carriage returns, and accented letters are single
  // bytes. A hex escape swallows every hex digit after it, so take care when changing the letter
  // that follows one.
  EXPECT_EQ(ui.messages[0].text,
            "Invalide received data : bad checksum\rLe terminal 0 ne va peut-\xEAtre pas pouvoir "
            "continuer\rVous pouvez essayer de red\xE9marrer le terminal par la fen\xEAtre de "
            "supervision");
  // The log receives the reason alone, without the advice shown to the user.
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0].message, "Invalide received data : bad checksum");
  // The refused reply must leave the mailbox, or it would be taken for the answer to the page just
  // sent again.
  EXPECT_FALSE(exchange_.Mailbox.ReplyReady());
}

// The panelist is never left on a page nobody can answer: a reply refused again for the
// same page, or a message the terminal refused, stops the run with the page and why.
TEST_F(SessionBuiltinTest, ReplyRefusedTwiceForTheSamePageStopsTheRun) {
  int replies = 0;
  task.process = [&] {
    // Only the second reply is accepted. It clears the earlier refusal, so the third counts as a
    // first refusal again and the fourth, following it directly, stops the run.
    if (++replies != 2)
      throw ReplyError("R\xE9ponse invalide du terminal 0 (r\xE9ponse trop longue)");
  };
  auto reply_arrives = [&] {
    // The state is set each time because an accepted reply leaves the task running, and PAGE would
    // then send a page instead of taking the reply.
    testkit::PutTaskState(task.machine, script::TaskPhase::kAwaitingReply);
    task.ReplyReceived = 1;
    testkit::HandOverReply(exchange_.Mailbox);
    task.Call(kPage);
  };
  reply_arrives();  // refused, the page goes out again
  reply_arrives();  // taken
  reply_arrives();  // refused, the page goes out again
  EXPECT_EQ(task.machine.Running, 1);
  EXPECT_EQ(ui.messages.size(), 2u);
  reply_arrives();  // refused again: the run stops
  EXPECT_EQ(task.machine.Running, 0);
  ASSERT_EQ(ui.messages.size(), 3u);
  EXPECT_EQ(ui.messages[2].text,
            "The answers were refused twice on page 3 (/pages/p3.pag): R\xE9ponse invalide du "
            "terminal 0 (r\xE9ponse trop longue)\r" +
                std::string(kRunStoppedText));
  EXPECT_FALSE(exchange_.Mailbox.ReplyReady());
}

TEST_F(SessionBuiltinTest, PageRefusedByTheTerminalStopsTheRun) {
  testkit::PutTaskState(task.machine, script::TaskPhase::kAwaitingReply);
  task.Call(kPage);  // no reply yet
  EXPECT_EQ(task.machine.Running, 1);
  // ReplyReceived stays 0 here: PAGE learns of the refusal from the mailbox, not from a reply.
  testkit::RefusePage(exchange_.Mailbox, "invalid page message: the test count 21 is above the 20");
  task.Call(kPage);
  EXPECT_EQ(task.machine.Running, 0);
  EXPECT_TRUE(task.processed.empty());
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text,
            "The terminal cannot show page 3 (/pages/p3.pag): invalid page message: the test "
            "count 21 is above the 20\r" +
                std::string(kRunStoppedText));
  // The refusal is used up once reported, so it cannot be held against a later page.
  EXPECT_FALSE(exchange_.Mailbox.PageRefused());
}

TEST_F(SessionBuiltinTest, PageThatCannotBeSentStopsTheTask) {
  testkit::PutTaskState(task.machine, script::TaskPhase::kRunning);
  task.send = [](const std::string&, uint8_t) { return false; };
  task.Call(kPage);
  EXPECT_EQ(task.machine.Running, 0);
  // The state never moves to awaiting, since no page went out that could be answered.
  EXPECT_EQ(task.machine.TaskState(), script::TaskPhase::kRunning);
}

TEST_F(SessionBuiltinTest, RepeatGoesBackToThePreviousPageUnlessPrevpWasCalled) {
  // PAGE(4) at 100, then PAGE(5) at 200: each statement is kept with its memory.
  for (auto [page, at] : {std::pair{4, 100}, std::pair{5, 200}}) {
    // Stands for the previous page having been answered; left awaiting, the next PAGE would look
    // for a reply and send nothing.
    testkit::PutTaskState(task.machine, script::TaskPhase::kRunning);
    task.machine.ArgNumbers[1] = page;
    task.Call(kPage, at);
  }
  ASSERT_EQ(task.statements.size(), 2u);
  // The reply to page 5 asked to go back: the next statement (page 6) sends page 4 again,
  // as the statement at 100, not page 6 nor page 5.
  task.RepeatPage = 1;
  testkit::PutTaskState(task.machine, script::TaskPhase::kRunning);
  task.machine.ArgNumbers[1] = 6;
  task.Call(kPage, 300);
  EXPECT_EQ(task.sent.back().second, 4);
  EXPECT_EQ(task.SavedPc, 99);
  EXPECT_EQ(task.machine.pc, 98);  // the machine adds 1: the statement's call again
  // Page 5's entry is dropped, and page 4's is reused rather than added a second time.
  EXPECT_EQ(task.statements.size(), 1u);
  EXPECT_EQ(task.RepeatPage, 0);
  // Back from the first page of the run: that page again.
  task.RepeatPage = 1;
  testkit::PutTaskState(task.machine, script::TaskPhase::kRunning);
  task.Call(kPage, 300);
  EXPECT_EQ(task.sent.back().second, 4);

  // PREVP called before the next statement: no going back.
  task.RepeatPage = 1;
  task.PreviousPage = 1;
  // PREVP returns PreviousPage and also blocks the pending return, so the script itself decides
  // where to go.
  task.Call(kPrevP);
  EXPECT_EQ(task.machine.NumAccumulator, 1.0);
  testkit::PutTaskState(task.machine, script::TaskPhase::kRunning);
  task.machine.ArgNumbers[1] = 7;
  task.Call(kPage, 400);
  EXPECT_EQ(task.sent.back().second, 7);
  EXPECT_EQ(task.statements.size(), 2u);
  // The block lasts for one PAGE statement only.
  EXPECT_EQ(task.RepeatBlocked, 0);
}

TEST_F(SessionBuiltinTest, SyncWaitsAtTheBarrierOnlyOnNumberedTerminals) {
  testkit::PutTaskState(task.machine, script::TaskPhase::kRunning);
  task.Call(kSync);
  EXPECT_EQ(task.machine.SyncWaiting, 0);
  testkit::PutTaskState(task.machine, script::TaskPhase::kRunning);
  // Without a terminal number SYNC passes straight through; with number 2 the same call waits for
  // the others.
  task.machine.TerminalNumber = 2;
  task.Call(kSync);
  EXPECT_EQ(task.machine.SyncWaiting, 1);
}

TEST_F(SessionBuiltinTest, MesAddsWithinTheGridAndDelmesRemovesWhatWasAdded) {
  testkit::TempDir dir;
  const std::string file = dir.File("p3.pag");
  core::pagerec page;
  page.SetSignature();
  page.SetCount(core::PageArray::TextItems, 2);
  page.TextItems(1).SetText("kept");
  page.TextItems(2).SetText("added before");
  // The element page number is what sets this item apart: DELMES removes it along with the items
  // MES adds, while item 1, whose number is left unset, survives.
  page.TextItems(2).SetElementPageNo(1);
  core::SavePageFile(file, page);
  task.session.SetPageFiles(3, file);

  // The limits from both sides: 80 characters from column 1 fit and 81 do not, row 24 is accepted
  // but 0 and 25 are not, and screens 0 and 100 are refused. Two of the eight cases add an item.
  const struct {
    int x, y, screen;
    size_t length;
    bool added;
  } cases[] = {{0, 5, 1, 3, false},  {1, 5, 1, 80, true},  {1, 5, 1, 81, false},
               {5, 25, 1, 3, false}, {5, 24, 2, 3, true},  {5, 0, 1, 3, false},
               {5, 5, 0, 3, false},  {5, 5, 100, 3, false}};
  int expected = 2;
  for (const auto& c : cases) {
    // Argument 1 still holds page 3; the others are column, row, screen and text.
    task.machine.ArgNumbers[2] = c.x;
    task.machine.ArgNumbers[3] = c.y;
    task.machine.ArgNumbers[4] = c.screen;
    task.machine.ArgStrings[5].Set(std::string(c.length, 'm'));
    task.Call(kMes);
    core::pagerec read;
    // MES edits the page file itself, so the file is loaded again after each call; a refused text
    // must leave its item count unchanged.
    ASSERT_TRUE(core::LoadPageFile(file, read, 0.1f));
    if (c.added) ++expected;
    ASSERT_EQ(read.Count(core::PageArray::TextItems), expected) << c.x << "," << c.y;
    if (c.added) {
      core::ConstTextItemView item = std::as_const(read).TextItems(expected);
      // The stored position is shifted from the script's: column 1, row 5 is kept as column 2, row
      // 7.
      EXPECT_EQ(item.GridColumn(), c.x + 1);
      EXPECT_EQ(item.GridRow(), c.y + 2);
      EXPECT_EQ(item.ElementPageNo(), c.screen);
      EXPECT_EQ(item.FontName(), "Courier new");
      EXPECT_EQ(item.TextSize(), 10);
    }
  }

  // Four items are in the file by now, the two it began with and two from MES; three of them go.
  task.Call(kDelMes);
  core::pagerec read;
  ASSERT_TRUE(core::LoadPageFile(file, read, 0.1f));
  ASSERT_EQ(read.Count(core::PageArray::TextItems), 1);
  EXPECT_EQ(std::as_const(read).TextItems(1).Text(), "kept");
}

TEST_F(SessionBuiltinTest, ResultsFunctions) {
  task.Columns({"CJ", "P1_EC_1", "P2_EC_1"});
  task.PutResultText("P1_EC_1", "2.5");
  task.values[3] = 8.0;  // the page variable after the three columns
  task.page_variables = {"P1_SS_1"};

  task.machine.ArgStrings[1].Set("P1_EC_1");
  task.Call(kGet);
  EXPECT_EQ(task.machine.NumAccumulator, 2.5);
  // An empty field reads as the missing value, -32000, and not as 0.
  task.machine.ArgStrings[1].Set("P2_EC_1");
  task.Call(kGet);
  EXPECT_EQ(task.machine.NumAccumulator, -32000.0);
  // The name is not a column, so it is looked up among the page variables, without regard to case.
  task.machine.ArgStrings[1].Set("p1_ss_1");
  task.Call(kGet);
  EXPECT_EQ(task.machine.NumAccumulator, 8.0);

  task.machine.FormatWidth = 6;
  task.machine.FormatDecimals = 1;
  task.machine.ArgStrings[1].Set("P2_EC_1");
  // 3.25 is exact in binary and lies halfway between 3.2 and 3.3; the tie goes to the even digit,
  // and three blanks fill the width of 6.
  task.machine.ArgNumbers[2] = 3.25;
  task.Call(kSet);
  EXPECT_EQ(task.ResultField("P2_EC_1"), "   3.2");
  EXPECT_EQ(task.writes, 1);

  // The record holds 2.5 for this column, so a mean of 4.0 shows that MEAN reads the task's values
  // and not the results text. A single value has a deviation of 0.
  task.values[1] = 4.0;  // column 2's value in the terminal-0 task
  task.machine.ArgStrings[1].Set("P1_EC_1");
  task.Call(kMean);
  EXPECT_EQ(task.machine.NumAccumulator, 4.0);
  task.Call(kStdev);
  EXPECT_EQ(task.machine.NumAccumulator, 0.0);
  task.machine.ArgStrings[1].Set("NONE");
  task.Call(kMean);
  EXPECT_EQ(task.machine.NumAccumulator, -32000.0);
}

// On a numbered terminal the figures come from the peer tasks. The mean of 2 and 4 is 3, and the
// deviation divides by the count, giving 1; dividing by one less would give about 1.41.
TEST_F(SessionBuiltinTest, MeanAndStdevOverTheSessionsTerminalTasks) {
  task.Columns({"X"});
  task.machine.TerminalNumber = 1;
  FakeTask a{exchange_}, b{exchange_}, c{exchange_};
  a.values[0] = 2.0;
  b.values[0] = 4.0;
  c.values[0] = -32000.0;  // missing: left out
  task.peers = {&a, &b, &c};
  task.machine.ArgStrings[1].Set("X");
  task.Call(kMean);
  EXPECT_EQ(task.machine.NumAccumulator, 3.0);
  task.Call(kStdev);
  EXPECT_EQ(task.machine.NumAccumulator, 1.0);
}

TEST_F(SessionBuiltinTest, SessionFunctions) {
  for (int b : {1, 2, 3}) task.session.SetBlockSizes(b, int16_t(b * 2));
  // Block 4 is left without a size, so the count stops at 3 although block 5 has one.
  task.session.SetBlockSizes(5, 9);
  task.Call(kBlockNb);
  EXPECT_EQ(task.machine.NumAccumulator, 3.0);
  task.machine.ArgNumbers[1] = 2;
  task.Call(kBlockSz);
  EXPECT_EQ(task.machine.NumAccumulator, 4.0);
  task.machine.ArgNumbers[1] = 51;
  task.Call(kBlockSz);
  EXPECT_EQ(task.machine.NumAccumulator, 0.0);

  task.Call(kOrder);
  EXPECT_EQ(task.machine.NumAccumulator, 5.0);
  // An identification task has no place in the planned order, and ORDER gives 0 for it.
  task.identification = true;
  task.Call(kOrder);
  EXPECT_EQ(task.machine.NumAccumulator, 0.0);

  task.machine.ArgNumbers[1] = 7;
  task.machine.ArgNumbers[2] = 2.5;
  task.Call(kSetFlag);
  EXPECT_EQ(task.flags[7], 2.5);
  // One past the last flag; the call must still report the built-in as handled.
  task.machine.ArgNumbers[1] = 1001;
  task.Call(kSetFlag);

  // The name is the session file's with its extension changed, /tmp/s.sea becoming /tmp/s.fpa.
  task.Call(kFParam);
  EXPECT_EQ(task.machine.StrAccumulator.Str(), "/tmp/s.fpa");
  task.machine.ArgNumbers[2] = 18;
  // Filled first to show that the call changes its second argument and leaves the string
  // accumulator alone.
  task.machine.StrAccumulator.Set("kept");
  task.Call(kGetDescription);
  EXPECT_EQ(task.machine.ArgNumbers[2], 6.0);
  EXPECT_EQ(task.machine.StrAccumulator.Str(), "kept");
}

TEST_F(SessionBuiltinTest, FcodesCountsTheFieldsNamingCodeTables) {
  testkit::TempDir dir;
  // FCODES finds the parameter table beside the session file, so the session has to point into the
  // temporary folder.
  task.SessionFileName = dir.File("s.sea");
  testkit::TableBuilder b;
  for (int k = 1; k <= 8; ++k) b.Column("P1_F" + std::to_string(k), 'C', 20);
  // Only fields 3 and 7 name a code table, in either letter case. Asking for the second therefore
  // gives the seventh field, and asking for a third gives an empty text.
  b.Row({"a", "b", "design.fco", "c", "d", "e", "other.FCO", "f"});
  b.Write(dir.File("s.fpa"));
  task.machine.ArgNumbers[1] = 2;
  task.Call(kFCodes);
  EXPECT_EQ(task.machine.StrAccumulator.Str(), "other.FCO");
  task.machine.ArgNumbers[1] = 3;
  task.Call(kFCodes);
  EXPECT_EQ(task.machine.StrAccumulator.Str(), "");
}

TEST_F(SessionBuiltinTest, GenericCodesAreLeftToTheBaseTask) {
  // Set by hand because Call insists that the code is handled, whereas a false result here is what
  // passes the code on to the base task.
  task.machine.pc = 100;
  EXPECT_FALSE(ExecSessionBuiltin(task, DispatchCode(BuiltinKind::kProcedure, 20)));
}

}  // namespace
}  // namespace vorn::session::testing
