#include "controls/qt/clocks_widget.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTextDocument>

#include "controls/clocks.h"
#include "core/state.h"

namespace vorn::controls {

ttim::ttim(QWidget* parent) : FaceLabel(parent) {}

ttim2::ttim2(QWidget* parent) : ttim(parent) {}

tcount::tcount(QWidget* parent) : QWidget(parent) {}

void tcount::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(Qt::black);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(0, 0, width() - 1, height() - 1);
  const int bar = CounterBarWidth(width(), StartTime, LimitSeconds, core::MsClock());
  if (bar > 0) painter.fillRect(0, 0, bar, height(), Qt::black);
}

void UpdateTimeLabel(ttim* label) {
  if (!label) return;
  const std::string text =
      TimeLabelText(label->CountUp, label->StartTime, label->LimitSeconds, core::MsClock());
  label->setText(QString::fromLatin1(text.data(), qsizetype(text.size())));
  // The label sizes itself to its caption (AutoSize): a QLabel keeps the size it was
  // shown with, which for the empty caption of a new clock is one glyph wide.
  label->adjustSize();
}

}  // namespace vorn::controls
