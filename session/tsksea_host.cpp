#include "session/tsksea_host.h"

#include "core/log.h"
#include "core/state.h"
#include "core/txfilestream.h"
#include "platform/scope_guard.h"
#include "script/scheduler.h"
#include "session/checkpoint.h"
#include "session/recording_internal.h"
#include "session/tsksea.h"

namespace vorn::session {

TaskHost::TaskHost(tsksea& task)
    : PageSenderHost(task),
      ReplyHost(task),
      SessionBuiltinHost(task),
      IdentificationHost(task),
      IdentificationMainTask(task),
      t_(task) {}

// ---- Machine and channel ----

script::tskdat2& TaskHost::Machine() {
  return t_;
}
core::SharedState& TaskHost::Shared() {
  return t_.Shared();
}
Tbaseprotocol& TaskHost::Protocol() {
  if (!t_.Protocol) t_.CreateProtocol();
  return *t_.Protocol;
}

// ---- Pages, page table and design tables ----

PageMessageWriter& TaskHost::Message() {
  return t_.MessageWriter;
}
core::pagerec& TaskHost::CurrentPage() {
  return t_.Session().CurrentPage();
}
const core::pagerec& TaskHost::SparePage() {
  return t_.Session().SparePage();
}
void TaskHost::CopyPageToSpare() {
  t_.Session().SparePage() = t_.Session().CurrentPage();
}
int32_t TaskHost::LimitProductCount(int32_t n) {
  return t_.LimitProductCount(n);
}
int32_t TaskHost::SelectProductColumnOffset(int32_t n) {
  return t_.ChooseProductColumnOffset(n);
}
std::u16string TaskHost::GetPageTableText(std::string_view field_name) {
  return t_.GetPageTableText(field_name);
}
bool TaskHost::OpenPageTable() {
  return t_.OpenPageTable() != 0;
}
bool TaskHost::ReadCurrentRecord(const std::string& table_name) {
  return t_.ReadCurrentRecord(table_name) != 0;
}
bool TaskHost::LastReadOk() {
  return t_.LastReadOk != 0;
}
const core::tableheader& TaskHost::CurrentTableHeader() {
  return t_.Session().CurrentTableHeader;
}
const core::tablerecord& TaskHost::CurrentTableRecord() {
  return t_.Session().CurrentTableRecord;
}
void TaskHost::ParseSlashTriple(std::string_view text, char kind, int32_t& first, int32_t& b,
                                int32_t& c, int32_t& d, uint8_t& flag) {
  t_.ParseSlashTriple(text, kind, first, b, c, d, flag);
}

// ---- Run and page cycle ----

void TaskHost::SelectPanelistPosition() {
  t_.SelectPanelistPosition();
}

int32_t TaskHost::LaunchNumber() {
  return t_.TaskLaunchNumber;
}
int32_t TaskHost::NewSequenceNumber() {
  return t_.Session().SequenceNumbers.Next();
}
uint8_t& TaskHost::NoReplyMode() {
  return t_.Session().NoReplyMode;
}
uint8_t& TaskHost::SessionFinished() {
  return t_.Session().SessionFinished;
}
void TaskHost::RememberPageStatement(int32_t statement_pc) {
  t_.RememberPageStatement(statement_pc);
}
std::optional<int32_t> TaskHost::ReturnToPageStatement(bool previous) {
  return t_.ReturnToPageStatement(previous);
}

std::span<double> TaskHost::RunFlags() {
  return t_.Tables().Flags;
}

// ---- Session and identification ----

core::searec& TaskHost::SessionRecord() {
  if (!t_.SessionRecord) t_.SessionRecord = std::make_shared<core::searec>();
  return *t_.SessionRecord;
}
int16_t TaskHost::TerminalNumber() {
  return t_.TerminalNumber;
}
bool TaskHost::HasIdentificationTask() {
  return t_.IdentTask != nullptr;
}
bool TaskHost::IsIdentificationTask() {
  return t_.MainTask != nullptr;
}
core::searec& TaskHost::MainSessionRecord() {
  if (t_.MainSessionRecord) return *t_.MainSessionRecord;
  if (t_.MainTask && t_.MainTask->SessionRecord) return *t_.MainTask->SessionRecord;
  return SessionRecord();
}
std::string TaskHost::MainSessionFileName() {
  if (!t_.MainSessionFileName.empty()) return t_.MainSessionFileName;
  return t_.MainTask ? t_.MainTask->SessionFileName : t_.SessionFileName;
}
int32_t TaskHost::MainBlock() {
  return t_.MainTask ? t_.MainTask->Block : t_.Block;
}
int32_t TaskHost::MainRepetition() {
  return t_.MainTask ? t_.MainTask->Repetition : t_.Repetition;
}
IdentificationMainTask& TaskHost::MainTask() {
  if (!t_.MainTask) throw VornError("The identification task has no main task");
  return t_.MainTask->Host();
}
void TaskHost::SessionOver() {
  t_.ReportTerminalStatus(core::TranslateText("TERMINE"), 0, 0);
  t_.ReportTerminalCodes("", "", 0);
  t_.ReportTerminalText("");
  t_.ReportTerminalOrder(0);
  t_.ReportTerminalCount(0);
  t_.LastPageSent = 0;
  t_.SendState = PageSendState();
}

// ---- Results row ----

std::string TaskHost::ResultsFileName() {
  return TaskResults::FileName(t_);
}
int32_t TaskHost::ResultRow() {
  return TaskResults::Row(t_);
}
const core::tableheader& TaskHost::ResultsHeader() {
  return t_.Session().ResultsHeader;
}
void TaskHost::ClearResultRecord() {
  t_.ResultRecord.Clear();
}
bool TaskHost::ReadResultRecord(int32_t row) {
  return t_.ReadTableRecordRetry(TaskResults::FileName(t_), t_.Session().ResultsHeader,
                                 t_.ResultRecord, row);
}
void TaskHost::ReadResultsHeader() {
  t_.ReadTableHeaderRetry(TaskResults::FileName(t_), t_.Session().ResultsHeader);
}
void TaskHost::CopyResultRecord() {
  t_.ResultRecordCopy = t_.ResultRecord;
}
std::string TaskHost::ResultField(std::string_view column) {
  std::string text;
  t_.GetRecordFieldStr(t_.Session().ResultsHeader, t_.ResultRecord, column, text);
  return text;
}
int32_t TaskHost::PutResultText(std::string_view column, std::string_view text) {
  return t_.PutRecordFieldStr(t_.Session().ResultsHeader, t_.ResultRecord, column, text).column;
}
int32_t TaskHost::PutResultWide(std::string_view column, std::u16string_view text) {
  return t_.PutRecordFieldWide(t_.Session().ResultsHeader, t_.ResultRecord, column, text).column;
}
void TaskHost::WriteResults() {
  t_.WriteResults();
}
int32_t TaskHost::TestTerminalRow(int32_t default_row) {
  return t_.TestTerminalRow(default_row);
}
void TaskHost::SetVariable(std::string_view name, double value) {
  t_.SetVariable(name, value);
}
void TaskHost::SetValueSlot(int32_t n, double value) {
  if (n >= 1 && size_t(n) <= t_.Values.size()) t_.Values[size_t(n) - 1] = value;
}
std::vector<std::string> TaskHost::SessionVariableNames() {
  return t_.SessionVariableList;
}
std::vector<SessionBuiltinHost*> TaskHost::SessionTerminalTasks() {
  std::vector<SessionBuiltinHost*> hosts;
  for (tsksea* task : SessionTasks(t_)) hosts.push_back(&task->Host());
  return hosts;
}

// ---- Journal, checkpoint, page cycle, task life ----

bool TaskHost::JournalCreated() {
  return t_.JournalCreated != 0;
}
void TaskHost::ClearJournalCreated() {
  t_.JournalCreated = 0;
}
std::unique_ptr<ReplaySource> TaskHost::OpenJournalReplay(int32_t page) {
  return t_.JournalReplay(page);
}
void TaskHost::CreateAnswersJournal() {
  t_.CreateAnswersJournal();
}
bool TaskHost::OpenAnswersJournal(const std::string& page_file_name, uint8_t page) {
  return t_.OpenAnswersJournal(page_file_name, page);
}
bool TaskHost::JournalActive() {
  return t_.Checkpoint().JournalActive();
}
void TaskHost::WriteJournalBytes(const uint8_t* bytes, int32_t n) {
  t_.Checkpoint().WriteJournalBytes(bytes, n);
}
void TaskHost::CloseAnswersJournal() {
  t_.Checkpoint().CloseBlock();
}
void TaskHost::AbandonAnswersJournal() {
  t_.Checkpoint().AbandonBlock();
}
void TaskHost::KeepRunStartInPageStatement() {
  t_.KeepRunStartInPageStatement();
}
void TaskHost::SaveState() {
  t_.SaveState();
}
int64_t TaskHost::AppendSideFile(const std::string& name,
                                 std::initializer_list<std::span<const uint8_t>> parts) {
  TaskCheckpoint& checkpoint = t_.Checkpoint();
  checkpoint.SideFileAppending(t_.FilePlace(), name);
  const int64_t at = recording::AppendToSideFile(name, parts, !checkpoint.SideFileNamed(name));
  int64_t end = at;
  for (std::span<const uint8_t> part : parts) end += int64_t(part.size());
  checkpoint.SideFileAppended(t_.FilePlace(), name, end);
  return at;
}
void TaskHost::KeepSideFileAppends() {
  t_.Checkpoint().KeepReplyAppends();
}
void TaskHost::SendMessageNow() {
  t_.SendMessageNow();
}
void TaskHost::StopTask(bool linked_task_too) {
  t_.FinishedFlag = 1;
  t_.pc = 0;
  t_.Running = 0;
  t_.Held = 0;
  if (!linked_task_too) return;
  for (tsksea* linked : {t_.IdentTask, t_.MainTask}) {
    if (!linked) continue;
    linked->Running = 0;
    linked->Held = 0;
  }
}

bool TaskHost::SendPage(const std::string& page_file_name, uint8_t page) {
  // Nothing the sender writes is an answer: its results row and checkpoint reach the
  // disk with the syncs of the reply that follows. Except where it takes a new run's
  // position: a row claimed must be counted by a synced checkpoint before any answer of
  // the run is recorded, or a record lost with the reply's save would leave the claimed
  // row (and the side-file answers it points to, cut back by the resume) to a run that
  // never comes back to it.
  struct Deferred {
    tsksea& t;
    bool was;
    ~Deferred() { t.DeferSyncs = was; }
  } deferred{t_, t_.DeferSyncs};
  t_.DeferSyncs = t_.OrderIndex >= 0;
  // A row claimed here and not yet counted by a checkpoint when the send fails is given
  // back: the run, started again, claims the same row, as a run without the failure.
  const bool claims = t_.OrderIndex < 0 && t_.MainTask == nullptr;  // not an identification task
  const int32_t position = t_.Position;
  const uint64_t saves = t_.Checkpoint().Saves();
  platform::ScopeGuard release_claim([&] {
    if (claims && t_.OrderIndex >= 0 && t_.Checkpoint().Saves() == saves) {
      ReleaseClaimedRow(position);
    }
  });
  // Each table, the page file and the session file are opened once for the page.
  core::ReadOnceScope read_once;
  const bool sent = t_.SendPage(page_file_name, page);
  release_claim.Dismiss();
  if (sent && !t_.Session().SessionFinished) ++t_.PagesSentThisRun;
  return sent;
}

void TaskHost::ReleaseClaimedRow(int32_t position) noexcept {
  try {
    core::tableheader header;
    core::tablerecord record;
    if (TaskResults::Load(t_, header, record)) {
      core::PutRecordFieldStr(header, record, "NS", "");
      TaskResults::Write(t_, record, true);
    }
  } catch (const std::exception& e) {
    // The row stays taken: the run started again takes the next one.
    core::WriteDebugLogUtf8("the row claimed cannot be given back: " + MessageUtf8(e));
  }
  t_.OrderIndex = -1;
  t_.Position = position;
}

void TaskHost::ProcessReply(const std::string& page_file_name, uint8_t page,
                            uint8_t acknowledge_flag) {
  {
    core::ReadOnceScope read_once;
    // A reply that fails before its row counts its side-file appends takes them back:
    // the page is answered again, and its answers land where a run without the failure
    // puts them.
    TaskCheckpoint& checkpoint = t_.Checkpoint();
    checkpoint.CutDroppedAppends();
    checkpoint.KeepReplyAppends();  // what came before this reply is not its to take back
    platform::ScopeGuard drop_appends([&] { checkpoint.DropReplyAppends(); });
    t_.ProcessReply(page_file_name, page, acknowledge_flag);
    drop_appends.Dismiss();
  }
  // The first reply accepted after a resume proves the two sides in step again; the
  // reader has read the run's row, so the end of the run may write it.
  if (t_.Protocol) t_.Protocol->NoSequenceCheck = 0;
  t_.Results().SetRowLoaded(true);
}

}  // namespace vorn::session
