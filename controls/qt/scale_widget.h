#pragma once
// testsc, the panelist's scale, as a Qt widget over ScaleModel: it paints the scale's
// drawing steps and turns mouse, key and focus events into the model's input.
//
// Created by its container (the main form, a scroll box, the scale dialog): Setup,
// then OnChange / OnRightClick, then the parent, then SetValue with the stored answer.
// The answer byte is written through AnswerPtr at once; OnChange follows every change
// made by the mouse or the keys and the end of a timed recording.
#include <QRect>
#include <QWidget>
#include <functional>
#include <vector>

#include "controls/scale.h"
#include "controls/scale_paint.h"

class QPainter;

namespace vorn::controls {

class testsc : public QWidget, public ScaleModel {
  Q_OBJECT

 public:
  explicit testsc(QWidget* parent = nullptr);
  ~testsc() override;

  // testsc.Setup: the model's set-up, the Tag, and the control's rectangle in its
  // parent (left + 3, top - 1, width + 1, height + 1).
  void Setup(const ScaleSetupArgs& args);

  // Events; the sender is the scale.
  std::function<void(testsc*)> OnChange;
  std::function<void(testsc*)> OnRightClick;
  // Called when the scale gains and loses the focus (after it repaints itself).
  std::function<void(testsc*)> OnEnter;
  std::function<void(testsc*)> OnExit;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

  // ScaleModel hooks.
  void Invalidate() override;
  void CaptureMouse() override;
  void ReleaseMouse() override;
  void TakeFocus() override;
  void MovePointer(int x, int y) override;
  void Changed() override;
  void RightClicked() override;
};

// Text extents of a Qt canvas; an empty font reference is the canvas's own font.
class QtTextMeasure : public TextMeasure {
 public:
  explicit QtTextMeasure(const QFont& canvas_font) : canvas_font_(canvas_font) {}
  TextSize Extent(std::u16string_view text, const core::FontRef& font) const override;

 private:
  QFont canvas_font_;
};

// Replays drawing steps with a painter in the Windows drawing rules; texts without a
// font of their own use `canvas_font` in black.
void DrawPaintList(QPainter& painter, const PaintList& list, const QFont& canvas_font);

// DrawScaleCaptions for the paint of the widget that holds the scale (the form or the
// scale dialog): the scale's numbers, captions and feedback labels, drawn with that
// widget's painter in its coordinates.
void DrawScaleCaptions(QPainter& painter, testsc* scale);

// A word or number that DrawScaleCaptions writes for a box of a type-5, 10 or 40 scale:
// where it stands, in the holder's coordinates, and the category whose box it stands by
// (the box whose middle is nearest to the text's along the scale).
struct CategoryWord {
  QRect where;
  int category = 0;
};
std::vector<CategoryWord> CategoryWords(testsc* scale);
// The category a tap at `point` (the holder's coordinates) chooses; 0 for none.
// CategoryWordAt: a tap on a word or number the scale writes by a box chooses that box.
// CategoryBesideAt: so does a tap on what stands by a box where a page writes its
// category's word: under a box or button of a row (within three times the row's height),
// beside a box of a column (within twelve box sides on either side), inside the box's
// band (a button's width, or half a step either way of a box's middle).
int CategoryWordAt(testsc* scale, const QPoint& point);
int CategoryBesideAt(testsc* scale, const QPoint& point);

}  // namespace vorn::controls
