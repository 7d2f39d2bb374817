// Page content, first part: text items, product-information items, product codes,
// scales, scale cells and the (empty) pair section. The scale block, tests, round robin
// and rankings follow in pagecontent_scale.cpp.
#include "session/pagecontent.h"

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

#include "core/convert.h"
#include "core/datafolders.h"
#include "core/log.h"
#include "platform/cp1252.h"
#include "session/pagecontent_internal.h"

namespace vorn::session {

using core::PageArray;

namespace content {

// Needs the host's current record to be read already. `k` is the column number as it stands: no
// product offset is added here. After a failed read an empty code is still appended.
void AppendProductCode(PageContentHost& host, int32_t k) {
  PageMessageWriter& out = host.Message();
  if (!host.LastReadOk()) {
    out.AppendCodeChars("");
    return;
  }
  out.AppendCodeChars(CurrentFieldStr(host, "C" + std::to_string(k)));
}

int32_t LimitedEntries(PageContentHost& host, uint8_t spare_count, bool drop_last) {
  int32_t entries = host.LimitProductCount(spare_count);
  // Called for its effect on the host's ProductColumnOffset; the returned value is not needed
  // here.
  host.SelectProductColumnOffset(spare_count);
  // The last entry is taken off after the limit is applied: if 5 entries are limited to 3,
  // EntryCount gets 2. A count of 0 stays 0.
  if (drop_last && entries > 0) --entries;
  return EntryCount(entries);
}

// Column names are cut to 15 characters before the lookup, so "PRODUCTINFORMATION" is looked up as
// "PRODUCTINFORMAT".
std::string FieldStr(const core::tableheader& header, const core::tablerecord& record,
                     std::string_view column) {
  std::string text;
  core::GetRecordFieldStr(header, record, column.substr(0, 15), text);
  return text;
}

std::u16string FieldWide(const core::tableheader& header, const core::tablerecord& record,
                         std::string_view column) {
  std::u16string text;
  core::GetRecordFieldWide(header, record, column.substr(0, 15), text);
  return text;
}

// Reads into the row's own header and record instead of going through the host's
// ReadCurrentRecord, so a caller can hold this row beside the host's current one.
bool TableRow::Read(const std::string& table, int32_t n) {
  return core::ReadTableRecordRetry(table, header, record, n);
}

// True only when the whole text is one number that fits. `value` counts only then: "12a" gives
// false but has already set it to 12.
bool WholeInt(std::string_view text, int32_t& value) {
  if (text.empty()) return false;
  const char* begin = text.data();
  // std::from_chars accepts a minus sign but no plus sign, so a leading plus is stepped over:
  // "+12" gives 12.
  if (*begin == '+') ++begin;
  auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Pads with spaces on the left to three characters: 7 becomes two spaces and "7". Longer numbers
// such as 1234 are not cut.
std::u16string RightAligned3(int32_t value) {
  std::string digits = std::to_string(value);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), ' ');
  return platform::Cp1252ToUtf16(digits);
}

}  // namespace content

using namespace content;

// Page 2, family "_INF_" and element 3 give "P2_INF_3". WriteInfoItems and WriteCodeItems look up
// this field in the page table to get the name of the table to read.
std::string PageTableName(int32_t page, std::string_view family, int32_t element) {
  return "P" + std::to_string(page) + std::string(family) + std::to_string(element);
}

std::string PageTableShortText(PageContentHost& host, std::string_view field_name) {
  std::string text = platform::Utf16ToCp1252(host.GetPageTableText(field_name));
  // The cut comes after the conversion: Cp1252 has one byte per character, so 255 bytes never end
  // inside one.
  if (text.size() > 255) text.resize(255);
  return text;
}

// Gives a field of whatever record the host read last, so a read for another element in between
// changes the result.
std::string CurrentFieldStr(PageContentHost& host, std::string_view column) {
  return FieldStr(host.CurrentTableHeader(), host.CurrentTableRecord(), column);
}

std::u16string CurrentFieldWide(PageContentHost& host, std::string_view column) {
  return FieldWide(host.CurrentTableHeader(), host.CurrentTableRecord(), column);
}

void WritePageScaleBlock(PageContentHost& host, int16_t page);
void WritePageTests(PageContentHost& host, int16_t page);

namespace {

// A font as the large page set sends it: size, style, colour and face name.
template <typename View>
void AppendFontSpec(PageMessageWriter& out, const View& e) {
  out.AppendByte(e.TextSize());
  out.AppendByte(e.Style());
  out.AppendInt32(e.Colour());
  out.AppendText(e.FontName());
}

// Unlike the other item writers here, this one puts no count byte before its elements.
void WriteTextItems(PageContentHost& host) {
  PageMessageWriter& out = host.Message();
  const core::pagerec& p = host.CurrentPage();
  for (int n = 1; n <= p.Count(PageArray::TextItems); ++n) {
    core::ConstTextItemView e = p.TextItems(n);
    AppendFontSpec(out, e);
    out.AppendByte(e.GridColumn());
    out.AppendByte(e.GridRow());
    out.AppendText(e.Text());
    out.AppendByte(e.ElementPageNo());
  }
}

// The product-information text of column "P" + column of the current record: the value
// of the element's column in the first record of the product-information table whose
// "SAMPLE" matches, both upper-cased.
std::u16string ProductInformation(PageContentHost& host, const std::string& info_table,
                                  bool present, int32_t column, const std::string& info_column) {
  std::string id = CurrentFieldStr(host, "P" + std::to_string(column));
  // An entry without a sample id, or a session without the information table, gives an empty text
  // and no search.
  if (id.empty() || !present) return {};
  const std::string wanted = platform::Cp1252UpperCase(id);
  // The table is counted again before each record: nothing is cached.
  for (int32_t w = 1; w <= core::CountTableRecords(info_table); ++w) {
    // `w` counts from 1 and the table's records from 0, hence w - 1. When two records have the
    // same sample, the lower one wins.
    std::string sample =
        platform::Utf16ToCp1252(core::ReadTableFieldWide(info_table, "SAMPLE", w - 1, false));
    if (platform::Cp1252UpperCase(sample) == wanted) {
      return core::ReadTableFieldWide(info_table, info_column.substr(0, 15), w - 1, false);
    }
  }
  return {};
}

void WriteInfoItems(PageContentHost& host, int16_t page) {
  PageMessageWriter& out = host.Message();
  core::pagerec& p = host.CurrentPage();
  const std::string info_table =
      core::StripExtension(host.Fields().SessionFileName) + "_sea_productinfo.fdb";
  const bool present = core::DataFileThere(info_table);

  const int count = p.Count(PageArray::InfoItems);
  out.AppendByte(uint8_t(count));
  for (int i = 1; i <= count; ++i) {
    core::ConstInfoItemView e = std::as_const(p).InfoItems(i);
    AppendFontSpec(out, e);
    out.AppendByte(e.Option1());
    out.AppendByte(e.Option2());
    // The count comes from the untrimmed copy of the page, so the product rule judges the
    // element's full number of entries and not what trimming left.
    const uint8_t spare_count = host.SparePage().InfoItems(i).EntryCount();
    const int32_t n = EntryCount(host.LimitProductCount(spare_count));
    out.AppendByte(uint8_t(n));
    AppendEntryBytes(out, e, e.kEntryColumn, n);
    AppendEntryBytes(out, e, e.kEntryRow, n);
    AppendEntryBytes(out, e, e.kEntryPage, n);
    const uint8_t kind = e.InfoKind();
    out.AppendByte(kind);
    out.AppendByte(e.Option3());
    const int32_t offset = host.SelectProductColumnOffset(spare_count);

    std::string table = PageTableShortText(host, PageTableName(page, "_INF_", i));
    // The read is skipped when there are no entries or no table name, and the host then still
    // holds an earlier element's record. That is why the loop tests `readable` and not LastReadOk.
    const bool readable = n > 0 && !table.empty() && host.ReadCurrentRecord(table);
    for (int32_t k = 1; k <= n; ++k) {
      // The entry count has already gone out, so each entry needs its text, even an empty one, or
      // the reader would take the following bytes for it.
      if (!readable) {
        out.AppendWideString(u"");
        continue;
      }
      // The offset moves the window of columns: with an offset of 5, entries 1 to 3 read columns 6
      // to 8.
      const std::string column = std::to_string(k + offset);
      switch (kind) {
        case 0:
          out.AppendWideString(CurrentFieldWide(host, "C" + column));
          break;
        case 1:
          out.AppendWideString(CurrentFieldWide(host, "R" + column));
          break;
        case 2:
          out.AppendWideString(CurrentFieldWide(host, "P" + column));
          break;
        case 3:
        case 4:
        case 5:
          // Two lookups: the current record's "P" column gives the sample id, and the matching row
          // of the information table gives the text in the column the element names.
          out.AppendWideString(
              ProductInformation(host, info_table, present, k + offset, e.ColumnName()));
          break;
        case 6:
          // The entry's own position, counted from 1 without the offset. It too is sent only when
          // the element's table could be read.
          out.AppendWideString(platform::Cp1252ToUtf16(std::to_string(k)));
          break;
        default:
          // The terminal reads one text per entry whatever the kind.
          out.AppendWideString(u"");
          break;
      }
    }
  }
}

// Entries are gathered before anything is written, because the count byte precedes them and is
// known only after elements have been skipped and limits applied.
struct CodeEntry {
  uint8_t column = 0, row = 0, page = 0;
  std::string code;
};
// Keeps the number of entries within the one byte that carries it.
constexpr size_t kCodeEntryLimit = 250;

void WriteCodeItems(PageContentHost& host, int16_t page) {
  PageMessageWriter& out = host.Message();
  const core::pagerec& p = host.CurrentPage();
  std::vector<CodeEntry> entries;
  for (int i = 1; i <= p.Count(PageArray::CodeItems); ++i) {
    core::ConstCodeItemView e = p.CodeItems(i);
    // Elements without entries, or whose Sent mark is not 'O', add nothing to the count.
    if (e.EntryCount() == 0 || e.Sent() != 'O') continue;
    std::string table = PageTableShortText(host, PageTableName(page, "_TP_", i));
    // The result is not taken here; LastReadOk is asked for each entry below. A failed read still
    // yields entries with their positions, but with empty codes.
    host.ReadCurrentRecord(table);
    const uint8_t spare_count = host.SparePage().CodeItems(i).EntryCount();
    const int32_t n = EntryCount(host.LimitProductCount(spare_count));
    const int32_t offset = host.SelectProductColumnOffset(spare_count);
    for (int32_t k = 1; k <= n && entries.size() < kCodeEntryLimit; ++k) {
      CodeEntry c;
      // Half the size factor, rounded down, is added to the entry's column: a factor of 5 and
      // column 10 give 12.
      c.column = uint8_t(e.SizeFactor() / 2 + EntryByte(e, e.kEntryColumn, k));
      c.row = EntryByte(e, e.kEntryRow, k);
      // Without the run's record there is no code to show.
      if (host.LastReadOk()) c.code = CurrentFieldStr(host, "C" + std::to_string(k + offset));
      c.page = EntryByte(e, e.kEntryPage, k);
      entries.push_back(std::move(c));
    }
  }
  out.AppendByte(uint8_t(entries.size()));
  for (const CodeEntry& c : entries) {
    out.AppendChars("NON");
    out.AppendByte(c.column);
    out.AppendByte(c.row);
    out.AppendCodeText(c.code);
    out.AppendByte(c.page);
  }
}

void WriteScaleItems(PageContentHost& host) {
  PageMessageWriter& out = host.Message();
  // Taken as a mutable page, because a missing step and a derived upper limit are set on the
  // element before they are sent.
  core::pagerec& p = host.CurrentPage();
  const int count = p.Count(PageArray::ScaleItems);
  out.AppendByte(uint8_t(count));
  for (int n = 1; n <= count; ++n) {
    core::ScaleItemView e = p.ScaleItems(n);
    const uint8_t kind = e.ScaleKind();
    out.AppendByte(e.GridColumn());
    out.AppendByte(e.GridRow());
    // Kind 10 sends its category count in place of the length, and the same count follows again in
    // its own byte.
    out.AppendByte(kind == 10 ? uint8_t(e.CategoryCount()) : e.Length());
    out.AppendByte(uint8_t(e.CategoryCount()));
    for (uint8_t b : {kind, e.Repeat(), e.Required(), e.ElementPageNo(), e.Option2(), e.Option3(),
                      e.LimitsSent()}) {
      out.AppendByte(b);
    }
    // 100 times the layout factor the message carries (0.1).
    if (e.ScaleStep() == 0) e.SetScaleStep(10);
    if (kind == 10 && e.Spread() == 0) {
      // Without a spread the upper limit follows from the categories: a lower limit of 1 and 5
      // categories give 1 + 5 - 1 = 5. This has to precede the sending of the limits below.
      e.SetUpperLimit(int16_t(e.LowerLimit() + e.CategoryCount() - 1));
    }
    // The two limits are optional in the message; the LimitsSent byte written above tells the
    // reader whether they follow.
    if (e.LimitsSent() != 0) {
      out.AppendInt16LowFirst(e.LowerLimit());
      out.AppendInt16LowFirst(e.UpperLimit());
    }
    out.AppendByte(e.ScaleStep());
    out.AppendReplayByte(0);
  }
}

void WriteScaleCells(PageContentHost& host) {
  PageMessageWriter& out = host.Message();
  const core::pagerec& p = host.CurrentPage();
  const int count = p.Count(PageArray::ScaleCells);
  out.AppendByte(uint8_t(count));
  for (int n = 1; n <= count; ++n) {
    core::ConstScaleCellView e = p.ScaleCells(n);
    for (uint8_t b :
         {e.GridColumn(), e.GridRow(), e.CategoryCount(), e.Required(), e.ElementPageNo()}) {
      out.AppendByte(b);
    }
    out.AppendReplayByte(0);
  }
}

}  // namespace

// The order of the calls is the layout of the message: the sections written here have counts at
// most and no tags, so moving one would make the reader take its bytes for another's.
void WritePageItems(PageContentHost& host, int16_t page) {
  WriteTextItems(host);
  WriteInfoItems(host, page);
  WriteCodeItems(host, page);
  WriteScaleItems(host);
  WriteScaleCells(host);
  // No pair item is ever sent.
  host.Message().AppendByte(0);
  WritePageScaleBlock(host, page);
  WritePageTests(host, page);
}

// A stored text that cannot be decoded becomes an UnsendablePage that names the field, converted
// to UTF-8 like the rest of the message. Exceptions other than VornError pass through unchanged.
std::u16string PageWideText(std::string_view stored, bool hex_only, const std::string& field) {
  try {
    return hex_only ? core::HexToWideText(stored) : core::DecodeWideText(stored);
  } catch (const VornError& e) {
    throw UnsendablePage(Utf8Text{platform::Cp1252ToUtf8(field) + ": " + e.Utf8()});
  }
}

}  // namespace vorn::session
