/*
 * Keeps a tree of check boxes consistent while nodes are checked and unchecked. SetChecked asks
 * CanCheck about the limits, lets the BeforeCheck handlers alter the value, then unchecks the
 * nodes that exclude this one, stores the new images and runs the AfterCheck handlers. From the
 * change of the flag on, the tree's processing_ points to the node, and a nested SetChecked takes
 * a short path without limits or BeforeCheck. The view hears of changes through the tree's
 * listener.
 */
#include "controls/checktree.h"

#include <algorithm>
#include <cmath>

namespace vorn::controls {

int32_t BlendColors(int32_t a, int32_t b, int weight) {
  // A weight of -1 would also make the divisor zero. With weight 3, channels 0 and 255 blend to
  // 765 / 4 = 191.25, so 191.
  if (weight == -1) return kNoNodeColor;
  auto channel = [&](int shift) {
    double va = double((uint32_t(a) >> shift) & 0xFF);
    double vb = double((uint32_t(b) >> shift) & 0xFF);
    double v = std::nearbyint((weight * vb + va) / (weight + 1));
    return uint32_t(std::clamp(v, 0.0, 255.0)) << shift;
  };
  return int32_t(channel(0) | channel(8) | channel(16));
}

// TtkCheckNode --------------------------------------------------------------------------

TtkCheckNode::TtkCheckNode(TtkCheckTree& tree, TtkCheckNode* parent, std::string text)
    : tree_(tree), parent_(parent), text_(std::move(text)) {
  image_ = CheckImageBase() + 1;
}

int TtkCheckNode::Index() const {
  const auto& siblings = parent_ ? parent_->children_ : tree_.roots_;
  for (size_t i = 0; i < siblings.size(); ++i) {
    if (siblings[i].get() == this) return int(i);
  }
  return -1;
}

int TtkCheckNode::Level() const {
  int level = 0;
  for (const TtkCheckNode* p = parent_; p; p = p->parent_) ++level;
  return level;
}

TtkCheckNode* TtkCheckNode::NextSibling() const {
  const auto& siblings = parent_ ? parent_->children_ : tree_.roots_;
  int i = Index();
  return i >= 0 && size_t(i) + 1 < siblings.size() ? siblings[size_t(i) + 1].get() : nullptr;
}

void TtkCheckNode::SetText(std::string text) {
  text_ = std::move(text);
  tree_.Changed(*this);
}

void TtkCheckNode::SetExpanded(bool expanded) {
  expanded_ = expanded;
  tree_.Changed(*this);
}

void TtkCheckNode::SetColor(int32_t color) {
  color_ = color;
  tree_.Changed(*this);
}

int32_t TtkCheckNode::Color() const {
  return color_ != kNoNodeColor ? color_ : ParentColor();
}

int32_t TtkCheckNode::ParentColor() const {
  return parent_ ? parent_->Color() : tree_.BackgroundColor;
}

void TtkCheckNode::SetHint(std::string hint) {
  if (hint.size() > 255) hint.resize(255);
  hint_ = std::move(hint);
}

int TtkCheckNode::CheckImageBase() const {
  return parent_ && parent_->radio_childs_ ? 4 : 0;
}

// For an uncheckable node under a radio parent the base is 4, so image 5 becomes 3. Images from
// base + 4 upwards are no check images and stay.
void TtkCheckNode::StoreImage(int image) {
  int base = CheckImageBase();
  // A node that cannot be checked shows no check image, whoever sets it.
  if (!checkable_ && image - base < 4) image = base - 1;
  image_ = image;
}

void TtkCheckNode::SetImageIndex(int image) {
  StoreImage(image);
  tree_.Changed(*this);
}

void TtkCheckNode::SetCheckable(bool checkable) {
  checkable_ = checkable;
  if (!checkable) StoreImage(image_);
  tree_.Changed(*this);
}

void TtkCheckNode::SetChildrenCheckable(bool checkable) {
  for (auto& child : children_) {
    child->SetCheckable(checkable);
    child->SetChildrenCheckable(checkable);
  }
}

TtkCheckCountMode TtkCheckNode::CheckCountMode() const {
  return tree_.CountMode;
}

// An unchecked node with three checked leaves under it counts 1 in ccSiblingGray, 3 in ccAll and 0
// in ccSibling. A checked node counts 1 whatever lies below it.
int TtkCheckNode::CheckCount() const {
  if (checked_) return 1;
  switch (CheckCountMode()) {
    case TtkCheckCountMode::ccSiblingGray:
      return HasCheckedDescendant(*this) ? 1 : 0;
    case TtkCheckCountMode::ccAll:
      return CheckedChildCount();
    case TtkCheckCountMode::ccSibling:
      break;
  }
  return 0;
}

int TtkCheckNode::CheckedChildCount() const {
  int count = 0;
  for (const auto& child : children_) count += child->CheckCount();
  return count;
}

int TtkCheckNode::CheckedNodesReleased() const {
  int released = 0;
  for (const TtkCheckNode* p = parent_; p; p = p->parent_) released += p->checked_ ? 1 : 0;
  if (auto_grayed_children_) {
    std::vector<const TtkCheckNode*> stack = {this};
    while (!stack.empty()) {
      const TtkCheckNode* n = stack.back();
      stack.pop_back();
      for (const auto& c : n->children_) {
        released += c->checked_ ? 1 : 0;
        stack.push_back(c.get());
      }
    }
  }
  if (parent_ && parent_->radio_childs_) {
    for (const auto& s : parent_->children_) {
      if (s.get() != this && s->checkable_ && s->checked_) ++released;
    }
  }
  return released;
}

bool TtkCheckNode::CanCheck() const {
  if (!checkable_ || max_check_ == 0) return false;
  TtkCheckCountMode mode = CheckCountMode();
  // This node already counts at least 1 through its descendants in these modes and counts 1 once
  // checked, so no ancestor's count rises.
  if (mode != TtkCheckCountMode::ccSibling && HasCheckedDescendant(*this)) return true;
  bool answer = true;
  for (const TtkCheckNode* p = parent_; p; p = p->parent_) {
    if (p->checked_) return true;  // checking this node unchecks it
    answer = p->max_check_ >= 0 ? p->CheckedChildCount() < p->max_check_ : true;
    if (!answer) break;
    // ccSibling applies the limit of the direct parent only.
    if (mode == TtkCheckCountMode::ccSibling) break;
    // An ancestor with a checked descendant already counts 1 for its own parent, so nothing
    // changes further up.
    if (mode == TtkCheckCountMode::ccSiblingGray && HasCheckedDescendant(*p)) break;
  }
  // The tree's limit counts the nodes that stay checked: those this check unchecks on
  // its way (ancestors, descendants, radio siblings) make room for it.
  if (answer && tree_.MaxCheck >= 0 &&
      tree_.CheckCount() - CheckedNodesReleased() >= tree_.MaxCheck) {
    // With a limit of 3 and three checked nodes the check is refused, but if one of them is a
    // radio sibling, 3 - 1 = 2 leaves room.
    answer = false;
  }
  return answer;
}

void TtkCheckNode::DoBeforeCheck(bool& value) {
  if (tree_.BeforeCheck) tree_.BeforeCheck(tree_, *this, value);
  if (BeforeCheck) BeforeCheck(*this, value);
}

void TtkCheckNode::DoAfterCheck() {
  if (tree_.AfterCheck) tree_.AfterCheck(tree_, *this);
  if (AfterCheck) AfterCheck(*this);
}

void TtkCheckNode::SetChecked(bool value) {
  if (value == checked_) return;
  if (tree_.processing_) {
    // A nested change made by the change under way.
    checked_ = value;
    if (!value) ResetDescendantImages();
    tree_.Changed(*this);
    DoAfterCheck();
    // The node's own image is not set on this path; UpdateAncestors and GrayChildren store it
    // after their call.
    return;
  }
  if (value && !CanCheck()) return;
  DoBeforeCheck(value);
  // A handler that turned the value back ends the change here, with no AfterCheck.
  if (value == checked_) return;
  // Whatever raises below, the change ends: no node stays in processing and the
  // after-check events run.
  try {
    // Must run before processing_ is set: each sibling then goes through a full change with its
    // own events and image, where the short path would leave its image checked.
    if (value && parent_ && parent_->radio_childs_) UncheckSiblings();
    tree_.processing_ = this;
    checked_ = value;
    int base = CheckImageBase();
    StoreImage(base + (value ? 0 : 1) + (IsGrayed() ? 2 : 0));
    tree_.Changed(*this);
    UpdateAncestors();
    if (auto_grayed_children_) GrayChildren(value, base);
    tree_.Invalidate();
  } catch (...) {
    tree_.processing_ = nullptr;
    DoAfterCheck();
    throw;
  }
  // Cleared before the event, so that a handler which checks other nodes gets a full change with
  // limits and images.
  tree_.processing_ = nullptr;
  DoAfterCheck();
}

void TtkCheckNode::UncheckSiblings() {
  for (auto& sibling : parent_->children_) {
    // CheckedNodesReleased counts siblings by this same test; the two have to change together or
    // the tree's limit is misjudged.
    if (sibling.get() != this && sibling->checkable_ && sibling->checked_) {
      sibling->SetChecked(false);
    }
  }
}

void TtkCheckNode::UpdateAncestors() {
  for (TtkCheckNode* p = parent_; p; p = p->parent_) p->SetChecked(false);
  // A second pass, because unchecking a higher ancestor resets the images of the ancestors below
  // it. An unchecked, checkable ancestor over a checked node ends with base + 2.
  for (TtkCheckNode* p = parent_; p; p = p->parent_) {
    int base = p->CheckImageBase();
    p->StoreImage(base + (HasCheckedDescendant(*p) || p->IsGrayed() ? 2 : 1));
    tree_.Changed(*p);
  }
}

void TtkCheckNode::GrayChildren(bool checked, int base) {
  for (auto& child : children_) {
    child->SetChecked(false);
    // Stored after SetChecked, which leaves the child's own image alone. Checking the parent gives
    // base + 3, unchecking it base + 1.
    child->StoreImage(base + (checked ? 3 : 1));
    tree_.Changed(*child);
    child->GrayChildren(checked, base);
  }
}

// Nodes that the unchecked ancestor had covered go from greyed back to plain unchecked.
void TtkCheckNode::ResetDescendantImages() {
  int base = CheckImageBase();
  std::vector<TtkCheckNode*> stack;
  stack.reserve(children_.size());
  for (auto& c : children_) stack.push_back(c.get());
  while (!stack.empty()) {
    TtkCheckNode* n = stack.back();
    stack.pop_back();
    if (n == tree_.processing_) continue;  // its own change sets its subtree
    n->StoreImage(base + 1);
    tree_.Changed(*n);
    for (auto& c : n->children_) stack.push_back(c.get());
  }
}

void ExpandToChecked(const TtkCheckTree& tree) {
  for (TtkCheckNode* node : tree.AllNodes()) {
    if (!node->Checked()) continue;
    for (TtkCheckNode* up = node->Parent(); up; up = up->Parent()) up->SetExpanded(true);
  }
}

bool HasCheckedDescendant(const TtkCheckNode& node) {
  for (const auto& c : node.Children()) {
    if (c->Checked() || HasCheckedDescendant(*c)) return true;
  }
  return false;
}

bool HasCheckedAncestor(const TtkCheckNode& node) {
  for (const TtkCheckNode* p = node.Parent(); p; p = p->Parent()) {
    if (p->Checked()) return true;
  }
  return false;
}

// TtkCheckTree --------------------------------------------------------------------------

TtkCheckNode& TtkCheckTree::AddChild(TtkCheckNode* parent, std::string text) {
  auto& list = parent ? parent->children_ : roots_;
  if (listener_) listener_->NodeAboutToBeAdded(parent, int(list.size()));
  list.push_back(std::make_unique<TtkCheckNode>(*this, parent, std::move(text)));
  TtkCheckNode& node = *list.back();
  if (listener_) listener_->NodeAdded(node);
  // The list holds pointers to its nodes, so the reference survives growth of the list; Clear ends
  // it.
  return node;
}

void TtkCheckTree::Clear() {
  if (listener_) listener_->AboutToClear();
  processing_ = nullptr;
  roots_.clear();
  if (listener_) listener_->Cleared();
}

std::vector<TtkCheckNode*> TtkCheckTree::AllNodes() const {
  std::vector<TtkCheckNode*> out;
  std::function<void(const std::vector<std::unique_ptr<TtkCheckNode>>&)> walk =
      [&](const std::vector<std::unique_ptr<TtkCheckNode>>& list) {
        for (const auto& n : list) {
          out.push_back(n.get());
          walk(n->Children());
        }
      };
  walk(roots_);
  return out;
}

// Counts the checked flags themselves, whatever CountMode says, unlike TtkCheckNode::CheckCount.
int TtkCheckTree::CheckCount() const {
  int count = 0;
  for (TtkCheckNode* n : AllNodes()) count += n->Checked() ? 1 : 0;
  return count;
}

}  // namespace vorn::controls
