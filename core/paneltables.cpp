// Panelist tables: the records that belong to one judge, and the filled rows of a
// results table. Each scan holds the table open (mode 0) from its first record to
// its last, reads the records a megabyte at a time and finds its columns once.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "core/convert.h"
#include "core/tablefile.h"
#include "core/tables.h"
#include "core/txfilestream.h"
#include "platform/bytes.h"
#include "platform/cp1252.h"

namespace vorn::core {

using tablefile::Layout;
using tablefile::TrimUpper;

std::optional<std::string> ReadPanelNumberText(const std::string& file_name, int32_t position) {
  std::array<uint8_t, 512> field{};  // the largest raw field
  try {
    ReadTableFieldByNumber(file_name, 1, field, 1, position - 1, true);
  } catch (const EFileFault&) {
    throw;  // told: a file there that fails is no missing or empty one
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return GetCounted(field.data(), 255);
}

namespace {

// A field of the scanned table, its column found once for the whole scan.
struct ScanField {
  int32_t offset = 0;
  int32_t size = 0;
  bool present = false;
};

class TableScan {
 public:
  explicit TableScan(const std::string& file_name) : stream_(file_name, kOpenRead) {
    layout_ = tablefile::ReadLayout(stream_, header_);
    count_ = layout_.RecordCount(stream_.Size());
    // The judge-code column, or "JUDGE CODE" when no column answers to "CODE JUGE".
    judge_ = Column(FindTableColumn(header_, "CODE JUGE").column != 0 ? "CODE JUGE" : "JUDGE CODE");
    index_ = Column("INDEX");
  }

  int64_t Count() const { return count_; }
  const tableheader& Header() const { return header_; }
  // The current record's bytes (record size of them).
  const uint8_t* Record() const { return record_; }

  // The field of a column by its name, as GetRecordFieldStr finds it.
  ScanField Column(std::string_view name) const {
    TableColumnPlace place = FindTableColumn(header_, tablefile::FieldName(name));
    ScanField field;
    if (place.column == 0) return field;
    field.present = true;
    field.offset = place.offset;
    field.size = header_.FieldSize(place.column);
    return field;
  }

  // Makes record i (0-based) current. Records are read many at a time; the bytes of a
  // record the file ends within read as zeros, as in a cleared record buffer.
  void Read(int64_t i) {
    const int64_t size = layout_.record_size;
    if (i < first_ || i >= first_ + loaded_) {
      const int64_t per_block = std::max<int64_t>(1, kBlockBytes / std::max<int64_t>(size, 1));
      loaded_ = std::min<int64_t>(per_block, count_ - i);
      block_.assign(size_t(std::max<int64_t>(loaded_, 1) * size), 0);
      first_ = i;
      if (loaded_ > 0 && stream_.SetPosition(layout_.RecordStart(i))) {
        stream_.Read(block_.data(), int32_t(block_.size()));
      }
      loaded_ = std::max<int64_t>(loaded_, 1);
    }
    record_ = block_.data() + (i - first_) * size;
  }

  // A field lies inside its record: the record size is the sum of the field sizes.
  std::string Field(const ScanField& field) const {
    if (!field.present || field.offset + field.size > layout_.record_size) return {};
    return CountedText(std::span<const uint8_t>(record_ + field.offset, size_t(field.size)));
  }
  // The judge code as stored, in place (no copy per record).
  std::string_view JudgeCodeView() const {
    if (!judge_.present || judge_.offset + judge_.size > layout_.record_size) return {};
    const uint8_t* field = record_ + judge_.offset;
    return std::string_view(reinterpret_cast<const char*>(field + 1),
                            std::min<size_t>(field[0], size_t(judge_.size - 1)));
  }
  // Whether the judge code, trimmed of blanks and upper-cased, is `wanted` (given so).
  bool JudgeCodeIs(std::string_view wanted) const {
    std::string_view code = JudgeCodeView();
    while (!code.empty() && code.front() == ' ') code.remove_prefix(1);
    while (!code.empty() && code.back() == ' ') code.remove_suffix(1);
    if (code.size() != wanted.size()) return false;
    for (size_t i = 0; i < code.size(); ++i) {
      if (platform::Cp1252Upper(uint8_t(code[i])) != uint8_t(wanted[i])) return false;
    }
    return true;
  }
  bool HasIndex() const { return index_.present; }
  // The "INDEX" field as a whole decimal integer.
  std::optional<int32_t> Index() const {
    int32_t v = 0;
    if (!tablefile::ParseWholeInt(Field(index_), v)) return std::nullopt;
    return v;
  }

 private:
  static constexpr int64_t kBlockBytes = 1 << 20;

  txfilestream stream_;
  tableheader header_;
  Layout layout_;
  int64_t count_ = 0;
  ScanField judge_, index_;
  std::vector<uint8_t> block_;
  int64_t first_ = 0, loaded_ = 0;
  const uint8_t* record_ = nullptr;
};

// The scan, or nothing when the table cannot be opened.
std::optional<TableScan> OpenScan(const std::string& file_name) {
  try {
    return std::optional<TableScan>(std::in_place, file_name);
  } catch (const EFOpenError&) {
    return std::nullopt;
  }
}

// The extension of a file name with its dot ("" when it has none).
std::string FileExtension(std::string_view file_name) {
  size_t dot = file_name.rfind('.');
  size_t sep = file_name.find_last_of("\\/:");
  if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) return {};
  return std::string(file_name.substr(dot));
}

// The raw field of `column` in the scan's current record, as a field read by number
// puts it into an element of `capacity` bytes: a single-byte text's length kept inside
// both the field and the element, the rest of the element zeros.
template <size_t N>
std::array<uint8_t, N> RawField(const TableScan& scan, int32_t column) {
  std::array<uint8_t, N> element{};
  const tableheader& header = scan.Header();
  if (column < 1 || column > header.Columns()) return element;
  int32_t offset = 0;
  for (int32_t i = 1; i < column; ++i) offset += header.FieldSize(i);
  const size_t size = std::min<size_t>(size_t(header.FieldSize(column)), N);
  std::memcpy(element.data(), scan.Record() + offset, size);
  if (header.Type(column) != 'U') {
    element[0] =
        std::min<uint8_t>(element[0], uint8_t(std::min<size_t>(header.Width(column), N - 1)));
  }
  return element;
}

// The panel rows field by field, for tables of the database engine.
std::vector<PanelTableRow> ReadPanelTableRowsByField(const std::string& file_name, int32_t first,
                                                     int32_t last) {
  std::vector<PanelTableRow> rows;
  for (int32_t i = first; i <= last; ++i) {
    PanelTableRow row;
    row.number_text = ReadPanelNumberText(file_name, i);
    row.unicode_name = ReadTableFieldWide(file_name, "UNICODENAME", i - 1, true);
    std::array<uint8_t, 31> name{};
    ReadTableColumnByNumber(file_name, 2, name, 30, 1, i - 1, false);
    row.short_name = CountedText(name);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

std::vector<PanelTableRow> ReadPanelTableRows(const std::string& file_name, int32_t first,
                                              int32_t last) {
  first = std::max(first, 1);
  if (file_name.empty() || last < first) return {};
  if (!IsOwnFormatTable(file_name)) return ReadPanelTableRowsByField(file_name, first, last);
  std::optional<TableScan> scan;
  try {
    scan.emplace(file_name);
  } catch (const EFOpenError&) {
    throw VornError(Utf8Text{tablefile::CannotReadText(file_name)});
  }
  const tableheader& header = scan->Header();
  const TableColumnPlace unicode = FindTableColumn(header, "UNICODENAME");
  const size_t unicode_width = header.Width(unicode.column);
  std::vector<PanelTableRow> rows;
  rows.reserve(size_t(last) - size_t(first) + 1);
  for (int32_t i = first; i <= last; ++i) {
    scan->Read(i - 1);
    PanelTableRow row;
    const std::array<uint8_t, 512> number = RawField<512>(*scan, 1);
    row.number_text = GetCounted(number.data(), 255);
    if (unicode.column != 0) {
      const uint8_t* p = scan->Record() + unicode.offset;
      if (header.Type(unicode.column) == 'U') {
        const size_t n = std::min<size_t>(GetU16(p), unicode_width);
        row.unicode_name.resize(n);
        for (size_t k = 0; k < n; ++k) row.unicode_name[k] = char16_t(GetU16(p + 2 + 2 * k));
      } else {
        row.unicode_name = platform::Cp1252ToUtf16(GetCounted(p, unicode_width));
      }
    }
    row.short_name = CountedText(RawField<31>(*scan, 2));
    rows.push_back(std::move(row));
  }
  return rows;
}

int32_t CountJudgeRecords(const std::string& file_name, std::string_view loose,
                          std::string_view exact) {
  if (file_name.empty()) return 0;
  auto scan = OpenScan(file_name);
  if (!scan) return 0;
  std::string loose_code = TrimUpper(loose);
  int32_t count = 0;
  for (int64_t i = 0; i < scan->Count(); ++i) {
    scan->Read(i);
    if ((!exact.empty() && scan->JudgeCodeView() == exact) ||
        (!loose.empty() && scan->JudgeCodeIs(loose_code))) {
      ++count;
    }
  }
  return count;
}

JudgeRecordPlace FindJudgeRecord(const std::string& file_name, std::string_view judge_code,
                                 int32_t n) {
  JudgeRecordPlace place{n, n};
  std::string code = judge_code.empty() ? std::to_string(n) : std::string(judge_code);
  if (file_name.empty()) return place;
  auto scan = OpenScan(file_name);
  if (!scan) return {0, n};
  std::string wanted = TrimUpper(code);
  int32_t belonging = 0;
  for (int64_t i = 0; i < scan->Count(); ++i) {
    scan->Read(i);
    const std::string_view field = scan->JudgeCodeView();
    if (!(field.empty() || field == "0" || scan->JudgeCodeIs(wanted))) continue;
    if (++belonging != n) continue;
    place.position = int32_t(i + 1);
    place.index = n;
    if (scan->HasIndex()) place.index = scan->Index().value_or(n);
    return place;
  }
  return place;
}

bool CollectJudgeRecords(const std::string& file_name, std::string_view judge_code,
                         std::string_view order_text, std::span<uint8_t, 250> groups,
                         std::vector<int32_t>& records, int32_t& total) {
  std::string code = TrimUpper(judge_code);
  // Group g covers INDEX values start[g]..upper[g]; both bounds are bytes and wrap.
  std::array<uint8_t, 251> start{}, upper{};
  int last_group = 0;
  uint8_t next = 1;
  for (int g = 1; g <= 250; ++g) {
    uint8_t size = groups[size_t(g - 1)];
    start[size_t(g)] = next;
    upper[size_t(g)] = uint8_t(next + size - 1);
    next = uint8_t(next + size);
    if (size != 0) last_group = g;
  }
  std::array<uint8_t, 251> counts{};
  if (file_name.empty()) return true;

  auto scan = OpenScan(file_name);
  total = 0;
  records.clear();
  if (scan) {
    int32_t matches = 0;
    try {
      for (int g = 1; g <= last_group; ++g) {
        for (int64_t i = 1; i <= scan->Count(); ++i) {
          scan->Read(i - 1);
          // The order number text is compared with the trimmed, upper-cased code as it is.
          bool match = counts[size_t(g)] < 20 &&
                       ((!code.empty() && scan->JudgeCodeIs(code)) ||
                        (code.empty() && !order_text.empty() && scan->JudgeCodeIs(order_text)));
          if (!match) continue;
          ++matches;
          int64_t index = i;
          if (scan->HasIndex()) index = scan->Index().value_or(matches);
          if (start[size_t(g)] <= index && index <= upper[size_t(g)]) {
            records.push_back(int32_t(i - 1));
            ++total;
            ++counts[size_t(g)];
          }
        }
      }
    } catch (const EFileFault&) {
      throw;  // told: a file there that fails is no missing or empty one
    } catch (const std::exception&) {
      // The scan stops; what was gathered so far is returned.
    }
  }
  for (int g = 1; g <= 250; ++g) groups[size_t(g - 1)] = counts[size_t(g)];
  return true;
}

int32_t CountResultRecords(const std::string& file_name) {
  if (file_name.empty()) return 0;
  std::string extension = UpperShortStr(FileExtension(file_name));
  if (extension != ".FRS" && extension != ".PFR") return 0;
  auto scan = OpenScan(file_name);
  if (!scan) return 0;
  const ScanField ns = scan->Column("NS");
  int32_t count = 0;
  try {
    for (int64_t i = 0; i < scan->Count(); ++i) {
      scan->Read(i);
      if (!scan->Field(ns).empty()) ++count;
    }
  } catch (const EFileFault&) {
    throw;  // told: a file there that fails is no missing or empty one
  } catch (const std::exception&) {
    // The count so far.
  }
  return count;
}

}  // namespace vorn::core
