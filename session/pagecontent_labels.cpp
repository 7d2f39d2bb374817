// Page content, last part: variable and string labels, yes/no items, media, the
// answer-order byte, the chronometer, minimum display times and timed scales.
#include <cmath>
#include <utility>

#include "core/convert.h"
#include "core/state.h"
#include "session/pagecontent.h"
#include "session/pagecontent_internal.h"
#include "session/reply.h"

namespace vorn::session {

using core::PageArray;
using namespace content;

namespace {

// The entry count sent for an element, written back into its count byte: one entry
// when the count is 0 (the byte stays 0), else the product rule's count, one fewer with
// the drop-last flag.
int32_t PrepareEntries(PageContentHost& host, PageArray a, int n, size_t count_byte,
                       size_t drop_last) {
  std::span<uint8_t> e = host.CurrentPage().ElementBytes(a, n);
  if (e[count_byte] == 0) return 1;
  const int32_t entries =
      LimitedEntries(host, host.SparePage().ElementBytes(a, n)[count_byte], e[drop_last] != 0);
  e[count_byte] = uint8_t(entries);
  return entries;
}

// A label's text: a column of the run's record of a table (both named by the page
// table), or the page-table text itself.
std::u16string LabelText(PageContentHost& host, int16_t page, int n, bool from_table,
                         const char* table_family, const char* column_family,
                         const char* text_family) {
  if (!from_table) return host.GetPageTableText(PageTableName(page, text_family, n));
  std::string table =
      core::TrimShortStr(PageTableShortText(host, PageTableName(page, table_family, n)));
  std::string column =
      core::TrimShortStr(PageTableShortText(host, PageTableName(page, column_family, n)));
  if (!host.ReadCurrentRecord(table)) return {};
  return CurrentFieldWide(host, column);
}

void WriteVariableLabels(PageContentHost& host, int16_t page) {
  PageMessageWriter& out = host.Message();
  core::pagerec& p = host.CurrentPage();
  const int count = p.Count(PageArray::VariableLabels);
  out.AppendByte(uint8_t(count));
  for (int i = 1; i <= count; ++i) {
    int32_t n = PrepareEntries(host, PageArray::VariableLabels, i, 4, 755);
    core::ConstVariableLabelView e = std::as_const(p).VariableLabels(i);
    AppendPlacements(out, e, n, 5);
    out.AppendWideString(LabelText(host, page, i, e.U8(3) != 0, "_SVF_", "_SVC_", "_SV_"));
  }
}

void WriteStringLabels(PageContentHost& host, int16_t page) {
  PageMessageWriter& out = host.Message();
  core::pagerec& p = host.CurrentPage();
  const int count = p.Count(PageArray::StringLabels);
  out.AppendByte(uint8_t(count));
  for (int i = 1; i <= count; ++i) {
    int32_t n = PrepareEntries(host, PageArray::StringLabels, i, 7, 8);
    core::ConstStringLabelView e = std::as_const(p).StringLabels(i);
    AppendPlacements(out, e, n, 15);
    const uint8_t kind = e.U8(4);
    out.AppendByte(kind);
    if (kind == 8) {
      out.AppendByte(e.U8(5));
      out.AppendBool(e.U8(9) != 0);
      out.AppendBool(e.U8(6) != 0);
    }
    if (kind == 0 || kind == 8) {
      out.AppendWideString(LabelText(host, page, i, e.U8(3) != 0, "_SSF_", "_SSC_", "_SS_"));
    } else if (kind >= 1 && kind <= 4) {
      // " Previous page ", "  Next page    ", "  GUIDE PAGE   ", " OPERATOR CALL ".
      out.AppendWideString(host.Shared().UiCaptions[size_t(10 + kind)]);
    } else {
      // The terminal reads a caption for every kind.
      out.AppendWideString(u"");
    }
    // A stored reply holds one byte per label; only a text label shows it again.
    uint8_t answer = 0;
    out.ReadJournalBytes(&answer, 1);
    out.AppendByte(kind == 0 ? answer : 0);
  }
}

void WriteYesNoItems(PageContentHost& host) {
  PageMessageWriter& out = host.Message();
  const core::pagerec& p = host.CurrentPage();
  const int count = p.Count(PageArray::YesNoItems);
  out.AppendByte(uint8_t(count));
  for (int i = 1; i <= count; ++i) {
    core::ConstYesNoItemView e = p.YesNoItems(i);
    for (size_t off : {0, 1, 2}) out.AppendByte(e.U8(off));
    out.AppendReplayByte(2);
  }
}

void WriteMediaItems(PageContentHost& host, int16_t page) {
  PageMessageWriter& out = host.Message();
  core::pagerec& p = host.CurrentPage();
  const int count = p.Count(PageArray::MediaItems);
  out.AppendByte(uint8_t(count));
  for (int i = 1; i <= count; ++i) {
    int32_t n = PrepareEntries(host, PageArray::MediaItems, i, 31, 782);
    core::ConstMediaItemView e = std::as_const(p).MediaItems(i);
    AppendPlacements(out, e, n, 32);
    out.AppendByte(e.U8(2));
    out.AppendByte(e.U8(3));
    out.AppendBool(e.U8(29) != 0);
    out.AppendByte(e.U8(30));
    out.AppendText(PageTableShortText(host, PageTableName(page, "_PIC_", i)));
  }
}

void WriteChronoItem(PageContentHost& host) {
  PageMessageWriter& out = host.Message();
  core::pagerec& p = host.CurrentPage();
  const int count = p.Count(PageArray::ChronoItem);
  out.AppendByte(uint8_t(count));
  if (count == 0) return;
  int32_t n = PrepareEntries(host, PageArray::ChronoItem, 1, 4, 755);
  core::ConstChronoItemView e = std::as_const(p).ChronoItem();
  out.AppendByte(uint8_t(n));
  AppendEntryBytes(out, e, 5, n);
  AppendEntryBytes(out, e, 255, n);
  out.AppendByte(e.U8(2));
  AppendEntryBytes(out, e, 505, n);
}

void WriteDelayItems(PageContentHost& host) {
  PageMessageWriter& out = host.Message();
  core::pagerec& p = host.CurrentPage();
  const int count = p.Count(PageArray::DelayItems);
  out.AppendByte(uint8_t(count));
  for (int i = 1; i <= count; ++i) {
    int32_t n = PrepareEntries(host, PageArray::DelayItems, i, 5, 761);
    core::ConstDelayItemView e = std::as_const(p).DelayItems(i);
    AppendPlacements(out, e, n, 6);
    out.AppendTwoByteNumber(e.I16(3));
    for (size_t off : {756, 757, 758, 759}) out.AppendBool(e.U8(off) != 0);
    out.AppendByte(e.U8(760));
  }
}

void WriteTimedItems(PageContentHost& host) {
  PageMessageWriter& out = host.Message();
  const core::pagerec& p = host.CurrentPage();
  const int count = p.Count(PageArray::TimedItems);
  out.AppendByte(uint8_t(count));
  for (int i = 1; i <= count; ++i) {
    core::ConstTimedItemView e = p.TimedItems(i);
    out.AppendByte(e.U8(0));
    out.AppendByte(e.U8(1));
    out.AppendByte(e.U8(12) == 10 ? uint8_t(e.I16(10)) : e.U8(2));
    for (size_t off : {12, 13, 3, 4, 14, 15, 16}) out.AppendByte(e.U8(off));
    for (int j = 1; j <= 5; ++j) {
      out.AppendByte(e.U8(16 + size_t(j)));
      out.AppendText(e.TextAt(6 + 16 * size_t(j), 15));
    }
    const int32_t interval = e.I16(102);
    if (!TwoByteNumberCarries(interval)) {
      throw UnsendablePage("timed item " + std::to_string(i) + ": the sampling interval " +
                           std::to_string(interval) + " ms cannot be sent");
    }
    if (!SamplesFit(e.U8(15), e.U8(16), interval, core::kTerminalTimedSamples)) {
      throw UnsendablePage("timed item " + std::to_string(i) + ": " + std::to_string(e.U8(15)) +
                           " s from second " + std::to_string(e.U8(16)) + " every " +
                           std::to_string(interval) + " ms takes more than " +
                           std::to_string(core::kTerminalTimedSamples) + " samples");
    }
    out.AppendTwoByteNumber(interval);
    // One sample per sampling point, as many as the reply reader reads back.
    const int32_t samples = SampleCount(e.U8(15), e.U8(16), interval);
    for (int32_t k = 0; k < samples; ++k) out.AppendReplayByte(0);
  }
}

}  // namespace

void WritePageLabels(PageContentHost& host, int16_t page) {
  WriteVariableLabels(host, page);
  WriteStringLabels(host, page);
  WriteYesNoItems(host);
  WriteMediaItems(host, page);
  host.Message().AppendReplayByte(0);  // the answer order
  WriteChronoItem(host);
  WriteDelayItems(host);
  WriteTimedItems(host);
}

}  // namespace vorn::session
