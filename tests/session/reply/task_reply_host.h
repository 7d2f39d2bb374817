#pragma once
// The reply reader's host over the page sender's fake task, for the round trips: a page
// sent by the page sender, answered by the terminal and read back by ProcessReply.
#include <map>
#include <string>
#include <vector>

#include "core/pagefile.h"
#include "core/state.h"
#include "core/tables.h"
#include "session/message/fake_task.h"
#include "session/protocol.h"
#include "session/recording_internal.h"
#include "session/reply.h"

namespace vorn::session::testing {

// The reply reader's view of the page sender's fake task: the same page table, design
// tables, results row and run state; an answers journal in memory.
class TaskReplyHost : public ReplyHost {
 public:
  explicit TaskReplyHost(FakeTask& t) : t_(t), protocol_(0, core::State()) {}

  core::SharedState& Shared() override { return core::State(); }
  core::pagerec& CurrentPage() override { return t_.current; }
  const core::pagerec& SparePage() override { return t_.spare; }
  std::string SessionFileName() override { return t_.session_file; }
  int32_t OrderIndex() override { return t_.order_index; }
  std::string JudgeCode() override { return t_.judge_code; }
  int32_t LimitProductCount(int32_t n) override { return t_.LimitProductCount(n); }
  int32_t SelectProductColumnOffset(int32_t n) override { return t_.SelectProductColumnOffset(n); }
  std::u16string GetPageTableText(std::string_view f) override { return t_.GetPageTableText(f); }
  bool ReadCurrentRecord(const std::string& name) override { return t_.ReadCurrentRecord(name); }
  bool LastReadOk() override { return t_.last_read_ok; }
  const core::tableheader& CurrentTableHeader() override { return t_.current_header; }
  const core::tablerecord& CurrentTableRecord() override { return t_.current_record; }
  void ParseSlashTriple(std::string_view text, char kind, int32_t& first, int32_t& b, int32_t& c,
                        int32_t& d, uint8_t& flag) override {
    t_.ParseSlashTriple(text, kind, first, b, c, d, flag);
  }
  core::searec& SessionRecord() override { return t_.session; }
  int16_t TerminalNumber() override { return 0; }
  int32_t Block() override { return t_.block; }
  bool IsIdentificationTask() override { return t_.identification; }
  bool OrcScript() override { return false; }
  int32_t LaunchNumber() override { return t_.LaunchNumber(); }
  int32_t& SentSequenceNumber() override { return t_.sent_sequence_number; }
  int32_t& StoredExtent() override { return t_.stored_extent; }
  const core::tableheader& ResultsHeader() override { return t_.results_header; }
  int32_t ResultRow() override { return t_.ResultRow(); }
  bool ReadResultRecord(int32_t row) override { return t_.ReadResultRecord(row); }
  std::string ResultField(std::string_view column) override { return t_.ResultField(column); }
  int32_t PutResultText(std::string_view column, std::string_view text) override {
    return core::PutRecordFieldStr(t_.results_header, t_.result_record, column.substr(0, 15), text)
        .column;
  }
  int32_t PutResultWide(std::string_view column, std::u16string_view text) override {
    return core::PutRecordFieldWide(t_.results_header, t_.result_record, column.substr(0, 15), text)
        .column;
  }
  void WriteResults() override { t_.WriteResults(); }
  void SetVariable(std::string_view name, double value) override { t_.SetVariable(name, value); }
  void SetValueSlot(int32_t n, double value) override { slots[n] = value; }
  void CreateAnswersJournal() override {}
  bool OpenAnswersJournal(const std::string& file, uint8_t) override {
    if (!core::LoadPageFile(file, t_.current, core::State().LayoutFactor)) return false;
    t_.spare = t_.current;
    journal.clear();
    active_ = true;
    return true;
  }
  bool JournalActive() override { return active_; }
  void WriteJournalBytes(const uint8_t* bytes, int32_t n) override {
    journal.insert(journal.end(), bytes, bytes + n);
  }
  void CloseAnswersJournal() override { active_ = false; }
  void AbandonAnswersJournal() override { active_ = false; }
  void SaveState() override {}
  int64_t AppendSideFile(const std::string& name,
                         std::initializer_list<std::span<const uint8_t>> parts) override {
    return recording::AppendToSideFile(name, parts);
  }
  Tbaseprotocol& Protocol() override { return protocol_; }
  uint8_t& AcknowledgeFlag() override { return ack_; }
  int32_t& PreviousPage() override { return t_.previous_page; }
  int32_t& NextPage() override { return t_.next_page; }
  uint8_t& RepeatPage() override { return repeat_; }
  int32_t& IdentChoice() override { return ident_choice; }
  std::string& StatusText() override { return status_; }
  int32_t& IdentOrder() override { return ident_order_; }

  std::map<int32_t, double> slots;
  std::vector<uint8_t> journal;
  int32_t ident_choice = 0;

 private:
  FakeTask& t_;
  Tlocalprotocol protocol_;
  uint8_t ack_ = 0, repeat_ = 0;
  bool active_ = false;
  std::string status_ = "NOPASS";
  int32_t ident_order_ = -1;
};

}  // namespace vorn::session::testing
