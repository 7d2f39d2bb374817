#include "portable/qt/work_progress.h"

#include <QApplication>
#include <QCursor>
#include <climits>

#include "controls/qt/dialog_fit.h"
#include "portable/delivery.h"

namespace vorn::portable {

WindowProgress::WindowProgress(QWidget* owner, platform::TickSource* ticks)
    : owner_(owner), ticks_(ticks) {}

WindowProgress::~WindowProgress() {
  while (depth_ > 0) End();
}

uint32_t WindowProgress::Now() {
  return (ticks_ ? *ticks_ : platform::CurrentTickSource()).Ticks();
}

QString WindowProgress::Label(LongWork work) {
  switch (work) {
    case LongWork::kUnpack:
      return QStringLiteral("Unpacking the session package...");
    case LongWork::kPack:
      return QStringLiteral("Making the answers file...");
    case LongWork::kMail:
      return QStringLiteral("Sending the answers file by mail...");
    case LongWork::kDownload:
      return QStringLiteral("Receiving from the session server...");
    case LongWork::kUpload:
      return QStringLiteral("Sending the answers to the session server...");
  }
  return {};
}

void WindowProgress::Begin(LongWork work, bool can_stop) {
  QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  ++depth_;
  work_ = work;
  can_stop_ = can_stop;
  began_ = last_events_ = Now();
  // Work within work shows in the same dialog.
  if (dialog_) Arrange();
}

void WindowProgress::Arrange() {
  dialog_->setLabelText(Label(work_));
  dialog_->setRange(0, 0);
  if (can_stop_) {
    dialog_->setCancelButtonText(QStringLiteral("Cancel"));
  } else {
    dialog_->setCancelButton(nullptr);
  }
  controls::FitDialog(*dialog_);
}

bool WindowProgress::Report(uint64_t done, uint64_t total) {
  if (depth_ == 0) return true;
  const uint32_t now = Now();
  // The dialog is made when it is first due: most work ends before, and laying it out
  // would cost a start more than the unpacking it reports on.
  if (!dialog_ && now - began_ >= kShowAfterMs) {
    dialog_ = std::make_unique<QProgressDialog>(owner_);
    dialog_->setObjectName(QStringLiteral("progressdlg"));
    dialog_->setWindowTitle(QString::fromLatin1(kPortableCaption));
    dialog_->setWindowModality(Qt::ApplicationModal);
    // It shows when this clock says so, never on its own.
    dialog_->setMinimumDuration(INT_MAX);
    dialog_->setAutoReset(false);
    dialog_->setAutoClose(false);
    Arrange();
    dialog_->show();
    last_events_ = now - kEventsEveryMs;
  }
  if (!dialog_) return true;
  if (total == 0) {
    dialog_->setRange(0, 0);  // a busy bar until the total is known
  } else {
    dialog_->setRange(0, kSteps);
    dialog_->setValue(int(double(std::min(done, total)) * kSteps / double(total)));
  }
  if (dialog_->isVisible() && now - last_events_ >= kEventsEveryMs) {
    last_events_ = now;
    QCoreApplication::processEvents();
  }
  return !(can_stop_ && dialog_->wasCanceled());
}

void WindowProgress::CannotStop() {
  can_stop_ = false;
  if (dialog_) {
    dialog_->setCancelButton(nullptr);
    controls::FitDialog(*dialog_);
  }
}

void WindowProgress::End() {
  if (depth_ == 0) return;
  if (--depth_ == 0) dialog_.reset();
  QApplication::restoreOverrideCursor();
}

}  // namespace vorn::portable
