#include "controls/qt/clocks_widget.h"

#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QTextDocument>

#include "controls/clocks.h"
#include "core/state.h"

namespace vorn::controls {

const QImage* ClockFaces::Find(const QString& key) const {
  const auto it = faces_.constFind(key);
  return it == faces_.constEnd() ? nullptr : &*it;
}

void ClockFaces::Keep(const QString& key, const QImage& face) {
  if (faces_.size() >= kMostFaces) faces_.clear();
  faces_.insert(key, face);
}

ttim::ttim(QWidget* parent) : QLabel(parent) {}

QString ttim::FaceKey() const {
  const QBrush& background = palette().brush(backgroundRole());
  if (!autoFillBackground() || background.style() != Qt::SolidPattern || !background.isOpaque() ||
      !styleSheet().isEmpty() || !pixmap().isNull() || movie() || textFormat() == Qt::RichText ||
      (textFormat() == Qt::AutoText && Qt::mightBeRichText(text())) ||
      frameShape() != QFrame::NoFrame) {
    return {};
  }
  return text() + QChar(0x1f) + font().key() + QChar(0x1f) +
         QStringLiteral("%1|%2|%3x%4|%5|%6|%7|%8|%9")
             .arg(background.color().rgba())
             .arg(palette().color(foregroundRole()).rgba())
             .arg(width())
             .arg(height())
             .arg(devicePixelRatio())
             .arg(int(alignment()))
             .arg(margin())
             .arg(indent())
             .arg(isEnabled() ? 1 : 0) +
         (wordWrap() ? QStringLiteral("|w") : QString());
}

void ttim::paintEvent(QPaintEvent* event) {
  const QString key = faces_ ? FaceKey() : QString();
  if (key.isEmpty()) {
    QLabel::paintEvent(event);
    return;
  }
  if (const QImage* face = faces_->Find(key)) {
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, *face);
    return;
  }
  QLabel::paintEvent(event);
  // The face is what the label has just drawn on the window's image, its background
  // with it, once the whole label was drawn there unscaled.
  if (event->region() != QRegion(rect())) return;
  QPainter painter(this);
  auto* window_image = dynamic_cast<QImage*>(painter.paintEngine()->paintDevice());
  const QTransform& to_device = painter.deviceTransform();
  if (!window_image || to_device.type() > QTransform::TxScale) return;
  const qreal ratio = devicePixelRatio();
  const QRect drawn = to_device.mapRect(QRectF(rect())).toAlignedRect();
  if (drawn.size() != size() * ratio || !window_image->rect().contains(drawn)) return;
  QImage face = window_image->copy(drawn);
  face.setDevicePixelRatio(ratio);
  faces_->Keep(key, face);
}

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
