/*
 * Renders an HTML text into the caller's picture on the first call with a non-empty rectangle, and
 * on later calls only copies that picture to the canvas.
 */
#include "controls/qt/html_bitmap.h"

#include <QPainter>
#include <QTextDocument>

#include "controls/qt/winqt.h"

namespace vorn::controls {

void RenderHtmlToBitmap(const link::StringList& lines, QPainter& canvas, const QRect& rect,
                        QImage& cached, bool transparent) {
  // An empty rectangle leaves the picture null, so a later call with a real size still renders.
  if (cached.isNull() && rect.width() > 0 && rect.height() > 0) {
    cached = QImage(rect.size(), QImage::Format_ARGB32_Premultiplied);
    cached.fill(transparent ? Qt::transparent : Qt::white);
    QTextDocument doc;
    doc.setHtml(QStringFrom1252(link::StringListText(lines)));
    doc.setTextWidth(rect.width());
    QPainter into(&cached);
    doc.drawContents(&into, QRectF(0, 0, rect.width(), rect.height()));
  }
  if (!cached.isNull()) canvas.drawImage(rect.topLeft(), cached);
}

}  // namespace vorn::controls
