#pragma once
// The check tree of grouped check-all-that-apply questions: nodes with check boxes,
// colours, hints, limits on how many may be checked, radio groups, and the check
// images each node shows. The Qt view (controls/qt/check_tree_view.h) draws this model
// and turns mouse presses into SetChecked; the main form reads and sets the nodes.
//
// Check images, relative to a node's CheckImageBase (4 under a parent with
// RadioChilds, else 0): +0 checked, +1 unchecked, +2 checked and greyed, +3 unchecked
// and greyed (covered by a checked ancestor); base - 1 is no image.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vorn::controls {

enum class TtkCheckCountMode { ccSibling, ccSiblingGray, ccAll };

// The colour number of "no colour" (clNone).
constexpr int32_t kNoNodeColor = 0x1FFFFFFF;

// BlendColors: weight -1 gives no colour; otherwise each of red, green and blue is
// (weight × B + A) / (weight + 1), rounded (halves to even), within 0..255.
int32_t BlendColors(int32_t a, int32_t b, int weight);

class TtkCheckTree;

class TtkCheckNode {
 public:
  TtkCheckNode(TtkCheckTree& tree, TtkCheckNode* parent, std::string text);
  TtkCheckNode(const TtkCheckNode&) = delete;
  TtkCheckNode& operator=(const TtkCheckNode&) = delete;

  TtkCheckTree& Tree() const { return tree_; }
  TtkCheckNode* Parent() const { return parent_; }
  const std::vector<std::unique_ptr<TtkCheckNode>>& Children() const { return children_; }
  // The index among the siblings; the depth (0 for a root).
  int Index() const;
  int Level() const;
  TtkCheckNode* NextSibling() const;
  bool HasChildren() const { return !children_.empty(); }

  // The node's text (Windows-1252).
  const std::string& Text() const { return text_; }
  void SetText(std::string text);
  bool Expanded() const { return expanded_; }
  void SetExpanded(bool expanded);

  // TtkColorNode: the own colour (kNoNodeColor: none) and the colour shown, which is
  // the own colour, else the parent's, else the tree's background.
  int32_t OwnColor() const { return color_; }
  void SetColor(int32_t color);
  int32_t Color() const;
  int32_t ParentColor() const;

  bool Checkable() const { return checkable_; }
  void SetCheckable(bool checkable);
  bool Checked() const { return checked_; }
  // TtkCheckNode.SetChecked: the limits, the events and the nodes that exclude this one.
  void SetChecked(bool value);
  int CheckCount() const;
  TtkCheckCountMode CheckCountMode() const;
  int MaxCheck() const { return max_check_; }
  void SetMaxCheck(int max_check) { max_check_ = max_check; }
  bool RadioChilds() const { return radio_childs_; }
  void SetRadioChilds(bool on) { radio_childs_ = on; }
  bool AutoGrayedChildren() const { return auto_grayed_children_; }
  void SetAutoGrayedChildren(bool on) { auto_grayed_children_ = on; }
  void SetChildrenCheckable(bool checkable);

  // At most 255 characters are kept.
  const std::string& Hint() const { return hint_; }
  void SetHint(std::string hint);
  int32_t Tag = 0;
  int32_t DesignInfo = 0;

  // The node's events: BeforeCheck may change the value; AfterCheck follows a change.
  std::function<void(TtkCheckNode& sender, bool& value)> BeforeCheck;
  std::function<void(TtkCheckNode& sender)> AfterCheck;

  // The image (and selected image, always the same). A node that is not checkable
  // never keeps a check image: it gets base - 1 instead.
  int ImageIndex() const { return image_; }
  void SetImageIndex(int image);
  int CheckImageBase() const;

  bool CanCheck() const;
  // The sum of the children's CheckCount.
  int CheckedChildCount() const;
  bool IsGrayed() const { return false; }

 private:
  friend class TtkCheckTree;
  void StoreImage(int image);
  void UpdateAncestors();
  void GrayChildren(bool checked, int base);
  void UncheckSiblings();
  void ResetDescendantImages();
  void DoBeforeCheck(bool& value);
  void DoAfterCheck();
  // How many checked nodes a check of this node would uncheck on its way.
  int CheckedNodesReleased() const;

  TtkCheckTree& tree_;
  TtkCheckNode* parent_;
  std::vector<std::unique_ptr<TtkCheckNode>> children_;
  std::string text_;
  bool expanded_ = false;
  int32_t color_ = kNoNodeColor;
  bool checkable_ = true;
  bool checked_ = false;
  int max_check_ = -1;
  bool radio_childs_ = false;
  bool auto_grayed_children_ = true;
  std::string hint_;
  int image_ = 0;
};

// Shared helpers of the tree.
bool HasCheckedDescendant(const TtkCheckNode& node);
bool HasCheckedAncestor(const TtkCheckNode& node);
// Opens every branch on the way to a checked node: a tree shown again shows its ticks.
void ExpandToChecked(const TtkCheckTree& tree);

class TtkCheckTree {
 public:
  // What the view hears of the model.
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void NodeAboutToBeAdded(TtkCheckNode* parent, int index) = 0;
    virtual void NodeAdded(TtkCheckNode& node) = 0;
    virtual void NodeChanged(TtkCheckNode& node) = 0;
    virtual void AboutToClear() = 0;
    virtual void Cleared() = 0;
    virtual void Invalidate() = 0;
  };

  TtkCheckTree() = default;
  TtkCheckTree(const TtkCheckTree&) = delete;
  TtkCheckTree& operator=(const TtkCheckTree&) = delete;

  void SetListener(Listener* listener) { listener_ = listener; }

  // A new last child of `parent` (a root when null).
  TtkCheckNode& AddChild(TtkCheckNode* parent, std::string text);
  const std::vector<std::unique_ptr<TtkCheckNode>>& Roots() const { return roots_; }
  void Clear();
  // Every node, depth first.
  std::vector<TtkCheckNode*> AllNodes() const;

  int MaxCheck = -1;
  TtkCheckCountMode CountMode = TtkCheckCountMode::ccSibling;
  // The tree's background colour as RGB (the colour of nodes without one).
  int32_t BackgroundColor = 0xFFFFFF;
  // The checked nodes in the whole tree.
  int CheckCount() const;

  std::function<void(TtkCheckTree& sender, TtkCheckNode& node, bool& value)> BeforeCheck;
  std::function<void(TtkCheckTree& sender, TtkCheckNode& node)> AfterCheck;

  // The node whose check change is under way (nested changes stay simple meanwhile).
  TtkCheckNode* ProcessingNode() const { return processing_; }

 private:
  friend class TtkCheckNode;
  void Changed(TtkCheckNode& node) {
    if (listener_) listener_->NodeChanged(node);
  }
  void Invalidate() {
    if (listener_) listener_->Invalidate();
  }

  std::vector<std::unique_ptr<TtkCheckNode>> roots_;
  Listener* listener_ = nullptr;
  TtkCheckNode* processing_ = nullptr;
};

}  // namespace vorn::controls
