// Fuzz target over the table reader: the input is a table file and its ".txb" side
// file (a little-endian int32 length of the table, the table bytes, then the side
// file). Every reading operation, the scans and the field writers run over it.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/tables.h"
#include "platform/bytes.h"
#include "platform/ui.h"
#include "support/table_builder.h"
#include "support/tempdir.h"

namespace {

using namespace vorn::core;

// One instance serves the whole process, because the registered interface pointer must stay valid
// between inputs. The empty sleeper makes waits in the table code return at once.
struct Setup {
  Setup() {
    vorn::platform::SetUserInterface(&ui);
    SetTableSleeper([](int32_t) {});
  }
  vorn::testkit::TempDir dir;
  vorn::platform::RecordingUserInterface ui;
};

Setup& Once() {
  static Setup setup;
  return setup;
}

// Readers come first and the file writers last, so the reads see the input's own bytes rather than
// rewritten ones.
void Run(const std::string& table) {
  tableheader header;
  tablerecord record;
  bool last = false;
  ReadTableHeader(table, header);
  (void)TryReadTableHeader(table, header);
  int32_t count = CountTableRecords(table);
  (void)TryCountTableRecords(table, count);
  // Record numbers around both ends and far beyond: a count of 10 tries 0, 1, 9, 10 and 70000, and
  // a count of 0 also tries -1.
  for (int32_t n : {0, 1, count - 1, count, 70000}) {
    (void)ReadTableRecord(table, header, record, n, last);
    (void)TryReadTableRecord(table, header, record, n);
    try {
      (void)ReadTableRecordChecked(table, header, record, n, last);
    } catch (const std::exception&) {
    }
  }
  (void)ReadTableRecordRetry(table, header, record, 0);

  // Read afresh, so the column loop starts from the file's header whatever the record reads did to
  // it.
  ReadTableHeader(table, header);
  std::vector<uint8_t> array(4096);
  std::vector<uint8_t> buffer(256);
  // Columns count from 1; the cap of 8 bounds the work when a header claims a huge number.
  for (int32_t k = 1; k <= std::min(header.Columns(), 8); ++k) {
    std::string name = header.Name(k);
    std::string text;
    std::u16string wide;
    GetRecordFieldStr(header, record, name, text);
    GetRecordFieldWide(header, record, name, wide);
    GetRecordFieldByNumber(header, record, k);
    // The puts follow the gets, so each column is first read as it came from the file. The changed
    // record is what the record writers at the end receive.
    PutRecordFieldStr(header, record, name, "fuzz");
    PutRecordFieldWide(header, record, name, u"fuzz\u00e9");
    uint16_t offset = 0;
    PutRecordFieldByNumber(header, record, k, "x", offset);
    // A throw skips the remaining readers for this column only; the loop goes on with the next.
    try {
      ReadTableColumn(table, name, array, 0, 5, true);
      ReadTableColumnArray(table, name, array, 40, 5, 1, true);
      ReadTableColumnByNumber(table, k, array, 40, 5, 0, true);
      ReadTableFieldByNumber(table, k, array, 5, 0, true);
      ReadTableField(table, name, buffer, 0, true);
      ReadTableFieldWide(table, name, 0, true);
      ReadTableFieldWideByNumber(table, k, 1, true);
      ReadTableTextField(table, name, buffer, 0, true);
    } catch (const std::exception&) {
    }
  }
  CountJudgeRecords(table, "J1", "");
  FindJudgeRecord(table, "", 2);
  std::array<uint8_t, 250> groups{};
  groups[0] = 3;
  groups[1] = 2;
  std::vector<int32_t> records;
  int32_t total = 0;
  CollectJudgeRecords(table, "J1", "1", groups, records, total);
  CountResultRecords(table);

  // The writers meet the same header.
  WriteTableField(table, "NS", "1", 2);
  try {
    (void)WriteTableRecordVerified(table, record, 1);
  } catch (const std::exception&) {
  }
  WriteTableRecord(table, record, -1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup& setup = Once();
  // The claimed length is cut to what is there: in 10 bytes, a length of 100 gives a 6-byte table
  // and an empty side file, a length of 2 gives 2 and 4. Under 4 bytes, everything goes to the
  // side file.
  size_t table_size = size >= 4 ? std::min<size_t>(vorn::GetU32(data), size - 4) : 0;
  const uint8_t* table_bytes = size >= 4 ? data + 4 : data;
  std::vector<uint8_t> table(table_bytes, table_bytes + table_size);
  std::vector<uint8_t> side(table_bytes + table_size, data + size);
  // Both files are rewritten for each input, since the directory is shared and the writers in Run
  // may have changed them.
  vorn::testkit::WriteBytes(setup.dir.File("fuzz.pfr"), table);
  vorn::testkit::WriteBytes(setup.dir.File("fuzz.txb"), side);
  Run(setup.dir.File("fuzz.pfr"));
  // The recording interface outlives the input, so its lists would otherwise grow from run to run.
  setup.ui.messages.clear();
  setup.ui.beeps.clear();
  return 0;
}
