/*
 * Paints a label from a picture of an earlier label with the same key, and falls back to QLabel's
 * own painting when no key can be made or no picture is found. After such a normal paint the
 * pixels are copied back from the window's image into the shared LabelFaces, so the next label
 * with that key can skip the text drawing.
 */
#include "controls/qt/face_label.h"

#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>

namespace vorn::controls {

const QImage* LabelFaces::Find(const QString& key) const {
  // The pointer leads into the hash, so it holds only until the next Keep.
  const auto it = faces_.constFind(key);
  return it == faces_.constEnd() ? nullptr : &*it;
}

void LabelFaces::Keep(const QString& key, const QImage& face) {
  if (faces_.size() >= kMostFaces) faces_.clear();
  faces_.insert(key, face);
}

FaceLabel::FaceLabel(QWidget* parent) : QLabel(parent) {}

QString FaceLabel::FaceKey() const {
  const QBrush& background = palette().brush(backgroundRole());
  if (!autoFillBackground() || background.style() != Qt::SolidPattern || !background.isOpaque() ||
      !styleSheet().isEmpty() || !pixmap().isNull() || movie() || textFormat() == Qt::RichText ||
      (textFormat() == Qt::AutoText && Qt::mightBeRichText(text())) ||
      frameShape() != QFrame::NoFrame) {
    return {};
  }
  // Caption and font are joined outside the arg() chain, so a caption containing "%1" is not
  // substituted.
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

void FaceLabel::paintEvent(QPaintEvent* event) {
  const QString key = faces_ ? FaceKey() : QString();
  if (key.isEmpty()) {
    QLabel::paintEvent(event);
    return;
  }
  if (const QImage* face = faces_->Find(key)) {
    QPainter painter(this);
    // Source mode replaces the pixels, alpha included, instead of blending over them.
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
  // A 100x20 label at ratio 1.5 must cover exactly 150x30 device pixels; any further scaling fails
  // this test. A label partly outside the image is refused too, since copy() would fill the
  // missing part with blank pixels.
  if (drawn.size() != size() * ratio || !window_image->rect().contains(drawn)) return;
  QImage face = window_image->copy(drawn);
  face.setDevicePixelRatio(ratio);
  faces_->Keep(key, face);
}

}  // namespace vorn::controls
