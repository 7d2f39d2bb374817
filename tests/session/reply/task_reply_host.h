/*
 * Lets the reply reader run against a fake task by forwarding nearly all of its host calls to that
 * task's own members, so it finds and changes the same state the page sender left there. The host
 * itself holds the numbered value slots, the journal bytes with their open flag, and the protocol
 * built over the task's message area and the terminal line. Opening a journal loads the page file
 * into the task, empties the byte buffer and raises the flag; writes then append to the buffer,
 * and closing or abandoning lowers the flag.
 */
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
#include "support/mailbox_fixtures.h"

namespace vorn::session::testing {

// The reply reader's view of the page sender's fake task: the same fields, page table,
// design tables, results row and run state; an answers journal in memory.
class TaskReplyHost : public ReplyHost {
 public:
  // `line`: the terminal's end of the page exchange the replies come in.
  TaskReplyHost(FakeTask& t, core::TerminalLine& line)
      : ReplyHost(t), t_(t), protocol_(0, t.messages, &line) {}

  core::SharedState& Shared() override { return core::State(); }
  core::pagerec& CurrentPage() override { return t_.current; }
  const core::pagerec& SparePage() override { return t_.spare; }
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
  bool IsIdentificationTask() override { return t_.identification; }
  int32_t LaunchNumber() override { return t_.LaunchNumber(); }
  const core::tableheader& ResultsHeader() override { return t_.results_header; }
  int32_t ResultRow() override { return t_.ResultRow(); }
  bool ReadResultRecord(int32_t row) override { return t_.ReadResultRecord(row); }
  std::string ResultField(std::string_view column) override { return t_.ResultField(column); }
  // The column name is cut to its first 15 characters before the lookup, so a 17-character name is
  // sought without its last two. The change stays in the task's result record until WriteResults.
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
  // The page has to load first: when it does not, the journal bytes, the spare page and the open
  // flag keep their earlier values. The page number is ignored.
  bool OpenAnswersJournal(const std::string& file, uint8_t) override {
    if (!core::LoadPageFile(file, t_.current, core::State().LayoutFactor)) return false;
    // Copied before the reply is read, so SparePage still gives the page as loaded after
    // CurrentPage has been changed.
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
  // Leaves the same state as a close: the bytes written so far stay in `journal` until the next
  // successful open.
  void AbandonAnswersJournal() override { active_ = false; }
  void SaveState() override {}
  int64_t AppendSideFile(const std::string& name,
                         std::initializer_list<std::span<const uint8_t>> parts) override {
    return recording::AppendToSideFile(name, parts);
  }
  void KeepSideFileAppends() override {}
  Tbaseprotocol& Protocol() override { return protocol_; }

  std::map<int32_t, double> slots;
  std::vector<uint8_t> journal;

 private:
  // Held by reference, so the task must outlive this host.
  FakeTask& t_;
  Tlocalprotocol protocol_;
  bool active_ = false;
};

}  // namespace vorn::session::testing
