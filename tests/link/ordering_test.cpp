// Hierarchy ordering of paths and the name sort of choice lists.
#include "link/ordering.h"

#include <gtest/gtest.h>

namespace vorn::link {
namespace {

std::vector<std::u16string> Ordered(const std::vector<std::u16string>& paths) {
  std::vector<std::u16string> out;
  for (int i : HierarchyOrder(paths)) out.push_back(paths[size_t(i)]);
  return out;
}

TEST(OrderingTest, HierarchyOrder) {
  struct Case {
    std::vector<std::u16string> paths, expected;
  } cases[] = {
      {{u"B", u"A", u"A,x", u"", u"B,y"}, {u"", u"B", u"B,y", u"A", u"A,x"}},
      {{}, {}},
      // A child listed before its parent follows the parent; siblings keep their order.
      {{u"A,y", u"A", u"A,x", u"A,y,z"}, {u"A", u"A,y", u"A,y,z", u"A,x"}},
      // Entries with equal paths come together.
      {{u"A,x", u"B", u"A,x"}, {u"A,x", u"A,x", u"B"}},
      // A parent missing from the list: its children still follow their top level.
      {{u"C,a,b", u"C"}, {u"C", u"C,a,b"}},
      // Deeper than six levels: placed, not lost.
      {{u"Z,1,2,3,4,5,6", u"Y"}, {u"Z,1,2,3,4,5,6", u"Y"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Ordered(c.paths), c.expected);
  EXPECT_EQ(CountCommas(u""), -1);
  EXPECT_EQ(CountCommas(u"a"), 0);
  EXPECT_EQ(CountCommas(u"a,b,c"), 2);
}

TEST(OrderingTest, NameSortIsTheExchangeSortInUpperCase) {
  EXPECT_EQ(NameSortOrder({u"b", u"A", u"c"}), (std::vector<int>{1, 0, 2}));
  // Equal names may change places as the exchange sort swaps around them.
  EXPECT_EQ(NameSortOrder({u"b", u"B", u"a"}), (std::vector<int>{2, 1, 0}));
  // Upper-cased names compare by code unit: accented capitals after Z.
  EXPECT_EQ(NameSortOrder({u"\u00e9t\u00e9", u"\u00c9T\u00c9 ", u"zz"}),
            (std::vector<int>{2, 0, 1}));
}

}  // namespace
}  // namespace vorn::link
