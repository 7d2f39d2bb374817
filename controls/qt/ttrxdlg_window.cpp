/*
 * Runs a script dialog as a modal Qt window and turns Qt's events into calls on the TtrxDlg behind
 * it. Create wraps the window in a DialogWindow adapter, through which it is sized, given its
 * timer and run with ShowModal. Showing the window lays out the button panel and calls FormShow;
 * closing runs through done, which stops the timer and calls FormClose. Detach clears dialog_, so
 * calls to the dialog are guarded by a null check.
 */
#include "controls/qt/ttrxdlg_window.h"

#include <QApplication>
#include <QScreen>
#include <exception>

#include "controls/qt/winqt.h"
#include "core/log.h"

namespace vorn::script {

QEvent::Type CellChangedEvent::EventType() {
  // Registered once, at the first call, so that the event's constructor and event() use the same
  // number. The number asked for is 1000 + 1288 ($0508) = 2288, but Qt gives another when that one
  // is taken, so read it from here.
  static const auto type =
      QEvent::Type(QEvent::registerEventType(QEvent::User + int(kCellChangedMessage)));
  return type;
}

TtrxDlgWindow::TtrxDlgWindow(TtrxDlg& dialog, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint),
      dialog_(&dialog) {
  resize(628, 365);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, controls::SystemColor(15));  // clBtnFace
  setPalette(palette);
  setAutoFillBackground(true);
  QFont font("MS Sans Serif");
  font.setPointSize(8);
  font.setBold(true);
  setFont(font);

  Panel1 = new QWidget(this);
  Panel2 = new QWidget(Panel1);
  Panel3 = new QWidget(Panel1);
  OKBtn = new QPushButton(tr("OK"), Panel2);
  OKBtn->setGeometry(8, 8, 77, 27);
  QFont button_font = font;
  button_font.setPointSize(9);
  OKBtn->setFont(button_font);
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(tr("Cancel"), Panel3);
  CancelBtn->setGeometry(8, 8, 77, 27);
  connect(OKBtn, &QPushButton::clicked, this, [this] {
    // The OK button's click keeps the values as they are now, then closes with OK.
    if (dialog_) dialog_->OKBtnClick();
    done(platform::kResultOk);
  });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { done(platform::kResultCancel); });

  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

// The position is only kept for Left and Top to read back; showEvent centres the window whatever
// they hold. The size has a floor, so that the button panel fits: 0 by 0 becomes 1 by 41.
void TtrxDlgWindow::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  left_ = left;
  top_ = top;
  resize(std::max(width, 1), std::max(height, kDialogButtonPanelHeight));
}

void TtrxDlgWindow::SetCaption(const std::string& caption) {
  setWindowTitle(controls::QStringFrom1252(caption));
}

int TtrxDlgWindow::ShowModal() {
  const int result = exec();
  // Closed by the close box or Escape: Cancel.
  return result == QDialog::Rejected ? platform::kResultCancel : result;
}

void TtrxDlgWindow::SetModalResult(int result) {
  if (isVisible()) done(result);
}

void TtrxDlgWindow::SetTimerEnabled(bool enabled, int32_t interval_ms) {
  Timer1->setInterval(interval_ms);
  if (enabled) {
    Timer1->start();
  } else {
    Timer1->stop();
  }
}

void TtrxDlgWindow::done(int result) {
  Timer1->stop();
  if (shown_) {
    // Cleared before the call, so that a FormClose which closes the window again is not called a
    // second time. It also lets the next showing call FormShow.
    shown_ = false;
    if (dialog_) dialog_->FormClose();
  }
  QDialog::done(result == QDialog::Rejected ? platform::kResultCancel : result);
}

void TtrxDlgWindow::showEvent(QShowEvent* event) {
  // The panel at the bottom, 41 high; OK at its left, Cancel at its right.
  Panel1->setGeometry(0, height() - kDialogButtonPanelHeight, width(), kDialogButtonPanelHeight);
  // The panels are placed from the size at this moment, so bounds are to be set before showing: at
  // 628 by 365, Panel1 starts at y 324 and Panel3 at x 535.
  Panel2->setGeometry(0, 0, 88, kDialogButtonPanelHeight);
  Panel3->setGeometry(width() - 93, 0, 93, kDialogButtonPanelHeight);
  if (QScreen* screen = QApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - rect().center());
  }
  QDialog::showEvent(event);
  if (!shown_ && dialog_) {
    shown_ = true;
    dialog_->FormShow();
  }
}

bool TtrxDlgWindow::event(QEvent* event) {
  if (event->type() == CellChangedEvent::EventType()) {
    auto* cell = static_cast<CellChangedEvent*>(event);
    if (dialog_) dialog_->WMCellChanged(cell->Column, cell->Row);
    return true;
  }
  return QDialog::event(event);
}

void TtrxDlgWindow::Detach() {
  Timer1->stop();
  // Closed while dialog_ is still set, so that an open dialog gets its FormClose. Once the pointer
  // is cleared below, cell events still queued are taken and dropped.
  if (isVisible()) done(platform::kResultCancel);
  dialog_ = nullptr;
  hide();
}

namespace {

class QtDialogWindow : public DialogWindow {
 public:
  explicit QtDialogWindow(TtrxDlgWindow* window) : window_(window) {}
  ~QtDialogWindow() override {
    if (window_) {
      window_->Detach();
      window_->deleteLater();
    }
  }
  QtDialogWindow(const QtDialogWindow&) = delete;
  QtDialogWindow& operator=(const QtDialogWindow&) = delete;
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override {
    if (window_) window_->SetBounds(left, top, width, height);
  }
  void SetCaption(const std::string& caption) override {
    if (window_) window_->SetCaption(caption);
  }
  int ShowModal() override { return window_ ? window_->ShowModal() : platform::kResultCancel; }
  void SetModalResult(int result) override {
    if (window_) window_->SetModalResult(result);
  }
  void SetTimerEnabled(bool enabled, int32_t interval_ms) override {
    if (window_) window_->SetTimerEnabled(enabled, interval_ms);
  }
  PublishedObject* Properties() override { return window_ ? window_->Properties() : nullptr; }

 private:
  // Becomes null when Qt deletes the window together with its owner; the calls above then do
  // nothing and ShowModal answers Cancel.
  QPointer<TtrxDlgWindow> window_;
};

}  // namespace

std::unique_ptr<DialogWindow> TtrxDlgWindow::Create(TtrxDlg& dialog, QWidget* owner) {
  return std::make_unique<QtDialogWindow>(new TtrxDlgWindow(dialog, owner));
}

// Engine code never lets an exception into Qt's event loop.
void TtrxDlgWindow::Timer1Timer() {
  if (!dialog_) return;
  try {
    dialog_->Timer1Timer();
  } catch (const std::exception& e) {
    core::WriteDebugLog(std::string("Script dialog timer: ") + e.what());
    // done stops the timer before anything else, so a failing handler is not run again at the next
    // interval.
    done(platform::kResultCancel);
  }
}

}  // namespace vorn::script
