// Results rows, the page table and the table adapters of the session task.

#include "core/convert.h"
#include "core/datafolders.h"
#include "core/log.h"
#include "core/state.h"
#include "session/checkpoint.h"
#include "session/tsksea.h"

namespace vorn::session {

namespace {

// Column names longer than a header's 15 characters address the column named by their
// first 15.
std::string_view Cut15(std::string_view name) {
  // Returns a view of the caller's characters, so it is valid only while they are.
  // "ABCDEFGHIJKLMNOPQ" becomes "ABCDEFGHIJKLMNO"; shorter names pass unchanged. Two names that
  // differ only after the 15th character therefore reach the same column.
  return name.substr(0, std::min<size_t>(name.size(), core::kMaxColumnNameLength));
}

}  // namespace

// ---- Results rows ----

void tsksea::WriteResults() {
  // A negative row means there is nowhere to write. That case, and a terminal number of 0 or less
  // while OrcScript is set, return without telling the caller.
  if (TaskResults::Row(*this) < 0 || (TerminalNumber <= 0 && OrcScript)) return;
  TaskResults::Write(*this, ResultRecord, !DeferSyncs);
}

bool tsksea::LoadResultRow() {
  // The header goes into the session's shared state, while the record stays in the task's own
  // ResultRecord.
  return TaskResults::Load(*this, session_.ResultsHeader, ResultRecord);
}

// Finds the RunCount-th record whose TERMINAL field equals this terminal's number and returns its
// zero-based row. With terminals 4, 7, 4 in the table, terminal 4 and RunCount 2, the match comes
// at k = 3 and the result is 2. The default row comes back when there are too few matches, when
// the table has no records or when RunCount is below 1.
int32_t tsksea::TestTerminalRow(int32_t default_row) {
  const std::string table = core::StripExtension(SessionFileName) + "_test.fts";
  const int32_t n = CountTableRecordsRetry(table);
  const std::string terminal = std::to_string(TerminalNumber);
  int32_t count = 0;
  for (int32_t k = 1; k <= n; ++k) {
    // Cleared for each record: errors are not raised here, so a read that fills nothing must not
    // leave the previous terminal's text to be counted again.
    std::array<uint8_t, 256> field{};
    ReadTableColumn(table, "TERMINAL", field, k - 1, 1, false);
    // The count rises only on a match, because && skips the right side otherwise.
    if (core::CountedText(field) == terminal && ++count == RunCount) return k - 1;
  }
  return default_row;
}

// Makes the first record of the page table current in the shared state, rereading it only when the
// file's stamp has changed. The result is also left in LastReadOk.
uint8_t tsksea::OpenPageTable() {
  LastReadOk = 0;
  const std::string table = core::StripExtension(SessionFileName) + ".fpa";
  // An identification task may run without a page table, so its absence ends here with 0; other
  // tasks go on to the read.
  if (IsIdentificationTask() && !core::DataFileThere(table)) return 0;
  SessionShared& g = session_;
  // Read at each page sent and each reply: while the file is unchanged since record 1 was
  // read, the record held is the one the file holds.
  const std::optional<uint64_t> stamp = core::TableFileStamp(table);
  // The stamp must exist as well as match: two empty optionals compare equal, and a record that
  // was not read would then pass for a current one.
  if (stamp && g.PageTableStamp == stamp) return LastReadOk = 1;
  // Dropped before the read overwrites the header and record. If the read fails or throws, no old
  // stamp remains to vouch for them.
  g.PageTableStamp.reset();
  LastReadOk = ReadTableRecordRetry(table, g.PageTableHeader, g.PageTableRecord, 0) ? 1 : 0;
  // Keeps the stamp taken before the read. If the file changes during the read, the next call sees
  // a different stamp and reads again.
  if (LastReadOk) g.PageTableStamp = stamp;
  return LastReadOk;
}

// Reads the record at OrderIndex into the shared current-table buffers, replacing what they held.
// Unlike OpenPageTable it keeps no stamp, so each call goes to the table.
uint8_t tsksea::ReadCurrentRecord(const std::string& table_file_name) {
  SessionShared& g = session_;
  LastReadOk =
      ReadTableRecordRetry(table_file_name, g.CurrentTableHeader, g.CurrentTableRecord, OrderIndex)
          ? 1
          : 0;
  return LastReadOk;
}

std::u16string tsksea::GetPageTableText(std::string_view field_name) {
  std::u16string text;
  SessionShared& g = session_;
  // Works on the record OpenPageTable left in the shared state, so that call must have succeeded
  // first. The found flag is dropped; the caller sees only the text.
  GetRecordFieldWide(g.PageTableHeader, g.PageTableRecord, field_name, text);
  return text;
}

// ---- Table adapters ----

void tsksea::ReadTableColumn(const std::string& file_name, std::string_view column,
                             std::span<uint8_t> array, int32_t first, int32_t n, bool raise) {
  // The adapters that take a column name shorten it with Cut15 before calling core; those that
  // take a column number pass it on as it is.
  core::ReadTableColumn(file_name, Cut15(column), array, first, n, raise);
}

std::u16string tsksea::ReadTableFieldWide(const std::string& file_name, std::string_view column,
                                          int32_t record, bool raise) {
  return core::ReadTableFieldWide(file_name, Cut15(column), record, raise);
}

std::optional<std::vector<std::string>> tsksea::ReadTableTextField(const std::string& file_name,
                                                                   std::string_view column,
                                                                   std::span<uint8_t> buffer,
                                                                   int32_t record, bool raise) {
  return core::ReadTableTextField(file_name, Cut15(column), buffer, record, raise);
}

// Here n comes before first, the reverse of ReadTableColumn. Both are int32_t, so swapped
// arguments would compile without complaint.
void tsksea::ReadTableColumnArray(const std::string& file_name, std::string_view column,
                                  std::span<uint8_t> array, int32_t element_width, int32_t n,
                                  int32_t first, bool raise) {
  core::ReadTableColumnArray(file_name, Cut15(column), array, element_width, n, first, raise);
}

// The order is again n, then first.
void tsksea::ReadTableFieldByNumber(const std::string& file_name, int32_t column,
                                    std::span<uint8_t> array, int32_t n, int32_t first,
                                    bool raise) {
  core::ReadTableFieldByNumber(file_name, column, array, n, first, raise);
}

std::u16string tsksea::ReadTableFieldWideByNumber(const std::string& file_name, int32_t column,
                                                  int32_t record, bool raise) {
  return core::ReadTableFieldWideByNumber(file_name, column, record, raise);
}

// Takes element_width, n and first in the same order as ReadTableColumnArray, with a number in
// place of the name.
void tsksea::ReadTableColumnByNumber(const std::string& file_name, int32_t column,
                                     std::span<uint8_t> array, int32_t element_width, int32_t n,
                                     int32_t first, bool raise) {
  core::ReadTableColumnByNumber(file_name, column, array, element_width, n, first, raise);
}

bool tsksea::GetRecordFieldStr(const core::tableheader& header, const core::tablerecord& record,
                               std::string_view name, std::string& text) {
  return core::GetRecordFieldStr(header, record, Cut15(name), text);
}

bool tsksea::GetRecordFieldWide(const core::tableheader& header, const core::tablerecord& record,
                                std::string_view name, std::u16string& text) {
  return core::GetRecordFieldWide(header, record, Cut15(name), text);
}

int32_t tsksea::GetRecordFieldStrNum(const core::tableheader& header,
                                     const core::tablerecord& record, std::string_view name,
                                     std::string& text) {
  return core::GetRecordFieldStrNum(header, record, Cut15(name), text);
}

bool tsksea::ReadTableRecord(const std::string& file_name, core::tableheader& header,
                             core::tablerecord& record, int32_t n, bool& is_last) {
  return core::ReadTableRecord(file_name, header, record, n, is_last);
}

bool tsksea::ReadTableRecordChecked(const std::string& file_name, core::tableheader& header,
                                    core::tablerecord& record, int32_t n, bool& is_last) {
  return core::ReadTableRecordChecked(file_name, header, record, n, is_last);
}

// Has no is_last, unlike the two readers above; the caller learns only whether the read succeeded.
bool tsksea::ReadTableRecordRetry(const std::string& file_name, core::tableheader& header,
                                  core::tablerecord& record, int32_t n) {
  return core::ReadTableRecordRetry(file_name, header, record, n);
}

// Changes the record in memory only; the file changes when the record is passed to
// WriteTableRecord or WriteTableRecordRetry.
core::TableFieldPlace tsksea::PutRecordFieldStr(const core::tableheader& header,
                                                core::tablerecord& record, std::string_view name,
                                                std::string_view text) {
  return core::PutRecordFieldStr(header, record, Cut15(name), text);
}

core::TableFieldPlace tsksea::PutRecordFieldWide(const core::tableheader& header,
                                                 core::tablerecord& record, std::string_view name,
                                                 std::u16string_view text) {
  return core::PutRecordFieldWide(header, record, Cut15(name), text);
}

// field_offset is a reference that core can change, whereas PutRecordFieldAt takes its offset by
// value.
uint16_t tsksea::PutRecordFieldByNumber(const core::tableheader& header, core::tablerecord& record,
                                        int32_t column, std::string_view text,
                                        uint16_t& field_offset) {
  return core::PutRecordFieldByNumber(header, record, column, text, field_offset);
}

void tsksea::PutRecordFieldAt(const core::tableheader& header, core::tablerecord& record,
                              int32_t column, int32_t field_offset, std::string_view text) {
  core::PutRecordFieldAt(header, record, column, field_offset, text);
}

void tsksea::WriteTableRecord(const std::string& file_name, const core::tablerecord& record,
                              int32_t n) {
  core::WriteTableRecord(file_name, record, n);
}

// Reports its outcome as a bool that the caller has to test, where WriteTableRecord returns
// nothing.
bool tsksea::WriteTableRecordRetry(const std::string& file_name, const core::tablerecord& record,
                                   int32_t n) {
  return core::WriteTableRecordRetry(file_name, record, n);
}

int32_t tsksea::CountTableRecordsRetry(const std::string& file_name) {
  return core::CountTableRecordsRetry(file_name);
}

int32_t tsksea::CountTableRecords(const std::string& file_name) {
  return core::CountTableRecords(file_name);
}

// The two search texts are values, not column names, so they are not cut to 15 characters.
int32_t tsksea::CountJudgeRecords(const std::string& file_name, std::string_view loose,
                                  std::string_view exact) {
  return core::CountJudgeRecords(file_name, loose, exact);
}

// The judge code is likewise passed at full length.
core::JudgeRecordPlace tsksea::FindJudgeRecord(const std::string& file_name,
                                               std::string_view judge_code, int32_t n) {
  return core::FindJudgeRecord(file_name, judge_code, n);
}

void tsksea::ReadTableHeaderRetry(const std::string& file_name, core::tableheader& header) {
  core::ReadTableHeaderRetry(file_name, header);
}

// Adds the shared LayoutFactor to the call, so pages loaded through the task use that factor
// without the caller supplying it.
bool tsksea::LoadPageFile(const std::string& file_name, core::pagerec& page) {
  return core::LoadPageFile(file_name, page, shared_.LayoutFactor);
}

}  // namespace vorn::session
