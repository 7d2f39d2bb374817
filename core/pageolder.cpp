#include "core/pageolder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/pagefile.h"
#include "core/recordfile.h"
#include "platform/bytes.h"

namespace vorn::core::older_page {
namespace {

// The oldest layouts (up to 511) were shorter when their files were: below this size
// their text items and scale block had other records and their grid was half as wide.
constexpr size_t kSmallFile = 13000;

// The page texts before version 768 were counted strings of at most 40 characters.
constexpr size_t kOldPageTextSize = 41;

// The time-intensity block of versions 261 to 787: 3 bytes, 20 attribute bytes, 20
// counted strings of at most 70 characters, then an int16 (form A, up to 769) or 12
// bytes (form B, 770 to 787).
constexpr size_t kFormAttributes = 20;
constexpr size_t kFormValues = 3;
constexpr size_t kFormTexts = 23;
constexpr size_t kFormTextWidth = 70;
constexpr size_t kFormTail = kFormTexts + kFormAttributes * (kFormTextWidth + 1);
static_assert(kFormTail == 1443);
constexpr size_t kFormASize = kFormTail + 2;
constexpr size_t kFormBSize = kFormTail + 12;
// The 90-byte block of version 260.
constexpr size_t kBlock260Size = 90;

// Where the converted time-intensity values land in the current block.
constexpr size_t kTiSampling = 63253;
constexpr size_t kTiDefaultDuration = 63255;

using Bytes = std::span<uint8_t>;

Bytes Slot(pagerec& page, PageArray a, int n) {
  return page.ElementBytes(a, n);
}

// The elements an element-wise conversion touches: those the page counts.
int Counted(const pagerec& page, PageArray a) {
  return std::min(page.Count(a), int(LayoutOf(a).maximum));
}

template <typename Fn>
void ForEachCounted(pagerec& page, PageArray a, Fn fn) {
  for (int n = 1; n <= Counted(page, a); ++n) fn(Slot(page, a, n));
}

// Entry i (1-based) of the 250-byte table that starts at `table`.
uint8_t& Entry(Bytes e, size_t table, int i) {
  return e[table + size_t(i - 1)];
}

// The number of entries a converted table gets: the count byte, at least 1, and no
// more than a table holds.
int EntriesOf(uint8_t count) {
  return std::clamp(int(count), 1, kEntryTableSize);
}

// Records counted in the header (or by an own count byte that the caller read),
// `stored` bytes each, each into the start of its slot.
void ReadCounted(FileInput& in, pagerec& page, PageArray a, size_t stored) {
  const PageArrayLayout& l = LayoutOf(a);
  in.ReadElements(page.Data() + l.offset, page.Data()[l.count_offset], stored, l.element_size,
                  l.maximum, l.name);
}

void ReadOwnCount(FileInput& in, pagerec& page, PageArray a) {
  in.Read(page.Data() + LayoutOf(a).count_offset, 1);
}

// A fixed number of records, whatever the count; a file that ends early leaves the
// rest zero.
void ReadFixed(FileInput& in, pagerec& page, PageArray a, size_t records, size_t stored) {
  const PageArrayLayout& l = LayoutOf(a);
  for (size_t i = 0; i < records; ++i) {
    in.Read(page.Data() + l.offset + i * l.element_size, stored);
  }
}

// Records of a kind that no longer exists.
void SkipCounted(FileInput& in, const pagerec& page, size_t stored) {
  size_t bytes = size_t(page.Data()[53]) * stored;
  in.Require(bytes, "RetiredItems");
  in.Skip(bytes);
}

void ReadPageTexts(FileInput& in, pagerec& page, size_t stored) {
  ReadFixed(in, page, PageArray::PageTexts, pagerec::kPageTextCount, stored);
}

// The counts of an old file are checked against the arrays they index before any
// conversion walks them.
void CheckCounts(FileInput& in, const pagerec& page) {
  for (const PageArrayLayout& l : kPageLayout) {
    if (l.count == PageCount::kHeaderByte || l.count == PageCount::kOwnByte) {
      in.CheckCount(page.Data()[l.count_offset], int64_t(l.maximum), l.name);
    }
  }
}

// Copies a counted string of an old record (at most `old_width` characters, and never
// more than the old record holds) into a counted field of `new_width`.
void CopyCounted(const uint8_t* from, size_t old_width, uint8_t* to, size_t new_width) {
  size_t len = std::min<size_t>({from[0], old_width, new_width});
  to[0] = uint8_t(len);
  std::memcpy(to + 1, from + 1, len);
}

// ---- time-intensity block

// Old form A or B (versions 261 to 787).
void ReadTimeIntensityForm(FileInput& in, pagerec& page, bool form_b) {
  std::array<uint8_t, kFormBSize> old{};
  in.Read(old.data(), form_b ? kFormBSize : kFormASize);
  Bytes ti = Slot(page, PageArray::TimeIntensityBlock, 1);
  std::memcpy(ti.data(), old.data(), 3);
  for (size_t i = 0; i < kFormAttributes; ++i) {
    PutI16(ti.data() + 3 + 2 * i, int16_t(old[kFormValues + i]));
    CopyCounted(old.data() + kFormTexts + i * (kFormTextWidth + 1), kFormTextWidth,
                ti.data() + 503 + i * 251, 250);
  }
  std::memcpy(ti.data() + kTiSampling, old.data() + kFormTail, form_b ? 12 : 2);
}

// The 90-byte block of version 260: three bytes, five attribute bytes, five counted
// strings of at most 15 characters, an int16.
void ReadTimeIntensity260(FileInput& in, pagerec& page) {
  std::array<uint8_t, kBlock260Size> old{};
  in.Read(old.data(), old.size());
  Bytes ti = Slot(page, PageArray::TimeIntensityBlock, 1);
  ti[0] = old[0];
  ti[2] = old[2];
  PutI16(ti.data() + kTiDefaultDuration, int16_t(old[1]));
  PutI16(ti.data() + kTiSampling, GetI16(old.data() + 88));
  for (size_t i = 0; i < 5; ++i) {
    PutI16(ti.data() + 3 + 2 * i, int16_t(old[3 + i]));
    CopyCounted(old.data() + 8 + 16 * i, 15, ti.data() + 503 + i * 251, 250);
  }
}

// ---- conversions of records that gained entry tables

// The single old position becomes entry 1 of the three tables; the entry count is 0
// (one entry).
void MoveToEntryOne(Bytes e, size_t count, size_t tables, size_t column, size_t row,
                    size_t page_byte) {
  uint8_t c = e[column], r = e[row], p = e[page_byte];
  e[count] = 0;
  e[tables] = c;
  e[tables + 250] = r;
  e[tables + 500] = p;
}

void ConvertLabelItems(pagerec& page) {
  ForEachCounted(page, PageArray::LabelItems, [](Bytes e) { MoveToEntryOne(e, 6, 7, 0, 1, 4); });
}

// Every entry up to the count gets the element's one position.
void FillEntries(Bytes e, uint8_t count, size_t tables) {
  uint8_t c = e[0], r = e[1], p = e[2];
  for (int i = 1; i <= EntriesOf(count); ++i) {
    Entry(e, tables, i) = c;
    Entry(e, tables + 250, i) = r;
    Entry(e, tables + 500, i) = p;
  }
}

// Products placed from a first position `base`, `spacing` + 1 apart (in 8 bits).
uint8_t Spread(uint8_t base, int i, int16_t spacing) {
  return uint8_t(uint32_t(base) + uint32_t(i - 1) * uint32_t(int32_t(spacing) + 1));
}

// Entries 1 to the count get bytes 0 and 1, and the third table byte 2 spread by the
// spacing (an int16 at `spacing`).
void SpreadEntries(pagerec& page, PageArray a, size_t count, size_t spacing, size_t tables) {
  ForEachCounted(page, a, [=](Bytes e) {
    int16_t s = GetI16(e.data() + spacing);
    uint8_t b0 = e[0], b1 = e[1], b2 = e[2];
    for (int i = 1; i <= EntriesOf(e[count]); ++i) {
      Entry(e, tables, i) = b0;
      Entry(e, tables + 250, i) = b1;
      Entry(e, tables + 500, i) = Spread(b2, i, s);
    }
  });
}

void ConvertScaleBlockBefore776(pagerec& page) {
  ScaleBlockView b = page.ScaleBlock();
  int r = 0, c = 0;
  for (int k = 1; k <= kEntryTableSize; ++k) {
    if (b.RowTable(k) != 0) r = k;
    if (b.ColumnTable(k) != 0) c = k;
  }
  const uint8_t first = b.U8(0), base = b.ColumnBase(), offset = b.ColumnOffset();
  const bool by_rows = b.U8(7) == 'P';
  for (int t = 1; t <= r; ++t) {
    for (int k = 1; k <= c; ++k) {
      int cell = (t - 1) * c + k;
      // The cell tables hold 5,000 cells: larger grids are not placed beyond them.
      if (cell > ScaleBlockView::kCellCount) continue;
      uint32_t pos = by_rows ? uint32_t(c + offset) * uint32_t(t - 1) + uint32_t(k)
                             : uint32_t(r + offset) * uint32_t(k - 1) + uint32_t(t);
      b.SetCell(cell, first);
      b.SetSecondCell(cell, uint8_t(pos + base - 1));
    }
  }
}

void ConvertCataBlocksBefore776(pagerec& page) {
  ForEachCounted(page, PageArray::CataBlocks, [](Bytes e) {
    int16_t s = GetI16(e.data() + 6);
    uint8_t b0 = e[0], b4 = e[4];
    e[17] = 1;
    std::fill(e.begin() + 13, e.begin() + 17, uint8_t(0));
    e[18] = 0;
    for (int i = 1; i <= EntriesOf(e[5]); ++i) {
      Entry(e, 19, i) = b0;
      Entry(e, 269, i) = Spread(b4, i, s);
    }
  });
}

uint8_t RoundedTextSize(uint8_t size) {
  if (size < 16) return 8;
  if (size < 24) return 16;
  if (size < 32) return 24;
  if (size < 40) return 32;
  return 40;
}

// ---- versions 512 to 787

void ReadCountedLayout(FileInput& in, pagerec& page, int16_t version) {
  const bool v769 = version < 770;  // the records 10 bytes shorter
  auto sized = [&](size_t up_to_769, size_t from_770) { return v769 ? up_to_769 : from_770; };
  ReadCounted(in, page, PageArray::TextItems, sized(117, 127));
  ReadCounted(in, page, PageArray::MediaItems, sized(30, version < 786 ? 40 : 791));
  ReadCounted(in, page, PageArray::LabelItems, sized(6, version < 786 ? 16 : 767));
  ReadCounted(in, page, PageArray::VariableLabels, sized(5, version < 786 ? 15 : 766));
  ReadCounted(in, page, PageArray::StringLabels, sized(6, version < 784 ? 16 : 766));
  ReadCounted(in, page, PageArray::ScaleItems, sized(15, 25));
  ReadCounted(in, page, PageArray::ScaleCells, sized(10, 20));
  ReadCounted(in, page, PageArray::ScaleBlock, sized(521, version < 776 ? 531 : 10631));
  SkipCounted(in, page, sized(11, 21));
  ReadCounted(in, page, PageArray::TestItems, sized(10, 20));
  ReadCounted(in, page, PageArray::RoundRobinItem, sized(5, 15));
  ReadCounted(in, page, PageArray::RankItems, sized(5, 15));
  ReadCounted(in, page, PageArray::CataBlocks, sized(10, version < 776 ? 20 : 620));
  ReadCounted(in, page, PageArray::CataAttributes, sized(21, 31));
  ReadCounted(in, page, PageArray::CodeItems, sized(9, version < 776 ? 19 : 769));
  ReadCounted(in, page, PageArray::YesNoItems, sized(4, 14));
  ReadCounted(in, page, PageArray::ChronoItem, sized(5, version < 786 ? 15 : 766));
  ReadPageTexts(in, page, version < 768 ? kOldPageTextSize : 81);
  ReadCounted(in, page, PageArray::TestSettings, sized(3, 13));
  ReadOwnCount(in, page, PageArray::TimedItems);
  ReadCounted(in, page, PageArray::TimedItems, sized(105, 115));
  ReadTimeIntensityForm(in, page, !v769);
  ReadOwnCount(in, page, PageArray::DelayItems);
  ReadCounted(in, page, PageArray::DelayItems, sized(6, version < 784 ? 16 : 766));
}

void ConvertCountedLayout(pagerec& page, int16_t version) {
  if (version < 786) {
    ForEachCounted(page, PageArray::MediaItems,
                   [](Bytes e) { MoveToEntryOne(e, 31, 32, 0, 1, 28); });
    ConvertLabelItems(page);
    ForEachCounted(page, PageArray::VariableLabels,
                   [](Bytes e) { MoveToEntryOne(e, 4, 5, 0, 1, 2); });
    ForEachCounted(page, PageArray::ChronoItem, [](Bytes e) { MoveToEntryOne(e, 4, 5, 0, 1, 3); });
  }
  if (version < 771) {
    ForEachCounted(page, PageArray::TextItems, [](Bytes e) { e[2] = RoundedTextSize(e[2]); });
  }
  ForEachCounted(page, PageArray::CataAttributes, [](Bytes e) {
    if (e[16] != 0) e[20] = 0;
  });
  if (version < 784) {
    ForEachCounted(page, PageArray::DelayItems, [](Bytes e) { FillEntries(e, e[5], 6); });
    ForEachCounted(page, PageArray::StringLabels, [](Bytes e) { FillEntries(e, e[7], 15); });
  }
  if (version < 776) {
    SpreadEntries(page, PageArray::CodeItems, 4, 5, 13);
    ConvertScaleBlockBefore776(page);
    ConvertCataBlocksBefore776(page);
  }
}

// ---- versions up to 511

void ReadSmallTextItems(FileInput& in, pagerec& page) {
  constexpr size_t kRecords = 150, kOld = 48;
  const int counted = Counted(page, PageArray::TextItems);
  for (int n = 1; n <= int(kRecords); ++n) {
    std::array<uint8_t, kOld> old{};
    in.Read(old.data(), kOld);
    if (n > counted) continue;  // read and dropped
    TextItemView t = page.TextItems(n);
    t.SetGridColumn(uint8_t(2 * old[0] - 1));
    t.SetGridRow(old[1]);
    t.SetTextSize(16);
    t.SetStyle(0);
    t.SetColour(0);
    t.SetFontName("Courier new");
    CopyCounted(old.data() + 5, kOld - 6, t.Data() + 34, 80);
    t.SetElementPageNo(old[46]);
  }
}

// The scale block of a small file: a 61-byte record, placed where the current block
// keeps the same values.
void ReadSmallScaleBlock(FileInput& in, pagerec& page) {
  std::array<uint8_t, 61> old{};
  in.Read(old.data(), old.size());
  if (page.Count(PageArray::ScaleBlock) == 0) return;
  Bytes b = Slot(page, PageArray::ScaleBlock, 1);
  b[529] = old[0];
  b[1] = uint8_t(2 * old[1]);
  std::memcpy(&b[2], &old[2], 3);
  b[5529] = old[5];
  std::memcpy(&b[6], &old[6], 2);
  std::memcpy(&b[8], &old[8], 20);
  std::memcpy(&b[258], &old[28], 20);
  std::memcpy(&b[508], &old[48], 3);
  std::memcpy(&b[511], &old[51], 6);  // three int16
  std::memcpy(&b[517], &old[57], 3);
}

void DoubleColumn(pagerec& page, PageArray a, size_t off) {
  ForEachCounted(page, a, [off](Bytes e) { e[off] = uint8_t(2 * e[off] - 1); });
}

void DoubleWidth(pagerec& page, PageArray a, size_t off) {
  ForEachCounted(page, a, [off](Bytes e) { e[off] = uint8_t(2 * e[off]); });
}

void ReadFixedLayout(FileInput& in, pagerec& page, int16_t version) {
  const bool small = in.FileSize() < kSmallFile;
  if (small) {
    ReadSmallTextItems(in, page);
  } else {
    ReadFixed(in, page, PageArray::TextItems, 150, 117);
  }
  ReadFixed(in, page, PageArray::MediaItems, 15, 30);
  ReadFixed(in, page, PageArray::LabelItems, 20, 6);
  ConvertLabelItems(page);
  ReadFixed(in, page, PageArray::VariableLabels, 20, 756);
  ReadFixed(in, page, PageArray::StringLabels, version > 258 && !small ? 100 : 20, 6);
  ReadFixed(in, page, PageArray::ScaleItems, 20, 15);
  ReadFixed(in, page, PageArray::ScaleCells, 20, 10);
  if (small) {
    ReadSmallScaleBlock(in, page);
  } else {
    ReadFixed(in, page, PageArray::ScaleBlock, 1, 10621);
  }
  in.Skip(11);  // the retired record
  ReadFixed(in, page, PageArray::TestItems, 20, 10);
  ReadFixed(in, page, PageArray::RoundRobinItem, 1, 5);
  ReadFixed(in, page, PageArray::RankItems, 20, 5);
  ReadFixed(in, page, PageArray::CataBlocks, 5, 610);
  ReadFixed(in, page, PageArray::CataAttributes, 1, 21);
  ReadFixed(in, page, PageArray::CodeItems, 20, 759);
  ReadFixed(in, page, PageArray::YesNoItems, 20, 4);
  ReadFixed(in, page, PageArray::ChronoItem, 1, 756);
  ReadPageTexts(in, page, kOldPageTextSize);
  ReadFixed(in, page, PageArray::TestSettings, 1, 3);

  if (version < 257) {
    ForEachCounted(page, PageArray::CodeItems, [](Bytes e) { e[3] = 15; });
  }
  if (version >= 259) {
    ReadOwnCount(in, page, PageArray::TimedItems);
    CheckCounts(in, page);
    ReadFixed(in, page, PageArray::TimedItems, 20, 105);
  }
  if (version == 260) ReadTimeIntensity260(in, page);
  if (version >= 261) {
    ReadTimeIntensityForm(in, page, false);
    ReadOwnCount(in, page, PageArray::DelayItems);
    CheckCounts(in, page);
    ReadFixed(in, page, PageArray::DelayItems, 20, 6);
  }

  if (small) {
    DoubleColumn(page, PageArray::LabelItems, 7);
    DoubleColumn(page, PageArray::VariableLabels, 5);
    DoubleColumn(page, PageArray::StringLabels, 0);
    DoubleColumn(page, PageArray::TimedItems, 0);
    DoubleColumn(page, PageArray::ScaleItems, 0);
    DoubleColumn(page, PageArray::ScaleCells, 0);
    DoubleColumn(page, PageArray::CodeItems, 13);
    DoubleColumn(page, PageArray::ChronoItem, 5);
    DoubleWidth(page, PageArray::TimedItems, 2);
    DoubleWidth(page, PageArray::ScaleItems, 2);
  }
  ForEachCounted(page, PageArray::CodeItems, [](Bytes e) { e[7] = 0; });
}

}  // namespace

void ReadBody(FileInput& in, pagerec& page, int16_t version) {
  in.Read(page.Data() + 48, pagerec::kHeaderSize - 48);
  CheckCounts(in, page);
  if (version >= 512) {
    ReadCountedLayout(in, page, version);
    ConvertCountedLayout(page, version);
  } else {
    ReadFixedLayout(in, page, version);
  }
}

void ConvertInfoItems(pagerec& page, int16_t version) {
  if (version >= 776) return;
  SpreadEntries(page, PageArray::InfoItems, 5, 6, 307);
}

void Complete(pagerec& page, int16_t version) {
  if (version < 772) {
    ForEachCounted(page, PageArray::RankItems, [](Bytes e) { e[4] = e[2] != 'O' ? 1 : 0; });
  }
  if (version >= 773 && version <= 774) {
    for (q_rtf& r : page.RtfObjects) r.stored[5] = 0;
  }
  if (version < 784) {
    ForEachCounted(page, PageArray::CodeItems, [](Bytes e) { e[763] = 1; });
    for (q_rtf& r : page.RtfObjects) {
      Bytes s(r.stored);
      uint8_t b0 = s[0], b1 = s[1], b4 = s[4];
      for (int i = 1; i <= EntriesOf(s[6]); ++i) {
        Entry(s, 7, i) = b0;
        Entry(s, 257, i) = b1;
        Entry(s, 507, i) = b4;
      }
    }
  }
}

}  // namespace vorn::core::older_page
