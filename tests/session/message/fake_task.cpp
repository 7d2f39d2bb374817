/*
 * Stands in for a running session task: table calls go through the core readers to files in a
 * temporary folder, while sends, stops and written rows are counted for the tests. Construction
 * points the process-wide data folders, table sleeper and user interface at this object, and
 * destruction withdraws them. The result field calls work on the record and header held in
 * members, so a read has to come first.
 */
#include "fake_task.h"

#include "core/datafolders.h"
#include "core/state.h"
#include "platform/cp1252.h"

namespace vorn::session::testing {

FakeTask::FakeTask() {
  core::SetDataFolders({dir.Path()});
  core::SetTableSleeper([](int32_t) {});
  platform::SetUserInterface(&ui);
  session_file = File("s.sea");
  core::SetNewSessionValues(session);
  core::SetNewSessionValues(main_session);
}

FakeTask::~FakeTask() {
  // The user interface pointer refers to a member, so it is withdrawn here, before the members are
  // destroyed.
  platform::SetUserInterface(nullptr);
  core::SetTableSleeper(nullptr);
  core::SetDataFolders({});
}

int32_t FakeTask::LimitProductCount(int32_t n) {
  return session::LimitProductCount(ProductRuleFor(session, block), n);
}

int32_t FakeTask::SelectProductColumnOffset(int32_t n) {
  return ProductColumnOffsetFor(ProductRuleFor(session, block), n);
}

std::u16string FakeTask::GetPageTableText(std::string_view field_name) {
  auto it = page_table.find(std::string(field_name));
  return it == page_table.end() ? std::u16string() : it->second;
}

bool FakeTask::ReadCurrentRecord(const std::string& table_name) {
  last_read_ok =
      core::ReadTableRecordRetry(table_name, current_header, current_record, order_index);
  return last_read_ok;
}

// The fields of an "ECHELLE" text the tests use: type/categories/.../lower/upper.
void FakeTask::ParseSlashTriple(std::string_view text, char, int32_t& first, int32_t& b, int32_t& c,
                                int32_t& d, uint8_t&) {
  std::vector<std::string> fields;
  size_t start = 0;
  // The test is <= so that a trailing slash still yields a last empty field: "4/" gives "4" and
  // "".
  while (start <= text.size()) {
    size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) slash = text.size();
    fields.emplace_back(text.substr(start, slash - start));
    start = slash + 1;
  }
  // A missing or empty field leaves the caller's value alone: "1/5//0/10" sets first 1, d 5, c 0
  // and b 10.
  auto set = [&](size_t i, int32_t& value) {
    if (i < fields.size() && !fields[i].empty()) value = std::stoi(fields[i]);
  };
  set(0, first);
  set(1, d);
  set(3, c);
  set(4, b);
}

int32_t FakeTask::ResultRow() {
  // Session 2 with 1 repetition, 10 judges and order index 3 gives row 1 x 1 x 10 + 3 = 13.
  return (session_number - 1) * repetition_count * judges_per_repetition + order_index;
}

bool FakeTask::ReadResultRecord(int32_t row) {
  return core::ReadTableRecordRetry(ResultsFileName(), results_header, result_record, row);
}

void FakeTask::ReadResultsHeader() {
  core::ReadTableHeaderRetry(ResultsFileName(), results_header);
}

std::string FakeTask::ResultField(std::string_view column) {
  std::string text;
  core::GetRecordFieldStr(results_header, result_record, column, text);
  return text;
}

void FakeTask::PutResultField(std::string_view column, std::string_view text) {
  core::PutRecordFieldStr(results_header, result_record, column, text);
}

void FakeTask::WriteResults() {
  if (ResultRow() < 0) return;
  core::WriteTableRecord(ResultsFileName(), result_record, ResultRow());
  ++written_results;
}

void FakeTask::SendMessageNow() {
  if (session_finished) return;
  // The bytes are copied before the length is reset, so the test can still read the message
  // afterwards.
  sent = std::string(out.Bytes());
  ++sends;
  core::State().MessageLength = 0;
}

void FakeTask::StopTask(bool linked_task_too) {
  ++stops;
  stopped_linked = linked_task_too;
}

}  // namespace vorn::session::testing
