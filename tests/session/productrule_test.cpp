#include "session/productrule.h"

#include <gtest/gtest.h>

#include "core/sessionfile.h"

namespace vorn::session {
namespace {

struct LimitCase {
  const char* name;
  int32_t products_per_judge;
  std::vector<int16_t> blocks;
  int32_t block;
  int32_t n;
  int32_t entries;
  bool within;
  int32_t offset;
};

class ProductRuleTable : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ProductRuleTable, CountsAndColumns) {
  const LimitCase& c = GetParam();
  core::searec session;
  session.SetProductsPerJudge(int16_t(c.products_per_judge));
  for (size_t b = 0; b < c.blocks.size(); ++b) session.SetBlockSizes(int(b) + 1, c.blocks[b]);
  ProductRule rule = ProductRuleFor(session, c.block);
  EXPECT_EQ(LimitProductCount(rule, c.n), c.entries);
  EXPECT_EQ(WithinProductLimit(rule, c.n), c.within);
  EXPECT_EQ(ProductColumnOffsetFor(rule, c.n), c.offset);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProductRuleTable,
    ::testing::Values(
        // Four products per judge: 3, 4 and 6 give 3, 4 and 4.
        LimitCase{"PerJudge4Count3", 4, {}, 1, 3, 3, true, 0},
        LimitCase{"PerJudge4Count4", 4, {}, 1, 4, 4, false, 0},
        LimitCase{"PerJudge4Count6", 4, {}, 1, 6, 4, false, 0},
        // Three per judge in block 2 of (4, 6): 5 entries become 3, read after BlockStart.
        LimitCase{"PerJudge3Block2", 3, {4, 6}, 2, 5, 3, false, 4},
        // No count per judge, blocks (3, 5), block 1: 6 gives the block's 3, 4 stays 4.
        LimitCase{"NoPerJudgeCount6", 0, {3, 5}, 1, 6, 3, false, 0},
        LimitCase{"NoPerJudgeCount4", 0, {3, 5}, 1, 4, 4, true, 0},
        // Blocks 4, 6, 4 in block 2: more than the largest block gives block 2's six
        // products from column 5 on (C5 to C10).
        LimitCase{"ThirdOfFourSixFour", 0, {4, 6, 4}, 2, 8, 6, false, 4},
        // A negative count compares by its size; no blocks at all keeps the count.
        LimitCase{"NegativeLarge", 4, {}, 1, -6, 4, false, 0},
        LimitCase{"NegativeSmall", 4, {}, 1, -2, -2, true, 0},
        LimitCase{"NoBlocks", 0, {}, 1, 7, 7, true, 0},
        // A block outside 1..50 has no products.
        LimitCase{"BlockOutside", 0, {4, 6}, 51, 9, 0, false, 10}),
    [](const ::testing::TestParamInfo<LimitCase>& param_info) { return param_info.param.name; });

TEST(ProductRule, ColumnsOfTheSecondBlock) {
  core::searec session;
  for (int b : {1, 2, 3}) session.SetBlockSizes(b, int16_t(b == 2 ? 6 : 4));
  ProductRule rule = ProductRuleFor(session, 2);
  int32_t offset = ProductColumnOffsetFor(rule, 6);
  std::vector<std::string> columns;
  for (int k = 1; k <= LimitProductCount(rule, 6); ++k) {
    columns.push_back(ProductColumnName('C', k, offset));
  }
  EXPECT_EQ(columns, (std::vector<std::string>{"C5", "C6", "C7", "C8", "C9", "C10"}));
}

TEST(ProductRule, ProductNumbers) {
  EXPECT_EQ(ProductNumberFromText("12"), 12);
  EXPECT_EQ(ProductNumberFromText("7abc"), 7);
  EXPECT_EQ(ProductNumberFromText(""), 0);
  EXPECT_EQ(ProductNumberFromText("x1"), 0);
}

}  // namespace
}  // namespace vorn::session
