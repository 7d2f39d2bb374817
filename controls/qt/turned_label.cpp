#include "controls/qt/turned_label.h"

#include <QPainter>
#include <QStyle>

namespace vorn::controls {

QSize TurnedLabel::sizeHint() const {
  return QLabel::sizeHint().transposed();
}

QSize TurnedLabel::minimumSizeHint() const {
  return QLabel::minimumSizeHint().transposed();
}

void TurnedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The label's bottom left corner becomes the origin of the text, which runs upwards.
  painter.translate(0, height());
  painter.rotate(-90);
  style()->drawItemText(&painter, QRect(0, 0, height(), width()), int(Qt::AlignCenter), palette(),
                        isEnabled(), text(), foregroundRole());
}

}  // namespace vorn::controls
