#pragma once
// TtkCheckTreeView: the tree view of a check tree (controls/checktree.h), with check
// images, coloured nodes drawn with coloured level bands and dotted tree lines, hints
// per node, and mouse presses that toggle a node where HitChecks says.
//
// The nodes live in Tree(); the view follows every change of the model. Events of the
// model's nodes and of the tree run inside the view's mouse handling, guarded.
#include <QAbstractItemModel>
#include <QPixmap>
#include <QPointer>
#include <QStyle>
#include <QTreeView>
#include <memory>
#include <vector>

#include "controls/checktree.h"

namespace vorn::controls {

class CheckTreeItemModel;

// The built-in check images as drawn: a tree of the same style, image side and device
// pixel ratio as one drawn before (the next page's tree) takes that tree's images
// instead of drawing its own. It keeps the images of kMostSets of them and forgets them
// all when one more comes.
class CheckImageSets {
 public:
  // The images for `style` at `side` pixels and `pixel_ratio`: those kept, else drawn
  // by `draw` and kept.
  template <typename Draw>
  const std::vector<QPixmap>& For(const QStyle* style, int side, qreal pixel_ratio, Draw draw) {
    for (const Set& set : sets_) {
      if (set.style == style && set.side == side && set.pixel_ratio == pixel_ratio) {
        return set.images;
      }
    }
    if (sets_.size() >= kMostSets) sets_.clear();
    sets_.push_back({QPointer<const QStyle>(style), side, pixel_ratio, draw()});
    return sets_.back().images;
  }
  size_t Count() const { return sets_.size(); }

 private:
  static constexpr size_t kMostSets = 8;
  struct Set {
    QPointer<const QStyle> style;  // null once the style is gone: never matched again
    int side = 0;
    qreal pixel_ratio = 1;
    std::vector<QPixmap> images;
  };
  std::vector<Set> sets_;
};

class TtkCheckTreeView : public QTreeView, private TtkCheckTree::Listener {
  Q_OBJECT
 public:
  // Where a point lies on a row (THitTests).
  enum HitTest {
    htNowhere = 1,
    htOnIcon = 2,
    htOnLabel = 4,
    htOnButton = 8,
    htOnIndent = 16,
    htOnRight = 32,
    htOnItem = htOnIcon | htOnLabel,
  };

  explicit TtkCheckTreeView(QWidget* parent = nullptr);
  ~TtkCheckTreeView() override;

  TtkCheckTree& Tree() { return tree_; }
  const TtkCheckTree& Tree() const { return tree_; }
  int MaxCheck() const { return tree_.MaxCheck; }
  void SetMaxCheck(int max_check) { tree_.MaxCheck = max_check; }
  TtkCheckCountMode CheckCountMode() const { return tree_.CountMode; }
  void SetCheckCountMode(TtkCheckCountMode mode) { tree_.CountMode = mode; }
  int CheckCount() const { return tree_.CheckCount(); }
  // HitTest flags; htOnIcon by default.
  int HitChecks() const { return hit_checks_; }
  void SetHitChecks(int flags) { hit_checks_ = flags; }
  // The indent of a level: as asked, and wider where the expander needs it.
  int Indent() const { return indentation(); }
  void SetIndent(int indent);
  // The check images (built-in ones) and the expanders are as high as a line of the
  // tree's text, twice as high when `doubled` ([BUTTONS] DOUBLESIZE): a finger finds them.
  void SetDoubledTargets(bool doubled);
  int TargetSide() const;
  // The tree's background colour (Color); node colours default to it.
  QColor Color() const;
  void SetColor(const QColor& color);

  // The image list: index 0 to 3 the check box images (checked, unchecked, checked
  // greyed, unchecked greyed), 4 to 7 the same as radio buttons; any further images
  // are the caller's. Images of their own replace the built-in ones.
  void SetImages(std::vector<QPixmap> images);
  // The built-in ones are drawn when first asked for after their side or style changed.
  const std::vector<QPixmap>& Images() const;
  // Where the built-in images are found and kept (none: the tree draws its own).
  void SetImageSets(std::shared_ptr<CheckImageSets> sets) { image_sets_ = std::move(sets); }
  // TtkCheckTreeView.ImageWidth: the width of the images, 16 without any.
  int ImageWidth() const;

  // The node under a point of the viewport and where on its row the point lies.
  int HitTestAt(const QPoint& point, TtkCheckNode** node) const;
  // The hint shown for a point: that of the node whose item or row end lies there.
  QString HintAt(const QPoint& point) const;
  QModelIndex IndexOf(const TtkCheckNode* node) const;
  TtkCheckNode* NodeOf(const QModelIndex& index) const;
  // The viewport rectangle of a node's row (empty when it is not shown).
  QRect RowRect(const TtkCheckNode* node) const;
  // Where a node's check image and, when it has children, its expander are drawn (empty
  // when the node is not shown).
  QRect IconRect(const TtkCheckNode* node) const;
  QRect ButtonRect(const TtkCheckNode* node) const;

 protected:
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
  void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}
  void mousePressEvent(QMouseEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // TtkCheckTree::Listener
  void NodeAboutToBeAdded(TtkCheckNode* parent, int index) override;
  void NodeAdded(TtkCheckNode& node) override;
  void NodeChanged(TtkCheckNode& node) override;
  void AboutToClear() override;
  void Cleared() override;
  void Invalidate() override;

  QColor NodeColor(const TtkCheckNode* node) const;
  QRect IconRect(const QModelIndex& index) const;
  void DrawNodeBackground(QPainter& p, const TtkCheckNode& node, const QRect& row,
                          bool selected) const;
  void DrawLevelBands(QPainter& p, const TtkCheckNode& node, const QRect& row) const;
  void DrawTreeLines(QPainter& p, const TtkCheckNode& node, const TtkCheckNode& column_node,
                     const QRect& column, const QColor& band, const QColor& pen) const;
  void DrawButton(QPainter& p, const TtkCheckNode& node, QPoint centre, const QColor& brush,
                  const QColor& pen) const;
  void DrawItem(QPainter& p, const TtkCheckNode& node, const QModelIndex& index,
                bool selected) const;
  bool ShowsImage(const TtkCheckNode& node) const;
  // The indent, again for the font and the doubled targets (the built-in images follow
  // when next asked for).
  void ResizeTargets();

  TtkCheckTree tree_;
  CheckTreeItemModel* model_;
  mutable std::vector<QPixmap> images_;
  bool built_in_images_ = true;
  mutable int images_side_ = 0;                   // the side and style the built-in
  mutable const QStyle* images_style_ = nullptr;  // images were drawn for
  mutable qreal images_pixel_ratio_ = 0;
  std::shared_ptr<CheckImageSets> image_sets_;
  bool doubled_targets_ = false;
  int asked_indent_ = 0;
  int hit_checks_ = htOnIcon;
};

}  // namespace vorn::controls
