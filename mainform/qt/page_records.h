#pragma once
// The PageControl records of the page's widgets: each widget the page builder makes
// gets one, which the main form's model finds by Tag, reads and changes; Changed()
// shows the record again on its widget, and the widget's events write the panelist's
// action into the record before the model's handler runs.
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QPointer>
#include <QRadioButton>
#include <QWidget>
#include <functional>

#include "controls/qt/scale_widget.h"
#include "mainform/page_controls.h"

namespace vorn::mainform {

// The page's check boxes and radio buttons answer a click anywhere on the control, as a
// Windows box does, not only on its glyph and text.
class PageCheckBox : public QCheckBox {
  Q_OBJECT
 public:
  using QCheckBox::QCheckBox;

 protected:
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

class PageRadioButton : public QRadioButton {
  Q_OBJECT
 public:
  using QRadioButton::QRadioButton;

 protected:
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// A cell of a check-all-that-apply table: a tap anywhere in the cell is a click on its
// box, which is small in a large cell.
class BoxCell : public QFrame {
  Q_OBJECT
 public:
  using QFrame::QFrame;
  QPointer<QAbstractButton> Box;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool pressed_ = false;
};

// A drop-down list whose key presses the page's handlers see first (true: handled).
class PageComboBox : public QComboBox {
  Q_OBJECT
 public:
  using QComboBox::QComboBox;
  std::function<bool(int key)> OnKeyDown;

 protected:
  bool event(QEvent* e) override;
};

class WidgetControl : public PageControl {
 public:
  WidgetControl(ControlClass control_class, QWidget* widget, int32_t tag, int32_t design_info = 0);

  QWidget* Widget() const { return widget_; }
  // The record shown on the widget (state, text, visibility, clock fields).
  void Changed() override;
  // The widget's state (checked, text, chosen item) read into the record.
  void Pull();

 private:
  QPointer<QWidget> widget_;
};

// A testsc as the model sees it.
class ScaleWidgetControl : public ScaleControl {
 public:
  explicit ScaleWidgetControl(controls::testsc* scale);

  controls::testsc* Scale() const { return scale_; }
  int16_t Value() const override;
  void SetValue(int16_t value) override;
  uint8_t* AnswerPtr() const override;
  int16_t ProductNo() const override;
  int16_t AttributeNo() const override;
  bool Dragging() const override;
  void SetDragging(bool dragging) override;
  void SetUntouched(bool untouched) override;
  bool CursorShown() const override;
  double LastChangeTime() const override;
  void Repaint() override;
  void CommitInitialAnswer() override;
  void Changed() override;

 private:
  QPointer<controls::testsc> scale_;
};

}  // namespace vorn::mainform
