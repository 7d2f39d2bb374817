#pragma once
// The window of a script dialog: a client area of the size the script gives with the
// OK / Cancel panel below it, centred on the screen when shown. It calls the dialog's
// handlers (script/ttrxdlg.h) and publishes its geometry, caption and tag under the
// names scripts use (Caption, Left, Top, Width, Height, Tag) besides Qt's own.
#include <QDialog>
#include <QEvent>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "controls/qt/published_qt.h"
#include "script/script_ui.h"
#include "script/ttrxdlg.h"

namespace vorn::script {

// The message $0508: the changed cell's column and row.
class CellChangedEvent : public QEvent {
 public:
  static QEvent::Type EventType();
  CellChangedEvent(int32_t column, int32_t row) : QEvent(EventType()), Column(column), Row(row) {}
  int32_t Column, Row;
};

class TtrxDlgWindow : public QDialog {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ windowTitle WRITE setWindowTitle)
  Q_PROPERTY(int Left READ Left WRITE SetLeft)
  Q_PROPERTY(int Top READ Top WRITE SetTop)
  Q_PROPERTY(int Width READ Width WRITE SetWidth)
  Q_PROPERTY(int Height READ Height WRITE SetHeight)
  Q_PROPERTY(int Tag MEMBER Tag)

 public:
  TtrxDlgWindow(TtrxDlg& dialog, QWidget* owner);

  // The DialogWindow the dialog holds: it forwards to the window and, when the dialog
  // frees it, detaches the window and deletes it later.
  static std::unique_ptr<DialogWindow> Create(TtrxDlg& dialog, QWidget* owner);

  // What the dialog asks of its window (DialogWindow).
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);
  void SetCaption(const std::string& caption);
  int ShowModal();
  void SetModalResult(int result);
  void SetTimerEnabled(bool enabled, int32_t interval_ms);
  PublishedObject* Properties() { return &properties_; }
  // The dialog is being freed: the window calls it no more (it is deleted later, once no
  // handler of it can be running).
  void Detach();

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width(); }
  int Height() const { return height(); }
  void SetLeft(int left) { left_ = left; }
  void SetTop(int top) { top_ = top; }
  void SetWidth(int w) { resize(w, height()); }
  void SetHeight(int h) { resize(width(), h); }
  int Tag = 1;

  QWidget* Panel1;
  QWidget* Panel2;
  QWidget* Panel3;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QTimer* Timer1;

  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void Timer1Timer();

  TtrxDlg* dialog_;
  QtPublishedObject properties_{this};
  int left_ = 0, top_ = 0;
  bool shown_ = false;
};

}  // namespace vorn::script
