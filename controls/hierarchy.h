#pragma once
// The attribute hierarchy: a page's flat attribute list (one caption and one
// comma-separated group path per attribute) made into groups, subgroups and
// attributes, and poured into a check tree.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/checktree.h"

namespace vorn::controls {

class TtkHierItem {
 public:
  std::u16string Caption;
  int32_t Value = 0;  // attribute number + 1; 0 for a group made from a path
  TtkHierItem* Parent = nullptr;
  int32_t StoredDepth = -1;  // -1: none
  std::vector<std::u16string> LevelTexts;
  std::vector<TtkHierItem*> Children;

  // The stored depth, or the number of level texts when none is stored.
  int Level() const;
  // The path cut at each comma, at most 5 parts (an empty path gives none).
  void SetLevels(const std::u16string& path);
};

// Case-insensitive comparison of wide captions (Latin, Greek and Cyrillic letters).
bool HierCaptionsEqual(const std::u16string& a, const std::u16string& b);

class TtkHierItems {
 public:
  // Called for every node made, with the two integers given to FillTreeView and the
  // item's value.
  using NodeEvent = std::function<void(TtkCheckNode& node, int first, int second, int value)>;

  // The hierarchy of the first `count` attributes.
  void BuildHierarchy(const std::vector<std::u16string>& captions,
                      const std::vector<std::u16string>& paths, int count);
  const std::vector<TtkHierItem*>& Roots() const { return roots_; }
  // Adds the items as nodes (captions as Windows-1252 text) under `parent`, or as
  // roots, calling the event for each new node before its children are added.
  void FillTreeView(TtkCheckTree& tree, int first, int second, const NodeEvent& event,
                    TtkCheckNode* parent = nullptr);

 private:
  // The group that `texts` [depth..last] name below `list` (whose items belong to
  // `owner`), made where missing.
  TtkHierItem* FindOrCreatePath(std::vector<TtkHierItem*>& list, TtkHierItem* owner,
                                const std::vector<std::u16string>& texts, int last, int depth);
  void AddNodes(TtkCheckTree& tree, const std::vector<TtkHierItem*>& items, TtkCheckNode* parent,
                int first, int second, const NodeEvent& event);

  std::vector<std::unique_ptr<TtkHierItem>> items_;  // owns every item
  std::vector<TtkHierItem*> roots_;
};

}  // namespace vorn::controls
