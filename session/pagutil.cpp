/*
 * Fits a page to the number of products a session allows and finds how many screens it then needs.
 * TrimPageForSession first notes whether a count breaks the product rule, then calls
 * PageNeededExtent with rising screen numbers until one is no longer needed, and removes elements
 * past that extent only if the rule was broken. PageNeededExtent also writes the cut counts into
 * the page, so it is not a pure query. Most counts are taken from the reference page, which keeps
 * its original values, so repeated calls arrive at the same cuts.
 */
#include "session/pagutil.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

namespace vorn::session {

using core::PageArray;
using core::pagerec;

int32_t MaxGridElementIndex(core::ConstScaleBlockView e) {
  int32_t rows = 0, columns = 0;
  for (int j = 1; j <= core::kEntryTableSize; ++j) {
    // The size is the last index with a nonzero entry, so zero entries in between still count as
    // rows or columns.
    if (e.RowTable(j) != 0) rows = j;
    if (e.ColumnTable(j) != 0) columns = j;
  }
  // Starting from 1 makes an empty grid count as lying on the first screen.
  int32_t result = 1;
  // A grid above 5,000 cells reads on past the second table (such a page is refused
  // when it is sent).
  for (int32_t k = 0; k < rows * columns; ++k) {
    result = std::max<int32_t>(result, e.U8(e.kSecondCells + size_t(k)));
  }
  return result;
}

namespace {

// The stored count bytes are single bytes: a cut count keeps its low byte.
uint8_t CountByte(int32_t n) {
  return uint8_t(n);
}

// Whether any of the first `count` entries of the element's page table reaches `screen`.
// A count byte may say up to 255: entries past 250 read on into the bytes that follow.
template <typename View>
bool AnyEntryPageFrom(const View& e, int32_t count, int32_t screen) {
  for (int32_t j = 0; j < count; ++j) {
    if (e.U8(e.kEntryPage + size_t(j)) >= screen) return true;
  }
  return false;
}

// Calls f(n) for each used element of a fixed-record array.
void ForEachElement(pagerec& page, PageArray a, const std::function<void(int)>& f) {
  // The count is read once, so f must not add or remove elements of this array. RemoveElements
  // runs its own loop for that reason.
  int count = page.Count(a);
  for (int n = 1; n <= count; ++n) f(n);
}

// Cuts each set entry count of the array's elements (of kind View) by the product rule,
// from the reference page's count.
template <template <typename> class View, typename Clamp>
void CutEntryCounts(pagerec& page, const pagerec& ref, PageArray a, const Clamp& clamp) {
  ForEachElement(page, a, [&](int n) {
    const View<uint8_t> e(page.ElementBytes(a, n).data());
    const View<const uint8_t> spare(ref.ElementBytes(a, n).data());
    // A count of 0 in the page stays 0, whatever the reference holds: it marks an element without
    // a per-product list, and the trimming tests rely on that mark.
    if (e.EntryCount() != 0) e.SetEntryCount(CountByte(clamp(spare.EntryCount())));
  });
}

// Removes the elements for which `drop` holds, keeping the order of the others.
void RemoveElements(pagerec& page, PageArray a, const std::function<bool(int)>& drop) {
  const core::PageArrayLayout& l = core::LayoutOf(a);
  int count = page.Count(a);
  int n = 1;
  while (n <= count) {
    if (!drop(n)) {
      ++n;
      continue;
    }
    // The later records slide down over the dropped one and the freed last slot is zeroed. With 4
    // elements and n = 2, records 3 and 4 move to 2 and 3, slot 4 is cleared and the count becomes
    // 3. n does not advance, because the record now at 2 has not been tested yet.
    uint8_t* at = page.ElementBytes(a, n).data();
    std::memmove(at, at + l.element_size, l.element_size * size_t(count - n));
    std::memset(page.ElementBytes(a, count).data(), 0, l.element_size);
    --count;
    page.SetCount(a, count);
  }
}

}  // namespace

bool PageNeededExtent(pagerec& page, const pagerec& ref, const ProductRule& rule, int32_t i) {
  // There is no early return once this becomes true: the count cuts further down must run on each
  // call.
  bool needed = false;
  auto clamp = [&](int32_t n) { return LimitProductCount(rule, n); };

  ForEachElement(page, PageArray::ScaleItems, [&](int n) {
    if (page.ScaleItems(n).ElementPageNo() >= i) needed = true;
  });
  ForEachElement(page, PageArray::ScaleCells, [&](int n) {
    if (page.ScaleCells(n).ElementPageNo() >= i) needed = true;
  });

  if (page.Count(PageArray::ScaleBlock) > 0) {
    core::ScaleBlockView e = page.ScaleBlock();
    int32_t m = clamp(ref.ScaleBlock().ProductCount());
    // The allowed products are dealt out over the rows in order. If the first row can take them
    // all, the other rows are emptied.
    if (m <= e.RowTable(1)) {
      e.SetRowTable(1, CountByte(m));
      for (int k = 2; k <= core::kEntryTableSize; ++k) e.SetRowTable(k, 0);
    } else {
      // r is what remains after the first row. With rows of 4, 4, 4 and m = 6, r starts at 2, the
      // second row is cut to 2 and the third to 0. Running this again on 4, 2, 0 changes nothing,
      // which the repeated calls need.
      int32_t r = m - e.RowTable(1);
      for (int k = 2; k <= core::kEntryTableSize; ++k) {
        int32_t column = e.RowTable(k);
        if (column <= r) {
          r -= column;
        } else {
          e.SetRowTable(k, CountByte(std::max(r, 0)));
          r = 0;
        }
      }
    }
    e.SetProductCount(CountByte(m));
    // Tested after the row cut, so trailing rows that were emptied no longer hold the page at a
    // higher screen.
    if (MaxGridElementIndex(e) >= i) needed = true;
  }

  ForEachElement(page, PageArray::TestItems, [&](int n) {
    if (page.TestItems(n).ElementPageNo() >= i) needed = true;
  });
  ForEachElement(page, PageArray::RankItems, [&](int n) {
    if (page.RankItems(n).ElementPageNo() >= i) needed = true;
  });

  ForEachElement(page, PageArray::CataBlocks, [&](int n) {
    core::CataBlockView e = page.CataBlocks(n);
    if (e.ProductCount() != 0) {
      e.SetProductCount(CountByte(clamp(ref.CataBlocks(n).ProductCount())));
    }
    // The count is read again after the cut. When it is 0, the first entry's screen alone decides.
    if (e.ProductCount() != 0) {
      if (AnyEntryPageFrom(e, e.ProductCount(), i)) needed = true;
    } else if (e.EntryPage(1) >= i) {
      needed = true;
    }
  });

  CutEntryCounts<core::InfoItemViewT>(page, ref, PageArray::InfoItems, clamp);

  if (page.Count(PageArray::CataAttributes) > 0) {
    core::CataAttributesView e = page.CataAttributes();
    int32_t k = 0;
    // k ends as the last column with a size, so empty columns before it still take up a screen.
    for (int c = 1; c <= 10; ++c) {
      if (e.ColumnSize(c) != 0) k = c;
    }
    int32_t u = clamp(ref.CataAttributes().ProductCount());
    if (e.ProductCount() == 0) {
      if (e.FirstScreen() + k - 1 >= i) needed = true;
    } else {
      // The first product ends on screen FirstScreen + k - 1, and each further one adds k screens
      // plus the gap. With FirstScreen 2, k = 3, gap 1 and u = 4 the last screen is 4 + 4 x 3 =
      // 16.
      if (e.FirstScreen() + k - 1 + (k + e.ProductGap()) * (u - 1) >= i) needed = true;
      e.SetProductCount(CountByte(u));
    }
  }

  ForEachElement(page, PageArray::CodeItems, [&](int n) {
    core::CodeItemView e = page.CodeItems(n);
    // The cut count is worked out even if the element has none of its own; it is used only in the
    // branch where the page's count is set.
    int32_t u = clamp(ref.CodeItems(n).EntryCount());
    if (e.EntryCount() != 0) {
      if (AnyEntryPageFrom(e, u, i)) needed = true;
      e.SetEntryCount(CountByte(u));
    } else if (e.EntryPage(1) >= i) {
      needed = true;
    }
  });

  CutEntryCounts<core::DelayItemViewT>(page, ref, PageArray::DelayItems, clamp);
  CutEntryCounts<core::StringLabelViewT>(page, ref, PageArray::StringLabels, clamp);
  CutEntryCounts<core::LabelItemViewT>(page, ref, PageArray::LabelItems, clamp);
  CutEntryCounts<core::VariableLabelViewT>(page, ref, PageArray::VariableLabels, clamp);
  CutEntryCounts<core::CodeListViewT>(page, ref, PageArray::CodeLists, clamp);

  ForEachElement(page, PageArray::MediaItems, [&](int n) {
    core::MediaItemView e = page.MediaItems(n);
    // An element without a count does not make a screen needed here. TrimPageForSession may remove
    // it later if its first entry lies past the extent.
    if (e.EntryCount() != 0) {
      e.SetEntryCount(CountByte(clamp(ref.MediaItems(n).EntryCount())));
      if (AnyEntryPageFrom(e, e.EntryCount(), i)) needed = true;
    }
  });

  CutEntryCounts<core::ChronoItemViewT>(page, ref, PageArray::ChronoItem, clamp);

  // The page and its reference share the rich-text objects in the original layout:
  // the rule is applied to the object's own count (the rule gives the same count again).
  for (core::q_rtf& r : page.RtfObjects) {
    core::RtfAttributesView b = r.Attributes();
    if (b.EntryCount() != 0) b.SetEntryCount(CountByte(clamp(b.EntryCount())));
  }

  if (page.Count(PageArray::RoundRobinItem) > 0 && page.RoundRobinItem().ElementPageNo() >= i) {
    needed = true;
  }
  ForEachElement(page, PageArray::YesNoItems, [&](int n) {
    if (page.YesNoItems(n).ElementPageNo() >= i) needed = true;
  });
  ForEachElement(page, PageArray::TimedItems, [&](int n) {
    if (page.TimedItems(n).ElementPageNo() >= i) needed = true;
  });

  // This pass comes after the counts were cut above, so entries beyond the allowed products do not
  // ask for more screens.
  for (const core::q_rtf& r : page.RtfObjects) {
    core::ConstRtfAttributesView b = r.Attributes();
    if (b.EntryCount() != 0 && AnyEntryPageFrom(b, b.EntryCount(), i)) needed = true;
  }

  ForEachElement(page, PageArray::InfoItems, [&](int n) {
    core::InfoItemView e = page.InfoItems(n);
    if (e.EntryCount() != 0 && AnyEntryPageFrom(e, EntryCount(e.EntryCount()), i)) needed = true;
  });

  return needed;
}

void TrimPageForSession(pagerec& page, const pagerec& ref, const core::searec& session,
                        int16_t block, int32_t& extent) {
  const ProductRule rule = ProductRuleFor(session, block);

  // This must be settled before PageNeededExtent runs. That call cuts the counts in place, and the
  // rich-text objects have no separate reference count, so afterwards an exceeded limit could no
  // longer be seen there.
  bool over = false;
  auto not_allowed = [&](int32_t n) { return !WithinProductLimit(rule, n); };
  ForEachElement(page, PageArray::CataBlocks, [&](int n) {
    // The page's own count says whether the block repeats over products; the reference's count is
    // what gets measured against the limit.
    if (page.CataBlocks(n).ProductCount() > 1 && not_allowed(ref.CataBlocks(n).ProductCount())) {
      over = true;
    }
  });
  ForEachElement(page, PageArray::CodeItems, [&](int n) {
    if (page.CodeItems(n).EntryCount() > 1 && not_allowed(ref.CodeItems(n).EntryCount())) {
      over = true;
    }
  });
  if (page.Count(PageArray::ScaleBlock) > 0 && not_allowed(ref.ScaleBlock().ProductCount())) {
    over = true;
  }
  if (page.Count(PageArray::CataAttributes) > 0) {
    core::ConstCataAttributesView e = std::as_const(page).CataAttributes();
    if (e.ProductCount() == 0) {
      for (int c = 1; c <= 10; ++c) {
        if (e.ColumnSize(c) == 0) over = true;
      }
    } else if (not_allowed(ref.CataAttributes().ProductCount())) {
      over = true;
    }
  }
  ForEachElement(page, PageArray::InfoItems, [&](int n) {
    if (not_allowed(ref.InfoItems(n).EntryCount())) over = true;
  });
  ForEachElement(page, PageArray::DelayItems, [&](int n) {
    if (page.DelayItems(n).EntryCount() != 0 && not_allowed(ref.DelayItems(n).EntryCount())) {
      over = true;
    }
  });
  for (const core::q_rtf& r : page.RtfObjects) {
    uint8_t count = r.Attributes().EntryCount();
    if (count != 0 && not_allowed(count)) over = true;
  }

  // Screens are bytes and the largest computed span stays far below this bound.
  int32_t i = 1;
  while (PageNeededExtent(page, ref, rule, i)) ++i;
  extent = std::max(i - 1, 1);

  if (!over) {
    // 0 tells the caller that no limit was exceeded, and no element is removed.
    extent = 0;
    return;
  }

  const int32_t last = extent;
  RemoveElements(page, PageArray::TextItems,
                 [&](int n) { return page.TextItems(n).ElementPageNo() > last; });
  RemoveElements(page, PageArray::MediaItems, [&](int n) {
    auto e = page.MediaItems(n);
    // Only elements with a count of 0 are dropped by position. Those with a per-product list stay,
    // since their lists were already cut and took part in the extent.
    return e.EntryCount() == 0 && e.EntryPage(1) > last;
  });
  RemoveElements(page, PageArray::LabelItems, [&](int n) {
    auto e = page.LabelItems(n);
    return e.EntryCount() == 0 && e.EntryPage(1) > last;
  });
  RemoveElements(page, PageArray::VariableLabels, [&](int n) {
    auto e = page.VariableLabels(n);
    return e.EntryCount() == 0 && e.EntryPage(1) > last;
  });
  TrimReplyItems(page, last);
  RemoveElements(page, PageArray::ChronoItem,
                 [&](int) { return page.ChronoItem().EntryPage(1) > last; });
  RemoveElements(page, PageArray::DelayItems, [&](int n) {
    auto e = page.DelayItems(n);
    return e.EntryCount() == 0 && e.EntryPage(1) > last;
  });
  std::erase_if(page.RtfObjects, [&](const core::q_rtf& r) {
    return r.Attributes().EntryCount() == 0 && r.Attributes().EntryPage(1) > last;
  });
}

void TrimReplyItems(pagerec& page, int32_t extent) {
  // The extent is passed in, so this step does not depend on a product rule. It removes only
  // StringLabels with no entry count whose first entry lies past that screen.
  RemoveElements(page, PageArray::StringLabels, [&](int n) {
    auto e = page.StringLabels(n);
    return e.EntryCount() == 0 && e.EntryPage(1) > extent;
  });
}

}  // namespace vorn::session
