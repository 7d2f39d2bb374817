#pragma once
// Which product a page of a message shows: the page arithmetic of the attribute list
// and of the scale block, shared by the main form (checks, page builder, replies) and by
// the supervisor's progress record.
#include <cstdint>

#include "link/page_state.h"

namespace vorn::link {

// Pages one product of the attribute list takes.
int32_t ListPagesPerProduct(const ChoiceList& list);

// LocateCataItem: the product d of the attribute list that page `page_no` shows, with
// the page's place within it (position, from 1): the result is d, or -1 when no product
// holds the page. A list without entries counts as one product starting at its first
// page (result 0 when the page lies in it); a list of mode 2 or more lies on its first
// page alone (result 1).
int16_t LocateCataItem(const ChoiceList& list, int16_t page_no, int32_t& position, int32_t& item);
// The page is the last page of a product of the list.
bool IsCataItemOnLastPage(const ChoiceList& list, int16_t page_no);

// The first product of the first product block of the scale block with a cell on page
// ReplyPageNo (blocks and attribute groups in order); 0 without a scale block or cell.
int32_t FindPlanProduct(const PageState& page);

}  // namespace vorn::link
