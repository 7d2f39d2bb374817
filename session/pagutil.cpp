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
  for (int j = 1; j <= 250; ++j) {
    if (e.U8(7 + j) != 0) rows = j;
    if (e.U8(257 + j) != 0) columns = j;
  }
  int32_t result = 1;
  for (int32_t k = 0; k < rows * columns; ++k) {
    result = std::max<int32_t>(result, e.U8(core::ConstScaleBlockView::kSecondCells + k));
  }
  return result;
}

namespace {

// The stored count bytes are single bytes: a cut count keeps its low byte.
uint8_t CountByte(int32_t n) {
  return uint8_t(n);
}

// Whether any of the `count` page bytes of the table at `first` (entry 1) reaches `screen`.
template <typename View>
bool AnyEntryPageFrom(const View& e, size_t first, int32_t count, int32_t screen) {
  for (int32_t j = 0; j < count; ++j) {
    if (e.U8(first + size_t(j)) >= screen) return true;
  }
  return false;
}

// Calls f(n) for each used element of a fixed-record array.
void ForEachElement(pagerec& page, PageArray a, const std::function<void(int)>& f) {
  int count = page.Count(a);
  for (int n = 1; n <= count; ++n) f(n);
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
    uint8_t* at = page.ElementBytes(a, n).data();
    std::memmove(at, at + l.element_size, l.element_size * size_t(count - n));
    std::memset(page.ElementBytes(a, count).data(), 0, l.element_size);
    --count;
    page.SetCount(a, count);
  }
}

}  // namespace

bool PageNeededExtent(pagerec& page, const pagerec& ref, const ProductRule& rule, int32_t i) {
  bool needed = false;
  auto clamp = [&](int32_t n) { return LimitProductCount(rule, n); };

  ForEachElement(page, PageArray::ScaleItems, [&](int n) {
    if (page.ScaleItems(n).U8(4) >= i) needed = true;
  });
  ForEachElement(page, PageArray::ScaleCells, [&](int n) {
    if (page.ScaleCells(n).U8(4) >= i) needed = true;
  });

  if (page.Count(PageArray::ScaleBlock) > 0) {
    core::ScaleBlockView e = page.ScaleBlock();
    int32_t m = clamp(ref.ScaleBlock().U8(509));
    if (m <= e.U8(8)) {
      e.SetU8(8, CountByte(m));
      for (size_t k = 9; k <= 257; ++k) e.SetU8(k, 0);
    } else {
      int32_t r = m - e.U8(8);
      for (size_t k = 9; k <= 257; ++k) {
        int32_t column = e.U8(k);
        if (column <= r) {
          r -= column;
        } else {
          e.SetU8(k, CountByte(std::max(r, 0)));
          r = 0;
        }
      }
    }
    e.SetU8(509, CountByte(m));
    if (MaxGridElementIndex(e) >= i) needed = true;
  }

  ForEachElement(page, PageArray::TestItems, [&](int n) {
    if (page.TestItems(n).U8(5) >= i) needed = true;
  });
  ForEachElement(page, PageArray::RankItems, [&](int n) {
    if (page.RankItems(n).U8(3) >= i) needed = true;
  });

  ForEachElement(page, PageArray::CataBlocks, [&](int n) {
    core::CataBlockView e = page.CataBlocks(n);
    if (e.U8(5) != 0) e.SetU8(5, CountByte(clamp(ref.CataBlocks(n).U8(5))));
    if (e.U8(5) != 0) {
      if (AnyEntryPageFrom(e, 269, e.U8(5), i)) needed = true;
    } else if (e.U8(269) >= i) {
      needed = true;
    }
  });

  ForEachElement(page, PageArray::InfoItems, [&](int n) {
    core::InfoItemView e = page.InfoItems(n);
    if (e.U8(5) != 0) e.SetU8(5, CountByte(clamp(ref.InfoItems(n).U8(5))));
  });

  if (page.Count(PageArray::CataAttributes) > 0) {
    core::CataAttributesView e = page.CataAttributes();
    int32_t k = 0;
    for (int c = 1; c <= 10; ++c) {
      if (e.ColumnSize(c) != 0) k = c;
    }
    int32_t u = clamp(ref.CataAttributes().U8(16));
    if (e.U8(16) == 0) {
      if (e.U8(14) + k - 1 >= i) needed = true;
    } else {
      if (e.U8(14) + k - 1 + (k + e.U8(17)) * (u - 1) >= i) needed = true;
      e.SetU8(16, CountByte(u));
    }
  }

  ForEachElement(page, PageArray::CodeItems, [&](int n) {
    core::CodeItemView e = page.CodeItems(n);
    int32_t u = clamp(ref.CodeItems(n).U8(4));
    if (e.U8(4) != 0) {
      if (AnyEntryPageFrom(e, 513, u, i)) needed = true;
      e.SetU8(4, CountByte(u));
    } else if (e.U8(513) >= i) {
      needed = true;
    }
  });

  auto cut = [&](PageArray a, size_t offset) {
    ForEachElement(page, a, [&](int n) {
      std::span<uint8_t> e = page.ElementBytes(a, n);
      if (e[offset] != 0) {
        e[offset] = CountByte(clamp(ref.ElementBytes(a, n)[offset]));
      }
    });
  };
  cut(PageArray::DelayItems, 5);
  cut(PageArray::StringLabels, 7);
  cut(PageArray::LabelItems, 6);
  cut(PageArray::VariableLabels, 4);
  cut(PageArray::CodeLists, 11);

  ForEachElement(page, PageArray::MediaItems, [&](int n) {
    core::MediaItemView e = page.MediaItems(n);
    if (e.U8(31) != 0) {
      e.SetU8(31, CountByte(clamp(ref.MediaItems(n).U8(31))));
      if (AnyEntryPageFrom(e, 532, e.U8(31), i)) needed = true;
    }
  });

  cut(PageArray::ChronoItem, 4);

  // The page and its reference share the rich-text objects in the original layout:
  // the rule is applied to the object's own count (the rule gives the same count again).
  for (core::q_rtf& r : page.RtfObjects) {
    core::RtfAttributesView b = r.Attributes();
    if (b.U8(6) != 0) b.SetU8(6, CountByte(clamp(b.U8(6))));
  }

  if (page.Count(PageArray::RoundRobinItem) > 0 && page.RoundRobinItem().U8(3) >= i) {
    needed = true;
  }
  ForEachElement(page, PageArray::YesNoItems, [&](int n) {
    if (page.YesNoItems(n).U8(2) >= i) needed = true;
  });
  ForEachElement(page, PageArray::TimedItems, [&](int n) {
    if (page.TimedItems(n).U8(4) >= i) needed = true;
  });

  for (const core::q_rtf& r : page.RtfObjects) {
    core::ConstRtfAttributesView b = r.Attributes();
    if (b.U8(6) != 0 && AnyEntryPageFrom(b, 507, b.U8(6), i)) needed = true;
  }

  ForEachElement(page, PageArray::InfoItems, [&](int n) {
    core::InfoItemView e = page.InfoItems(n);
    if (e.U8(5) != 0 && AnyEntryPageFrom(e, 807, EntryCount(e.U8(5)), i)) needed = true;
  });

  return needed;
}

void TrimPageForSession(pagerec& page, const pagerec& ref, const core::searec& session,
                        int16_t block, int32_t& extent) {
  const ProductRule rule = ProductRuleFor(session, block);

  bool over = false;
  auto not_allowed = [&](int32_t n) { return !WithinProductLimit(rule, n); };
  ForEachElement(page, PageArray::CataBlocks, [&](int n) {
    if (page.CataBlocks(n).U8(5) > 1 && not_allowed(ref.CataBlocks(n).U8(5))) over = true;
  });
  ForEachElement(page, PageArray::CodeItems, [&](int n) {
    if (page.CodeItems(n).U8(4) > 1 && not_allowed(ref.CodeItems(n).U8(4))) over = true;
  });
  if (page.Count(PageArray::ScaleBlock) > 0 && not_allowed(ref.ScaleBlock().U8(509))) over = true;
  if (page.Count(PageArray::CataAttributes) > 0) {
    core::ConstCataAttributesView e = std::as_const(page).CataAttributes();
    if (e.U8(16) == 0) {
      for (int c = 1; c <= 10; ++c) {
        if (e.ColumnSize(c) == 0) over = true;
      }
    } else if (not_allowed(ref.CataAttributes().U8(16))) {
      over = true;
    }
  }
  ForEachElement(page, PageArray::InfoItems, [&](int n) {
    if (not_allowed(ref.InfoItems(n).U8(5))) over = true;
  });
  ForEachElement(page, PageArray::DelayItems, [&](int n) {
    if (page.DelayItems(n).U8(5) != 0 && not_allowed(ref.DelayItems(n).U8(5))) over = true;
  });
  for (const core::q_rtf& r : page.RtfObjects) {
    uint8_t count = r.Attributes().U8(6);
    if (count != 0 && not_allowed(count)) over = true;
  }

  // Screens are bytes and the largest computed span stays far below this bound.
  int32_t i = 1;
  while (PageNeededExtent(page, ref, rule, i)) ++i;
  extent = std::max(i - 1, 1);

  if (!over) {
    extent = 0;
    return;
  }

  const int32_t last = extent;
  RemoveElements(page, PageArray::TextItems,
                 [&](int n) { return page.TextItems(n).U8(115) > last; });
  RemoveElements(page, PageArray::MediaItems, [&](int n) {
    auto e = page.MediaItems(n);
    return e.U8(31) == 0 && e.U8(532) > last;
  });
  RemoveElements(page, PageArray::LabelItems, [&](int n) {
    auto e = page.LabelItems(n);
    return e.U8(6) == 0 && e.U8(507) > last;
  });
  RemoveElements(page, PageArray::VariableLabels, [&](int n) {
    auto e = page.VariableLabels(n);
    return e.U8(4) == 0 && e.U8(505) > last;
  });
  TrimReplyItems(page, last);
  RemoveElements(page, PageArray::ChronoItem,
                 [&](int) { return page.ChronoItem().U8(505) > last; });
  RemoveElements(page, PageArray::DelayItems, [&](int n) {
    auto e = page.DelayItems(n);
    return e.U8(5) == 0 && e.U8(506) > last;
  });
  std::erase_if(page.RtfObjects, [&](const core::q_rtf& r) {
    return r.Attributes().U8(6) == 0 && r.Attributes().U8(507) > last;
  });
}

void TrimReplyItems(pagerec& page, int32_t extent) {
  RemoveElements(page, PageArray::StringLabels, [&](int n) {
    auto e = page.StringLabels(n);
    return e.U8(7) == 0 && e.U8(515) > extent;
  });
}

}  // namespace vorn::session
