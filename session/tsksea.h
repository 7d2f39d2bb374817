#pragma once
// The session task: one compiled session script run for one terminal, one panelist
// ("run") after another. It derives from the script task and adds the session: the
// session record, the run's position, block and repetition, the message channel to the
// terminal, the value array behind the session variables, the PAGE and SYNC
// statements, the results row, the checkpoint files and the answers journal.
//
// The portable client drives it:
//
//   auto task = std::make_unique<tsksea>(core::State(), line, session_values, scheduler);
//   task->Compiler = &compiler;
//   tsksea::InitArguments a;  a.SessionFileName = ...;  a.SessionRecord = record; ...
//   task->Init(a);
//   task->SelectPanelistPosition();        // or task->RestoreState() to resume
//   scheduler.Tasks().push_back(std::move(task));  // Step(), and Dispose() at the end
//
// The page sender (sendpage.h), the page content writers, the reply reader (reply.h),
// the session built-ins (sessionbuiltins.h) and the identification's end of run
// (tsksel.h) reach the task through TaskHost (tsksea_host.h): the fields they share are
// the task's TaskFields (task_fields.h), handed to them by reference, and its calls do
// the work. SendPage and ProcessReply stay virtual: a test derives a fake terminal task
// and overrides both.
//
// Everything a checkpoint restores, and every answer a reply brings, goes through the
// operations here, the checkpoint's (task_checkpoint.h) and the results row's
// (task_results.h), which the task holds; an answer the task has accepted (ProcessReply
// returned) is in the results table or in the checkpoint whatever happens to the
// process afterwards: the reply's results row is written and synced first, then the
// checkpoint with the reply's journal block.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/pagefile.h"
#include "core/sessionfile.h"
#include "core/tables.h"
#include "core/terminal_line.h"
#include "script/scheduler.h"
#include "script/tskdat2.h"
#include "session/checkpoint.h"
#include "session/page_history.h"
#include "session/pagemessage.h"
#include "session/productrule.h"
#include "session/protocol.h"
#include "session/sendpage.h"
#include "session/task_checkpoint.h"
#include "session/task_fields.h"
#include "session/task_results.h"

namespace vorn::session {

constexpr int32_t kValueArraySize = 5000;
constexpr int32_t kMaxPageNumber = 250;
constexpr int32_t kStatusTextLength = 15;
// Dispatch codes of the two statements that wait for the terminal (their handlers are
// in sessionbuiltins.cpp).
constexpr uint8_t kPageBuiltinCode = 11;
constexpr uint8_t kSyncBuiltinCode = 24;

// The values the session tasks of a run share: the main task and, when the session
// identifies its panelists first, the identification task work on one object, owned by
// whoever runs them (the portable client, tools/autorun, a test) and handed to each task
// when it is made.
class SessionShared {
 public:
  // The page sender found no position left; cleared by every PAGE/SYNC.
  uint8_t SessionFinished = 0;
  // Runs ended by main tasks (the portable client sets and shows them).
  int32_t AnswersThisRun = 0;
  int32_t AnswersTotal = 0;
  std::string TermineText;  // "TERMINE" through TranslateText, set by every page send
  // The next page is sent in full and the journal is not replayed (NORESP).
  uint8_t NoReplyMode = 0;
  core::tableheader ResultsHeader;
  core::tableheader PageTableHeader;
  core::tablerecord PageTableRecord;
  // The page table's stamp when record 1 of it was read into PageTableRecord (none once
  // anything else is read there).
  std::optional<uint64_t> PageTableStamp;
  core::tableheader CurrentTableHeader;
  core::tablerecord CurrentTableRecord;
  PageSequence SequenceNumbers;

  // The two page records every page passes through (allocated on first use: each is
  // large).
  core::pagerec& CurrentPage() { return Page(0); }
  core::pagerec& SparePage() { return Page(1); }

 private:
  core::pagerec& Page(int which);
  std::unique_ptr<core::pagerec> pages_[2];
};
class tsksea;
// The tasks of `task`'s scheduler with a terminal number above 0 that run
// `task`'s session (the same session record): those SYNC waits for and MEAN and STDEV
// read.
std::vector<tsksea*> SessionTasks(const tsksea& task);

class TaskHost;

class tsksea : public script::tskdat2, public TaskFields {
 public:
  // The arguments of Init in their documented order (the window handle, unused here,
  // is left out).
  struct InitArguments {
    std::string SessionFileName;
    std::shared_ptr<core::searec> SessionRecord;
    int16_t TerminalNumber = 0;
    int16_t Position = 0;
    int16_t JudgesPerRepetition = 0;
    int16_t Block = 0;
    int16_t Repetition = 0;
    int16_t SessionNumber = 0;
    int16_t RepetitionCount = 0;
    tsksea* IdentTask = nullptr;
    uint8_t SingleRun = 0;
    uint8_t OptionalAnswers = 0;
    std::string StartText;
    uint8_t OrcScript = 0;
    uint8_t UseTestTable = 0;
    uint8_t SpareByte = 0;  // stored, never read
  };

  // `shared`: the terminal's shared state, whose settings the task's page messages,
  // replies and panelist positions read; `line`: the terminal's end of the page exchange,
  // which the task's channel hands its messages to; `session`: the values the session
  // tasks of the run share; `scheduler`: the one whose tasks the task joins, whose tables
  // it shares. All outlive the task.
  tsksea(core::SharedState& shared, core::TerminalLine& line, SessionShared& session,
         script::Scheduler& scheduler);
  ~tsksea() override;

  core::SharedState& Shared() const { return shared_; }
  SessionShared& Session() const { return session_; }
  script::Scheduler& Scheduler() const { return scheduler_; }

  // ---- Virtual operations, in slot order ----
  void RegisterBuiltins() override;
  void DeclareVariables() override;
  void Dispose() override;
  bool Step() override;
  // Waiting for its reply (state 2, not at a SYNC barrier), the task has nothing to poll
  // until the terminal raises the reply flag or refuses the page: it waits for the
  // mailbox; from then on its next poll time, as the base class says.
  double WakeDeadline() const override;
  void ExecBuiltin(uint8_t code) override;
  bool HasOwnBuiltin(uint8_t code) const override;
  // The reply reader (reply.h): checks the reply in the channel against the page sent
  // and records its answers, journal, results row and checkpoint. The first reply
  // accepted after a resume ends the resume's leniency (NoSequenceCheck).
  virtual void ProcessReply(const std::string& page_file, uint8_t page, uint8_t acknowledge);
  // The page sender (sendpage.h): builds the page message of page `page` and hands it
  // over; true when it returned normally (also when the session ended for want of a
  // position).
  [[nodiscard]] virtual bool SendPage(const std::string& page_file, uint8_t page);
  virtual void RestoreState();
  virtual void SaveState();
  virtual void EndRun();
  virtual void ParseSlashTriple(std::string_view text, char kind, int32_t& first, int32_t& b,
                                int32_t& c, int32_t& d, uint8_t& flag);
  // Reads record 1 of the session's page table into PageTableRecord; the result is
  // also LastReadOk.
  virtual uint8_t OpenPageTable();
  // Reads the record at OrderIndex of the table into CurrentTableRecord.
  virtual uint8_t ReadCurrentRecord(const std::string& table_file_name);

  // ---- Table adapters (column names cut to 15 characters where the table says so) ----
  virtual void ReadTableColumn(const std::string& file_name, std::string_view column,
                               std::span<uint8_t> array, int32_t first, int32_t n, bool raise);
  virtual std::u16string ReadTableFieldWide(const std::string& file_name, std::string_view column,
                                            int32_t record, bool raise);
  virtual std::optional<std::vector<std::string>> ReadTableTextField(const std::string& file_name,
                                                                     std::string_view column,
                                                                     std::span<uint8_t> buffer,
                                                                     int32_t record, bool raise);
  virtual void ReadTableColumnArray(const std::string& file_name, std::string_view column,
                                    std::span<uint8_t> array, int32_t element_width, int32_t n,
                                    int32_t first, bool raise);
  virtual void ReadTableFieldByNumber(const std::string& file_name, int32_t column,
                                      std::span<uint8_t> array, int32_t n, int32_t first,
                                      bool raise);
  virtual std::u16string ReadTableFieldWideByNumber(const std::string& file_name, int32_t column,
                                                    int32_t record, bool raise);
  virtual void ReadTableColumnByNumber(const std::string& file_name, int32_t column,
                                       std::span<uint8_t> array, int32_t element_width, int32_t n,
                                       int32_t first, bool raise);
  virtual bool GetRecordFieldStr(const core::tableheader& header, const core::tablerecord& record,
                                 std::string_view name, std::string& text);
  virtual bool GetRecordFieldWide(const core::tableheader& header, const core::tablerecord& record,
                                  std::string_view name, std::u16string& text);
  virtual int32_t GetRecordFieldStrNum(const core::tableheader& header,
                                       const core::tablerecord& record, std::string_view name,
                                       std::string& text);
  virtual bool ReadTableRecord(const std::string& file_name, core::tableheader& header,
                               core::tablerecord& record, int32_t n, bool& is_last);
  virtual bool ReadTableRecordChecked(const std::string& file_name, core::tableheader& header,
                                      core::tablerecord& record, int32_t n, bool& is_last);
  virtual bool ReadTableRecordRetry(const std::string& file_name, core::tableheader& header,
                                    core::tablerecord& record, int32_t n);
  virtual core::TableFieldPlace PutRecordFieldStr(const core::tableheader& header,
                                                  core::tablerecord& record, std::string_view name,
                                                  std::string_view text);
  virtual core::TableFieldPlace PutRecordFieldWide(const core::tableheader& header,
                                                   core::tablerecord& record, std::string_view name,
                                                   std::u16string_view text);
  virtual uint16_t PutRecordFieldByNumber(const core::tableheader& header,
                                          core::tablerecord& record, int32_t column,
                                          std::string_view text, uint16_t& field_offset);
  virtual void PutRecordFieldAt(const core::tableheader& header, core::tablerecord& record,
                                int32_t column, int32_t field_offset, std::string_view text);
  virtual void WriteTableRecord(const std::string& file_name, const core::tablerecord& record,
                                int32_t n);
  [[nodiscard]] virtual bool WriteTableRecordRetry(const std::string& file_name,
                                                   const core::tablerecord& record, int32_t n);
  virtual int32_t CountTableRecordsRetry(const std::string& file_name);
  virtual int32_t CountTableRecords(const std::string& file_name);
  virtual int32_t CountJudgeRecords(const std::string& file_name, std::string_view loose,
                                    std::string_view exact);
  virtual core::JudgeRecordPlace FindJudgeRecord(const std::string& file_name,
                                                 std::string_view judge_code, int32_t n);
  virtual void ReadTableHeaderRetry(const std::string& file_name, core::tableheader& header);
  [[nodiscard]] virtual bool LoadPageFile(const std::string& file_name, core::pagerec& page);

  // ---- Offered to the portable client ----
  void Init(const InitArguments& arguments);
  // Chooses judge and order index before the first page of a main task without
  // identification.
  void SelectPanelistPosition();

  // ---- Offered to the session engine ----
  void CreateProtocol();
  // Hands the built message to the channel and empties it (nothing once the session
  // has finished).
  void SendMessageNow();
  bool ReplyArrived();
  // Stores a session variable's value by name (results column or page variable).
  void SetVariable(std::string_view name, double value);
  // Status hooks: they do nothing in this system.
  virtual void ReportTerminalStatus(const std::string&, int32_t, int32_t) {}
  virtual void ReportTerminalCodes(const std::string&, const std::string&, uint8_t) {}
  virtual void ReportTerminalOrder(int32_t) {}
  virtual void ReportTerminalCount(int32_t) {}
  virtual void ReportTerminalText(const std::string&) {}

  // ---- Product rule ----
  // The rule for this run: the session's counts, LargestBlockSize and BlockStart.
  ProductRule CurrentProductRule() const;
  int32_t LimitProductCount(int32_t n) const;
  bool WithinProductLimit(int32_t n) const;
  // ProductColumnOffset := 0 or BlockStart for an element of product count n.
  int32_t ChooseProductColumnOffset(int32_t n);

  // ---- Results rows ----
  // Writes the results record at the run's row, verified and synced (unless DeferSyncs);
  // a failed write raises. An ORC script run without a terminal keeps no row.
  void WriteResults();
  // The row of this terminal's RunCount-th record of the test table, or `default_row`.
  int32_t TestTerminalRow(int32_t default_row);
  // The named field of PageTableRecord.
  std::u16string GetPageTableText(std::string_view field_name);

  // A free panel position: the first candidate from FirstPanelistPosition on whose
  // results row is beyond the table or has an empty "NS" field, scanning until the
  // candidate passes JudgesPerRepetition or LastPanelistPosition.
  struct PositionScan {
    int32_t candidate = 0;
    bool free = false;  // the scan stopped on a free row
    // A free candidate within both limits: the run may take it.
    bool Accepted(int32_t judges_per_repetition, int32_t last_position) const {
      return free && candidate <= judges_per_repetition && candidate <= last_position;
    }
  };
  PositionScan ScanFreePosition();

  // ---- Checkpoints ----
  // Where the task's checkpoint and the files of earlier builds lie.
  TaskFilePlace FilePlace() const {
    return {SessionFileName, IsIdentificationTask(), TerminalNumber};
  }
  TaskCheckpoint& Checkpoint() { return checkpoint_; }
  TaskResults& Results() { return results_; }
  // While set, the results row and the checkpoint are written without waiting for the
  // disk: the page sender's writes carry no answer, and the next reply's synced writes
  // cover them. A checkpoint of a task that no longer runs is synced all the same.
  bool DeferSyncs = false;

  // ---- Answers journal (kept in the checkpoint file) ----
  // Starts this run's empty journal (once; JournalCreated).
  void CreateAnswersJournal();
  // Opens the journal for the reply to page p: the page file is loaded into
  // CurrentPage and SparePage, the page table read, and a new block begun at the end of
  // the journal (TaskCheckpoint::OpenBlock, closed by CloseBlock or AbandonBlock).
  // Returns true when the page had no stored reply before. A page that does not load
  // leaves the journal closed.
  [[nodiscard]] bool OpenAnswersJournal(const std::string& page_file, uint8_t page);
  // When the journal exists and page p has a stored reply, a reader of it with
  // ReplayAnswers set (unless NoReplyMode); otherwise nothing, with ReplayAnswers := 0.
  std::unique_ptr<JournalReader> OpenReplay(uint8_t page);
  // A reader of page p's stored reply from its start; nothing when it has none.
  std::unique_ptr<JournalReader> JournalReplay(int32_t page);

  // ---- Going back to a page ----
  // The task's memory as one image: the value array, the machine's state block, the
  // variable area, the stack depths, FORMAT, StartScreen and the DYNAMIC blocks. The
  // PAGE statements of the run keep one each (PageStatements).
  std::vector<uint8_t> MemoryImage() const;
  // Puts an image of MemoryImage back. Raises VornError when it does not fit the loaded
  // script.
  void PutMemoryImage(std::span<const uint8_t> image);
  // The size of the shortest image (no DYNAMIC block).
  size_t LeastImageSize() const;
  // A PAGE or SYNC statement (its call at `statement_pc`) begins.
  void RememberPageStatement(int32_t statement_pc);
  // The page sender took a new run's position and set its identity variables (NS, NO...):
  // the statement's kept memory takes the value array as it now is, so that its page
  // sent again (after a failed reply, or going back to it) keeps the run's identity.
  void KeepRunStartInPageStatement();
  // The memory of a statement put back: the newest one's (`previous` false: its page is
  // sent again) or, going back, the one's before it. Returns that statement's call, or
  // nothing when no statement is kept.
  std::optional<int32_t> ReturnToPageStatement(bool previous);

  // ---- SYNC ----
  // Runs the SYNC barrier over the TaskList view.
  void RunSyncBarrier();

  // The task as the other parts of the session engine reach it.
  TaskHost& Host();

  // ---- Fields (those the other parts share are in TaskFields) ----
  std::unique_ptr<Tbaseprotocol> Protocol;
  uint8_t JournalCreated = 0;
  std::shared_ptr<core::searec> SessionRecord;
  int32_t FinishedFlag = 0;
  uint8_t SingleRun = 0;
  tsksea* IdentTask = nullptr;  // not owned
  tsksea* MainTask = nullptr;   // set only in an identification task; not owned
  uint8_t LastReadOk = 0;
  // The PAGE and SYNC statements of the run, with the memory each began with.
  PageHistory PageStatements;
  std::vector<std::string> SessionVariableList;  // page variables, kind "I"
  int32_t RunCount = 1;
  uint8_t SpareInitByte = 0;
  uint8_t SpareStartByte = 0;
  // Product rule (BlockStart and LargestBlockSize are in RunPlan).
  int32_t ProductColumnOffset = 0;
  // Pages sent in this run: a run that sends none ends the task instead of starting
  // again forever.
  int32_t PagesSentThisRun = 0;
  // The task's message buffer: the page message it builds, the reply it reads back.
  MessageArea Messages;
  // The message the page sender builds.
  PageMessageWriter MessageWriter;
  // In an identification task: the main task's session record and file.
  std::shared_ptr<core::searec> MainSessionRecord;
  std::string MainSessionFileName;

  // The value array behind the session variables (ValueArray views it).
  std::vector<double> Values;

 protected:
  // A store into column variable k writes its text into the results record.
  void WriteColumnText(int32_t column, const std::string& text) override;
  // The number of the results-column variables (the header's columns, at most 5,000).
  int32_t ColumnVariableCount() const;
  // True for an identification task (its checkpoint and journal files have their own
  // names).
  bool IsIdentificationTask() const { return MainTask != nullptr; }
  // Reads the run's row of the results table into ResultRecord; false when it cannot.
  bool LoadResultRow();

 private:
  void FillValues(double value);
  // The resume address a checkpoint keeps: past the call when a built-in is running
  // on its dispatch byte.
  int32_t CheckpointPc() const;
  // The value array, the state block and the variable area, as a checkpoint's data
  // bytes begin, and their size.
  void WriteMemoryBytes(uint8_t* out) const;
  size_t MemoryBytesSize() const;
  // What the machine holds beyond those bytes (the stack depths, FORMAT, StartScreen,
  // the DYNAMIC blocks), as a checkpoint and a memory image keep it: appended to `out`;
  // read back from `bytes` (false when they do not hold together or do not fit the
  // loaded script); put back.
  struct MachineTail {
    int16_t return_top = 0, value_top = 0, string_top = 0;
    int8_t format_width = 1, format_decimals = 0;
    uint8_t start_screen = 0;
    std::vector<script::tcpo> blocks;
  };
  void AppendMachineTail(std::vector<uint8_t>& out) const;
  bool ReadMachineTail(std::span<const uint8_t> bytes, MachineTail& tail) const;
  void PutMachineTail(MachineTail tail);
  // Object handles, and DYNAMIC block numbers when `dynamic`, name nothing in another
  // process: zeroes the variables that hold them in a copy of the variable area.
  void ForgetProcessBound(uint8_t* variables, size_t size, bool dynamic) const;
  // A DYNAMIC array whose reference names no block of the checkpoint restored (a damaged
  // one) starts again empty at its next use.
  void ForgetMissingDynamicBlocks();

  core::SharedState& shared_;
  core::TerminalLine& line_;
  SessionShared& session_;
  script::Scheduler& scheduler_;
  TaskCheckpoint checkpoint_;
  TaskResults results_;
  std::unique_ptr<TaskHost> host_;
  int32_t builtin_at_ = -1;  // dispatch byte of the built-in running, -1 when none
  // The reference variables of the loaded code's object handles and DYNAMIC arrays.
  mutable std::optional<std::vector<int16_t>> object_offsets_, dynamic_offsets_;
  // The value slot of each session variable's name (its first column, else its first
  // page variable), for the results header's descriptors and the page variables it was
  // built from: SetVariable runs for answers, and a session may have many columns.
  struct VariableSlots {
    std::shared_ptr<const core::tableheader::ColumnIndex> columns;
    size_t page_variables = 0;  // DeclareVariables, which makes the list, empties the map
    std::unordered_map<std::string, size_t> by_name;
  };
  const VariableSlots& CurrentVariableSlots();
  VariableSlots variable_slots_;
  bool restored_statement_ = false;  // restored: the first statement may be the newest kept
};

}  // namespace vorn::session
