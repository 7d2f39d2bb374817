#pragma once
// The orderings the page decoder applies to attributes and choice items: the hierarchy
// ordering of comma-separated paths (the rules of BuildAttributeTree, which the
// check-all-that-apply blocks and the choice list share) and the sort of a choice list
// by its item names.
#include <string>
#include <string_view>
#include <vector>

#include "link/page_texts.h"

namespace vorn::link {

// Number of commas in a path, -1 for an empty one.
int CountCommas(std::u16string_view text);

// The hierarchy order of entries by their paths: result[k] is the present index of the
// entry placed at position k. Entries without a path come first, then each top-level
// path with its descendants (levels 0 to 5, in present order), then entries with equal
// paths are brought next to each other. Paths deeper than six levels, which the rules
// never place, follow the entry that was searched for them, so every entry is placed.
std::vector<int> HierarchyOrder(const std::vector<std::u16string>& paths);

// The order of an exchange sort of names compared in upper case (an earlier name that
// compares greater is swapped with the later one): result[k] is the present index of
// the name placed at position k.
std::vector<int> NameSortOrder(const std::vector<std::u16string>& names);
// The same over texts of a page.
std::vector<int> HierarchyOrder(const std::vector<PageText>& paths);
std::vector<int> NameSortOrder(const std::vector<PageText>& names);

// Rearranges a table by an order of the functions above; entries beyond the order stay.
template <typename T>
void ApplyOrder(std::vector<T>& table, const std::vector<int>& order) {
  if (order.empty() || table.size() < order.size()) return;
  std::vector<T> moved;
  moved.reserve(order.size());
  for (int index : order) moved.push_back(std::move(table[size_t(index)]));
  for (size_t k = 0; k < moved.size(); ++k) table[k] = std::move(moved[k]);
}

}  // namespace vorn::link
