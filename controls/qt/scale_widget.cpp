/*
 * Paints a scale and passes Qt's mouse, key and focus events to the ScaleModel that testsc derives
 * from. The model answers through hooks, which become Qt calls for repainting, grabbing the mouse
 * and moving the focus, or run the container's handlers. Drawing goes through a PaintList that
 * DrawPaintList replays. Captions lie outside the widget, so they are painted and hit-tested in
 * the coordinates of its parent, and both uses build the same list so that a tap meets what is on
 * screen.
 */
#include "controls/qt/scale_widget.h"

#include <QCursor>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cstdlib>

#include "controls/qt/control_tag.h"
#include "controls/qt/event_guard.h"
#include "controls/qt/winqt.h"
#include "controls/scale_captions.h"
#include "core/state.h"

namespace vorn::controls {

namespace {

// A value that does not convert to a valid colour is drawn in black.
QColor OpColor(int32_t color) {
  QColor c = WinColorToQColor(color);
  return c.isValid() ? c : QColor(0, 0, 0);
}

// A line without its end point, as the Windows LineTo draws it: Qt's flat cap leaves
// the end point out.
void DrawLineWithoutEnd(QPainter& painter, const PaintOp& op) {
  // With the end point left out, a line of no length has nothing to draw.
  if (op.x1 == op.x2 && op.y1 == op.y2) return;
  QPen pen(OpColor(op.pen));
  pen.setWidth(op.pen_width);
  pen.setCapStyle(Qt::FlatCap);
  painter.setPen(pen);
  painter.drawLine(op.x1, op.y1, op.x2, op.y2);
}

}  // namespace

TextSize QtTextMeasure::Extent(std::u16string_view text, const core::FontRef& font) const {
  // An empty font reference measures with the canvas font, the same choice DrawPaintList makes
  // when it draws. The two must agree, or words would be placed and hit-tested at the wrong size.
  const QFontMetrics metrics(font ? FontSpecToQFont(*font) : canvas_font_);
  const QString s = QString::fromUtf16(text.data(), qsizetype(text.size()));
  // The height is the font's line height, whatever the text, so an empty text has width 0 but full
  // height.
  return {metrics.horizontalAdvance(s), metrics.height()};
}

void DrawPaintList(QPainter& painter, const PaintList& list, const QFont& canvas_font) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setBackgroundMode(Qt::TransparentMode);
  for (const PaintOp& op : list.Ops()) {
    switch (op.kind) {
      case PaintOp::Kind::kLine:
        DrawLineWithoutEnd(painter, op);
        break;
      case PaintOp::Kind::kFill:
        // The right and bottom edges are exclusive: x1 = 2 and x2 = 5 fill columns 2 to 4. Corners
        // in reverse order draw nothing here, while a rectangle below sorts them first.
        if (op.x2 > op.x1 && op.y2 > op.y1) {
          painter.fillRect(op.x1, op.y1, op.x2 - op.x1, op.y2 - op.y1, OpColor(op.brush));
        }
        break;
      case PaintOp::Kind::kRectangle: {
        const int l = std::min(op.x1, op.x2), r = std::max(op.x1, op.x2);
        const int t = std::min(op.y1, op.y2), b = std::max(op.y1, op.y2);
        if (r <= l || b <= t) break;
        if (op.brush != kNoColor) painter.fillRect(l, t, r - l, b - t, OpColor(op.brush));
        if (op.pen != kNoColor) {
          QPen pen(OpColor(op.pen));
          pen.setWidth(1);
          if (op.dotted) pen.setStyle(Qt::DotLine);
          painter.setPen(pen);
          painter.setBrush(Qt::NoBrush);
          // Qt's outline with a one-pixel pen is one pixel wider and higher than the size it is
          // given. From 0 to 10 the width passed is 9, which covers columns 0 to 9, just like the
          // fill.
          painter.drawRect(l, t, r - l - 1, b - t - 1);
        }
        break;
      }
      case PaintOp::Kind::kText: {
        const QFont font = op.font ? FontSpecToQFont(*op.font) : canvas_font;
        painter.setFont(font);
        painter.setPen(op.font ? FontSpecColor(*op.font) : QColor(0, 0, 0));
        const QFontMetrics metrics(font);
        // The step gives the top of the text, but Qt draws from the baseline, so the ascent is
        // added: top 20 and ascent 12 put the baseline at 32.
        painter.drawText(QPoint(op.x1, op.y1 + metrics.ascent()),
                         QString::fromUtf16(op.text.data(), qsizetype(op.text.size())));
        break;
      }
    }
  }
  painter.restore();
}

void DrawScaleCaptions(QPainter& painter, testsc* scale) {
  if (!scale) return;
  QWidget* holder = scale->parentWidget();
  // Captions use the holder's font and width. A scale without a parent falls back to its own font
  // and a width of 0.
  const QFont canvas_font = holder ? holder->font() : scale->font();
  const QtTextMeasure measure(canvas_font);
  const PaintList list = DrawScaleCaptions(*scale, holder ? holder->width() : 0, measure);
  DrawPaintList(painter, list, canvas_font);
}

// Builds the caption list again, as painting does, and matches each text in it to a box. The
// rectangles are computed at each call, so they follow a scale that was moved or set up anew.
std::vector<CategoryWord> CategoryWords(testsc* scale) {
  std::vector<CategoryWord> words;
  if (!scale || !scale->HasCategoryBoxes() || scale->CategoryCount < 1) return words;
  QWidget* holder = scale->parentWidget();
  const QFont canvas_font = holder ? holder->font() : scale->font();
  const QtTextMeasure measure(canvas_font);
  const PaintList list = DrawScaleCaptions(*scale, holder ? holder->width() : 0, measure);
  const bool row = scale->ScaleType != core::ScaleTypeCode::kBoxColumn;
  for (const PaintOp& op : list.Ops()) {
    if (op.kind != PaintOp::Kind::kText || op.text.empty()) continue;
    const TextSize size = measure.Extent(op.text, op.font);
    const QRect where(op.x1, op.y1, size.width, size.height);
    // The text's middle along the scale, in the scale's own coordinates.
    const int along = row ? where.center().x() - scale->x() : where.center().y() - scale->y();
    int best = 0, distance = 0;
    for (int k = 1; k <= scale->CategoryCount; ++k) {
      const ScaleModel::BoxRect box = scale->CategoryBox(k);
      const int middle = row ? (box.x1 + box.x2) / 2 : (box.y1 + box.y2) / 2;
      // The first box is taken whatever its distance, so best ends at 1 or higher. On a tie the
      // lower category stays: with box middles at 10 and 40, a text at 25 is 15 from both and goes
      // to the first.
      if (best == 0 || std::abs(along - middle) < distance) {
        best = k;
        distance = std::abs(along - middle);
      }
    }
    words.push_back({where, best});
  }
  return words;
}

int CategoryWordAt(testsc* scale, const QPoint& point) {
  // Where rectangles overlap, the word painted first wins. A null scale yields an empty list and
  // so 0.
  for (const CategoryWord& word : CategoryWords(scale)) {
    if (word.where.contains(point)) return word.category;
  }
  return 0;
}

int CategoryBesideAt(testsc* scale, const QPoint& point) {
  if (!scale || !scale->HasCategoryBoxes()) return 0;
  const bool row = scale->ScaleType != core::ScaleTypeCode::kBoxColumn;
  const QPoint p = point - scale->pos();  // the scale's own coordinates
  for (int k = 1; k <= scale->CategoryCount; ++k) {
    const ScaleModel::BoxRect box = scale->CategoryBox(k);
    // A type-5 button's band is its own width; a box's, half a step either way.
    const int half_step = scale->ScaleType == core::ScaleTypeCode::kButtons
                              ? (box.x2 - box.x1) / 2
                              : std::max(scale->Pitch() / 2, int(scale->BoxSide) / 2);
    if (row) {
      const int reach = 3 * scale->Height;
      // Only the space below a row counts, starting at the box's bottom edge. With a Height of 20
      // it reaches 60 pixels down. Where bands touch, the lower category is returned.
      if (std::abs(p.x() - (box.x1 + box.x2) / 2) <= half_step && p.y() >= box.y2 &&
          p.y() <= box.y2 + reach) {
        return k;
      }
    } else {
      const int reach = 12 * scale->BoxSide;
      // Points on the box itself, from x1 up to but not including x2, are not beside it.
      const bool beside = (p.x() >= box.x2 && p.x() <= box.x2 + reach) ||
                          (p.x() < box.x1 && p.x() >= box.x1 - reach);
      if (std::abs(p.y() - (box.y1 + box.y2) / 2) <= half_step && beside) return k;
    }
  }
  return 0;
}

testsc::testsc(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::ClickFocus);
  // Timed scales keep following the pointer after the button is released.
  setMouseTracking(true);
}

testsc::~testsc() {
  // Only a grab held by this scale is released, and one held by another widget is left alone.
  if (mouseGrabber() == this) releaseMouse();
}

void testsc::Setup(const ScaleSetupArgs& args) {
  ScaleModel::Setup(args);
  SetTag(this, args.Tag);
  // Must follow the model's set-up, which provides the rectangle read here.
  setGeometry(Left, Top, Width, Height);
}

void testsc::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QtTextMeasure measure(font());
  // Focus and the current clock are read at each paint, so the drawing can change with time
  // without any stored picture.
  const PaintList list = PaintScale(*this, hasFocus(), core::MsClock(), measure);
  DrawPaintList(painter, list, font());
}

void testsc::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  // The last argument tells the model whether the right button is held during the left press. The
  // event is accepted for any button, so it does not travel on to the parent.
  if (event->button() == Qt::LeftButton) {
    LeftButtonDown(p.x(), p.y(), event->buttons() & Qt::RightButton);
  } else if (event->button() == Qt::RightButton) {
    RightButtonDown();
  }
  event->accept();
}

void testsc::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (event->button() == Qt::LeftButton)
    LeftButtonUp(p.x(), p.y(), event->buttons() & Qt::RightButton);
  event->accept();
}

// Qt sends this in place of the second press of a double click, so the model gets no
// LeftButtonDown for that press. The release that follows still arrives as usual.
void testsc::mouseDoubleClickEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (event->button() == Qt::LeftButton) {
    LeftButtonDblClk(p.x(), p.y(), event->buttons() & Qt::RightButton);
  } else if (event->button() == Qt::RightButton) {
    RightButtonDblClk();
  }
  event->accept();
}

void testsc::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  MouseMove(p.x(), p.y(), event->buttons() & Qt::RightButton);
  event->accept();
}

// Both Enter keys become 13 and Escape 27. Other keys count only if they produce a single UTF-16
// unit, so "5" gives 53 while an arrow key gives 0. Keys the model does not take are ignored,
// which lets Qt offer them to the parent.
void testsc::keyPressEvent(QKeyEvent* event) {
  char16_t key = 0;
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    key = 13;
  } else if (event->key() == Qt::Key_Escape) {
    key = 27;
  } else if (event->text().size() == 1) {
    key = event->text().at(0).unicode();
  }
  if (key != 0 && KeyPress(key)) {
    event->accept();
  } else {
    event->ignore();
  }
}

void testsc::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // This only queues a repaint for the event loop. The handler below is called without waiting for
  // it.
  update();
  if (OnEnter) RunControlEvent("testsc.OnEnter", [&] { OnEnter(this); });
}

void testsc::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
  if (OnExit) RunControlEvent("testsc.OnExit", [&] { OnExit(this); });
}

// Qt merges repeated update() calls into one paint, so the model may call this after each small
// change.
void testsc::Invalidate() {
  update();
}

void testsc::CaptureMouse() {
  grabMouse();
}

void testsc::ReleaseMouse() {
  if (mouseGrabber() == this) releaseMouse();
}

void testsc::TakeFocus() {
  setFocus(Qt::MouseFocusReason);
}

void testsc::MovePointer(int x, int y) {
  // The model works in the scale's own coordinates, while the cursor is placed in screen
  // coordinates.
  QCursor::setPos(mapToGlobal(QPoint(x, y)));
}

void testsc::Changed() {
  // Handlers are optional. Calling an empty std::function would throw, hence the test first.
  if (OnChange) RunControlEvent("testsc.OnChange", [&] { OnChange(this); });
}

void testsc::RightClicked() {
  if (OnRightClick) RunControlEvent("testsc.OnRightClick", [&] { OnRightClick(this); });
}

}  // namespace vorn::controls
