#pragma once
// The session task as the page sender, the page content writers, the reply reader, the
// session built-ins and the identification's end of run see it: TaskHost is the one
// implementation of PageSenderHost (with PageContentHost and PageTablesHost), ReplyHost,
// SessionBuiltinHost, IdentificationHost and IdentificationMainTask, each over one
// tsksea. The task's fields those parts share reach them as the task's TaskFields, by
// reference (Fields()); the operations here are the calls that do work: tables, pages,
// the journal, the checkpoint, the channel and the task's life. One object serves every
// interface, so that an operation several interfaces share is one function.
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "session/pagecontent.h"
#include "session/reply.h"
#include "session/sendpage.h"
#include "session/sessionbuiltins.h"
#include "session/tsksel.h"

namespace vorn::session {

class tsksea;

class TaskHost final : public PageSenderHost,
                       public ReplyHost,
                       public SessionBuiltinHost,
                       public IdentificationHost,
                       public IdentificationMainTask {
 public:
  explicit TaskHost(tsksea& task);

  tsksea& Task() { return t_; }
  core::SharedState& Shared() override;

  // ---- Machine and channel ----
  script::tskdat2& Machine() override;
  Tbaseprotocol& Protocol() override;

  // ---- Pages, page table and design tables ----
  PageMessageWriter& Message() override;
  core::pagerec& CurrentPage() override;
  const core::pagerec& SparePage() override;
  void CopyPageToSpare() override;
  int32_t LimitProductCount(int32_t n) override;
  int32_t SelectProductColumnOffset(int32_t n) override;
  std::u16string GetPageTableText(std::string_view field_name) override;
  bool OpenPageTable() override;
  bool ReadCurrentRecord(const std::string& table_name) override;
  bool LastReadOk() override;
  const core::tableheader& CurrentTableHeader() override;
  const core::tablerecord& CurrentTableRecord() override;
  void ParseSlashTriple(std::string_view text, char kind, int32_t& first, int32_t& b, int32_t& c,
                        int32_t& d, uint8_t& flag) override;

  // ---- Run and page cycle ----
  void SelectPanelistPosition() override;
  int32_t LaunchNumber() override;
  int32_t NewSequenceNumber() override;
  uint8_t& NoReplyMode() override;
  uint8_t& SessionFinished() override;
  void RememberPageStatement(int32_t statement_pc) override;
  std::optional<int32_t> ReturnToPageStatement(bool previous) override;
  std::span<double> RunFlags() override;

  // ---- Session and identification ----
  core::searec& SessionRecord() override;
  int16_t TerminalNumber() override;
  bool HasIdentificationTask() override;
  bool IsIdentificationTask() override;
  core::searec& MainSessionRecord() override;
  std::string MainSessionFileName() override;
  int32_t MainBlock() override;
  int32_t MainRepetition() override;
  IdentificationMainTask& MainTask() override;
  void SessionOver() override;

  // ---- Results row ----
  std::string ResultsFileName() override;
  int32_t ResultRow() override;
  const core::tableheader& ResultsHeader() override;
  void ClearResultRecord() override;
  bool ReadResultRecord(int32_t row) override;
  void ReadResultsHeader() override;
  void CopyResultRecord() override;
  void KeepRunStartInPageStatement() override;
  std::string ResultField(std::string_view column) override;
  int32_t PutResultText(std::string_view column, std::string_view text) override;
  int32_t PutResultWide(std::string_view column, std::u16string_view text) override;
  void WriteResults() override;
  int32_t TestTerminalRow(int32_t default_row) override;
  void SetVariable(std::string_view name, double value) override;
  void SetValueSlot(int32_t n, double value) override;
  std::vector<std::string> SessionVariableNames() override;
  std::vector<SessionBuiltinHost*> SessionTerminalTasks() override;

  // ---- Journal, checkpoint, page cycle, task life ----
  bool JournalCreated() override;
  void ClearJournalCreated() override;
  std::unique_ptr<ReplaySource> OpenJournalReplay(int32_t page) override;
  void CreateAnswersJournal() override;
  bool OpenAnswersJournal(const std::string& page_file_name, uint8_t page) override;
  bool JournalActive() override;
  void WriteJournalBytes(const uint8_t* bytes, int32_t n) override;
  void CloseAnswersJournal() override;
  void AbandonAnswersJournal() override;
  void SaveState() override;
  int64_t AppendSideFile(const std::string& name,
                         std::initializer_list<std::span<const uint8_t>> parts) override;
  void KeepSideFileAppends() override;
  void SendMessageNow() override;
  void StopTask(bool linked_task_too) override;
  bool SendPage(const std::string& page_file_name, uint8_t page) override;
  void ProcessReply(const std::string& page_file_name, uint8_t page,
                    uint8_t acknowledge_flag) override;

 private:
  // Empties the NS of the row the run claimed (the mark of a row taken) and forgets the
  // claim: the task's order index, and its position as it was before (`position`).
  void ReleaseClaimedRow(int32_t position) noexcept;

  tsksea& t_;
};

}  // namespace vorn::session
