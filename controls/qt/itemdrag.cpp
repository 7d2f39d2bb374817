/*
 * Finds the widget under the pointer, asks its handlers whether it takes the dragged item, and
 * shows the answer as the source's cursor or delivers the drop. The handlers hang on the target as
 * a named child object, so Qt's parent ownership deletes them with it.
 */
#include "controls/qt/itemdrag.h"

#include <QApplication>

#include "controls/qt/event_guard.h"

namespace vorn::controls {

namespace {

constexpr const char* kHandlersName = "vorn_drag_handlers";

// The handlers of a target, kept in a child object so that they go with it.
class DragHandlersHolder : public QObject {
 public:
  DragHandlersHolder(QObject* parent, DragHandlers h) : QObject(parent), handlers(std::move(h)) {
    setObjectName(kHandlersName);
  }
  DragHandlers handlers;
};

const DragHandlers* HandlersOf(QWidget* widget) {
  if (!widget) return nullptr;
  for (QObject* child : widget->children()) {
    // The cast rests on the name alone, so no other kind of child may carry it.
    if (child->objectName() == kHandlersName)
      return &static_cast<DragHandlersHolder*>(child)->handlers;
  }
  return nullptr;
}

}  // namespace

void SetDragHandlers(QWidget* target, DragHandlers handlers) {
  if (!target) return;
  for (QObject* child : target->children()) {
    if (child->objectName() == kHandlersName) delete child;
  }
  new DragHandlersHolder(target, std::move(handlers));
}

QWidget* ItemDrag::TargetAt(const QPoint& global, bool& accepted, QPoint& local) const {
  // Callers pass this uninitialised. It stays false when there is no widget, no handler, or the
  // handler throws.
  accepted = false;
  QWidget* target = QApplication::widgetAt(global);
  if (!target) return nullptr;
  local = target->mapFromGlobal(global);
  const DragHandlers* h = HandlersOf(target);
  if (h && h->OnDragOver) {
    RunControlEvent("OnDragOver", [&] { accepted = h->OnDragOver(target, source_, local); });
  }
  return target;
}

void ItemDrag::Move(const QPoint& global) {
  bool accepted;
  QPoint local;
  TargetAt(global, accepted, local);
  if (source_) source_->setCursor(accepted ? Qt::DragMoveCursor : Qt::ForbiddenCursor);
}

bool ItemDrag::Drop(const QPoint& global) {
  bool accepted;
  QPoint local;
  // The target is asked again at the release point, whatever the last Move found. The cursor is
  // reset before OnDragDrop runs, and source_ is not dereferenced here after it.
  QWidget* target = TargetAt(global, accepted, local);
  if (source_) source_->unsetCursor();
  if (!target || !accepted) return false;
  const DragHandlers* h = HandlersOf(target);
  if (!h || !h->OnDragDrop) return false;
  RunControlEvent("OnDragDrop", [&] { h->OnDragDrop(target, source_, local); });
  // A drop handler that threw still counts as a drop, because RunControlEvent logs the exception
  // and returns normally.
  return true;
}

}  // namespace vorn::controls
