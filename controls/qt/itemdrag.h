#pragma once
// Drag and drop of page items as the original's controls did it: a control in
// automatic drag mode starts a drag when the left button goes down on it; while the
// button is held, the control under the pointer is asked whether it accepts the item
// (its drag-over handler; a control without one refuses), and when the button is
// released over a control that accepts, that control gets the drop. Positions are in
// the target's own coordinates. Any widget can be a target: the ranking items, the
// napping sheet and its product box alike.
#include <QPoint>
#include <QWidget>
#include <functional>

namespace vorn::controls {

struct DragHandlers {
  // Accept the source over the target at a point.
  std::function<bool(QWidget* target, QWidget* source, QPoint pos)> OnDragOver;
  std::function<void(QWidget* target, QWidget* source, QPoint pos)> OnDragDrop;
};

// Makes a widget a drop target (replaces its handlers); they live as long as it does.
void SetDragHandlers(QWidget* target, DragHandlers handlers);

// One drag, from the press on its source to the release.
class ItemDrag {
 public:
  explicit ItemDrag(QWidget* source) : source_(source) {}
  // The pointer moved to a screen position: the control there is asked (the pointer
  // shows whether it accepts).
  void Move(const QPoint& global);
  // The button went up at a screen position: the control there gets the drop when it
  // accepts. Returns whether a drop happened.
  bool Drop(const QPoint& global);

 private:
  // The control under a screen point, its handlers' verdict and the point in it.
  QWidget* TargetAt(const QPoint& global, bool& accepted, QPoint& local) const;
  QWidget* source_;
};

}  // namespace vorn::controls
