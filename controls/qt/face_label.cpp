#include "controls/qt/face_label.h"

#include <QAbstractButton>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <array>
#include <bit>

#include "controls/qt/touch_targets.h"

namespace vorn::controls {

const QImage* LabelFaces::Find(const QString& key) const {
  const auto it = faces_.constFind(key);
  return it == faces_.constEnd() ? nullptr : &*it;
}

void LabelFaces::Keep(const QString& key, const QImage& face) {
  if (faces_.size() >= most_) faces_.clear();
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
  PaintWithFace(*this, event, faces_.get(), faces_ ? FaceKey() : QString(),
                [this](QPaintEvent* e) { QLabel::paintEvent(e); });
}

void PaintWithFace(QWidget& widget, QPaintEvent* event, LabelFaces* faces, const QString& key,
                   const std::function<void(QPaintEvent*)>& paint) {
  if (!faces || key.isEmpty()) {
    paint(event);
    return;
  }
  if (const QImage* face = faces->Find(key)) {
    QPainter painter(&widget);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, *face);
    return;
  }
  paint(event);
  // The face is what the widget has just drawn on the window's image, its background
  // with it, once the whole widget was drawn there unscaled.
  if (event->region() != QRegion(widget.rect())) return;
  QPainter painter(&widget);
  auto* window_image = dynamic_cast<QImage*>(painter.paintEngine()->paintDevice());
  const QTransform& to_device = painter.deviceTransform();
  if (!window_image || to_device.type() > QTransform::TxScale) return;
  const qreal ratio = widget.devicePixelRatio();
  const QRect drawn = to_device.mapRect(QRectF(widget.rect())).toAlignedRect();
  if (drawn.size() != widget.size() * ratio || !window_image->rect().contains(drawn)) return;
  QImage face = window_image->copy(drawn);
  face.setDevicePixelRatio(ratio);
  faces->Keep(key, face);
}

QString BoxFaceKey(const QAbstractButton& box, const QStyleOptionButton& option) {
  const QBrush& background = box.palette().brush(box.backgroundRole());
  if (!box.autoFillBackground() || background.style() != Qt::SolidPattern ||
      !background.isOpaque() || !box.styleSheet().isEmpty()) {
    return {};
  }
  // The style draws the box from the option, its colours and the widget's indicator
  // side. Asked at every paint: the numbers go in as they are, four UTF-16 units each.
  const QPalette& palette = box.palette();
  std::array<quint64, 11 + QPalette::NColorRoles> numbers = {
      quint64(option.state),
      quint64(box.width()),
      quint64(box.height()),
      std::bit_cast<quint64>(qreal(box.devicePixelRatio())),
      quint64(quintptr(box.style())),
      quint64(IndicatorSide(&box)),
      quint64(option.icon.cacheKey()),
      quint64(option.iconSize.width()),
      quint64(option.iconSize.height()),
      quint64(option.direction),
      quint64(option.features),
  };
  for (int role = 0; role < QPalette::NColorRoles; ++role) {
    numbers[11 + size_t(role)] =
        palette.color(palette.currentColorGroup(), QPalette::ColorRole(role)).rgba();
  }
  std::array<char16_t, numbers.size() * 4> units{};
  for (size_t i = 0; i < numbers.size(); ++i) {
    for (size_t part = 0; part < 4; ++part) {
      units[4 * i + part] = char16_t(numbers[i] >> (16 * part));
    }
  }
  QString key = option.text;
  key += QChar(0x1f);
  key += box.font().key();
  key += QChar(0x1f);
  key += QLatin1StringView(box.metaObject()->className());
  key += QChar(0x1f);
  key += QStringView(units.data(), qsizetype(units.size()));
  return key;
}

}  // namespace vorn::controls
