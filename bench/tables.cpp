// One results-row write of the own table format (open, header and descriptors,
// write, fsync, close) side by side with SQLite's durable single-row update of the
// same size (synchronous=FULL, autocommit, the connection kept open), and their ratio.
// Then a panelist found by judge code in a table of 70,000 records (the last one's),
// beside a read of the same file whole into memory (the floor of any scan), and their
// ratio. Goal: under 10 ms.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/tables.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "ratio_reporter.h"

namespace {

using namespace vorn::core;

constexpr int kColumns = 60;
constexpr int kWidth = 20;  // 60 single-byte columns of 21 bytes: a 1,260-byte row
constexpr int kRows = 100;
constexpr int kRecordSize = kColumns * (kWidth + 1);

// The folder is made on the first call and its path kept in a static, so later calls return the
// same path. It ends with a slash, which lets callers append a bare file name.
std::string Folder() {
  static std::string folder = [] {
    std::string base = vorn::platform::TempFolder();
    (void)vorn::platform::MakeFolders(base);
    std::string templ = base + "vornbench.XXXXXX";
    if (!::mkdtemp(templ.data())) std::abort();
    return templ + "/";
  }();
  return folder;
}

// Builds the whole file in memory, header, then 60 descriptors, then the rows, and writes it in
// one go. Bytes that no Put call sets stay zero.
std::string MakeResultsTable() {
  std::vector<uint8_t> bytes(size_t(kTableHeaderSize + kColumns * kColumnDescriptorSize), 0);
  vorn::PutI16(bytes.data() + kColumnCountOffset, kColumns);
  for (int i = 0; i < kColumns; ++i) {
    uint8_t* d = bytes.data() + kTableHeaderSize + i * kColumnDescriptorSize;
    d[kDescriptorWidth] = kWidth;
    // Columns lie back to back: column 0 starts at 0, column 1 at 21 and column 59 at 1,239, which
    // ends at 1,260, exactly kRecordSize.
    vorn::PutU16(d + kDescriptorOffset, uint16_t(i * (kWidth + 1)));
    d[kDescriptorType] = 'C';
    vorn::PutCounted(d + kDescriptorName, kMaxColumnNameLength, "P" + std::to_string(i));
  }
  // Adds 100 zeroed rows, 126,000 bytes, straight after the last descriptor.
  bytes.resize(bytes.size() + size_t(kRows * kRecordSize), 0);
  std::string path = Folder() + "bench.pfr";
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

// The table, its header and the filled record are prepared before the loop, so the timing covers
// little more than WriteTableRecord.
void BM_TableResultsRowWrite(benchmark::State& state) {
  std::string table = MakeResultsTable();
  tableheader header;
  ReadTableHeader(table, header);
  tablerecord record;
  for (int i = 0; i < kColumns; ++i)
    PutRecordFieldStr(header, record, "P" + std::to_string(i), "42");
  int row = 0;
  uint32_t serial = 0;
  for (auto _ : state) {
    // The four bytes go to offsets 1 to 4, inside the first 21-byte column, and leave its byte 0
    // as it was.
    vorn::PutU32(record.Data() + 1, ++serial);  // every write changes the row
    WriteTableRecord(table, record, row);
    row = (row + 1) % kRows;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kRecordSize);
}
// Wall-clock time is used because waiting for fsync costs almost no CPU time and would otherwise
// hardly count.
BENCHMARK(BM_TableResultsRowWrite)->UseRealTime();

void BM_SqliteDurableRowUpdate(benchmark::State& state) {
  std::string path = Folder() + "bench.sqlite";
  // The library may call this function several times while it settles the iteration count. With an
  // old file left in place, CREATE TABLE would fail and the inserts would repeat existing primary
  // keys.
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    state.SkipWithError("cannot open the database");
    return;
  }
  sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "CREATE TABLE results(row INTEGER PRIMARY KEY, data BLOB)", nullptr, nullptr,
               nullptr);
  std::vector<uint8_t> data(kRecordSize, 0x20);
  sqlite3_stmt* insert = nullptr;
  // One transaction around all 100 inserts; in autocommit each insert would be a durable commit of
  // its own.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO results VALUES(?, ?)", -1, &insert, nullptr);
  for (int i = 0; i < kRows; ++i) {
    sqlite3_bind_int(insert, 1, i);
    // SQLITE_STATIC makes SQLite keep the pointer without copying, so data must stay alive and
    // must not be reallocated while it is bound.
    sqlite3_bind_blob(insert, 2, data.data(), kRecordSize, SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);

  sqlite3_stmt* update = nullptr;
  // Prepared once, so parsing the SQL is not part of the timed loop.
  sqlite3_prepare_v2(db, "UPDATE results SET data = ? WHERE row = ?", -1, &update, nullptr);
  int row = 0;
  uint32_t serial = 0;
  for (auto _ : state) {
    vorn::PutU32(data.data(), ++serial);  // every update changes the row
    sqlite3_bind_blob(update, 1, data.data(), kRecordSize, SQLITE_STATIC);
    sqlite3_bind_int(update, 2, row);
    if (sqlite3_step(update) != SQLITE_DONE) state.SkipWithError("update failed");
    // A statement that has been stepped must be reset before new values can be bound to it in the
    // next turn.
    sqlite3_reset(update);
    row = (row + 1) % kRows;
  }
  // Finalized before the close, since sqlite3_close refuses with SQLITE_BUSY while a statement is
  // still open.
  sqlite3_finalize(update);
  sqlite3_close(db);
  state.SetBytesProcessed(int64_t(state.iterations()) * kRecordSize);
}
BENCHMARK(BM_SqliteDurableRowUpdate)->UseRealTime();

// 70,000 panelists: number, judge code, INDEX, name, first name and group (108 bytes).
std::string MakePanelTable() {
  constexpr int kPanelists = 70000;
  const std::vector<std::pair<const char*, int>> columns = {{"NUM ORDRE", 6}, {"CODE JUGE", 10},
                                                            {"INDEX", 4},     {"NOM", 40},
                                                            {"PRENOM", 30},   {"GROUPE", 12}};
  std::vector<uint8_t> bytes(size_t(kTableHeaderSize + columns.size() * kColumnDescriptorSize), 0);
  vorn::PutI16(bytes.data() + kColumnCountOffset, int16_t(columns.size()));
  // Running start of each column, width plus one byte at a time: 0, 7, 18, 23, 64, 95, and 108
  // after the last, the record's length.
  int offset = 0;
  for (size_t i = 0; i < columns.size(); ++i) {
    uint8_t* d = bytes.data() + kTableHeaderSize + i * kColumnDescriptorSize;
    d[kDescriptorWidth] = uint8_t(columns[i].second);
    vorn::PutU16(d + kDescriptorOffset, uint16_t(offset));
    d[kDescriptorType] = 'C';
    vorn::PutCounted(d + kDescriptorName, kMaxColumnNameLength, columns[i].first);
    offset += columns[i].second + 1;
  }
  for (int k = 1; k <= kPanelists; ++k) {
    const std::vector<std::string> values = {std::to_string(k),
                                             "J" + std::to_string(k),
                                             "1",
                                             "Panelist " + std::to_string(k),
                                             "Anne",
                                             "A"};
    for (size_t i = 0; i < columns.size(); ++i) {
      // A new zeroed buffer for each field keeps the bytes after a short value zero, and the
      // record always grows by width plus one.
      std::vector<uint8_t> field(size_t(columns[i].second + 1), 0);
      vorn::PutCounted(field.data(), size_t(columns[i].second), values[i]);
      bytes.insert(bytes.end(), field.begin(), field.end());
    }
  }
  std::string path = Folder() + "panel.fdb";
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

// Both panel benchmarks read this one file. It is built on the first call, which each makes before
// its timed loop, and repeated calls reuse it.
const std::string& PanelTable() {
  static const std::string path = MakePanelTable();
  return path;
}

void BM_FindJudgeIn70000(benchmark::State& state) {
  const std::string& table = PanelTable();
  for (auto _ : state) {
    JudgeRecordPlace place = FindJudgeRecord(table, "J70000", 1);
    // Positions count from 1: the record written with k = 70000 is the last one, so a search from
    // the start has to pass the 69,999 before it.
    if (place.position != 70000) state.SkipWithError("the panelist was not found");
    benchmark::DoNotOptimize(place);
  }
}
BENCHMARK(BM_FindJudgeIn70000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadPanelTableWhole(benchmark::State& state) {
  const std::string& table = PanelTable();
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    if (!vorn::platform::ReadWholeFile(table, bytes)) state.SkipWithError("cannot read");
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_ReadPanelTableWhole)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vorn::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("results-row write / SQLite durable update", "BM_TableResultsRowWrite",
                      "BM_SqliteDurableRowUpdate");
  reporter.PrintRatio("find a judge in 70,000 records / read the table whole",
                      "BM_FindJudgeIn70000", "BM_ReadPanelTableWhole");
  std::error_code ec;
  // With the error code overload a failed removal does not throw, and the exit status stays 0.
  std::filesystem::remove_all(Folder(), ec);
  benchmark::Shutdown();
  return 0;
}
