#include "controls/qt/dialog_fit.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLayout>
#include <QMessageBox>
#include <QWidget>
#include <algorithm>

namespace vorn::controls {

int TitleBarWidth(const QWidget& window) {
  // Window managers draw titles in a bold face of about the desktop's size; the bar's
  // icon, its three buttons and its margins take about eight lines' height beside it.
  QFont bold = QApplication::font();
  bold.setBold(true);
  const QFontMetrics metrics(bold);
  return metrics.horizontalAdvance(window.windowTitle()) + 8 * metrics.height();
}

QSize NeededDialogSize(QWidget& dialog) {
  dialog.ensurePolished();
  QLayout* layout = dialog.layout();
  if (layout) layout->activate();
  QSize content = layout ? layout->totalSizeHint() : dialog.sizeHint();
  content = content.expandedTo(dialog.minimumSizeHint());
  const int width = std::max(content.width(), TitleBarWidth(dialog));
  int height = content.height();
  if (layout && layout->hasHeightForWidth()) {
    height = std::max(height, layout->totalHeightForWidth(width));
  } else if (!layout && dialog.hasHeightForWidth()) {
    height = std::max(height, dialog.heightForWidth(width));
  }
  return {width, height};
}

void FitDialog(QWidget& dialog) {
  // Measured free of an earlier fit.
  dialog.setMinimumSize(0, 0);
  dialog.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  if (QLayout* layout = dialog.layout()) layout->setSizeConstraint(QLayout::SetNoConstraint);
  dialog.setFixedSize(NeededDialogSize(dialog));
}

void FitMessageBox(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid) return;
  const QMargins margins = grid->contentsMargins();
  const int strut = TitleBarWidth(box) - margins.left() - margins.right();
  grid->addItem(new QSpacerItem(std::max(strut, 0), 0, QSizePolicy::Fixed, QSizePolicy::Fixed),
                grid->rowCount(), 0, 1, grid->columnCount());
}

}  // namespace vorn::controls
