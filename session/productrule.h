#pragma once
// The product rule: how many entries a product-linked page element has for this
// run, and from which column of the run's design-table record its k-th entry takes
// its product. The page writer and the reply reader apply the same rule to the same
// counts, so a page message and its reply stay in step.
//
//   ProductRule rule = ProductRuleFor(session_record, block);   // or the task's fields
//   int32_t entries = LimitProductCount(rule, n);
//   int32_t offset = ProductColumnOffsetFor(rule, n);          // 0 or BlockStart
//   ProductColumnName('R', k, offset)                           // "R" + (k + offset)
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::core {
class searec;
}

namespace vorn::session {

struct ProductRule {
  int32_t ProductsPerJudge = 0;  // the session's products-per-panelist count (0 = none)
  int32_t LargestBlockSize = 0;  // the largest of the 50 block sizes (0 = none above 0)
  int32_t CurrentBlockSize = 0;  // the size of the run's block (0 outside blocks 1..50)
  int32_t BlockStart = 0;        // products presented in the blocks before the run's
};

// The largest block size of the session, 0 when none is above 0.
int32_t LargestBlockSizeOf(const core::searec& session);
// The sum of the sizes of blocks 1 to block - 1 (0 in block 1; blocks past 50 count
// the 50 there are).
int32_t BlockStartOf(const core::searec& session, int32_t block);
// The size of a block, 0 for a block outside 1..50.
int32_t BlockSizeOf(const core::searec& session, int32_t block);
// Every field from the session record for a run in `block`.
ProductRule ProductRuleFor(const core::searec& session, int32_t block);

// The number of entries of an element whose product count is n.
int32_t LimitProductCount(const ProductRule& rule, int32_t n);
// The entries an element has when the rule gives it n: n kept to 0 .. the 250 entries an
// element's tables hold. The page writers, the page trimming and the reply reader count
// with it alike, so that a message and its reply carry the same number of entries.
int32_t EntryCount(int32_t n);
// True when the element's entries are taken from the start of the design-table record,
// false when from the run's block onward.
bool WithinProductLimit(const ProductRule& rule, int32_t n);
// 0 when WithinProductLimit, else BlockStart.
int32_t ProductColumnOffsetFor(const ProductRule& rule, int32_t n);

// The design-table column of entry k: family ('C' blind code, 'R' product number,
// 'P' product identifier) + (k + offset) in decimal.
std::string ProductColumnName(char family, int32_t k, int32_t offset);
// A product number from its "R" column text: the leading run of digits and minus
// signs as a 16-bit integer; an empty or non-numeric text gives 0.
int16_t ProductNumberFromText(std::string_view text);

}  // namespace vorn::session
