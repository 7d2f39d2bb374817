/*
 * Runs a session script for one terminal, run after run. Init loads the script, resets the run's
 * fields and opens the channel; Step then executes slices of instructions, pausing while a reply
 * or a SYNC is awaited, and calls EndRun once the program counter passes the last code address.
 * Built-ins met on the way go through TaskHost to the page sender and reply reader, which work on
 * the same fields. Results columns and page variables share one value array, columns first, so the
 * declared numbers, the name lookup and the array size have to agree.
 */
#include "session/tsksea.h"

#include <charconv>
#include <climits>

#include "core/convert.h"
#include "core/datafolders.h"
#include "core/log.h"
#include "core/state.h"
#include "platform/files.h"
#include "script/codfile.h"
#include "script/compiler_interface.h"
#include "script/scheduler.h"
#include "session/checkpoint.h"
#include "session/reply.h"
#include "session/sendpage.h"
#include "session/sessionbuiltins.h"
#include "session/tsksea_host.h"

namespace vorn::session {

namespace {

// The instructions of one step: a script that computes long (or loops) gives the
// scheduler, and so the window, its turn between slices.
constexpr int32_t kStepBudget = script::kSliceInstructions;

}  // namespace

// ---- Shared values ----

core::pagerec& SessionShared::Page(int which) {
  // A record stays allocated once made, so references from CurrentPage and SparePage remain valid
  // for the life of the shared object and both can be held at once.
  std::unique_ptr<core::pagerec>& slot = pages_[which];
  if (!slot) slot = std::make_unique<core::pagerec>();
  return *slot;
}

// ---- Construction ----

tsksea::tsksea(core::SharedState& shared, core::TerminalLine& line, SessionShared& session,
               script::Scheduler& scheduler)
    : script::tskdat2(scheduler.Tables()),
      Messages{core::LargeBuffer(core::kBufferSize), 0},
      MessageWriter(Messages, shared),
      shared_(shared),
      line_(line),
      session_(session),
      scheduler_(scheduler) {}
tsksea::~tsksea() = default;

// Overwrites in place and never resizes, so the ValueArray view taken in Init stays valid.
void tsksea::FillValues(double value) {
  for (double& v : Values) v = value;
}

// Columns past the array's end get no variable: a header of 6000 columns yields 5000, which also
// leaves no slot for page variables.
int32_t tsksea::ColumnVariableCount() const {
  int32_t n = session_.ResultsHeader.Columns();
  return n < kValueArraySize ? n : kValueArraySize;
}

// ---- Init ----

void tsksea::Init(const InitArguments& a) {
  SessionShared& g = session_;
  core::WriteDebugLog("initialisation tache");
  PreviousPage = 0;
  NextPage = 0;
  ReplyReceived = 0;
  RepeatPage = 0;
  RepeatBlocked = 0;
  ReplayAnswers = 0;
  FinishedFlag = 0;
  PagesSentThisRun = 0;
  StartText = a.StartText;
  OrcScript = a.OrcScript;
  UseTestTable = a.UseTestTable;
  SpareInitByte = a.SpareByte;
  OptionalAnswers = a.OptionalAnswers;
  RunCount = 1;
  SessionFileName = a.SessionFileName;
  TerminalNumber = a.TerminalNumber;
  MainTask = nullptr;
  SessionRecord = a.SessionRecord ? a.SessionRecord : std::make_shared<core::searec>();

  core::WriteDebugLog(std::to_string(g.ResultsHeader.ColumnCount()));
  try {
    // A header that cannot be read leaves the previous one.
    core::tableheader header;
    ReadTableHeaderRetry(TaskResults::FileName(*this), header);
    g.ResultsHeader = header;
  } catch (const std::exception& e) {
    core::WriteDebugLogUtf8("lecture structure rslt : " + MessageUtf8(e));
  }
  core::WriteDebugLog("lecture structure");

  const std::string base = core::StripExtension(SessionFileName);
  const std::string script_name = base + (OrcScript ? ".orc" : ".ord");
  // Both caches describe the code loaded before, so they are dropped ahead of Load and worked out
  // again for the new script.
  object_offsets_.reset();
  dynamic_offsets_.reset();
  PageStatements.Clear();
  Load(false, script_name);
  if (std::optional<std::string> cod =
          core::ResolveDataFileName(script::CompiledFileName(script_name), false)) {
    platform::RemoveFile(*cod);
  }

  StatusText = "NOPASS";
  IdentOrder = -1;
  TerminalNumber = a.TerminalNumber;
  SessionFileName = a.SessionFileName;
  Position = a.Position;
  JudgesPerRepetition = a.JudgesPerRepetition;
  Block = a.Block;
  Repetition = a.Repetition;
  SessionNumber = a.SessionNumber;
  RepetitionCount = a.RepetitionCount;

  Values.assign(size_t(kValueArraySize), core::kMissingValue);
  // The view is taken after assign, which may move the storage; taken earlier it could point at
  // freed memory.
  ValueArray = Values;
  ResultRecord.Clear();
  // A new task has no earlier row to recover, so its cleared record counts as loaded. Only a
  // restore that fails to read the row makes this false.
  results_.SetRowLoaded(true);

  // While this is -1, TaskResults::Row returns -1, and neither Write nor Load touches the table.
  OrderIndex = -1;
  MoveTaskState(script::TaskPhase::kRunning);
  LastPageSent = 0;
  IdentTask = a.IdentTask;
  MainTask = nullptr;
  ResultRecordCopy.Clear();
  SingleRun = a.SingleRun;
  JournalCreated = 0;
  RepeatPage = 0;
  RepeatBlocked = 0;
  StartScreen = 0;
  SpareStartByte = 0;

  core::WriteDebugLog("subinit");
  CreateProtocol();
}

// Needs TerminalNumber already set, which is why Init calls it last. A second call replaces the
// channel and destroys the former one.
void tsksea::CreateProtocol() {
  Protocol = std::make_unique<Tlocalprotocol>(TerminalNumber, Messages, &line_);
}

// ---- Registration of the session variables ----

void tsksea::RegisterBuiltins() {
  // The base class registers first, then column i is declared under number -i, so the third column
  // is -3. The value of number -k lies in Values[k - 1], the layout CurrentVariableSlots also
  // follows.
  tskdat2::RegisterBuiltins();
  if (!Compiler) return;
  const core::tableheader& header = session_.ResultsHeader;
  for (int32_t i = 1; i <= ColumnVariableCount(); ++i) {
    Compiler->DeclareScriptVariable(core::TrimShortStr(header.Name(i)), 0, 0, 0, 0,
                                    script::kTypeDouble, int16_t(-i));
  }
}

void tsksea::DeclareVariables() {
  SessionVariableList.clear();
  // The slot map is dropped by hand because its staleness test compares only the length of the
  // page variable list: a rebuilt list of equal length with other names would pass as current.
  variable_slots_ = {};
  if (!SessionRecord) return;
  const int32_t columns = ColumnVariableCount();
  auto page = std::make_unique<core::pagerec>();
  for (int i = 1; i <= kMaxPageNumber; ++i) {
    const std::string name = SessionRecord->PageFiles(i);
    // Pages are taken in sequence, so the first empty name, like the first page that does not
    // load, ends the list, and later pages declare nothing.
    if (name.empty()) break;
    bool loaded = false;
    try {
      loaded = LoadPageFile(name, *page);
    } catch (const EFileFault&) {
      throw;  // told: a file there that fails is no missing or empty one
    } catch (const std::exception&) {
      loaded = false;
    }
    if (!loaded) break;
    const int labels = page->Count(core::PageArray::StringLabels);
    for (int n = 1; n <= labels; ++n) {
      // The value array holds the columns and the page variables together.
      if (columns + int32_t(SessionVariableList.size()) >= kValueArraySize) return;
      std::string variable = "P" + std::to_string(i) + "_SS_" + std::to_string(n);
      // The min keeps resize from padding short names with null characters. The longest form, such
      // as P250_SS_5000, has 12 characters and so fits within the 15 uncut.
      variable.resize(std::min<size_t>(variable.size(), kStatusTextLength));
      SessionVariableList.push_back(variable);
      if (Compiler) {
        // The name is already in the list here, so its size counts this variable: with 40 columns
        // the first page variable is number -41, right after the last column's -40.
        Compiler->DeclareScriptVariable(variable, 0, 0, 0, 0, script::kTypeDouble,
                                        int16_t(-(columns + int32_t(SessionVariableList.size()))));
      }
    }
  }
}

// Page variables have numbers above the column count, so a store into one returns here and leaves
// the results record alone.
void tsksea::WriteColumnText(int32_t column, const std::string& text) {
  if (column < 1 || column > ColumnVariableCount()) return;
  const core::tableheader& header = session_.ResultsHeader;
  core::PutRecordFieldStr(header, ResultRecord, header.Name(column), text);
}

// ---- Stepping ----

bool tsksea::Step() {
  bool result = true;
  for (;;) {
    if (TaskState() == script::TaskPhase::kAwaitingReply) {
      const double now = core::MsClock();
      // Limits polling to one look per interval. At clock 10000 without a channel, the next look
      // comes only after 10500.
      if (!(now > WakeTime)) return false;
      WakeTime = now + (Protocol ? Protocol->PollInterval() : 500);
      // A task held at SYNC looks for no reply until the barrier has let it through.
      if (SyncWaiting) {
        RunSyncBarrier();
        if (SyncWaiting) return false;
      }
      ReplyReceived = ReplyArrived() ? 1 : 0;
      // A refused page message gets no reply: the PAGE statement stops the run.
      if (!ReplyReceived && !(Protocol && Protocol->PageRefused())) return false;
    }
    // A dialog callback steps one instruction at a time (it must stop before its
    // routine's RETURN).
    SliceResult slice = RunSlice(CallbackDepth > 0 ? 1 : kStepBudget);
    InstructionsRun += uint64_t(slice.executed);
    result = slice.ok;
    if (!slice.ok) return result;
    if (pc > LastCodeAddress) {
      // The reply to the run's last page asked to go back: the end of the script leads
      // back as a PAGE statement would, through the last statement's call.
      std::optional<int32_t> last_page = PageStatements.NewestPc();
      if (RepeatPage && !RepeatBlocked && last_page) {
        pc = *last_page;
        Running = 1;
        return result;
      }
      EndRun();
      return result;
    }
    // Goes round again only when a running, unheld task stopped short of its budget, so a wait
    // that has just begun is polled in the same call. A used-up budget returns, giving other tasks
    // their turn.
    if (!Running || Held || CallbackDepth > 0 || slice.executed >= kStepBudget) return result;
  }
}

double tsksea::WakeDeadline() const {
  // These tests mirror the ones Step uses to leave its wait. A delay or a SYNC barrier raises
  // nothing in the mailbox, so those cases keep the timed wake-up.
  if (TaskState() == script::TaskPhase::kAwaitingReply && !DelayActive && !SyncWaiting &&
      Protocol && !Protocol->ReplyReady() && !Protocol->PageRefused()) {
    return script::kAwaitsMailbox;
  }
  return tskdat2::WakeDeadline();
}

// Session records are compared by pointer, so two tasks that hold separate copies of one session
// do not count as one group. The returned pointers own nothing and last only as long as the
// scheduler keeps the tasks.
std::vector<tsksea*> SessionTasks(const tsksea& task) {
  std::vector<tsksea*> tasks;
  for (const std::unique_ptr<script::tskdat2>& t : task.Scheduler().Tasks()) {
    auto* s = dynamic_cast<tsksea*>(t.get());
    if (s && s->TerminalNumber > 0 && s->SessionRecord == task.SessionRecord) {
      tasks.push_back(s);
    }
  }
  return tasks;
}

// Opens only when the whole group stands at one address. With tasks at 120, 120 and 95 nothing
// changes; once the third reaches 120, the next task to run this releases them all.
void tsksea::RunSyncBarrier() {
  std::vector<tsksea*> group = SessionTasks(*this);
  for (tsksea* s : group) {
    if (s->pc != pc) return;
  }
  for (tsksea* s : group) s->SyncWaiting = 0;
  // Cleared separately because this task may be outside the group, for instance with terminal
  // number 0.
  SyncWaiting = 0;
}

// Closes the run and either prepares the next or stops. The row is written first, while OrderIndex
// still names it; after the reset to -1 the write would do nothing.
void tsksea::EndRun() {
  SessionShared& g = session_;
  // After a resume the row is written only from what the table holds: read it first
  // when nothing was loaded since.
  if (Protocol && Protocol->NoSequenceCheck) {
    if (!results_.RowLoaded()) {
      results_.SetRowLoaded(LoadResultRow());
    }
    // If the row still could not be read, nothing is written, so a record lacking the earlier
    // answers does not replace what the table holds.
    if (results_.RowLoaded()) WriteResults();
  } else {
    WriteResults();
  }
  ++RunCount;
  // An identification task has MainTask set and is left out, so a panelist is counted once.
  if (!MainTask) {
    ++g.AnswersThisRun;
    ++g.AnswersTotal;
  }
  ResetMachine();
  // The next run goes back no further than its own first page.
  PageStatements.Clear();
  LastPageSent = 0;
  OrderIndex = -1;
  Position = 0;
  MoveTaskState(script::TaskPhase::kRunning);
  JournalCreated = 0;
  Running = 1;
  // A run that sent no page would start again at once, for ever.
  const bool no_page = PagesSentThisRun == 0;
  if (no_page) core::WriteDebugLog("fin de tache : aucune page envoyee");
  const bool stop = SingleRun || no_page;
  if (stop) {
    Held = 0;
    Running = 0;
    if (IdentTask) {
      IdentTask->MoveTaskState(script::TaskPhase::kRunning);
      IdentTask->Held = 0;
      IdentTask->Running = 0;
    }
  }
  if (IdentTask) {
    // Between runs the main task stays Running but Held while the identification task is released,
    // so the next panelist is identified before the script starts over.
    if (!stop) {
      Held = 1;
      Running = 1;
    } else {
      Running = 0;
    }
    IdentTask->Held = 0;
  }
  // Reset only now, since the no-page test above needs the count of the run that just ended.
  PagesSentThisRun = 0;
  FillValues(core::kMissingValue);
}

void tsksea::Dispose() {
  checkpoint_.AbandonBlock();
  if (!IdentTask) SessionRecord.reset();
  Values.clear();
  Values.shrink_to_fit();
  // The view goes together with the storage it pointed to. With Values empty, the bounds test in
  // SetVariable turns a late store into nothing.
  ValueArray = {};
  Protocol.reset();
  tskdat2::Dispose();
}

// ---- Built-ins ----

void tsksea::ExecBuiltin(uint8_t code) {
  // The destructor puts the previous address back even when the built-in throws, and a built-in
  // run inside another restores the outer one's address rather than -1.
  struct BuiltinScope {
    int32_t& slot;
    int32_t saved;
    ~BuiltinScope() { slot = saved; }
  } scope{builtin_at_, builtin_at_};
  builtin_at_ = pc;
  // Session handlers come first; a code they do not take falls through to the base class.
  if (!ExecSessionBuiltin(Host(), code)) tskdat2::ExecBuiltin(code);
}

bool tsksea::HasOwnBuiltin(uint8_t code) const {
  return SessionBuiltinHandlers().Get(code) != nullptr;
}

// With a call at 200 still running, the checkpoint keeps 201, so a resume does not repeat the
// call. If the built-in moved pc elsewhere, that target is kept unchanged.
int32_t tsksea::CheckpointPc() const {
  // During a call pc stands on the dispatch byte and the machine adds 1 afterwards.
  return builtin_at_ >= 0 && pc == builtin_at_ ? pc + 1 : pc;
}

// ---- Channel ----

void tsksea::SendMessageNow() {
  // Once the session has finished, the message is neither sent nor emptied. Otherwise a channel
  // must exist, as this call does not test for one.
  if (session_.SessionFinished) return;
  Protocol->SendMessage();
  Messages.Length = 0;
}

bool tsksea::ReplyArrived() {
  return Protocol && Protocol->ReplyReady();
}

// ---- Page sender and reply reader ----

bool tsksea::SendPage(const std::string& page_file, uint8_t page) {
  // The namespace qualifier is needed: inside the class the plain name finds this member, not the
  // free function.
  return session::SendPage(Host(), page_file, page);
}

void tsksea::ProcessReply(const std::string& page_file, uint8_t page, uint8_t acknowledge) {
  session::ProcessReply(Host(), page_file, page, acknowledge);
}

TaskHost& tsksea::Host() {
  if (!host_) host_ = std::make_unique<TaskHost>(*this);
  return *host_;
}

// ---- Session variables ----

const tsksea::VariableSlots& tsksea::CurrentVariableSlots() {
  std::shared_ptr<const core::tableheader::ColumnIndex> columns =
      session_.ResultsHeader.SharedIndex();
  VariableSlots& v = variable_slots_;
  // Holding the shared index keeps its address from being reused, so equal pointers do mean the
  // same header columns. An empty map is always rebuilt.
  if (v.columns == columns && v.page_variables == SessionVariableList.size() &&
      !v.by_name.empty()) {
    return v;
  }
  v.columns = std::move(columns);
  v.page_variables = SessionVariableList.size();
  v.by_name.clear();
  const core::tableheader& header = session_.ResultsHeader;
  const int32_t count = ColumnVariableCount();
  // The first of two columns or page variables of one name is the one set.
  for (int32_t i = 1; i <= count; ++i)
    v.by_name.try_emplace(core::TrimShortStr(header.Name(i)), i - 1);
  for (size_t i = 0; i < SessionVariableList.size(); ++i) {
    // Page variables follow the columns: with 40 columns, column 40 has slot 39 and the first page
    // variable slot 40.
    v.by_name.try_emplace(core::TrimShortStr(SessionVariableList[i]), size_t(count) + i);
  }
  return v;
}

// An unknown name is ignored without an error. Only the value array changes; the results record is
// not touched here.
void tsksea::SetVariable(std::string_view name, double value) {
  if (name.size() > size_t(kStatusTextLength)) name = name.substr(0, kStatusTextLength);
  const VariableSlots& v = CurrentVariableSlots();
  const auto it = v.by_name.find(std::string(name));
  if (it != v.by_name.end() && it->second < Values.size()) Values[it->second] = value;
}

void tsksea::ParseSlashTriple(std::string_view text, char kind, int32_t& first, int32_t& b,
                              int32_t& c, int32_t& d, uint8_t& flag) {
  core::ParseSlashFields(text, kind, first, b, c, d, flag);
}

// ---- Product rule ----

ProductRule tsksea::CurrentProductRule() const {
  // Built afresh on each call, so a change of Block or BlockStart takes effect at once. Without a
  // session record the two session counts keep their defaults.
  ProductRule rule;
  if (SessionRecord) {
    rule.ProductsPerJudge = SessionRecord->ProductsPerJudge();
    rule.CurrentBlockSize = BlockSizeOf(*SessionRecord, Block);
  }
  rule.LargestBlockSize = LargestBlockSize;
  rule.BlockStart = BlockStart;
  return rule;
}

int32_t tsksea::LimitProductCount(int32_t n) const {
  return session::LimitProductCount(CurrentProductRule(), n);
}

bool tsksea::WithinProductLimit(int32_t n) const {
  return session::WithinProductLimit(CurrentProductRule(), n);
}

int32_t tsksea::ChooseProductColumnOffset(int32_t n) {
  ProductColumnOffset = ProductColumnOffsetFor(CurrentProductRule(), n);
  return ProductColumnOffset;
}

// ---- Position ----

void tsksea::SelectPanelistPosition() {
  Judge = Position;
  PlannedOrderIndex = OrderIndex;
  // Mode 2 is turned into 0 in the session record itself, so other holders of that record see the
  // change, and this run goes on to the scan below.
  if (SessionRecord->PositionMode() == 2) SessionRecord->SetPositionMode(0);
  if (SessionRecord->PositionMode() == 1 && Position > 0) {
    // A 0-based row within the session: repetition 2 of 12 judges at position 5 gives 12 + 5 - 1 =
    // 16.
    PlannedOrderIndex = (Repetition - 1) * JudgesPerRepetition + Position - 1;
  } else {
    Judge = Position;
    PositionScan scan = ScanFreePosition();
    PlannedOrderIndex = (Repetition - 1) * JudgesPerRepetition + scan.candidate - 1;
    if (UseTestTable) PlannedOrderIndex = TestTerminalRow(PlannedOrderIndex);
    // Only a run without a position takes the scanned candidate as its judge; a given position
    // stays the judge even though its row comes from the scan.
    if (Position == 0) Judge = scan.candidate;
  }
  FillValues(core::kMissingValue);
}

tsksea::PositionScan tsksea::ScanFreePosition() {
  SessionShared& g = session_;
  const std::string results = TaskResults::FileName(*this);
  const int64_t total = CountTableRecordsRetry(results);
  // Rows count from 1 here. Session 2 with 2 repetitions of 12 judges, at repetition 2, has base
  // 24 + 12 = 36, so position 5 is row 41, read as record 40: the row TaskResults::Row gives for
  // order index 16. Widening to 64 bits first keeps the products from overflowing.
  const int64_t base = int64_t(SessionNumber - 1) * RepetitionCount * JudgesPerRepetition +
                       int64_t(Repetition - 1) * JudgesPerRepetition;
  const int32_t last = shared_.LastPanelistPosition;
  PositionScan scan;
  // Starts one below the first position because the loop adds 1 before its first test.
  int64_t p = int64_t(shared_.FirstPanelistPosition) - 1;
  for (;;) {
    ++p;
    const int64_t row = base + p;
    if (row > total) {
      scan.free = true;
      break;
    }
    // A start position of 0 or less can give a row before the table; it is passed over without a
    // read.
    if (row >= 1) {
      g.PageTableStamp.reset();  // the buffers hold a results row from here
      LastReadOk =
          ReadTableRecordRetry(results, g.PageTableHeader, g.PageTableRecord, int32_t(row - 1)) ? 1
                                                                                                : 0;
      std::string ns;
      GetRecordFieldStr(g.PageTableHeader, g.PageTableRecord, "NS", ns);
      if (ns.empty()) {
        scan.free = true;
        break;
      }
    }
    // The limits are tested after the row, so with 12 judges the scan may stop at 13 and even
    // report it free. That is why PositionScan::Accepted checks both limits again.
    if (p > JudgesPerRepetition || p > last) break;
  }
  scan.candidate = int32_t(std::clamp<int64_t>(p, INT32_MIN, INT32_MAX));
  return scan;
}

}  // namespace vorn::session
