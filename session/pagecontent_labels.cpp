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

// The entry count sent for element n of kind View, written back into its count byte: one
// entry when the count is 0 (the byte stays 0), else the product rule's count, one fewer
// with the drop-last flag.
template <template <typename> class View>
int32_t PrepareEntries(PageContentHost& host, PageArray a, int n) {
  // The element of CurrentPage supplies the drop-last flag and receives the result, while the
  // count to trim comes from SparePage. Starting from the untrimmed count keeps an earlier
  // write-back from being trimmed a second time.
  const View<uint8_t> e(host.CurrentPage().ElementBytes(a, n).data());
  // The caller then sends a single placement from entry 1 of the tables, although the stored count
  // remains 0.
  if (e.EntryCount() == 0) return 1;
  const View<const uint8_t> spare(host.SparePage().ElementBytes(a, n).data());
  const int32_t entries = LimitedEntries(host, spare.EntryCount(), e.DropLast() != 0);
  // Storing the trimmed count makes CurrentPage agree with the placements sent. If the product
  // rule leaves 4 entries and the drop-last flag is set, 3 is returned and stored; a result of 0
  // produces an empty placement list.
  e.SetEntryCount(uint8_t(entries));
  return entries;
}

// A label's text: a column of the run's record of a table (both named by the page
// table), or the page-table text itself.
std::u16string LabelText(PageContentHost& host, int16_t page, int n, bool from_table,
                         const char* table_family, const char* column_family,
                         const char* text_family) {
  // The element number completes the table name: with family "_SV_", label 2 of page 3 is looked
  // up as "P3_SV_2".
  if (!from_table) return host.GetPageTableText(PageTableName(page, text_family, n));
  std::string table =
      core::TrimShortStr(PageTableShortText(host, PageTableName(page, table_family, n)));
  std::string column =
      core::TrimShortStr(PageTableShortText(host, PageTableName(page, column_family, n)));
  // When the record cannot be read the label goes out empty, so the column is not looked up in
  // whatever record happens to be current.
  if (!host.ReadCurrentRecord(table)) return {};
  return CurrentFieldWide(host, column);
}

void WriteVariableLabels(PageContentHost& host, int16_t page) {
  PageMessageWriter& out = host.Message();
  core::pagerec& p = host.CurrentPage();
  const int count = p.Count(PageArray::VariableLabels);
  out.AppendByte(uint8_t(count));
  for (int i = 1; i <= count; ++i) {
    int32_t n = PrepareEntries<core::VariableLabelViewT>(host, PageArray::VariableLabels, i);
    core::ConstVariableLabelView e = std::as_const(p).VariableLabels(i);
    // AppendPlacements writes the count byte itself, so the count returned above must not be
    // appended separately. The text comes straight after the last entry.
    AppendPlacements(out, e, n, e.kEntryColumn);
    out.AppendWideString(LabelText(host, page, i, e.TableText() != 0, "_SVF_", "_SVC_", "_SV_"));
  }
}

void WriteStringLabels(PageContentHost& host, int16_t page) {
  PageMessageWriter& out = host.Message();
  core::pagerec& p = host.CurrentPage();
  const int count = p.Count(PageArray::StringLabels);
  out.AppendByte(uint8_t(count));
  for (int i = 1; i <= count; ++i) {
    int32_t n = PrepareEntries<core::StringLabelViewT>(host, PageArray::StringLabels, i);
    core::ConstStringLabelView e = std::as_const(p).StringLabels(i);
    AppendPlacements(out, e, n, e.kEntryColumn);
    const uint8_t kind = e.LabelKind();
    out.AppendByte(kind);
    // Kind 8 inserts three extra bytes between the kind and the text, with OptionFlag2 ahead of
    // OptionFlag. The other kinds go directly to the text.
    if (kind == 8) {
      out.AppendByte(e.OptionByte());
      out.AppendBool(e.OptionFlag2() != 0);
      out.AppendBool(e.OptionFlag() != 0);
    }
    // Kinds 0 and 8 look their text up for this label; kinds 1 to 4 take a shared caption, so kind
    // 1 reads UiCaptions[11] and kind 4 reads UiCaptions[14].
    if (kind == 0 || kind == 8) {
      out.AppendWideString(LabelText(host, page, i, e.TableText() != 0, "_SSF_", "_SSC_", "_SS_"));
    } else if (kind >= 1 && kind <= 4) {
      // " Previous page ", "  Next page    ", "  GUIDE PAGE   ", " OPERATOR CALL ".
      out.AppendWideString(host.Shared().UiCaptions[size_t(10 + kind)]);
    } else {
      // The terminal reads a caption for every kind.
      out.AppendWideString(u"");
    }
    // A stored reply holds one byte per label; only a text label shows it again.
    uint8_t answer = 0;
    // The journal byte is read whatever the label's kind, because the reply holds one for each
    // label. Reading it just for text labels would shift the answers of everything after a label
    // of another kind.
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
    for (uint8_t b : {e.GridRow(), e.Required(), e.ElementPageNo()}) out.AppendByte(b);
    // The answer slot follows the item's three settings, so it has to stay inside the loop, after
    // them.
    out.AppendReplayByte(2);
  }
}

void WriteMediaItems(PageContentHost& host, int16_t page) {
  PageMessageWriter& out = host.Message();
  core::pagerec& p = host.CurrentPage();
  const int count = p.Count(PageArray::MediaItems);
  out.AppendByte(uint8_t(count));
  for (int i = 1; i <= count; ++i) {
    int32_t n = PrepareEntries<core::MediaItemViewT>(host, PageArray::MediaItems, i);
    core::ConstMediaItemView e = std::as_const(p).MediaItems(i);
    AppendPlacements(out, e, n, e.kEntryColumn);
    out.AppendByte(e.Option1());
    out.AppendByte(e.Option2());
    out.AppendBool(e.Option3() != 0);
    out.AppendByte(e.Option4());
    // The text looked up under "_PIC_" and the item number closes the item, after its four
    // options; the third of these is reduced to a boolean, the others go as raw bytes.
    out.AppendText(PageTableShortText(host, PageTableName(page, "_PIC_", i)));
  }
}

void WriteChronoItem(PageContentHost& host) {
  PageMessageWriter& out = host.Message();
  core::pagerec& p = host.CurrentPage();
  const int count = p.Count(PageArray::ChronoItem);
  out.AppendByte(uint8_t(count));
  // A page without a chronometer sends just the zero count, and its element is not touched.
  if (count == 0) return;
  int32_t n = PrepareEntries<core::ChronoItemViewT>(host, PageArray::ChronoItem, 1);
  core::ConstChronoItemView e = std::as_const(p).ChronoItem();
  // The entries are grouped differently here than in AppendPlacements: all columns, then all rows,
  // the mode byte, and last all pages. With two entries the order is c1 c2 r1 r2 mode p1 p2, so
  // the shared helper cannot replace these calls.
  out.AppendByte(uint8_t(n));
  AppendEntryBytes(out, e, e.kEntryColumn, n);
  AppendEntryBytes(out, e, e.kEntryRow, n);
  out.AppendByte(e.Mode());
  AppendEntryBytes(out, e, e.kEntryPage, n);
}

void WriteDelayItems(PageContentHost& host) {
  PageMessageWriter& out = host.Message();
  core::pagerec& p = host.CurrentPage();
  const int count = p.Count(PageArray::DelayItems);
  out.AppendByte(uint8_t(count));
  for (int i = 1; i <= count; ++i) {
    int32_t n = PrepareEntries<core::DelayItemViewT>(host, PageArray::DelayItems, i);
    core::ConstDelayItemView e = std::as_const(p).DelayItems(i);
    AppendPlacements(out, e, n, e.kEntryColumn);
    // The delay and its options follow the placement list. Four options are normalised to
    // booleans; the fifth keeps its byte value.
    out.AppendTwoByteNumber(e.Delay());
    for (uint8_t flag : {e.Option1(), e.Option2(), e.Option3(), e.Option4()}) {
      out.AppendBool(flag != 0);
    }
    out.AppendByte(e.Option5());
  }
}

void WriteTimedItems(PageContentHost& host) {
  PageMessageWriter& out = host.Message();
  const core::pagerec& p = host.CurrentPage();
  const int count = p.Count(PageArray::TimedItems);
  out.AppendByte(uint8_t(count));
  for (int i = 1; i <= count; ++i) {
    core::ConstTimedItemView e = p.TimedItems(i);
    out.AppendByte(e.GridColumn());
    out.AppendByte(e.GridRow());
    // The third byte has two meanings: for scale kind 10 it is the category count cut to a byte,
    // for the other kinds the length. The kind itself follows directly after it.
    out.AppendByte(e.ScaleKind() == 10 ? uint8_t(e.CategoryCount()) : e.Length());
    for (uint8_t b : {e.ScaleKind(), e.Repeat(), e.Required(), e.ElementPageNo(), e.Mode(),
                      e.Duration(), e.StartOffset()}) {
      out.AppendByte(b);
    }
    // Five stages go out whether or not they are filled, which keeps this part at a fixed number
    // of fields; there is no stage count in the message.
    for (int j = 1; j <= 5; ++j) {
      out.AppendByte(e.StagedStart(j));
      out.AppendText(e.StagedText(j));
    }
    const int32_t interval = e.SamplingInterval();
    // The interval is checked before it is used for the sample count or appended. The exception
    // leaves a partly built message behind, which must not be sent.
    if (!TwoByteNumberCarries(interval)) {
      throw UnsendablePage("timed item " + std::to_string(i) + ": the sampling interval " +
                           std::to_string(interval) + " ms cannot be sent");
    }
    if (!SamplesFit(e.Duration(), e.StartOffset(), interval, core::kTerminalTimedSamples)) {
      throw UnsendablePage("timed item " + std::to_string(i) + ": " + std::to_string(e.Duration()) +
                           " s from second " + std::to_string(e.StartOffset()) + " every " +
                           std::to_string(interval) + " ms takes more than " +
                           std::to_string(core::kTerminalTimedSamples) + " samples");
    }
    out.AppendTwoByteNumber(interval);
    // One sample per sampling point, as many as the reply reader reads back.
    const int32_t samples = SampleCount(e.Duration(), e.StartOffset(), interval);
    // The replay area has no length of its own: its size follows from the duration, start offset
    // and interval sent before it. A count of 0 adds nothing.
    for (int32_t k = 0; k < samples; ++k) out.AppendReplayByte(0);
  }
}

}  // namespace

// The calls follow the order of the sections in the message, and the replay reads inside them
// consume the stored reply in that same order. Moving one call would displace both the fields and
// the answers of the sections after it.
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
