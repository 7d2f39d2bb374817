#pragma once
// A session task reduced to what the page sender uses: its fields are plain members,
// its tables live in a temporary session folder (the data folder), its page table is a
// map, and the calls that belong to other parts of the task are recorded.
#include <map>
#include <string>
#include <vector>

#include "core/pagefile.h"
#include "core/sessionfile.h"
#include "core/tables.h"
#include "message_support.h"
#include "platform/ui.h"
#include "session/productrule.h"
#include "session/sendpage.h"
#include "support/tempdir.h"

namespace vorn::session::testing {

class FakeTask : public PageSenderHost {
 public:
  FakeTask();
  ~FakeTask() override;

  // A file of the session folder.
  std::string File(const std::string& name) const { return dir.File(name); }

  // ---- PageContentHost ----
  PageMessageWriter& Message() override { return out; }
  core::pagerec& CurrentPage() override { return current; }
  const core::pagerec& SparePage() override { return spare; }
  std::string SessionFileName() override { return session_file; }
  int32_t OrderIndex() override { return order_index; }
  std::string JudgeCode() override { return judge_code; }
  int32_t LimitProductCount(int32_t n) override;
  int32_t SelectProductColumnOffset(int32_t n) override;
  std::u16string GetPageTableText(std::string_view field_name) override;
  bool ReadCurrentRecord(const std::string& table_name) override;
  bool LastReadOk() override { return last_read_ok; }
  const core::tableheader& CurrentTableHeader() override { return current_header; }
  const core::tablerecord& CurrentTableRecord() override { return current_record; }
  void ParseSlashTriple(std::string_view text, char kind, int32_t& first, int32_t& b, int32_t& c,
                        int32_t& d, uint8_t& flag) override;

  // ---- PageSenderHost ----
  int32_t& Position() override { return position; }
  int32_t JudgesPerRepetition() override { return judges_per_repetition; }
  int32_t Block() override { return block; }
  int32_t Repetition() override { return repetition; }
  int32_t SessionNumber() override { return session_number; }
  int32_t RepetitionCount() override { return repetition_count; }
  void SetOrderIndex(int32_t v) override { order_index = v; }
  int32_t& Judge() override { return judge; }
  int32_t& PlannedOrderIndex() override { return planned_order_index; }
  bool UseTestTable() override { return false; }
  int32_t& BlockStart() override { return block_start; }
  int32_t& LargestBlockSize() override { return largest_block_size; }
  void SetJudgeCode(const std::string& code) override { judge_code = code; }
  int32_t& LastPageSent() override { return last_page_sent; }
  uint8_t& StartScreen() override { return start_screen; }
  int32_t& CurrentPageNumber() override { return current_page_number; }
  int32_t& NextPage() override { return next_page; }
  int32_t& PreviousPage() override { return previous_page; }
  int32_t& SentSequenceNumber() override { return sent_sequence_number; }
  uint8_t& ReplayAnswers() override { return replay_answers; }
  int32_t LaunchNumber() override { return -1; }
  bool OptionalAnswers() override { return false; }
  std::string StartText() override { return ""; }
  bool OrcScript() override { return false; }
  PageSendState& SendState() override { return send_state; }
  uint8_t& NoReplyMode() override { return no_reply_mode; }
  uint8_t& SessionFinished() override { return session_finished; }
  core::searec& SessionRecord() override { return session; }
  int16_t TerminalNumber() override { return 0; }
  bool HasIdentificationTask() override { return has_identification_task; }
  bool IsIdentificationTask() override { return identification; }
  core::searec& MainSessionRecord() override { return identification ? main_session : session; }
  int32_t MainBlock() override { return block; }
  int32_t MainRepetition() override { return repetition; }
  int32_t IdentificationChoice() override { return identification_choice; }
  int32_t IdentificationSelectionIndex() override { return identification_selection; }
  std::string ResultsFileName() override { return File("s.pfr"); }
  int32_t ResultRow() override;
  const core::tableheader& ResultsHeader() override { return results_header; }
  void ClearResultRecord() override { result_record.Clear(); }
  bool ReadResultRecord(int32_t row) override;
  void ReadResultsHeader() override;
  void CopyResultRecord() override { result_copy = result_record; }
  std::string ResultField(std::string_view column) override;
  void PutResultField(std::string_view column, std::string_view text) override;
  void WriteResults() override;
  int32_t TestTerminalRow(int32_t default_row) override { return default_row; }
  void SetVariable(std::string_view name, double value) override {
    variables[std::string(name)] = value;
  }
  void CopyPageToSpare() override { spare = current; }
  bool OpenPageTable() override { return last_read_ok = true; }
  bool JournalCreated() override { return journal_created; }
  std::string AnswersJournalName() override { return File("reponses.0"); }
  std::string AnswersIndexName() override { return File("index.0"); }
  void SaveState() override { ++saves; }
  void SendMessageNow() override;
  void StopTask(bool linked_task_too) override;

  // The message as it was handed to the channel, "" when none was.
  std::string sent;
  int sends = 0;
  int saves = 0;
  int stops = 0;
  bool stopped_linked = false;

  testkit::TempDir dir;
  platform::RecordingUserInterface ui;
  PageMessageWriter out;
  core::pagerec current, spare;
  core::searec session, main_session;
  std::string session_file;
  std::map<std::string, std::u16string> page_table;
  std::map<std::string, double> variables;
  std::string judge_code;
  bool last_read_ok = false;
  core::tableheader current_header;
  core::tablerecord current_record;
  core::tableheader results_header;
  core::tablerecord result_record, result_copy;
  int32_t written_results = 0;

  int32_t position = 0, judges_per_repetition = 10, block = 1, repetition = 1;
  int32_t session_number = 1, repetition_count = 1, order_index = 0, judge = 0;
  int32_t planned_order_index = 0, block_start = 0, largest_block_size = 0;
  int32_t last_page_sent = 0, current_page_number = 0, next_page = 0, previous_page = 0;
  int32_t sent_sequence_number = 0;
  uint8_t start_screen = 0, replay_answers = 0, no_reply_mode = 0, session_finished = 0;
  PageSendState send_state;
  bool has_identification_task = false, identification = false, journal_created = false;
  int32_t identification_choice = 0, identification_selection = 0;
};

}  // namespace vorn::session::testing
