#pragma once
// The own table format: a 256-byte header, one 21-byte descriptor per column and a
// run of records of equal size; "T" columns keep their texts in the ".txb" side file.
// Every operation that touches a file opens it through txfilestream, does its work
// and closes it again. Nothing read is kept between calls but a table's header and
// descriptors, and those only while the kernel tells that their file is unchanged
// (platform/file_changes.h).
//
// Texts are Windows-1252 counted-string bytes; wide texts are UTF-16. File names are
// Windows-1252 names resolved through the data folders (core/datafolders.h).
// Column numbers are 1-based, record numbers 0-based.
//
// Values stored in a file are outside input: a column count outside 0 to 5000 or a
// record size above 65,501 makes the table "damaged", refused like a file that cannot
// be opened (ETableDamaged is an EFOpenError); stored lengths beyond their field are
// clamped to it. Nothing reads or writes past a buffer.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"

namespace vorn::platform {
class DeferredSyncs;
}

namespace vorn::core {

// Layout of the file.
constexpr int32_t kTableHeaderSize = 256;
constexpr int32_t kColumnDescriptorSize = 21;
constexpr int32_t kMaxTableColumns = 5000;
constexpr int32_t kColumnCountOffset = 48;
// In a session's results table: 1 lets the first attribute of a two-attribute scale
// block of kind 10 reach 150.
constexpr int32_t kResultsScaleFlagOffset = 144;
// Within a descriptor.
constexpr int32_t kDescriptorWidth = 0;
constexpr int32_t kDescriptorOffset = 1;
constexpr int32_t kDescriptorType = 4;
constexpr int32_t kDescriptorName = 5;
constexpr int32_t kMaxColumnNameLength = 15;
// Work buffers.
constexpr int32_t kHeaderBufferSize = kTableHeaderSize + kMaxTableColumns * kColumnDescriptorSize;
constexpr int32_t kRecordBufferSize = 65501;
static_assert(kHeaderBufferSize == 105256);
static_assert(kDescriptorName + 1 + kMaxColumnNameLength == kColumnDescriptorSize);

// A table whose stored layout is out of bounds. Caught wherever an open failure is.
class ETableDamaged : public EFOpenError {
 public:
  ETableDamaged(const std::string& file_name, const std::string& why);
};

// The header and descriptors of a table as in the file (105,256 bytes).
//
// The bytes are shared, never copied, by the headers read from one unchanged file (and
// by copies of a header): a header makes them its own, whole, at its first write access
// (Data(), Clear(), Set...). Shared bytes may end after the descriptors their column
// count announces; what lies past them reads as zeros.
//
// Column lookups go through an index of the names built at the first lookup and kept
// while the descriptors stay the same: any write access marks it for a check, which
// compares the column count and descriptors it was built from with those now held and
// builds it again only when they differ. A header read again from an unchanged file
// keeps its index.
class tableheader {
 public:
  struct ColumnIndex;
  using Bytes = std::shared_ptr<const std::vector<uint8_t>>;

  // The whole 105,256 bytes, this header's own.
  uint8_t* Data();
  // The bytes held: the header and the descriptors its column count announces at least.
  const uint8_t* Data() const { return Held(); }
  void Clear();

  // The stored column count (signed 16-bit at offset 48).
  int16_t ColumnCount() const;
  void SetColumnCount(int16_t count);
  // The column count kept to 0..5000, for walking the descriptors.
  int32_t Columns() const;

  // Descriptor fields of column 1..5000.
  uint8_t Width(int32_t column) const;
  uint16_t StoredOffset(int32_t column) const;
  uint8_t Type(int32_t column) const;
  std::string Name(int32_t column) const;  // at most 15 characters
  // The same, viewed in the header's bytes (valid while the header is unchanged).
  std::string_view NameView(int32_t column) const;
  void SetName(int32_t column, std::string_view name);
  // unit × (width + 1) bytes.
  int32_t FieldSize(int32_t column) const;

  // The index of the column names (see above); valid until the header is changed.
  const ColumnIndex& Index() const;
  // The same, shared: headers read from one unchanged file use one index.
  std::shared_ptr<const ColumnIndex> SharedIndex() const;
  // The index when it is built and answers for the descriptors held now, else nothing.
  std::shared_ptr<const ColumnIndex> CurrentIndex() const;
  // Takes over an index built for the same descriptors; checked like one after a change.
  void TakeIndex(std::shared_ptr<const ColumnIndex> index) {
    index_ = std::move(index);
    index_stale_ = true;
  }

  // The header and the `descriptor_bytes` that follow it, shared (at least 256 + 21 × the
  // column count held, which they must hold whole): copied once when this header holds
  // more than those, never when they are already shared ones.
  Bytes ShareBytes(int32_t descriptor_bytes);
  // Takes `bytes` (ShareBytes') with `index`, built for them or empty: no copy, no check.
  void TakeShared(Bytes bytes, std::shared_ptr<const ColumnIndex> index);

 private:
  const uint8_t* Held() const;
  size_t HeldSize() const;
  const uint8_t* Descriptor(int32_t column) const;
  bool IndexIsCurrent() const;
  // Null: all zeros. Written through only while this header alone holds it (and then
  // whole): see Data().
  std::shared_ptr<std::vector<uint8_t>> bytes_;
  // Shared by copies, never changed once built.
  mutable std::shared_ptr<const ColumnIndex> index_;
  mutable bool index_stale_ = false;
};

// One record as in the file, in a buffer of 65,501 bytes. The buffer is made at the
// first write access: a record that is never written (most of a script task's are not)
// costs nothing and reads as zeros.
class tablerecord {
 public:
  // The whole buffer, writable.
  uint8_t* Data() { return Writable(size_t(kRecordBufferSize)); }
  // The buffer for a write within its first `extent` bytes (at most kRecordBufferSize):
  // the bytes after them stay as they are.
  uint8_t* Writable(size_t extent) {
    if (bytes_.empty()) bytes_.assign(size_t(kRecordBufferSize), 0);
    written_ = std::max(written_, std::min(extent, bytes_.size()));
    return bytes_.data();
  }
  const uint8_t* Data() const { return bytes_.empty() ? ZeroRecord() : bytes_.data(); }
  // Zeros again, as far as it was written since the last Clear (the room kept): a record
  // read and cleared page after page zeroes a record's length, not the whole buffer, and
  // one cleared twice with nothing written between costs nothing the second time.
  void Clear() {
    std::fill_n(bytes_.begin(), std::ptrdiff_t(written_), uint8_t(0));
    written_ = 0;
  }
  bool operator==(const tablerecord& other) const;

 private:
  static const uint8_t* ZeroRecord();
  std::vector<uint8_t> bytes_;  // empty: all zeros
  size_t written_ = 0;          // bytes [0, written_) may be other than zero
};

// The text of a counted string held in `element` (its length byte clamped to the
// element).
std::string CountedText(std::span<const uint8_t> element);

// Which names are own-format tables: the upper-cased file name (its folders left out)
// contains ".F", ".PFR" or ".~FR".
bool IsOwnFormatTable(std::string_view file_name);

// ---- Column lookup (no file access) ----

// 2 for "U", else 1.
int32_t ColumnUnitSize(uint8_t type);
// Upper-cased, English names mapped to the French keywords stored in tables.
std::string NormalizeColumnName(std::string_view name);
void NormalizeHeaderColumnNames(tableheader& header);
// The sum of the field sizes of all columns.
int32_t RecordSize(const tableheader& header);

struct TableColumnPlace {
  int32_t offset = 0;       // of the field within the record
  int32_t record_size = 0;  // R
  int32_t column = 0;       // 0 when absent
};
// Exact name ignoring case (the last match wins), else the normalised keyword with
// the stored names' surrounding blanks ignored.
TableColumnPlace FindTableColumn(const tableheader& header, std::string_view name);

// ---- Fields of a record buffer (no file access) ----

struct TableFieldPlace {
  uint16_t offset = 0;
  uint16_t column = 0;  // 0 when absent
};
// Writes the counted text (cut to the width) at the field's start; the rest of the
// field keeps its bytes. The name is upper-cased, not trimmed.
TableFieldPlace PutRecordFieldStr(const tableheader& header, tablerecord& record,
                                  std::string_view name, std::string_view text);
// "U": 16-bit length and code units; other columns: the text in code page 1252.
TableFieldPlace PutRecordFieldWide(const tableheader& header, tablerecord& record,
                                   std::string_view name, std::u16string_view text);
// The whole field: the counted text (cut to the width), then zeros. `field_offset` is
// set only when 1 <= k <= C. Returns k, or 0.
uint16_t PutRecordFieldByNumber(const tableheader& header, tablerecord& record, int32_t column,
                                std::string_view text, uint16_t& field_offset);
// As PutRecordFieldByNumber at an offset the caller gives; nothing for column 0.
void PutRecordFieldAt(const tableheader& header, tablerecord& record, int32_t column,
                      int32_t field_offset, std::string_view text);
// "U": the stored text; other columns: the counted text from code page 1252.
// False and an empty text when the column is absent.
bool GetRecordFieldWide(const tableheader& header, const tablerecord& record, std::string_view name,
                        std::u16string& text);
// The field read as a counted string, as stored (for "U" fields that is the byte
// reading of their length and code units). False and "" when the column is absent.
bool GetRecordFieldStr(const tableheader& header, const tablerecord& record, std::string_view name,
                       std::string& text);
// As GetRecordFieldStr; returns the column number (0 when absent).
int32_t GetRecordFieldStrNum(const tableheader& header, const tablerecord& record,
                             std::string_view name, std::string& text);
// The field at the offset stored in descriptor k (1..C), as a counted string.
std::string GetRecordFieldByNumber(const tableheader& header, const tablerecord& record,
                                   int32_t column);

// ---- Headers ----

// Reads header and descriptors; an empty name or an open failure leaves the count 0.
void ReadTableHeader(const std::string& file_name, tableheader& header);
// As ReadTableHeader; an open failure raises EFOpenError.
void ReadTableHeaderStrict(const std::string& file_name, tableheader& header);
// The header probe (mode $40): false when the file cannot be opened or the
// descriptors are incomplete.
[[nodiscard]] bool TryReadTableHeader(const std::string& file_name, tableheader& header);
// Up to 3 probes; then shows and raises "Impossible de lire la structure du fichier ".
void ReadTableHeaderRetry(const std::string& file_name, tableheader& header);

// ---- Records ----

// Clears the header and the record, reads record n. False for an empty name or an
// open failure.
[[nodiscard]] bool ReadTableRecord(const std::string& file_name, tableheader& header,
                                   tablerecord& record, int32_t n, bool& is_last);
// A short record read raises "Impossible de lire le fichier "; open failures raise.
[[nodiscard]] bool ReadTableRecordChecked(const std::string& file_name, tableheader& header,
                                          tablerecord& record, int32_t n, bool& is_last);
// False on a short read; a record beyond the end (or a negative number) leaves the
// buffer and gives true; an open failure waits 500 ms and gives false.
[[nodiscard]] bool TryReadTableRecord(const std::string& file_name, tableheader& header,
                                      tablerecord& record, int32_t n);
// The kernel's stamp of the table's file now (platform/file_changes.h), its news asked for
// first, as an open would after its locks: a reader that keeps what it read with it
// reads the file again only once the stamp moved. None when it cannot be told.
[[nodiscard]] std::optional<uint64_t> TableFileStamp(const std::string& file_name);
// Up to 10 attempts; then shows "Impossible de lire le fichier " and gives false.
[[nodiscard]] bool ReadTableRecordRetry(const std::string& file_name, tableheader& header,
                                        tablerecord& record, int32_t n);
// Writes record n (n < 0 appends), zero-filling up to it; failures are shown. The
// write is flushed to the disk before the file is closed.
void WriteTableRecord(const std::string& file_name, const tablerecord& record, int32_t n);
// Writes record n and reads it back. n < 0 raises "Invalid order"; an open failure
// raises EFOpenError; a failed attempt beeps and gives false, with `why` (the system's
// reason for a write that failed, or what else went wrong). With `sync` false the record
// is not waited for on the disk: a later synced write to the table covers it.
[[nodiscard]] bool WriteTableRecordVerified(const std::string& file_name, const tablerecord& record,
                                            int32_t n, bool sync = true,
                                            std::string* why = nullptr);
// Up to 3 verified writes; when all fail, shows "Impossible d'ecrire dans le fichier "
// with the name and the reason, and gives false.
[[nodiscard]] bool WriteTableRecordRetry(const std::string& file_name, const tablerecord& record,
                                         int32_t n);

// ---- Counts ----

// N, or 0 (empty name, no columns, open failure). Other names go to the database engine.
int32_t CountTableRecords(const std::string& file_name);
// False when the header or descriptors are incomplete or the file cannot be opened
// (a message is shown).
[[nodiscard]] bool TryCountTableRecords(const std::string& file_name, int32_t& count);
// Up to 3 attempts; then shows and raises "Impossible de lire la taille du fichier ".
// The whole count is returned (a table of 70,000 records counts 70,000).
int32_t CountTableRecordsRetry(const std::string& file_name);

// ---- Columns and single fields ----
// Arrays are the caller's bytes; element i (1-based) holds record first + i - 1.
// Elements that would not fit in the array are not written.

// n elements W + 1 bytes apart; "U" texts converted to code page 1252.
void ReadTableColumn(const std::string& file_name, std::string_view column,
                     std::span<uint8_t> array, int32_t first, int32_t n, bool raise);
// Elements E + 1 bytes apart; single-byte fields raw, "U" texts converted.
void ReadTableColumnArray(const std::string& file_name, std::string_view column,
                          std::span<uint8_t> array, int32_t element_width, int32_t n, int32_t first,
                          bool raise);
// Raw fields of column k into elements E + 1 bytes apart.
void ReadTableColumnByNumber(const std::string& file_name, int32_t column, std::span<uint8_t> array,
                             int32_t element_width, int32_t n, int32_t first, bool raise);
// Raw fields of column k into elements of the raw field size. When no field size is
// known (k outside 1..C, open failure) the whole array is cleared.
void ReadTableFieldByNumber(const std::string& file_name, int32_t column, std::span<uint8_t> array,
                            int32_t n, int32_t first, bool raise);
// The raw field of one record; an absent column gives an empty value.
void ReadTableField(const std::string& file_name, std::string_view column,
                    std::span<uint8_t> buffer, int32_t record, bool raise);
std::u16string ReadTableFieldWide(const std::string& file_name, std::string_view column,
                                  int32_t record, bool raise);
std::u16string ReadTableFieldWideByNumber(const std::string& file_name, int32_t column,
                                          int32_t record, bool raise);
// The lines of the text a "T" field names in the ".txb" side file; nothing for an
// empty field or a column of another type.
std::optional<std::vector<std::string>> ReadTableTextField(const std::string& file_name,
                                                           std::string_view column,
                                                           std::span<uint8_t> buffer,
                                                           int32_t record, bool raise);
// Writes one field of record n in place, zero-filling the file up to it, and syncs it;
// with `later`, the file joins those that `later` syncs together instead (a script's
// writes are made durable before its task's next checkpoint). A field that cannot be
// written or synced is reported to the event log, and with `error` told there (UTF-8).
void WriteTableField(const std::string& file_name, std::string_view column, std::string_view value,
                     int32_t record, platform::DeferredSyncs* later = nullptr,
                     std::string* error = nullptr);

// The ".txb" side file of a table: the name without its extension + ".txb".
std::string TextSideFileName(const std::string& table_file_name);

// ---- Panelist tables ----

// Records whose judge code equals `exact` byte for byte (when not empty), or else
// equals `loose` trimmed and upper-cased (when not empty).
int32_t CountJudgeRecords(const std::string& file_name, std::string_view loose,
                          std::string_view exact);
struct JudgeRecordPlace {
  int32_t position = 0;  // 1-based
  int32_t index = 0;     // its "INDEX" value
};
// The n-th record belonging to the judge (an empty code, "0", or the code).
JudgeRecordPlace FindJudgeRecord(const std::string& file_name, std::string_view judge_code,
                                 int32_t n);
// Collects the judge's records into up to 250 groups by their "INDEX" values, at most
// 20 per group: `groups` holds the group sizes on entry and the counts on return.
// An empty name leaves `groups`, `records` and `total` as they were.
bool CollectJudgeRecords(const std::string& file_name, std::string_view judge_code,
                         std::string_view order_text, std::span<uint8_t, 250> groups,
                         std::vector<int32_t>& records, int32_t& total);
// A row of a panel table as a list of panelists shows it.
struct PanelTableRow {
  // Column 1's raw field read as a counted string: the number the run lists take the
  // position for (nothing when it could not be read).
  std::optional<std::string> number_text;
  std::u16string unicode_name;  // the "UNICODENAME" field; empty when there is none
  std::string short_name;       // column 2 as a counted text of at most 30 bytes (1252)
};
// Column 1's raw field of the row at `position` (1-based) as a counted string; nothing
// when it cannot be read, but a file there that fails to open or read raises EFileFault.
std::optional<std::string> ReadPanelNumberText(const std::string& file_name, int32_t position);
// The rows at positions first to last (1-based), each read as the single-field reads
// read it; an own-format table is opened once for all of them. A table that cannot be
// opened raises "Impossible de lire le fichier ".
std::vector<PanelTableRow> ReadPanelTableRows(const std::string& file_name, int32_t first,
                                              int32_t last);
// Rows of a ".FRS" or ".PFR" table whose "NS" field is not empty.
int32_t CountResultRecords(const std::string& file_name);

// ---- Seams ----

// The wait after a failed record-read open. Tests install one that records and
// returns at once; an empty function restores the real sleep.
void SetTableSleeper(std::function<void(int32_t ms)> sleeper);

// Tables that are not in the own format (database-engine tables). Until one is
// installed such names read nothing, write nothing and count 0, as when the engine
// cannot open them.
class EngineTables {
 public:
  virtual ~EngineTables() = default;
  // Fills element 1 of `array` (by column name, or by number when `column` is empty).
  virtual void ReadColumn(const std::string& file_name, std::string_view column,
                          int32_t column_number, std::span<uint8_t> array, int32_t first) = 0;
  virtual void WriteField(const std::string& file_name, std::string_view column,
                          std::string_view value, int32_t record) = 0;
  virtual int32_t CountRecords(const std::string& file_name) = 0;
};
void SetEngineTables(EngineTables* engine);  // nullptr: none

}  // namespace vorn::core
