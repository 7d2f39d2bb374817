// Page content, first part: text items, product-information items, product codes,
// scales, scale cells and the (empty) pair section. The scale block, tests, round robin
// and rankings follow in pagecontent_scale.cpp.
#include "session/pagecontent.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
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
  host.SelectProductColumnOffset(spare_count);
  if (drop_last && entries > 0) --entries;
  return EntryCount(entries);
}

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

bool TableRow::Read(const std::string& table, int32_t n) {
  return core::ReadTableRecordRetry(table, header, record, n);
}

bool WholeInt(std::string_view text, int32_t& value) {
  if (text.empty()) return false;
  const char* begin = text.data();
  if (*begin == '+') ++begin;
  auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

std::u16string RightAligned3(int32_t value) {
  std::string digits = std::to_string(value);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), ' ');
  return platform::Cp1252ToUtf16(digits);
}

}  // namespace content

using namespace content;

std::string PageTableName(int32_t page, std::string_view family, int32_t element) {
  return "P" + std::to_string(page) + std::string(family) + std::to_string(element);
}

std::string PageTableShortText(PageContentHost& host, std::string_view field_name) {
  std::string text = platform::Utf16ToCp1252(host.GetPageTableText(field_name));
  if (text.size() > 255) text.resize(255);
  return text;
}

std::string CurrentFieldStr(PageContentHost& host, std::string_view column) {
  return FieldStr(host.CurrentTableHeader(), host.CurrentTableRecord(), column);
}

std::u16string CurrentFieldWide(PageContentHost& host, std::string_view column) {
  return FieldWide(host.CurrentTableHeader(), host.CurrentTableRecord(), column);
}

bool PackageFileExists(const std::string& name) {
  if (name.empty()) return false;
  std::optional<std::string> path = core::ResolveDataFileName(name, false);
  std::error_code ec;
  return path && std::filesystem::is_regular_file(*path, ec);
}

void WritePageScaleBlock(PageContentHost& host, int16_t page);
void WritePageTests(PageContentHost& host, int16_t page);

namespace {

// A font as the large page set sends it: size, style, colour and face name, from the
// element's four fields starting at `at`.
template <typename View>
void AppendFontSpec(PageMessageWriter& out, const View& e, size_t at) {
  out.AppendByte(e.U8(at));
  out.AppendByte(e.U8(at + 1));
  out.AppendInt32(e.I32(at + 2));
  out.AppendText(e.TextAt(at + 6, 25));
}

void WriteTextItems(PageContentHost& host) {
  PageMessageWriter& out = host.Message();
  const core::pagerec& p = host.CurrentPage();
  for (int n = 1; n <= p.Count(PageArray::TextItems); ++n) {
    core::ConstTextItemView e = p.TextItems(n);
    AppendFontSpec(out, e, 2);
    out.AppendByte(e.U8(0));
    out.AppendByte(e.U8(1));
    out.AppendText(e.TextAt(34, 80));
    out.AppendByte(e.U8(115));
  }
}

// The product-information text of column "P" + column of the current record: the value
// of the element's column in the first record of the product-information table whose
// "SAMPLE" matches, both upper-cased.
std::u16string ProductInformation(PageContentHost& host, const std::string& info_table,
                                  bool present, int32_t column, const std::string& info_column) {
  std::string id = CurrentFieldStr(host, "P" + std::to_string(column));
  if (id.empty() || !present) return {};
  const std::string wanted = platform::Cp1252UpperCase(id);
  // The table is counted again before each record: nothing is cached.
  for (int32_t w = 1; w <= core::CountTableRecords(info_table); ++w) {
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
  const bool present = PackageFileExists(info_table);

  const int count = p.Count(PageArray::InfoItems);
  out.AppendByte(uint8_t(count));
  for (int i = 1; i <= count; ++i) {
    core::ConstInfoItemView e = std::as_const(p).InfoItems(i);
    AppendFontSpec(out, e, 9);
    out.AppendByte(e.U8(3));
    out.AppendByte(e.U8(4));
    const uint8_t spare_count = host.SparePage().InfoItems(i).U8(5);
    const int32_t n = EntryCount(host.LimitProductCount(spare_count));
    out.AppendByte(uint8_t(n));
    AppendEntryBytes(out, e, 307, n);
    AppendEntryBytes(out, e, 557, n);
    AppendEntryBytes(out, e, 807, n);
    const uint8_t kind = e.U8(7);
    out.AppendByte(kind);
    out.AppendByte(e.U8(8));
    const int32_t offset = host.SelectProductColumnOffset(spare_count);

    std::string table = PageTableShortText(host, PageTableName(page, "_INF_", i));
    const bool readable = n > 0 && !table.empty() && host.ReadCurrentRecord(table);
    for (int32_t k = 1; k <= n; ++k) {
      if (!readable) {
        out.AppendWideString(u"");
        continue;
      }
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
          out.AppendWideString(
              ProductInformation(host, info_table, present, k + offset, e.TextAt(41, 255)));
          break;
        case 6:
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

struct CodeEntry {
  uint8_t column = 0, row = 0, page = 0;
  std::string code;
};
constexpr size_t kCodeEntryLimit = 250;

void WriteCodeItems(PageContentHost& host, int16_t page) {
  PageMessageWriter& out = host.Message();
  const core::pagerec& p = host.CurrentPage();
  std::vector<CodeEntry> entries;
  for (int i = 1; i <= p.Count(PageArray::CodeItems); ++i) {
    core::ConstCodeItemView e = p.CodeItems(i);
    if (e.U8(4) == 0 || e.U8(6) != 'O') continue;
    std::string table = PageTableShortText(host, PageTableName(page, "_TP_", i));
    host.ReadCurrentRecord(table);
    const uint8_t spare_count = host.SparePage().CodeItems(i).U8(4);
    const int32_t n = EntryCount(host.LimitProductCount(spare_count));
    const int32_t offset = host.SelectProductColumnOffset(spare_count);
    for (int32_t k = 1; k <= n && entries.size() < kCodeEntryLimit; ++k) {
      CodeEntry c;
      c.column = uint8_t(e.U8(3) / 2 + e.U8(12 + size_t(k)));
      c.row = e.U8(262 + size_t(k));
      // Without the run's record there is no code to show.
      if (host.LastReadOk()) c.code = CurrentFieldStr(host, "C" + std::to_string(k + offset));
      c.page = e.U8(512 + size_t(k));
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
  core::pagerec& p = host.CurrentPage();
  const int count = p.Count(PageArray::ScaleItems);
  out.AppendByte(uint8_t(count));
  for (int n = 1; n <= count; ++n) {
    core::ScaleItemView e = p.ScaleItems(n);
    const uint8_t kind = e.U8(12);
    out.AppendByte(e.U8(0));
    out.AppendByte(e.U8(1));
    out.AppendByte(kind == 10 ? uint8_t(e.I16(10)) : e.U8(2));
    out.AppendByte(uint8_t(e.I16(10)));
    for (size_t off : {12, 13, 3, 4, 15, 14, 16}) out.AppendByte(e.U8(off));
    // 100 times the layout factor the message carries (0.1).
    if (e.U8(18) == 0) e.SetU8(18, 10);
    if (kind == 10 && e.U8(17) == 0) e.SetI16(8, int16_t(e.I16(6) + e.I16(10) - 1));
    if (e.U8(16) != 0) {
      out.AppendInt16LowFirst(e.I16(6));
      out.AppendInt16LowFirst(e.I16(8));
    }
    out.AppendByte(e.U8(18));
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
    for (size_t off = 0; off <= 4; ++off) out.AppendByte(e.U8(off));
    out.AppendReplayByte(0);
  }
}

}  // namespace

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

std::u16string PageWideText(std::string_view stored, bool hex_only, const std::string& field) {
  try {
    return hex_only ? core::HexToWideText(stored) : core::DecodeWideText(stored);
  } catch (const VornError& e) {
    throw UnsendablePage(field + ": " + e.what());
  }
}

}  // namespace vorn::session
