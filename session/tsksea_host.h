#pragma once
// The session task as the page sender, the page content writers, the reply reader, the
// session built-ins and the identification's end of run see it. Those parts reach the
// task through small interfaces whose operations are named like the task's fields;
// TaskHost answers each of them from one tsksea (one object serves every interface, so
// that an operation several interfaces share is one function).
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
  explicit TaskHost(tsksea& task) : t_(task) {}

  tsksea& Task() { return t_; }
  core::SharedState& Shared() override;

  // ---- Machine and channel ----
  script::tskdat2& Machine() override;
  Tbaseprotocol& Protocol() override;
  uint8_t& AcknowledgeFlag() override;

  // ---- Pages, page table and design tables ----
  PageMessageWriter& Message() override;
  core::pagerec& CurrentPage() override;
  const core::pagerec& SparePage() override;
  void CopyPageToSpare() override;
  std::string SessionFileName() override;
  int32_t OrderIndex() override;
  void SetOrderIndex(int32_t order_index) override;
  std::string JudgeCode() override;
  void SetJudgeCode(const std::string& code) override;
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

  // ---- Run identity ----
  int32_t& Position() override;
  int32_t JudgesPerRepetition() override;
  int32_t Block() override;
  int32_t Repetition() override;
  int32_t SessionNumber() override;
  int32_t RepetitionCount() override;
  int32_t& Judge() override;
  int32_t& PlannedOrderIndex() override;
  bool UseTestTable() override;
  int32_t& BlockStart() override;
  int32_t& LargestBlockSize() override;
  void SelectPanelistPosition() override;

  // ---- Page and message state ----
  int32_t& LastPageSent() override;
  uint8_t& StartScreen() override;
  int32_t& CurrentPageNumber() override;
  int32_t& NextPage() override;
  int32_t& PreviousPage() override;
  int32_t& SentSequenceNumber() override;
  uint8_t& ReplayAnswers() override;
  int32_t LaunchNumber() override;
  bool OptionalAnswers() override;
  std::string StartText() override;
  bool OrcScript() override;
  PageSendState& SendState() override;
  int32_t& StoredExtent() override;
  uint8_t& NoReplyMode() override;
  uint8_t& SessionFinished() override;
  int32_t& SavedPc() override;
  void RememberPageStatement(int32_t statement_pc) override;
  std::optional<int32_t> ReturnToPageStatement(bool previous) override;
  double& PageTime() override;
  uint8_t& RepeatPage() override;
  uint8_t& RepeatBlocked() override;
  uint8_t& ReplyReceived() override;
  int32_t& RefusedReplyPage() override;
  std::span<double> ScriptFlags() override;

  // ---- Session and identification ----
  core::searec& SessionRecord() override;
  int16_t TerminalNumber() override;
  bool HasIdentificationTask() override;
  bool IsIdentificationTask() override;
  core::searec& MainSessionRecord() override;
  std::string MainSessionFileName() override;
  int32_t MainBlock() override;
  int32_t MainRepetition() override;
  int32_t IdentificationChoice() override;
  int32_t IdentificationSelectionIndex() override;
  IdentificationMainTask& MainTask() override;
  std::string& StatusText() override;
  int32_t& IdentChoice() override;
  int32_t& IdentOrder() override;
  int32_t& IdentPosition() override;
  std::vector<int32_t> PanelChoicePositions() override;
  void SessionOver() override;

  // ---- Results row ----
  std::string ResultsFileName() override;
  int32_t ResultRow() override;
  const core::tableheader& ResultsHeader() override;
  void ClearResultRecord() override;
  bool ReadResultRecord(int32_t row) override;
  void ReadResultsHeader() override;
  void CopyResultRecord() override;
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
  void SendMessageNow() override;
  void StopTask(bool linked_task_too) override;
  bool SendPage(const std::string& page_file_name, uint8_t page) override;
  void ProcessReply(const std::string& page_file_name, uint8_t page,
                    uint8_t acknowledge_flag) override;

 private:
  tsksea& t_;
};

}  // namespace vorn::session
