/*
 * Turns a flat attribute list into a hierarchy and copies it into a check tree. BuildHierarchy
 * makes one item per attribute and hangs it below the groups its path names, which
 * FindOrCreatePath finds or makes, and then relinks everything in list order. FillTreeView walks
 * the roots this leaves, so it adds nothing before BuildHierarchy has run. The items belong to
 * items_, while Parent, Children and roots_ only point at them, so pointers taken from Roots()
 * dangle once BuildHierarchy runs again.
 */
#include "controls/hierarchy.h"

#include <algorithm>

#include "platform/cp1252.h"

namespace vorn::controls {

namespace {

constexpr int kMaxLevels = 5;

char16_t FoldCase(char16_t c) {
  if (c >= u'A' && c <= u'Z') return char16_t(c + 32);
  if (c < 0xC0) return c;
  if (c <= 0xDE && c != 0xD7) return char16_t(c + 32);  // Latin-1 capitals
  if (c >= 0x100 && c <= 0x17F) {
    // Latin Extended-A pairs: mostly capital even, small odd; 0x139-0x148 and
    // 0x179-0x17E the other way round.
    bool odd_capitals = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // Tested before the parity rules: 0x178 is even and would otherwise become 0x179, but its
    // small letter lies back in Latin-1.
    if (c == 0x178) return 0xFF;
    if (odd_capitals) return (c % 2 == 1) ? char16_t(c + 1) : c;
    return (c % 2 == 0) ? char16_t(c + 1) : c;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return char16_t(c + 32);  // Greek
  if (c >= 0x410 && c <= 0x42F) return char16_t(c + 32);                // Cyrillic
  if (c >= 0x400 && c <= 0x40F) return char16_t(c + 80);
  return c;
}

}  // namespace

bool HierCaptionsEqual(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

int TtkHierItem::Level() const {
  // Groups made from paths store their depth. Attributes keep -1, so one with the path "A,B" is at
  // level 2.
  return StoredDepth >= 0 ? StoredDepth : int(LevelTexts.size());
}

void TtkHierItem::SetLevels(const std::u16string& path) {
  LevelTexts.clear();
  if (path.empty()) return;
  size_t start = 0;
  while (int(LevelTexts.size()) < kMaxLevels) {
    size_t comma = path.find(u',', start);
    // Empty parts are kept: "A," gives "A" and an empty text. Of "A,B,C,D,E,F" the sixth part is
    // dropped.
    LevelTexts.push_back(path.substr(start, comma == std::u16string::npos ? comma : comma - start));
    if (comma == std::u16string::npos) break;
    start = comma + 1;
  }
}

TtkHierItem* TtkHierItems::FindOrCreatePath(std::vector<TtkHierItem*>& list, TtkHierItem* owner,
                                            const std::vector<std::u16string>& texts, int last,
                                            int depth) {
  if (depth > last) return nullptr;
  const std::u16string& text = texts[size_t(depth)];
  TtkHierItem* found = nullptr;
  for (TtkHierItem* item : list) {
    if (item->Level() == depth && HierCaptionsEqual(item->Caption, text)) {
      found = item;
      break;
    }
  }
  if (!found) {
    // Growing items_ moves the owning pointers, not the items, so earlier item pointers and
    // `list`, which may be an item's own Children, stay valid.
    items_.push_back(std::make_unique<TtkHierItem>());
    found = items_.back().get();
    found->Caption = text;
    found->StoredDepth = depth;
    found->Parent = owner;
    list.push_back(found);
  }
  return depth < last ? FindOrCreatePath(found->Children, found, texts, last, depth + 1) : found;
}

void TtkHierItems::BuildHierarchy(const std::vector<std::u16string>& captions,
                                  const std::vector<std::u16string>& paths, int count) {
  roots_.clear();
  items_.clear();
  std::vector<TtkHierItem*> groups;  // the top groups made from paths (not owned here)
  std::vector<TtkHierItem*> attributes;
  count = std::clamp(count, 0, int(captions.size()));
  for (int k = 0; k < count; ++k) {
    items_.push_back(std::make_unique<TtkHierItem>());
    TtkHierItem* item = items_.back().get();
    item->Caption = captions[size_t(k)];
    // Counting from 1 keeps 0 free to mark groups made from paths.
    item->Value = k + 1;
    if (size_t(k) < paths.size()) item->SetLevels(paths[size_t(k)]);
    attributes.push_back(item);
  }
  // Shallower attributes are placed first, so that one whose caption names a group at
  // its place in a path serves as that group.
  for (int depth = 0; depth <= kMaxLevels; ++depth) {
    for (TtkHierItem* item : attributes) {
      if (item->Level() != depth) continue;
      // If B has the path "A" and C the path "A,B", depth 1 makes group A and puts B in it; depth
      // 2 then finds B at level 1 and hangs C below it, with no second B made. An empty path gives
      // last = -1 and no parent.
      TtkHierItem* parent =
          FindOrCreatePath(groups, nullptr, item->LevelTexts, int(item->LevelTexts.size()) - 1, 0);
      if (parent) {
        item->Parent = parent;
        parent->Children.push_back(item);
      }
    }
  }
  // Children and roots in the order of the attribute list.
  for (auto& item : items_) item->Children.clear();
  // The links so far follow depth, so they are made afresh from Parent. Each attribute climbs
  // towards its root, which places a group where the first attribute below it stands in the list.
  for (TtkHierItem* item : attributes) {
    TtkHierItem* node = item;
    while (true) {
      TtkHierItem* parent = node->Parent;
      if (!parent) {
        // Attributes that share a top group all climb to it, so it is looked up before it is
        // added.
        if (std::find(roots_.begin(), roots_.end(), node) == roots_.end()) roots_.push_back(node);
        break;
      }
      if (std::find(parent->Children.begin(), parent->Children.end(), node) !=
          parent->Children.end()) {
        break;  // the chain above is linked already
      }
      parent->Children.push_back(node);
      node = parent;
    }
  }
}

void TtkHierItems::AddNodes(TtkCheckTree& tree, const std::vector<TtkHierItem*>& items,
                            TtkCheckNode* parent, int first, int second, const NodeEvent& event) {
  for (TtkHierItem* item : items) {
    TtkCheckNode& node = tree.AddChild(parent, platform::Utf16ToCp1252(item->Caption));
    // The node serves as parent for the recursion next, so the event must not remove it from the
    // tree.
    if (event) event(node, first, second, item->Value);
    AddNodes(tree, item->Children, &node, first, second, event);
  }
}

void TtkHierItems::FillTreeView(TtkCheckTree& tree, int first, int second, const NodeEvent& event,
                                TtkCheckNode* parent) {
  AddNodes(tree, roots_, parent, first, second, event);
}

}  // namespace vorn::controls
