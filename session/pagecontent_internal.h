#pragma once
// Pieces shared by the page-content writers and the page sender (not an interface of
// the session layer).
#include <cstdint>
#include <string>
#include <string_view>

#include "core/tables.h"
#include "core/terminal_capacity.h"
#include "session/pagecontent.h"
#include "session/productrule.h"

namespace vorn::session::content {

// Entry k of the element's entry table that starts at `first` (the view's kEntryColumn,
// kEntryRow or kEntryPage). A count byte may say up to 255: entries past 250 read on into
// the next table, as they always have.
template <typename View>
uint8_t EntryByte(const View& e, size_t first, int32_t k) {
  return e.U8(first + size_t(k - 1));
}

// Writes `count` bytes of the element's entry table that starts at `first` (entry 1).
template <typename View>
void AppendEntryBytes(PageMessageWriter& out, const View& e, size_t first, int32_t count) {
  for (int32_t k = 1; k <= count; ++k) out.AppendByte(EntryByte(e, first, k));
}

// A placement list: the count byte, then column, row and page of each entry from the
// three 250-byte tables whose first starts at `first` (entry 1).
template <typename View>
void AppendPlacements(PageMessageWriter& out, const View& e, int32_t count, size_t first) {
  out.AppendByte(uint8_t(count));
  for (int32_t k = 1; k <= count; ++k) {
    out.AppendByte(EntryByte(e, first, k));
    out.AppendByte(EntryByte(e, first + size_t(core::kEntryTableSize), k));
    out.AppendByte(EntryByte(e, first + 2 * size_t(core::kEntryTableSize), k));
  }
}

// The entries of an element whose (untrimmed) product count is `spare_count`: the
// product rule's count, one fewer with the drop-last flag (never below 0); the product
// column offset is chosen for the element on the way.
int32_t LimitedEntries(PageContentHost& host, uint8_t spare_count, bool drop_last);

// Three characters of column "C" + k of the current record, or three blanks when the
// record flag is clear.
void AppendProductCode(PageContentHost& host, int32_t k);

// A field of a record as a counted string or a wide text (column names cut to 15
// characters); empty when the column is absent.
std::string FieldStr(const core::tableheader& header, const core::tablerecord& record,
                     std::string_view column);
std::u16string FieldWide(const core::tableheader& header, const core::tablerecord& record,
                         std::string_view column);

// A record of a table read into its own buffers (numbered from 0).
struct TableRow {
  core::tableheader header;
  core::tablerecord record;
  bool Read(const std::string& table, int32_t n);
  std::string Str(std::string_view column) const { return FieldStr(header, record, column); }
  std::u16string Wide(std::string_view column) const { return FieldWide(header, record, column); }
};

// The whole text as a decimal integer (no blanks, no trailing characters).
bool WholeInt(std::string_view text, int32_t& value);

// The number right-aligned in three characters, as a wide text.
std::u16string RightAligned3(int32_t value);

}  // namespace vorn::session::content
