#pragma once
// A session folder for the session task's tests: a session record with page files, a
// results table, a script "compiled" from assembled code, a fake terminal on the other
// side of the Mailbox, and a task whose page writer and reply reader are small stand-ins
// that follow the real ones' order of work (position, results row, journal, checkpoint).
//
// The stand-in page message: int32 sequence number, page byte, int32 results row, then
// the replayed block when the page was answered before (a length byte and the text).
// The stand-in reply: int32 echoed sequence number, a length byte and the answer text.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/log.h"
#include "core/pagefile.h"
#include "core/sessionfile.h"
#include "core/state.h"
#include "core/tables.h"
#include "link/exchange.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/ui.h"
#include "script/codfile.h"
#include "script/compiler_interface.h"
#include "script/scheduler.h"
#include "session/checkpoint.h"
#include "session/recording_internal.h"
#include "session/reply.h"
#include "session/tsksea.h"
#include "session/tsksea_host.h"
#include "support/mailbox_fixtures.h"
#include "support/script_assembler.h"
#include "support/table_builder.h"
#include "support/tempdir.h"

namespace vorn::session::test {

// Stands in for the compiler: "compiles" any source into the assembled code it holds
// and records the variables a task declares.
class FakeCompiler : public script::ScriptCompiler {
 public:
  struct Declared {
    std::string name;
    int16_t offset;
  };

  void SetProgram(const std::string& assembly, int16_t variable_area = 64) {
    testkit::ScriptAssembler as;
    as.Assemble(assembly);
    file_ = as.File(variable_area);
    variable_area_ = variable_area;
  }

  void ResetCompilerTables() override { declared.clear(); }
  void AddBuiltinProcedure(int16_t, std::string_view, std::string_view) override {}
  void AddNumericFunction(int16_t, std::string_view, std::string_view) override {}
  void AddStringFunction(int16_t, std::string_view, std::string_view) override {}
  void DeclareScriptVariable(std::string_view name, uint8_t, int16_t, int16_t, int16_t, uint8_t,
                             int16_t offset) override {
    declared.push_back({std::string(name), offset});
  }
  bool CompileScript(bool, const std::string& source_name, int16_t& variable_area_size) override {
    testkit::WriteBytes(script::CompiledFileName(source_name), file_);
    variable_area_size = variable_area_;
    compiled.push_back(source_name);
    return true;
  }
  std::string LastScriptError() const override { return ""; }
  int16_t LastScriptErrorLine() const override { return 0; }

  std::vector<Declared> declared;
  std::vector<std::string> compiled;

 private:
  std::vector<uint8_t> file_;
  int16_t variable_area_ = 64;
};

// The assembly of "PAGE(p)" (or SYNC) for each page in turn.
inline std::string PagesProgram(const std::vector<int>& pages, uint8_t code = kPageBuiltinCode) {
  std::string text;
  for (int p : pages) {
    text += "LOAD_CONST " + std::to_string(p) + "\nPUSH\nPOP_ARG 1\nCALL_BUILTIN " +
            std::to_string(code) + "\n";
  }
  return text;
}

// The code address of the CALL_BUILTIN of the i-th PAGE of PagesProgram (from 0): the
// program starts at 7 (after the format byte and the entry jump), and each statement
// is LOAD_CONST (9 bytes), PUSH (1), POP_ARG (2) and the call (2).
inline int32_t PageCallAddress(int i) {
  return 7 + i * 14 + 12;
}

// The task with stand-ins for the page writer and the reply reader.
class FakeTerminalTask : public tsksea {
 public:
  FakeTerminalTask(core::TerminalLine& line, SessionShared& session, script::Scheduler& scheduler)
      : tsksea(core::State(), line, session, scheduler) {}
  bool SendPage(const std::string& page_file, uint8_t page) override {
    SessionShared& g = Session();
    CurrentPageNumber = page;
    NextPage = 0;
    PreviousPage = 0;
    ResultRecord.Clear();
    if (OrderIndex < 0) {
      PositionScan scan = ScanFreePosition();
      if (!scan.Accepted(JudgesPerRepetition, core::State().LastPanelistPosition)) {
        g.SessionFinished = 1;
        FinishedFlag = 1;
        OrderIndex = -1;
        Running = 0;
        Held = 0;
        pc = 0;
        SaveState();
        return true;
      }
      OrderIndex = (Repetition - 1) * JudgesPerRepetition + scan.candidate - 1;
      if (Position == 0) Position = scan.candidate;
      if (!LoadResultRow()) ResultRecord.Clear();
      PutRecordFieldStr(g.ResultsHeader, ResultRecord, "NS", std::to_string(SessionNumber));
      SetVariable("NO", OrderIndex + 1);  // when the results table has the column
      WriteResults();
      KeepRunStartInPageStatement();
    }
    if (!LoadPageFile(page_file, Session().CurrentPage())) {
      SaveState();
      throw VornError("Impossible de lire le fichier \"" + page_file + "\"");
    }
    Messages.Length = 0;
    SentSequenceNumber = ++sequence;
    Append32(SentSequenceNumber);
    Append(page);
    Append32(TaskResults::Row(*this));
    if (std::unique_ptr<JournalReader> replay = OpenReplay(page)) {
      // The stored reply walks in step with the message: its sequence number first.
      uint8_t skipped[4];
      replay->ReadJournalBytes(skipped, 4);
      uint8_t length = 0;
      replay->ReadJournalBytes(&length, 1);
      std::vector<uint8_t> text(length);
      if (length) replay->ReadJournalBytes(text.data(), length);
      Append(length);
      for (uint8_t b : text) Append(b);
    }
    LastPageSent = -1;
    SendMessageNow();
    Checkpoint().CloseBlock();
    SaveState();
    ResultRecord.Clear();
    ++pages_sent;
    return true;
  }

  void ProcessReply(const std::string& page_file, uint8_t page, uint8_t acknowledge) override {
    SessionShared& g = Session();
    AcknowledgeFlag = acknowledge;
    Messages.Length = 0;
    Protocol->ReceiveReply(acknowledge);
    if (!LoadResultRow()) ResultRecord.Clear();
    CreateAnswersJournal();
    const bool fresh = OpenAnswersJournal(page_file, page);
    ReplyCursor reply(Host(), Protocol->ReceivedReply());
    uint8_t seq[4];
    for (uint8_t& b : seq) b = reply.ReadReplyByte();
    if (!Protocol->NoSequenceCheck && GetI32(seq) != SentSequenceNumber) {
      throw ReplyToAnotherMessage(
          "R\xE9ponse invalide du terminal 0 (num\xE9ro de s\xE9quence invalide)");
    }
    const uint8_t length = reply.ReadReplyByte();
    std::string answer;
    for (int i = 0; i < length; ++i) answer.push_back(char(reply.ReadReplyByte()));
    const std::string column = "P" + std::to_string(page) + "_A";
    PutRecordFieldStr(g.ResultsHeader, ResultRecord, column, answer);
    SetVariable(column, core::ParseFloatLocale(answer).value);
    if (answers_in_side_file) {
      // As an object answer: the text goes to the ".TXB" side file, the row holds where;
      // an answer the row already points to there keeps that copy.
      const std::vector<uint8_t> text(answer.begin(), answer.end());
      const std::string offset_column = "P" + std::to_string(page) + "_O";
      std::string earlier;
      core::GetRecordFieldStr(g.ResultsHeader, ResultRecord, offset_column, earlier);
      const int64_t at = recording::StoreInSideFile(
          Host(), core::StripExtension(SessionFileName) + ".TXB", {text},
          earlier.empty() ? std::nullopt : std::optional<int64_t>(std::stoll(earlier)));
      PutRecordFieldStr(g.ResultsHeader, ResultRecord, offset_column, std::to_string(at));
    }
    if (fresh) {
      std::vector<uint8_t> filler(100, length ? uint8_t(answer.back()) : length);
      Checkpoint().WriteJournalBytes(filler.data(), 100);
    }
    Checkpoint().CloseBlock();
    Protocol->AcknowledgeReply(AcknowledgeFlag);
    Messages.Length = 0;
    WriteResults();
    Host().KeepSideFileAppends();
    SaveState();
    ++replies_accepted;
    if (accepted) accepted(TaskResults::Row(*this), page, answer);
  }

  // Told of every reply the task has accepted (after its checkpoint).
  std::function<void(int32_t row, int page, const std::string& answer)> accepted;
  // Each answer also appended to the session's ".TXB" side file, its offset in column
  // "P<page>_O".
  bool answers_in_side_file = false;
  int32_t sequence = 1000;
  int pages_sent = 0;
  int replies_accepted = 0;

 private:
  void Append(uint8_t b) { Messages.Buffer.Data()[Messages.Length++] = b; }
  void Append32(int32_t v) {
    for (int i = 0; i < 4; ++i) Append(uint8_t(uint32_t(v) >> (8 * i)));
  }
};

// The terminal's side of the Mailbox.
class FakeTerminal {
 public:
  explicit FakeTerminal(link::Exchange& exchange) : x_(exchange) {}

  struct Shown {
    int32_t sequence = 0;
    int page = 0;
    int32_t row = 0;
    bool replayed = false;
    std::string replay;
  };

  // Takes a waiting page message (clears the page flag); false when none.
  bool TakePage(Shown& shown) {
    if (!x_.Mailbox.PageWaiting()) return false;
    const uint8_t* m = x_.Data();
    shown.sequence = GetI32(m);
    shown.page = m[4];
    shown.row = GetI32(m + 5);
    const int32_t length = x_.MessageLength - 4;
    shown.replayed = length > 9;
    shown.replay.clear();
    if (shown.replayed) shown.replay.assign(reinterpret_cast<const char*>(m + 10), m[9]);
    x_.Mailbox.Take();
    last = shown;
    return true;
  }

  // Writes a reply (echoing `sequence`) and raises the reply flag; `bad_sum` spoils
  // its sum.
  void Reply(int32_t sequence, const std::string& answer, bool bad_sum = false) {
    std::vector<uint8_t> r(4);
    PutI32(r.data(), sequence);
    r.push_back(uint8_t(answer.size()));
    r.insert(r.end(), answer.begin(), answer.end());
    uint32_t sum = WrapSum(r) + (bad_sum ? 1 : 0);
    r.resize(r.size() + 4);
    PutU32(r.data() + r.size() - 4, sum);
    std::memcpy(x_.Data(), r.data(), r.size());
    x_.Length = int32_t(r.size());
    testkit::HandOverReply(x_.Mailbox);
  }

  Shown last;

 private:
  link::Exchange& x_;
};

class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    core::ResetStateForTesting();
    script::ResetScriptRunTimeForTesting();
    core::SetTableSleeper([](int32_t) {});
    platform::SetTickSource(&ticks_);
    platform::SetUserInterface(&ui_);
    exchange_.Buffer.Allocate(core::kBufferSize);
    core::State().FirstPanelistPosition = 1;
    core::State().LastPanelistPosition = 99;
    session_ = std::make_shared<core::searec>();
    session_->SetJudgeCount(2);
    session_->SetRepetitionCount(1);
    for (int p = 1; p <= 3; ++p) {
      core::pagerec page;
      page.SetCount(core::PageArray::StringLabels, p == 2 ? 2 : 0);
      const std::string name = dir_.File("P" + std::to_string(p) + ".pag");
      core::SavePageFile(name, page);
      session_->SetPageFiles(p, name);
    }
    ResultsTable().Write(dir_.File("S.pfr"));
    testkit::TableBuilder page_table;
    page_table.Column("P1T1", 'C', 20).Row({"design.fdb"});
    page_table.Write(dir_.File("S.fpa"));
    compiler_.SetProgram(PagesProgram({1, 2, 3}));
  }
  ~SessionTest() override {
    SetFaultHookForTesting(nullptr);
    platform::SetTickSource(nullptr);
    platform::SetUserInterface(nullptr);
    core::SetTableSleeper(nullptr);
    scheduler_.Tasks().clear();
    script::ResetScriptRunTimeForTesting();
    core::ResetStateForTesting();
  }

  static testkit::TableBuilder ResultsTable() {
    testkit::TableBuilder t;
    t.Column("NS", 'C', 5).Column("CJ", 'C', 10);
    for (int p = 1; p <= 3; ++p) t.Column("P" + std::to_string(p) + "_A", 'C', 40);
    return t;
  }

  std::string SessionFile() const { return dir_.File("S.SEA"); }

  tsksea::InitArguments Arguments() {
    tsksea::InitArguments a;
    a.SessionFileName = SessionFile();
    a.SessionRecord = session_;
    a.JudgesPerRepetition = 2;
    a.Block = 1;
    a.Repetition = 1;
    a.SessionNumber = 1;
    a.RepetitionCount = 1;
    return a;
  }

  // A task initialised over the session folder (its script from the fake compiler).
  template <class Task = FakeTerminalTask>
  std::unique_ptr<Task> NewTask(uint8_t single_run = 0) {
    auto task = std::make_unique<Task>(exchange_, session_values_, scheduler_);
    task->Compiler = &compiler_;
    tsksea::InitArguments a = Arguments();
    a.SingleRun = single_run;
    task->Init(a);
    return task;
  }

  // One scheduler pass over one task, then the clock moves on.
  void Pass(tsksea& task, uint32_t advance_ms = 600) {
    if (task.Running && !task.Held) {
      if (task.TaskState() == script::TaskPhase::kRunning) {
        while (task.Running && !task.Held && task.TaskState() == script::TaskPhase::kRunning &&
               task.Step()) {
        }
      } else {
        task.Step();
      }
    }
    ticks_.Advance(advance_ms);
  }

  // Runs passes, answering every page with `answer(page, row)`, until the task stops
  // or `limit` passes have run.
  void RunAnswering(tsksea& task, const std::function<std::string(int, int32_t)>& answer,
                    int limit = 200) {
    for (int i = 0; i < limit && task.Running; ++i) {
      Pass(task);
      FakeTerminal::Shown shown;
      if (terminal_.TakePage(shown)) {
        terminal_.Reply(shown.sequence, answer(shown.page, shown.row));
      }
    }
  }

  // Field `column` of results row `row` ("" when the row does not exist).
  std::string ResultField(int32_t row, const std::string& column) {
    core::tableheader header;
    core::tablerecord record;
    bool last = false;
    if (row >= core::CountTableRecords(dir_.File("S.pfr"))) return "";
    if (!core::ReadTableRecord(dir_.File("S.pfr"), header, record, row, last)) return "";
    std::string text;
    core::GetRecordFieldStr(header, record, column, text);
    return text;
  }

  testkit::TempDir dir_;
  // The terminal's end of the page exchange, which the tasks and the fake terminal share.
  link::Exchange exchange_;
  std::shared_ptr<core::searec> session_;
  // What the session tasks of the process share; a test that starts the terminal anew
  // empties it.
  SessionShared session_values_;
  FakeCompiler compiler_;
  FakeTerminal terminal_{exchange_};
  platform::FakeTickSource ticks_{1000};
  platform::RecordingUserInterface ui_;
  // The run of the test's tasks (they use the compiler and the stand-ins above).
  script::Scheduler scheduler_;
};

}  // namespace vorn::session::test
