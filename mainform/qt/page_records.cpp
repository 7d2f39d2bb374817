/*
 * Keeps the model's control records and the Qt widgets in step. Pull reads a widget's state into
 * its record and Changed writes the record back, both choosing the fields by the widget's class,
 * with the special controls tried before the general Qt ones. Scales work differently: their
 * record holds no copy of the value but passes reads and writes straight to the scale. Both kinds
 * of record hold their widget through a QPointer, so a record that outlives its widget reads as
 * empty and ignores changes.
 */
#include "mainform/qt/page_records.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>

#include "controls/qt/buttons_widget.h"
#include "controls/qt/clocks_widget.h"
#include "controls/qt/control_tag.h"
#include "controls/qt/winqt.h"
#include "controls/scale.h"

namespace vorn::mainform {

using controls::MemoTextFromQString;
using controls::MemoTextToQString;
using controls::QStringFromUtf16;
using controls::QStringToUtf16;

namespace {

// Sets both palette roles, and sets black as firmly as red, so a text once shown red turns back.
void ShowTextColour(QWidget* widget, bool red) {
  QPalette palette = widget->palette();
  const QColor colour = red ? QColor(255, 0, 0) : QColor(0, 0, 0);
  palette.setColor(QPalette::Text, colour);
  palette.setColor(QPalette::WindowText, colour);
  widget->setPalette(palette);
}

}  // namespace

WidgetControl::WidgetControl(ControlClass control_class, QWidget* widget, int32_t tag,
                             int32_t design_info)
    : PageControl(control_class, tag, design_info), widget_(widget) {
  // Pull comes first to fill the class's own fields. Visibility is taken from isHidden(), since
  // isVisible() would be false for a widget whose parent is not shown yet. With no widget both
  // flags are false.
  Pull();
  Visible = widget && !widget->isHidden();
  Enabled = widget && widget->isEnabled();
}

void WidgetControl::Pull() {
  QWidget* w = widget_;
  if (!w) return;
  if (auto* clock = qobject_cast<controls::ttim*>(w)) {
    CountUp = clock->CountUp;
    StartTime = clock->StartTime;
    LimitSeconds = clock->LimitSeconds;
    if (auto* minimum = qobject_cast<controls::ttim2*>(w)) {
      Expired = minimum->Expired;
      LastSignalTime = minimum->LastSignalTime;
    }
    // Clocks and counters return here, before the general cases, so their Text is left alone.
    return;
  }
  if (auto* counter = qobject_cast<controls::tcount*>(w)) {
    StartTime = counter->StartTime;
    LimitSeconds = counter->LimitSeconds;
    return;
  }
  // A tpb4 has its chosen state in Selected, so it is tried before the general button case, which
  // reads isChecked().
  if (auto* picture = qobject_cast<controls::tpb4*>(w)) {
    Checked = picture->Selected;
    Text = QStringToUtf16(picture->text());
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    Checked = button->isChecked();
    Text = QStringToUtf16(button->text());
  } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    Text = QStringToUtf16(edit->text());
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) {
    Text = MemoTextFromQString(controls::DocumentText(*memo->document()));
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    // The index is -1 when nothing is chosen; the list's text is not read.
    ItemIndex = combo->currentIndex();
  } else if (auto* label = qobject_cast<QLabel*>(w)) {
    Text = QStringToUtf16(label->text());
  }
}

void WidgetControl::Changed() {
  QWidget* w = widget_;
  if (!w) return;
  // Without the blocker, setChecked(), setText() or setCurrentIndex() would send the widget's
  // signals as if the panelist had acted.
  QSignalBlocker block(w);
  w->setHidden(!Visible);
  w->setEnabled(Enabled);
  if (auto* clock = qobject_cast<controls::ttim*>(w)) {
    clock->CountUp = CountUp;
    clock->StartTime = StartTime;
    clock->LimitSeconds = LimitSeconds;
    if (auto* minimum = qobject_cast<controls::ttim2*>(w)) {
      minimum->Expired = Expired;
      minimum->LastSignalTime = LastSignalTime;
    }
    controls::UpdateTimeLabel(clock);
    return;
  }
  if (auto* counter = qobject_cast<controls::tcount*>(w)) {
    counter->StartTime = StartTime;
    counter->LimitSeconds = LimitSeconds;
    counter->update();
    return;
  }
  // For the buttons only the state is shown again; a changed Text in the record does not reach
  // their captions.
  if (auto* picture = qobject_cast<controls::tpb4*>(w)) {
    picture->Selected = Checked;
    picture->update();
  } else if (auto* speed = qobject_cast<controls::tpb*>(w)) {
    speed->SetDown(Checked);
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    button->setChecked(Checked);
  } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    const QString text = QStringFromUtf16(Text);
    // Set only when different, because setText() moves the cursor to the end and drops the
    // selection and undo history.
    if (edit->text() != text) edit->setText(text);
    ShowTextColour(w, TextRed);
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) {
    const QString text = MemoTextToQString(Text);
    // The comparison uses the same DocumentText reading as Pull, so an unchanged memo keeps its
    // cursor and undo history.
    if (controls::DocumentText(*memo->document()) != text) memo->setPlainText(text);
    ShowTextColour(w, TextRed);
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    combo->setCurrentIndex(ItemIndex);
  } else if (auto* label = qobject_cast<QLabel*>(w)) {
    label->setText(QStringFromUtf16(Text));
    // A label that shows staged texts keeps its cell's height and grows to its text.
    label->resize(std::max(label->width(), label->sizeHint().width()), label->height());
  }
}

// The tag and design info are copied from the widget once, here, so they must be set on the scale
// before its record is made.
ScaleWidgetControl::ScaleWidgetControl(controls::testsc* scale)
    : ScaleControl(ControlClass::kScale, controls::Tag(scale), controls::DesignInfo(scale)),
      scale_(scale) {}

int16_t ScaleWidgetControl::Value() const {
  return scale_ ? scale_->ScaleModel::Value : int16_t{0};
}
void ScaleWidgetControl::SetValue(int16_t value) {
  if (scale_) scale_->SetValue(value);
}
// Null when the scale is gone, so the caller must test it before reading the answer.
uint8_t* ScaleWidgetControl::AnswerPtr() const {
  return scale_ ? scale_->AnswerPtr : nullptr;
}
int16_t ScaleWidgetControl::ProductNo() const {
  return scale_ ? scale_->ProductNo : int16_t{0};
}
int16_t ScaleWidgetControl::AttributeNo() const {
  return scale_ ? scale_->AttributeNo : int16_t{0};
}
bool ScaleWidgetControl::Dragging() const {
  return scale_ && scale_->Dragging;
}
void ScaleWidgetControl::SetDragging(bool dragging) {
  if (scale_) scale_->Dragging = dragging;
}
void ScaleWidgetControl::SetUntouched(bool untouched) {
  if (scale_) scale_->Untouched = untouched;
}
bool ScaleWidgetControl::CursorShown() const {
  return scale_ && scale_->CursorShown;
}
double ScaleWidgetControl::LastChangeTime() const {
  return scale_ ? scale_->LastChangeTime : 0;
}
// repaint() draws at once, while Changed() asks for a later paint with update().
void ScaleWidgetControl::Repaint() {
  if (scale_) scale_->repaint();
}
void ScaleWidgetControl::CommitInitialAnswer() {
  if (scale_) controls::CommitInitialScaleAnswer(*scale_);
}
// The value needs no copying, as it lives in the scale itself; visibility and the enabled state
// are what the record holds.
void ScaleWidgetControl::Changed() {
  if (!scale_) return;
  scale_->setHidden(!Visible);
  scale_->setEnabled(Enabled);
  scale_->update();
}

}  // namespace vorn::mainform
