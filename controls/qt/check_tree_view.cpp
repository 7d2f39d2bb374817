/*
 * Shows the nodes of a check tree through an item model whose indexes carry node pointers, and
 * paints the rows itself. Changes arrive as listener calls from the tree: an insert or a clear is
 * bracketed by the model's begin and end calls, and a changed node has its expansion copied to the
 * view and its row refreshed. Expanding or collapsing in the view is written back to the node. Hit
 * testing and painting compute their positions separately from the same indent and image width, so
 * a change to one formula needs the same change in the other.
 */
#include "controls/qt/check_tree_view.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QToolTip>

#include "controls/qt/event_guard.h"
#include "controls/qt/touch_targets.h"
#include "controls/qt/winqt.h"

namespace vorn::controls {

// Keeps no copy of the nodes: an index holds the node's address and is good only while that node
// lives. Rows are numbered by the node's place among its siblings, and column 0 is the only one.
class CheckTreeItemModel : public QAbstractItemModel {
 public:
  CheckTreeItemModel(TtkCheckTree& tree, QObject* parent)
      : QAbstractItemModel(parent), tree_(tree) {}

  // Needs a valid index. An invalid one carries no node and stands for the level above the roots.
  static TtkCheckNode* Node(const QModelIndex& index) {
    return static_cast<TtkCheckNode*>(index.internalPointer());
  }
  QModelIndex IndexOf(const TtkCheckNode* node) const {
    return node ? createIndex(node->Index(), 0, const_cast<TtkCheckNode*>(node)) : QModelIndex();
  }

  QModelIndex index(int row, int column, const QModelIndex& parent) const override {
    const auto& list = parent.isValid() ? Node(parent)->Children() : tree_.Roots();
    if (column != 0 || row < 0 || size_t(row) >= list.size()) return {};
    return createIndex(row, 0, list[size_t(row)].get());
  }
  QModelIndex parent(const QModelIndex& child) const override {
    return child.isValid() ? IndexOf(Node(child)->Parent()) : QModelIndex();
  }
  int rowCount(const QModelIndex& parent) const override {
    if (parent.column() > 0) return 0;
    return int(parent.isValid() ? Node(parent)->Children().size() : tree_.Roots().size());
  }
  int columnCount(const QModelIndex&) const override { return 1; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const TtkCheckNode* node = Node(index);
    if (role == Qt::DisplayRole) return QStringFrom1252(node->Text());
    if (role == Qt::ToolTipRole && !node->Hint().empty()) return QStringFrom1252(node->Hint());
    return {};
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
  }

  void BeginInsert(const QModelIndex& parent, int row) { beginInsertRows(parent, row, row); }
  void EndInsert() { endInsertRows(); }
  void BeginReset() { beginResetModel(); }
  void EndReset() { endResetModel(); }
  void Changed(const QModelIndex& index) { emit dataChanged(index, index); }

 private:
  TtkCheckTree& tree_;
};

namespace {

// Rows as high as an image or a line of text, whichever is higher.
class RowDelegate : public QStyledItemDelegate {
 public:
  explicit RowDelegate(TtkCheckTreeView* view) : QStyledItemDelegate(view), view_(view) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QFontMetrics fm(option.font);
    // The height does not depend on the node's text, as uniform row heights require. With a text
    // line of 15 and images and targets of 20, a row is max(16, 15, 20, 20) + 2 = 22 high.
    return {fm.horizontalAdvance(index.data().toString()) + 24,
            std::max({16, fm.height(), view_->ImageWidth(), view_->TargetSide()}) + 2};
  }

 private:
  TtkCheckTreeView* view_;
};

std::vector<QPixmap> BuiltInCheckImages(const QStyle* style, int side) {
  std::vector<QPixmap> images;
  for (int radio = 0; radio < 2; ++radio) {
    for (int kind = 0; kind < 4; ++kind) {
      QPixmap pixmap(side, side);
      pixmap.fill(Qt::transparent);
      QPainter p(&pixmap);
      QStyleOptionButton option;
      option.rect = QRect(1, 1, side - 2, side - 2);
      // The place in the list is radio * 4 + kind: image 6 comes from radio 1 and kind 2, a
      // checked radio button drawn greyed.
      option.state = (kind % 2 == 0 ? QStyle::State_On : QStyle::State_Off);
      if (kind < 2) option.state |= QStyle::State_Enabled;  // greyed: drawn disabled
      style->drawPrimitive(radio ? QStyle::PE_IndicatorRadioButton : QStyle::PE_IndicatorCheckBox,
                           &option, &p);
      images.push_back(pixmap);
    }
  }
  return images;
}

// Every other pixel, the first one drawn unless skipped.
void DottedVertical(QPainter& p, int x, int from, int to, bool skip_first = false) {
  // From 20 to 10 this draws 20, 18, 16, 14 and 12; with the first skipped, 19, 17, 15, 13 and 11.
  // The end itself is not drawn.
  int step = from <= to ? 2 : -2;
  int y = skip_first ? from + step / 2 : from;
  for (; step > 0 ? y < to : y > to; y += step) p.drawPoint(x, y);
}

void DottedHorizontal(QPainter& p, int y, int from, int to) {
  for (int x = from; x < to; x += 2) p.drawPoint(x, y);
}

}  // namespace

TtkCheckTreeView::TtkCheckTreeView(QWidget* parent)
    : QTreeView(parent), model_(new CheckTreeItemModel(tree_, this)) {
  setModel(model_);
  setItemDelegate(new RowDelegate(this));
  setHeaderHidden(true);
  setUniformRowHeights(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setMouseTracking(true);
  setRootIsDecorated(true);
  // Taken before ResizeTargets may widen the indent, so that the style's own value stays the asked
  // one.
  asked_indent_ = indentation();
  ResizeTargets();
  tree_.BackgroundColor = QColorToWinColor(palette().color(QPalette::Base));
  tree_.SetListener(this);
  // The node is set only when it differs from the view, and NodeChanged sets the view only when it
  // differs from the node. Between them a change from either side stops once both agree, instead
  // of going back and forth.
  connect(this, &QTreeView::expanded, this, [this](const QModelIndex& i) {
    if (auto* n = NodeOf(i); n && !n->Expanded()) n->SetExpanded(true);
  });
  connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& i) {
    if (auto* n = NodeOf(i); n && n->Expanded()) n->SetExpanded(false);
  });
}

TtkCheckTreeView::~TtkCheckTreeView() {
  // tree_ is destroyed after this body, and without a listener it cannot call into a view that is
  // being taken down.
  tree_.SetListener(nullptr);
}

QColor TtkCheckTreeView::Color() const {
  return palette().color(QPalette::Base);
}

void TtkCheckTreeView::SetColor(const QColor& color) {
  QPalette p = palette();
  p.setColor(QPalette::Base, color);
  setPalette(p);
  tree_.BackgroundColor = QColorToWinColor(color);
  viewport()->update();
}

void TtkCheckTreeView::SetImages(std::vector<QPixmap> images) {
  images_ = std::move(images);
  // Nothing turns this on again: from here on Images() returns the caller's images, whatever the
  // font or style becomes.
  built_in_images_ = false;
  viewport()->update();
}

void TtkCheckTreeView::SetIndent(int indent) {
  // The wish is kept apart from the indent in use. Asked for 20 with a target side of 24, the
  // indent is 26; when the side shrinks to 16, it returns to 20.
  asked_indent_ = indent;
  ResizeTargets();
}

void TtkCheckTreeView::SetDoubledTargets(bool doubled) {
  doubled_targets_ = doubled;
  ResizeTargets();
}

int TtkCheckTreeView::TargetSide() const {
  return TouchTargetSide(font(), doubled_targets_);
}

const std::vector<QPixmap>& TtkCheckTreeView::Images() const {
  // The built-in images depend on the style, their side and the pixel ratio alone. A
  // new tree is given its font, indent and doubling one after another: they are drawn
  // once, for the last.
  if (built_in_images_) {
    const int side = std::max(16, TargetSide());
    const qreal pixel_ratio = devicePixelRatioF();
    if (side != images_side_ || style() != images_style_ || pixel_ratio != images_pixel_ratio_) {
      const QStyle* style = this->style();
      // The shared set is copied into images_, so the reference returned below stays good when the
      // sets are cleared for another tree. QPixmap shares its pixels between copies, which keeps
      // this cheap.
      images_ = image_sets_ ? image_sets_->For(style, side, pixel_ratio,
                                               [&] { return BuiltInCheckImages(style, side); })
                            : BuiltInCheckImages(style, side);
      images_side_ = side;
      images_style_ = style;
      images_pixel_ratio_ = pixel_ratio;
    }
  }
  return images_;
}

void TtkCheckTreeView::ResizeTargets() {
  const int side = TargetSide();
  // The expander stands in its level's indent, a pixel clear of either edge.
  setIndentation(std::max(asked_indent_, side + 2));
  scheduleDelayedItemsLayout();
  viewport()->update();
}

void TtkCheckTreeView::changeEvent(QEvent* event) {
  QTreeView::changeEvent(event);
  if (event->type() == QEvent::FontChange) ResizeTargets();
}

int TtkCheckTreeView::ImageWidth() const {
  const std::vector<QPixmap>& images = Images();
  // The first image speaks for the whole list: icon places, row height and the position of the
  // tree lines follow its width.
  return images.empty() ? 16 : images.front().width();
}

QModelIndex TtkCheckTreeView::IndexOf(const TtkCheckNode* node) const {
  return model_->IndexOf(node);
}

TtkCheckNode* TtkCheckTreeView::NodeOf(const QModelIndex& index) const {
  return index.isValid() ? CheckTreeItemModel::Node(index) : nullptr;
}

QRect TtkCheckTreeView::RowRect(const TtkCheckNode* node) const {
  QRect r = visualRect(IndexOf(node));
  if (!r.isValid()) return {};
  return QRect(0, r.top(), viewport()->width(), r.height());
}

bool TtkCheckTreeView::ShowsImage(const TtkCheckNode& node) const {
  // A node that cannot be checked shows no image at all.
  return node.Checkable() && node.ImageIndex() >= 0 && size_t(node.ImageIndex()) < Images().size();
}

QRect TtkCheckTreeView::IconRect(const QModelIndex& index) const {
  QRect r = visualRect(index);
  const TtkCheckNode* node = NodeOf(index);
  // The index must be valid, since its node is used unchecked. At level 1 with an indent of 26,
  // scrolled by 10, the image starts at 26 * 2 - 10 = 42, just right of the node's own level band.
  int left = indentation() * (node->Level() + 1) - horizontalOffset();
  int size = ImageWidth();
  return QRect(left, r.top() + (r.height() - size) / 2, size, size);
}

QRect TtkCheckTreeView::IconRect(const TtkCheckNode* node) const {
  const QModelIndex index = IndexOf(node);
  return visualRect(index).isValid() ? IconRect(index) : QRect();
}

QRect TtkCheckTreeView::ButtonRect(const TtkCheckNode* node) const {
  const QRect row = RowRect(node);
  if (!row.isValid() || !node->HasChildren()) return {};
  // In the node's own level band, on its tree line.
  const int side = TargetSide();
  const int x = indentation() * node->Level() - horizontalOffset() + ImageWidth() / 2;
  // This must land where DrawTreeLines puts the expander. drawRow passes a row one pixel higher
  // than the real one, so its middle is (height + 1) / 2: for a row of 23 both give 12, where 23 /
  // 2 would give 11.
  return QRect(x - side / 2, row.top() + (row.height() + 1) / 2 - side / 2, side, side);
}

int TtkCheckTreeView::HitTestAt(const QPoint& point, TtkCheckNode** node) const {
  QModelIndex index = indexAt(point);
  TtkCheckNode* n = NodeOf(index);
  if (node) *node = n;
  if (!n) return htNowhere;
  // The bands are compared in scrolled content coordinates, the icon and label in viewport ones.
  // Unscrolled, at level 1 with an indent of 26, images of 20 and a text of 40: below 26 is
  // indent, below 52 the expander (indent without children), below 72 the icon, below 118 the
  // label, and the rest is the row's right part.
  int x = point.x() + horizontalOffset();
  int level = n->Level();
  int indent = indentation();
  if (x < indent * level) return htOnIndent;
  if (x < indent * (level + 1)) return n->HasChildren() ? htOnButton : htOnIndent;
  QRect icon = IconRect(index);
  if (point.x() < icon.right() + 1) return htOnIcon;
  int text_width = fontMetrics().horizontalAdvance(QStringFrom1252(n->Text()));
  if (point.x() < icon.right() + 1 + text_width + 6) return htOnLabel;
  return htOnRight;
}

QString TtkCheckTreeView::HintAt(const QPoint& point) const {
  TtkCheckNode* node = nullptr;
  int hit = HitTestAt(point, &node);
  if (!node || !(hit & (htOnItem | htOnRight))) return {};
  return QStringFrom1252(node->Hint());
}

QColor TtkCheckTreeView::NodeColor(const TtkCheckNode* node) const {
  int32_t color = node ? node->Color() : kNoNodeColor;
  // A colour that converts to no valid QColor gives way to the tree's background. DrawLevelBands
  // relies on a null node being accepted here, as a root has no parent.
  QColor c = WinColorToQColor(color);
  return c.isValid() ? c : Color();
}

void TtkCheckTreeView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  const TtkCheckNode* node = NodeOf(index);
  if (!node) return;
  bool selected = selectionModel() && selectionModel()->isSelected(index);
  QRect row(option.rect.left(), option.rect.top(), viewport()->width(), option.rect.height() + 1);
  painter->save();
  painter->setPen(Qt::NoPen);
  DrawNodeBackground(*painter, *node, row, selected);
  DrawItem(*painter, *node, index, selected);
  DrawLevelBands(*painter, *node, row);
  painter->restore();
}

void TtkCheckTreeView::DrawNodeBackground(QPainter& p, const TtkCheckNode& node, const QRect& row,
                                          bool selected) const {
  QColor color = NodeColor(&node);
  // The viewport already has this colour, so there is nothing to fill.
  if (color == Color() && !selected) return;
  int left = indentation() * (node.Level() + 1) - horizontalOffset();
  p.fillRect(QRect(QPoint(left, row.top()), QPoint(row.right() + 1, row.bottom())), color);
}

void TtkCheckTreeView::DrawItem(QPainter& p, const TtkCheckNode& node, const QModelIndex& index,
                                bool selected) const {
  QRect icon = IconRect(index);
  if (ShowsImage(node)) p.drawPixmap(icon.topLeft(), Images()[size_t(node.ImageIndex())]);
  QString text = QStringFrom1252(node.Text());
  QRect r = visualRect(index);
  // The 6 pixels leave 3 on either side of the text. HitTestAt adds the same 6, so the clickable
  // label matches the highlighted one.
  QRect label(icon.right() + 1, r.top(), fontMetrics().horizontalAdvance(text) + 6, r.height());
  if (selected) p.fillRect(label, palette().color(QPalette::Highlight));
  p.setPen(selected ? palette().color(QPalette::HighlightedText) : palette().color(QPalette::Text));
  p.setFont(font());
  p.drawText(label.adjusted(3, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
}

void TtkCheckTreeView::DrawLevelBands(QPainter& p, const TtkCheckNode& node,
                                      const QRect& row) const {
  QColor row_pen = palette().color(QPalette::Text);
  // Walks from the node up to its root, painting one column per level, right to left. A node at
  // level 2 gets columns 2, 1 and 0, each in the colour of the parent of the node that owns the
  // column, so a coloured parent shows as a band beside its whole subtree.
  for (const TtkCheckNode* n = &node; n; n = n->Parent()) {
    int level = n->Level();
    int left = indentation() * level - horizontalOffset();
    QRect column(left, row.top(), indentation() + 1, row.height());
    QColor band = NodeColor(n->Parent());
    p.fillRect(column, band);
    QColor pen =
        WinColorToQColor(BlendColors(QColorToWinColor(band), QColorToWinColor(row_pen), 1));
    DrawTreeLines(p, node, *n, column, band, pen);
  }
}

void TtkCheckTreeView::DrawTreeLines(QPainter& p, const TtkCheckNode& node,
                                     const TtkCheckNode& column_node, const QRect& column,
                                     const QColor& band, const QColor& pen) const {
  p.setPen(pen);
  int x = column.left() + ImageWidth() / 2;
  int middle = column.top() + column.height() / 2;
  QPoint button(x, middle);
  // Nothing stands above the first root, so its line starts at the middle of the row.
  bool first = !tree_.Roots().empty() && tree_.Roots().front().get() == &node;
  int from = first ? middle : column.top();
  bool own = &column_node == &node;
  // A node with a later sibling carries its line through the full row, also past the rows of its
  // descendants. A last sibling's line stops at the middle of its own row, and below that its
  // column stays empty.
  if (column_node.NextSibling()) {
    DottedVertical(p, x, from, column.bottom() + 1);
  } else if (own) {
    DottedVertical(p, x, from, middle);
  }
  if (own) {
    bool has_image = ShowsImage(node);
    // Without an image the line runs on through the empty image place to the label.
    int right = column.right() - 1 + (has_image ? 0 : indentation());
    DottedHorizontal(p, middle, x, right + 1);
    if (!has_image && node.Expanded() && node.HasChildren()) {
      // Starts the children's line under a node that has no image in its way. It is drawn upwards
      // from the next row's top: with this row at 0 and 22 high, the dots fall on 22, 20 and so on
      // to 12, in step with the child's line, which starts at 22.
      DottedVertical(p, x + indentation(), column.bottom() + 1, middle, true);
    }
    // Drawn after the lines so that the filled box covers the dots that cross it.
    if (node.HasChildren()) DrawButton(p, node, button, band, pen);
  }
  p.setPen(Qt::NoPen);
}

void TtkCheckTreeView::DrawButton(QPainter& p, const TtkCheckNode& node, QPoint c,
                                  const QColor& brush, const QColor& pen) const {
  const int side = TargetSide();
  const QRect box(c.x() - side / 2, c.y() - side / 2, side, side);
  p.setPen(pen);
  p.setBrush(brush);
  p.drawRect(box.adjusted(0, 0, -1, -1));  // the frame's pen covers the last row and column
  p.setBrush(Qt::NoBrush);
  // The sign: a fifth of the box in from its frame, drawn a tenth of the box thick.
  const int arm = std::max(2, side / 2 - std::max(2, side / 5));
  p.setPen(QPen(pen, std::max(1, side / 10)));
  p.drawLine(c.x() - arm, c.y(), c.x() + arm, c.y());
  if (!node.Expanded()) p.drawLine(c.x(), c.y() - arm, c.x(), c.y() + arm);
  p.setPen(pen);
}

void TtkCheckTreeView::mousePressEvent(QMouseEvent* event) {
  // The base class goes first, so selection has been handled before the node's events run. The
  // toggle then depends on the hit area being among the hit_checks_ flags, and it comes on top of
  // the selection, not in its place.
  QTreeView::mousePressEvent(event);
  TtkCheckNode* node = nullptr;
  int hit = HitTestAt(event->position().toPoint(), &node);
  if (node && (hit & hit_checks_) && event->button() == Qt::LeftButton) {
    RunControlEvent("CheckTree", [&] { node->SetChecked(!node->Checked()); });
  }
}

bool TtkCheckTreeView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    // Tooltips are answered here in full and do not reach the base class, which would show the
    // model's tooltip for the expander and indent as well. HintAt gives none there.
    QString hint = HintAt(help->pos());
    if (!hint.isEmpty()) {
      QToolTip::showText(help->globalPos(), hint, viewport());
    } else {
      QToolTip::hideText();
      event->ignore();
    }
    return true;
  }
  return QTreeView::viewportEvent(event);
}

void TtkCheckTreeView::NodeAboutToBeAdded(TtkCheckNode* parent, int index) {
  // Must come before the tree inserts the node, and NodeAdded after it, as Qt requires of the
  // begin and end calls. A null parent gives the invalid index, meaning a new root.
  model_->BeginInsert(IndexOf(parent), index);
}

void TtkCheckTreeView::NodeAdded(TtkCheckNode&) {
  model_->EndInsert();
}

void TtkCheckTreeView::NodeChanged(TtkCheckNode& node) {
  QModelIndex index = IndexOf(&node);
  // The view's expansion is brought in line with the node before the row is reported as changed.
  if (isExpanded(index) != node.Expanded()) setExpanded(index, node.Expanded());
  model_->Changed(index);
}

void TtkCheckTreeView::AboutToClear() {
  // The reset makes the view drop its indexes, whose node pointers would dangle once the nodes are
  // gone. Cleared must follow to end it.
  model_->BeginReset();
}

void TtkCheckTreeView::Cleared() {
  model_->EndReset();
}

void TtkCheckTreeView::Invalidate() {
  viewport()->update();
}

}  // namespace vorn::controls
