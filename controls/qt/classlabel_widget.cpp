/*
 * Draws a focusable panel with a caption, or with a stretched picture, and turns mouse and key
 * events into the handlers its owner has set. Painting works from the outer bevel inwards: one
 * rectangle shrinks as the frame is drawn, and the content is placed in what remains. A left press
 * takes one of two paths: with automatic drag it creates drag_, which moves feed and the release
 * consumes; otherwise the release may count as a click. Handlers set by the owner run through
 * RunControlEvent, so their exceptions do not reach Qt's event loop.
 */
#include "controls/qt/classlabel_widget.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "controls/qt/buttons_widget.h"
#include "controls/qt/event_guard.h"
#include "controls/qt/winqt.h"

namespace vorn::controls {

namespace {

constexpr int kColorBtnShadow = 16;
constexpr int kColorBtnHighlight = 20;

QColor PanelColor(int32_t color) {
  // A number that gives no valid colour falls back to system colour 15. The default Color,
  // -16777201, is 0xFF00000F, whose low byte is that same 15.
  const QColor c = WinColorToQColor(color);
  return c.isValid() ? c : SystemColor(15);
}

// A 3-D frame of `width` rings round r, which it shrinks.
void Frame3D(QPainter& p, QRect& r, const QColor& top_left, const QColor& bottom_right, int width) {
  // Each ring is one pixel thick, and the loop stops once nothing is left: a 3x3 rectangle with
  // width 5 gets two rings. The second colour is drawn last, so it owns the top-right and
  // bottom-left corners.
  for (int i = 0; i < width && r.width() > 0 && r.height() > 0; ++i) {
    p.setPen(top_left);
    p.drawLine(r.left(), r.bottom(), r.left(), r.top());
    p.drawLine(r.left(), r.top(), r.right(), r.top());
    p.setPen(bottom_right);
    p.drawLine(r.right(), r.top(), r.right(), r.bottom());
    p.drawLine(r.right(), r.bottom(), r.left(), r.bottom());
    r.adjust(1, 1, -1, -1);
  }
}

void Bevel(QPainter& p, QRect& r, PanelBevel bevel, int width) {
  if (bevel == PanelBevel::kNone) return;
  const QColor light = SystemColor(kColorBtnHighlight), dark = SystemColor(kColorBtnShadow);
  if (bevel == PanelBevel::kLowered) {
    Frame3D(p, r, dark, light, width);
  } else {
    Frame3D(p, r, light, dark, width);
  }
}

}  // namespace

tclasslabel::tclasslabel(QWidget* parent) : QWidget(parent) {
  // Tab reaches it, and so does a tap: a ranking's sample tapped takes the rank typed next.
  setFocusPolicy(Qt::StrongFocus);
  // The right button belongs to Onrclick; a menu opens only on its release.
  setContextMenuPolicy(Qt::PreventContextMenu);
}

tclasslabel::~tclasslabel() = default;

void tclasslabel::SetCaption(const std::u16string& caption) {
  caption_ = QStringFromUtf16(caption);
  update();
}

std::u16string tclasslabel::Caption() const {
  return QStringToUtf16(caption_);
}

void tclasslabel::PaintFrame(QPainter& painter, QRect& r) {
  Bevel(painter, r, BevelOuter, BevelWidth);
  const QColor color = PanelColor(Color);
  // drawRect with a one-pixel pen reaches one pixel past the rectangle's width and height, so the
  // right and bottom come in by 1 to keep the ring inside r.
  for (int i = 0; i < BorderWidth && r.width() > 0 && r.height() > 0; ++i) {
    painter.setPen(color);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    r.adjust(1, 1, -1, -1);
  }
  Bevel(painter, r, BevelInner, BevelWidth);
  painter.fillRect(r, color);
}

void tclasslabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QRect r = rect();
  PaintFrame(painter, r);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.setFont(font());
  painter.drawText(r, int(Alignment | Qt::AlignVCenter), caption_);
  // Where the keys go: the item a rank typed now is given to.
  if (hasFocus()) DrawFocusRing(painter, FocusRing(), palette().color(QPalette::WindowText));
}

QRect tclasslabel::FocusRing() const {
  QRect r = rect();
  // The frame's width, as PaintFrame takes it off.
  const int frame = (BevelOuter != PanelBevel::kNone ? BevelWidth : 0) + BorderWidth +
                    (BevelInner != PanelBevel::kNone ? BevelWidth : 0);
  // This sum must stay in step with PaintFrame, or the ring is placed around the wrong text
  // position. With the defaults the frame is 1 + 0 + 0 = 1, so a 100x20 item leaves 98x18 for the
  // caption.
  r.adjust(frame, frame, -frame, -frame);
  return FocusRingAround(
      rect(), InkOfText(fontMetrics(), r, int(Alignment | Qt::AlignVCenter), caption_), 3);
}

void tclasslabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    if (Onrclick) RunControlEvent("tclasslabel.Onrclick", [&] { Onrclick(this); });
    event->accept();
    return;
  }
  if (event->button() == Qt::LeftButton && Drag == DragMode::kAutomatic) {
    drag_ = std::make_unique<ItemDrag>(this);
    // Asking at the press position sets the cursor at once, before the pointer has moved.
    drag_->Move(event->globalPosition().toPoint());
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void tclasslabel::mouseMoveEvent(QMouseEvent* event) {
  // Qt keeps sending moves and the release to the widget that took the press, even over other
  // widgets, so the drag can be followed across the page from here.
  if (drag_) {
    drag_->Move(event->globalPosition().toPoint());
    event->accept();
    return;
  }
  QWidget::mouseMoveEvent(event);
}

void tclasslabel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && drag_) {
    // The drop may rebuild the page: the drag is over before the handler runs.
    std::unique_ptr<ItemDrag> drag = std::move(drag_);
    drag->Drop(event->globalPosition().toPoint());
    event->accept();
    return;
  }
  if (event->button() == Qt::RightButton) {
    if (PopupMenu) PopupMenu->popup(event->globalPosition().toPoint());
    event->accept();
    return;
  }
  // Letting go outside the item cancels the click. A left press in automatic mode has set drag_,
  // so its release has already returned above.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
      OnClick) {
    RunControlEvent("tclasslabel.OnClick", [&] { OnClick(this); });
  }
  QWidget::mouseReleaseEvent(event);
}

void tclasslabel::keyPressEvent(QKeyEvent* event) {
  // Zero means no single character: arrow keys and texts of several UTF-16 units do not reach the
  // handler. A handler that changes key changes only this local, as the base class gets the
  // original event.
  char16_t key = 0;
  if (event->key() == Qt::Key_Escape) {
    key = 27;
  } else if (event->text().size() == 1) {
    key = event->text().at(0).unicode();
  }
  if (key != 0 && onkeypress)
    RunControlEvent("tclasslabel.onkeypress", [&] { onkeypress(this, key); });
  QWidget::keyPressEvent(event);
}

tNappImage::tNappImage(QWidget* parent) : tclasslabel(parent) {}

void tNappImage::SetBitmap(const QImage& picture) {
  bitmap_ = picture;
  if (picture.height() > 0 && picture.width() > 0) update();
}

void tNappImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QRect r = rect();
  PaintFrame(painter, r);
  // Stretched with its left and top edges in by 2 pixels, its right and bottom by 4.
  const QRect target(QPoint(r.left() + 2, r.top() + 2),
                     QPoint(r.right() + 1 - 4 - 1, r.bottom() + 1 - 4 - 1));
  // A 100x80 item with the default frame has r from (1,1) to (98,78), so the picture fills (3,3)
  // to (94,74), 92x72 pixels. An item too small for these insets gives an invalid target and shows
  // its frame alone.
  if (!bitmap_.isNull() && target.isValid()) painter.drawImage(target, bitmap_);
}

}  // namespace vorn::controls
