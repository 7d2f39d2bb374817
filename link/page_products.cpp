/*
 * Maps message pages to the products shown on them. In the attribute list, products start at
 * ElementPageNo and take equal runs of pages with ProductGap pages between them; name-sorted and
 * empty lists are handled before that arithmetic.
 */
#include "link/page_products.h"

namespace vorn::link {

// Counts up to the first zero after GroupSize[0], which is not tested: sizes 12, 5, 3, 0 give 3
// pages.
int32_t ListPagesPerProduct(const ChoiceList& list) {
  if (list.Hierarchy) return 1;
  int32_t w = 1;
  for (size_t j = 1; j < 9 && list.GroupSize[j] != 0; ++j) ++w;
  return w;
}

int16_t LocateCataItem(const ChoiceList& list, int16_t page_no, int32_t& position, int32_t& item) {
  const int32_t f = list.ElementPageNo;
  if (core::SortsByName(list.ListMode)) {
    if (page_no != f) return -1;
    item = position = 1;
    return 1;
  }
  const int32_t w = ListPagesPerProduct(list);
  const int32_t step = list.Hierarchy ? list.ProductGap + 1 : w + list.ProductGap;
  if (list.ItemCount == 0) {
    item = 1;
    if (page_no < f || page_no > f + w - 1) return -1;
    position = page_no - f + 1;
    return 0;
  }
  for (int32_t d = 1; d <= list.ProductCount; ++d) {
    // With f = 3, w = 2 and a gap of 1, step is 3: product 2 covers pages 6 and 7, and page 8
    // belongs to none.
    int32_t start = f + (d - 1) * step;
    if (page_no >= start && page_no <= start + w - 1) {
      item = d;
      position = page_no - start + 1;
      return int16_t(d);
    }
  }
  return -1;
}

bool IsCataItemOnLastPage(const ChoiceList& list, int16_t page_no) {
  const int32_t f = list.ElementPageNo;
  if (core::SortsByName(list.ListMode)) return page_no == f;
  const int32_t w = ListPagesPerProduct(list);
  if (list.ItemCount == 0) return page_no == f + w - 1;
  // Must stay equal to the step in LocateCataItem.
  const int32_t step = list.Hierarchy ? list.ProductGap + 1 : w + list.ProductGap;
  for (int32_t d = 1; d <= list.ProductCount; ++d) {
    if (page_no == f + (d - 1) * step + w - 1) return true;
  }
  return false;
}

int32_t FindPlanProduct(const PageState& page) {
  if (page.ScaleBlockCount == 0) return 0;
  const auto& e = page.echellem;
  for (int32_t p = 1; p <= e.BlockCount; ++p) {
    for (int32_t a = 1; a <= e.GroupCount; ++a) {
      // With 3 groups, block 2, group 1 is cell index 3.
      size_t c = size_t((p - 1) * e.GroupCount + a - 1);
      if (c < e.CellPage.size() && e.CellPage[c] == page.ReplyPageNo) {
        return size_t(p - 1) < e.BlockFirstProduct.size() ? e.BlockFirstProduct[size_t(p - 1)] : 0;
      }
    }
  }
  return 0;
}

}  // namespace vorn::link
