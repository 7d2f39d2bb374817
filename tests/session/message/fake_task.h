#pragma once
// A session task reduced to what the page sender uses (for the tests and the fuzz target): its
// fields are plain members, its tables live in a temporary session folder (the data folder), its
// page table is a map, and the calls that belong to other parts of the task are recorded.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/datafolders.h"
#include "core/pagefile.h"
#include "core/sessionfile.h"
#include "core/state.h"
#include "core/tables.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/ui.h"
#include "session/productrule.h"
#include "session/sendpage.h"
#include "support/table_builder.h"
#include "support/tempdir.h"

namespace vorn::session::testing {

// A tick source that moves on at every read, so that waits end at once.
class RunningTicks : public platform::TickSource {
 public:
  uint32_t Ticks() override { return now_ += 10; }

 private:
  uint32_t now_ = 0;
};

// The task's fields are its own (task.Block), as in the session task.
class FakeTask : public TaskFields, public PageSenderHost {
 public:
  FakeTask();
  ~FakeTask() override;

  // Page-table texts of elements 1 to 3: the design table for every product family,
  // the attribute table for the attribute and list families, C1 for label columns.
  void NameTables(const std::u16string& design, const std::u16string& attributes);

  // A run under way at position 1 (order index 0), whose identity columns are written.
  void ContinueRun();

  // A file of the session folder.
  std::string File(const std::string& name) const { return dir.File(name); }

  // ---- PageContentHost ----
  PageMessageWriter& Message() override { return out; }
  core::SharedState& Shared() override { return core::State(); }
  core::pagerec& CurrentPage() override { return current; }
  const core::pagerec& SparePage() override { return spare; }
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
  int32_t LaunchNumber() override { return -1; }
  int32_t NewSequenceNumber() override { return sequence_number; }
  uint8_t& NoReplyMode() override { return no_reply_mode; }
  uint8_t& SessionFinished() override { return session_finished; }
  core::searec& SessionRecord() override { return session; }
  int16_t TerminalNumber() override { return 0; }
  bool HasIdentificationTask() override { return has_identification_task; }
  bool IsIdentificationTask() override { return identification; }
  core::searec& MainSessionRecord() override { return identification ? main_session : session; }
  int32_t MainBlock() override { return Block; }
  int32_t MainRepetition() override { return Repetition; }
  std::string ResultsFileName() override { return File("s.pfr"); }
  int32_t ResultRow() override;
  const core::tableheader& ResultsHeader() override { return results_header; }
  void ClearResultRecord() override { result_record.Clear(); }
  bool ReadResultRecord(int32_t row) override;
  void ReadResultsHeader() override;
  void CopyResultRecord() override { result_copy = result_record; }
  std::string ResultField(std::string_view column) override;
  int32_t PutResultText(std::string_view column, std::string_view text) override;
  void WriteResults() override;
  int32_t TestTerminalRow(int32_t default_row) override { return default_row; }
  void SetVariable(std::string_view name, double value) override {
    variables[std::string(name)] = value;
  }
  void CopyPageToSpare() override { spare = current; }
  bool OpenPageTable() override { return last_read_ok = true; }
  bool JournalCreated() override { return journal_created; }
  // The run's journal: the stored reply of each page, read back from its start.
  std::unique_ptr<ReplaySource> OpenJournalReplay(int32_t page) override {
    struct Stored : ReplaySource {
      std::vector<uint8_t> bytes;
      size_t at = 0;
      int32_t ReadJournalBytes(uint8_t* buffer, int32_t count) override {
        int32_t n = 0;
        while (n < count && at < bytes.size()) buffer[n++] = bytes[at++];
        return n;
      }
    };
    auto found = stored_replies.find(page);
    if (found == stored_replies.end()) return nullptr;
    auto reader = std::make_unique<Stored>();
    reader->bytes = found->second;
    return reader;
  }
  void SaveState() override {
    ++saves;
    checkpoints.push_back("order " + std::to_string(OrderIndex) + " rows written " +
                          std::to_string(written_results));
  }
  void SendMessageNow() override;
  void StopTask(bool linked_task_too) override;

  // The message as it was handed to the channel, "" when none was.
  std::string sent;
  int sends = 0;
  int saves = 0;
  // At each checkpoint: the run's row and the results rows written so far.
  std::vector<std::string> checkpoints;
  int stops = 0;
  bool stopped_linked = false;

  testkit::TempDir dir;
  platform::RecordingUserInterface ui;
  MessageArea messages{core::LargeBuffer(core::kBufferSize), 0};
  PageMessageWriter out{messages, core::State()};
  core::pagerec current, spare;
  core::searec session, main_session;
  std::map<std::string, std::u16string> page_table;
  std::map<std::string, double> variables;
  bool last_read_ok = false;
  core::tableheader current_header;
  core::tablerecord current_record;
  core::tableheader results_header;
  core::tablerecord result_record, result_copy;
  int32_t written_results = 0;
  bool write_results = true;  // off: the row is kept in memory only

  uint8_t no_reply_mode = 0, session_finished = 0;
  int32_t sequence_number = 123456789;
  bool has_identification_task = false, identification = false, journal_created = false;
  std::map<int32_t, std::vector<uint8_t>> stored_replies;
};

inline FakeTask::FakeTask() : PageSenderHost(static_cast<TaskFields&>(*this)) {
  JudgesPerRepetition = 10;
  Block = 1;
  Repetition = 1;
  SessionNumber = 1;
  RepetitionCount = 1;
  OrderIndex = 0;
  IdentOrder = 0;
  core::SetDataFolders({dir.Path()});
  core::SetTableSleeper([](int32_t) {});
  platform::SetUserInterface(&ui);
  SessionFileName = File("s.sea");
  core::SetNewSessionValues(session);
  core::SetNewSessionValues(main_session);
}

inline FakeTask::~FakeTask() {
  platform::SetUserInterface(nullptr);
  core::SetTableSleeper(nullptr);
  core::SetDataFolders({});
}

inline int32_t FakeTask::LimitProductCount(int32_t n) {
  return session::LimitProductCount(ProductRuleFor(session, Block), n);
}

inline int32_t FakeTask::SelectProductColumnOffset(int32_t n) {
  return ProductColumnOffsetFor(ProductRuleFor(session, Block), n);
}

inline std::u16string FakeTask::GetPageTableText(std::string_view field_name) {
  auto it = page_table.find(std::string(field_name));
  return it == page_table.end() ? std::u16string() : it->second;
}

inline bool FakeTask::ReadCurrentRecord(const std::string& table_name) {
  last_read_ok = core::ReadTableRecordRetry(table_name, current_header, current_record, OrderIndex);
  return last_read_ok;
}

// The fields of an "ECHELLE" text the tests use: type/categories/.../lower/upper.
inline void FakeTask::ParseSlashTriple(std::string_view text, char, int32_t& first, int32_t& b,
                                       int32_t& c, int32_t& d, uint8_t&) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (start <= text.size()) {
    size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) slash = text.size();
    fields.emplace_back(text.substr(start, slash - start));
    start = slash + 1;
  }
  auto set = [&](size_t i, int32_t& value) {
    if (i < fields.size() && !fields[i].empty()) value = std::stoi(fields[i]);
  };
  set(0, first);
  set(1, d);
  set(3, c);
  set(4, b);
}

inline int32_t FakeTask::ResultRow() {
  return (SessionNumber - 1) * RepetitionCount * JudgesPerRepetition + OrderIndex;
}

inline bool FakeTask::ReadResultRecord(int32_t row) {
  return core::ReadTableRecordRetry(ResultsFileName(), results_header, result_record, row);
}

inline void FakeTask::ReadResultsHeader() {
  core::ReadTableHeaderRetry(ResultsFileName(), results_header);
}

inline std::string FakeTask::ResultField(std::string_view column) {
  std::string text;
  core::GetRecordFieldStr(results_header, result_record, column, text);
  return text;
}

inline int32_t FakeTask::PutResultText(std::string_view column, std::string_view text) {
  return core::PutRecordFieldStr(results_header, result_record, column, text).column;
}

inline void FakeTask::WriteResults() {
  if (ResultRow() < 0 || !write_results) return;
  core::WriteTableRecord(ResultsFileName(), result_record, ResultRow());
  ++written_results;
}

inline void FakeTask::SendMessageNow() {
  if (session_finished) return;
  sent = std::string(out.Bytes());
  ++sends;
  messages.Length = 0;
}

inline void FakeTask::StopTask(bool linked_task_too) {
  ++stops;
  stopped_linked = linked_task_too;
}

inline void FakeTask::NameTables(const std::u16string& design, const std::u16string& attributes) {
  auto name = [&](const char* family, int e, const std::u16string& table) {
    page_table["P1" + std::string(family) + std::to_string(e)] = table;
  };
  for (int e = 1; e <= 3; ++e) {
    for (const char* family : {"_INF_", "_TP_", "_MP_", "_TMP_", "_CL_", "_CM_", "_PA_", "_CE_",
                               "_AP_", "_A2P_", "_SVF_", "_SSF_", "_SYF_", "_MR_", "_ATR_"}) {
      name(family, e, design);
    }
    for (const char* family : {"_MA_", "_TMA_", "_AT_", "_ATQ_", "_A2_"}) {
      name(family, e, attributes);
    }
    for (const char* family : {"_SVC_", "_SSC_", "_SYC_"}) name(family, e, u"C1");
  }
}

inline void FakeTask::ContinueRun() {
  testkit::TableBuilder()
      .Column("NS", 'C', 5)
      .Column("HEURE", 'C', 8)
      .Row({"1", "10:00:00"})
      .Write(ResultsFileName());
  OrderIndex = 0;
  Position = 1;
}

}  // namespace vorn::session::testing
