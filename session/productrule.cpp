/*
 * Reduces a session record and a block number to a ProductRule, then derives entry counts and
 * design-table columns from that rule alone. A per-judge count other than 0 decides the limit by
 * itself; block sizes set it only when there is none. The count and the column offset agree only
 * when both are asked with the same rule and the same n.
 */
#include "session/productrule.h"

#include <algorithm>
#include <cstdlib>

#include "core/convert.h"
#include "core/recordview.h"
#include "core/sessionfile.h"

namespace vorn::session {

int32_t BlockSizeOf(const core::searec& session, int32_t block) {
  if (block < 1 || block > core::searec::kBlocks) return 0;
  return session.BlockSizes(block);
}

int32_t LargestBlockSizeOf(const core::searec& session) {
  int32_t largest = 0;
  for (int b = 1; b <= core::searec::kBlocks; ++b) {
    if (session.BlockSizes(b) > largest) largest = session.BlockSizes(b);
  }
  return largest;
}

int32_t BlockStartOf(const core::searec& session, int32_t block) {
  int32_t start = 0;
  for (int b = 1; b < block && b <= core::searec::kBlocks; ++b) start += session.BlockSizes(b);
  return start;
}

int32_t EntryCount(int32_t n) {
  return std::clamp<int32_t>(n, 0, core::kEntryTableSize);
}

ProductRule ProductRuleFor(const core::searec& session, int32_t block) {
  ProductRule rule;
  rule.ProductsPerJudge = session.ProductsPerJudge();
  rule.LargestBlockSize = LargestBlockSizeOf(session);
  rule.CurrentBlockSize = BlockSizeOf(session, block);
  rule.BlockStart = BlockStartOf(session, block);
  return rule;
}

namespace {

// |n| without the overflow of abs(INT32_MIN).
int64_t Magnitude(int32_t n) {
  return std::llabs(int64_t(n));
}

}  // namespace

// With a largest block of 8 and a current block of 5, n = 6 stays 6 but n = 8 gives 5. A negative
// n below the limit comes back negative; EntryCount turns it into 0.
int32_t LimitProductCount(const ProductRule& rule, int32_t n) {
  const int64_t m = Magnitude(n);
  if (rule.ProductsPerJudge != 0) return m >= rule.ProductsPerJudge ? rule.ProductsPerJudge : n;
  if (rule.LargestBlockSize != 0 && m >= rule.LargestBlockSize) return rule.CurrentBlockSize;
  return n;
}

// A count equal to the limit is already outside it, matching the >= in LimitProductCount.
bool WithinProductLimit(const ProductRule& rule, int32_t n) {
  const int64_t m = Magnitude(n);
  if (rule.ProductsPerJudge != 0) return m < rule.ProductsPerJudge;
  return !(rule.LargestBlockSize != 0 && m >= rule.LargestBlockSize);
}

int32_t ProductColumnOffsetFor(const ProductRule& rule, int32_t n) {
  return WithinProductLimit(rule, n) ? 0 : rule.BlockStart;
}

std::string ProductColumnName(char family, int32_t k, int32_t offset) {
  return std::string(1, family) + std::to_string(int64_t(k) + offset);
}

int16_t ProductNumberFromText(std::string_view text) {
  return core::ParseIntPrefix16(text).value;
}

}  // namespace vorn::session
