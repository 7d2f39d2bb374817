/*
 * Computes display orders as lists of indices into the caller's vector, which itself is not
 * changed. Comma-separated paths are ordered as a tree, each placed entry being followed by the
 * entries found below it, and equal paths are then drawn together. Names are sorted by their
 * upper-case forms. The PageText overloads copy their texts into plain strings and use the same
 * code.
 */
#include "link/ordering.h"

#include <algorithm>

#include "platform/cp1252.h"
#include "platform/text.h"

namespace vorn::link {

int CountCommas(std::u16string_view text) {
  // The -1 matches no level, so the tree search passes over empty paths; "a" counts 0 and "a,b"
  // counts 1.
  if (text.empty()) return -1;
  return int(std::count(text.begin(), text.end(), u','));
}

namespace {

constexpr int kDeepestLevel = 5;

class TreeBuilder {
 public:
  explicit TreeBuilder(const std::vector<std::u16string>& paths)
      : paths_(paths), placed_(paths.size(), false) {
    commas_.reserve(paths.size());
    for (const auto& p : paths) commas_.push_back(CountCommas(p));
  }

  std::vector<int> Run() {
    // Empty paths come first, in input order.
    for (size_t i = 0; i < paths_.size(); ++i) {
      if (paths_[i].empty()) Place(i);
    }
    while (Left()) {
      size_t first = FirstUnplaced();
      std::u16string_view path = paths_[first];
      // For "a,b", "c", "a" the first top is "a": level 0 places index 2, level 1 index 0, and the
      // next round places "c", giving 2, 0, 1.
      std::u16string top(path.substr(0, path.find(u',')));
      for (int level = 0; level <= kDeepestLevel && Left(); ++level) BuildAttributeTree(top, level);
      // A path with more than five commas is matched by no level. Placing it here makes each round
      // place at least one entry, so the loop ends.
      if (!placed_[first]) Place(first);
    }
    GatherEqualPaths();
    return order_;
  }

 private:
  bool Left() const { return order_.size() < paths_.size(); }
  size_t FirstUnplaced() const {
    return size_t(std::find(placed_.begin(), placed_.end(), false) - placed_.begin());
  }
  void Place(size_t i) {
    placed_[i] = true;
    order_.push_back(int(i));
  }
  static bool HasPrefix(std::u16string_view path, std::u16string_view prefix) {
    if (path.substr(0, prefix.size()) != prefix) return false;
    // The comma test keeps "ab" from counting as an entry below "a".
    return path.size() == prefix.size() || path[prefix.size()] == u',';
  }

  void BuildAttributeTree(const std::u16string& prefix, int level) {
    for (size_t i = 0; i < paths_.size(); ++i) {
      if (placed_[i] || commas_[i] != level || !HasPrefix(paths_[i], prefix)) continue;
      Place(i);
      // A path equal to the prefix occurs only at level 0, where Run's own loop goes on to the
      // deeper levels. An entry whose direct parent is absent is still found from a higher prefix
      // at its own level.
      if (paths_[i].size() > prefix.size()) {
        for (int deeper = level + 1; deeper <= kDeepestLevel && Left(); ++deeper) {
          BuildAttributeTree(paths_[i], deeper);
        }
      }
    }
  }

  // An entry whose path equals the one at i moves up to i + 1 when i + 1 differs.
  void GatherEqualPaths() {
    for (size_t i = 0; i + 1 < order_.size(); ++i) {
      const auto& here = paths_[size_t(order_[i])];
      // For "a,b", "a,b,c", "a,b" the tree gives 0, 1, 2 and this pass makes it 0, 2, 1. Further
      // equals follow as i advances onto the one just moved.
      if (paths_[size_t(order_[i + 1])] == here) continue;
      for (size_t j = i + 2; j < order_.size(); ++j) {
        if (paths_[size_t(order_[j])] == here) {
          int moved = order_[j];
          order_.erase(order_.begin() + long(j));
          order_.insert(order_.begin() + long(i + 1), moved);
          break;
        }
      }
    }
  }

  const std::vector<std::u16string>& paths_;
  std::vector<int> commas_;
  std::vector<bool> placed_;
  std::vector<int> order_;
};

}  // namespace

std::vector<int> HierarchyOrder(const std::vector<std::u16string>& paths) {
  return TreeBuilder(paths).Run();
}

std::vector<int> NameSortOrder(const std::vector<std::u16string>& names) {
  std::vector<std::u16string> keys;
  keys.reserve(names.size());
  for (const auto& n : names) keys.push_back(platform::Cp1252UpperCase(n));
  std::vector<int> order(names.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
  for (size_t i = 0; i + 1 < keys.size(); ++i) {
    for (size_t j = i + 1; j < keys.size(); ++j) {
      // Keys and indices are swapped together so that they stay paired. Equal keys need not keep
      // their input order: "b", "B", "a" gives 2, 1, 0, so another sorting method could change the
      // result.
      if (keys[i] > keys[j]) {
        std::swap(keys[i], keys[j]);
        std::swap(order[i], order[j]);
      }
    }
  }
  return order;
}

namespace {

std::vector<std::u16string> Strings(const std::vector<PageText>& texts) {
  return std::vector<std::u16string>(texts.begin(), texts.end());
}

}  // namespace

std::vector<int> HierarchyOrder(const std::vector<PageText>& paths) {
  // The temporary strings live until the call returns, which is as long as TreeBuilder's reference
  // to them is used.
  return HierarchyOrder(Strings(paths));
}

std::vector<int> NameSortOrder(const std::vector<PageText>& names) {
  return NameSortOrder(Strings(names));
}

}  // namespace vorn::link
