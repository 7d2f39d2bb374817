#pragma once
// pagutil: fits a page to the run before it is sent. A page file is written for the
// largest case; TrimPageForSession cuts every per-product count to what this run
// presents, works out how many screens of the message are still needed (the extent)
// and, when the page holds more products than the session allows, removes the
// elements shown only on screens beyond it. The reply reader reloads the page and
// calls TrimReplyItems with the same extent, so that it decodes the reply against the
// same string labels.
//
// Element fields are addressed by their byte offset in the page file's element
// record ("byte k"); entry tables hold entry j at table start + j - 1.
#include <cstdint>

#include "core/pagefile.h"
#include "core/sessionfile.h"
#include "session/productrule.h"

namespace vorn::session {

// The product rule of the session record for the run's block (ProductRuleFor): the
// module's ProductIndexAllowed is WithinProductLimit, its ClampProductIndex is
// LimitProductCount.

// The largest of the first a x c profile-grid cells (from byte 5529 on), a and c the
// highest row and column in use; at least 1.
int32_t MaxGridElementIndex(core::ConstScaleBlockView block);

// Whether anything of the page is shown on screen i or later. On the way every
// per-product count of `page` is cut from the count of `reference` (an untouched copy),
// so repeated calls give the same counts.
bool PageNeededExtent(core::pagerec& page, const core::pagerec& reference, const ProductRule& rule,
                      int32_t screen);

// Cuts the page's counts to the session's limits and sets `extent`: 0 when nothing
// was removed, else the number of screens kept (at least 1). `untouched` is a copy of
// `page` as it stands before (the page sender's spare page).
void TrimPageForSession(core::pagerec& page, const core::pagerec& untouched,
                        const core::searec& session, int16_t block, int32_t& extent);

// Removes the string labels without entries shown beyond `extent`, as the page sender
// did for the page message.
void TrimReplyItems(core::pagerec& page, int32_t extent);

}  // namespace vorn::session
