// FISHER against reference values computed independently (tests/tools/
// make_fisher_reference.py: the incomplete beta function by its continued fraction).
#include <cmath>
#include <fstream>
#include <sstream>

#include "builtin_fixture.h"
#include "script/fisher.h"

namespace vorn::script {
namespace {

TEST(Fisher, MatchesTheIndependentReference) {
  std::ifstream in(std::string(VORN_SOURCE_DIR) + "/tests/script/data/fisher_reference.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    int df1 = 0, df2 = 0;
    double f = 0, expected = 0;
    ASSERT_TRUE(words >> df1 >> df2 >> f >> expected) << line;
    EXPECT_NEAR(FisherProbability(int16_t(df1), int16_t(df2), f), expected, 1e-9) << line;
    ++cases;
  }
  EXPECT_GT(cases, 1000);
}

TEST_F(BuiltinTest, FisherEdges) {
  struct Case {
    double df1, df2, f, result;
  };
  const Case cases[] = {
      {4, 6, 0, 1},
      {4, 6, -2, 1},
      {2, 2, 1, 0.5},
      {3, 0, 2, -32000},  // no degrees of freedom: the missing value
      {0, 5, 2, -32000},
      {-3, 5, 2, -32000},
      {3, 5, INFINITY, -32000},
      {3, 5, NAN, -32000},
      {65539, 5, 2, FisherProbability(3, 5, 2)},  // 16-bit degrees of freedom
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Num(NumFn(69), {c.df1, c.df2, c.f}), c.result) << c.df1 << " " << c.df2;
  }
  EXPECT_NEAR(Num(NumFn(69), {1.0, 1.0, 1.0}), 0.5, 5e-12);  // 0.5 to twelve decimals
  EXPECT_NEAR(Num(NumFn(69), {2.6, 3.4, 1.0}), FisherProbability(3, 3, 1.0), 0);
}

}  // namespace
}  // namespace vorn::script
