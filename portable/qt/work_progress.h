#pragma once
// The window's side of long work: a wait cursor from its beginning to its end and, once
// it has lasted half a second, a modal progress dialog, with a Cancel button while the
// work may stop. The work runs on the window's thread: while the dialog shows, the
// window's events are handled between reports (the dialog keeps the user's input to
// itself); before, none are.
#include <QProgressDialog>
#include <memory>

#include "platform/clock.h"
#include "portable/progress.h"

namespace vorn::portable {

class WindowProgress : public Progress {
 public:
  static constexpr uint32_t kShowAfterMs = 500;
  // Events are handled at most this often while the dialog shows.
  static constexpr uint32_t kEventsEveryMs = 50;
  static constexpr int kSteps = 1000;

  // `ticks`: the clock the half second is measured on (the process's when null).
  explicit WindowProgress(QWidget* owner, platform::TickSource* ticks = nullptr);
  ~WindowProgress() override;

  void Begin(LongWork work, bool can_stop) override;
  bool Report(uint64_t done, uint64_t total) override;
  void CannotStop() override;
  void End() override;

  // The dialog of the work under way, made when it first shows; null before and when
  // no work is under way.
  QProgressDialog* Dialog() const { return dialog_.get(); }

  // The dialog's text for a piece of work.
  static QString Label(LongWork work);

 private:
  uint32_t Now();
  // The dialog's text and Cancel button for the work under way, and its size.
  void Arrange();

  QWidget* owner_;
  platform::TickSource* ticks_;
  std::unique_ptr<QProgressDialog> dialog_;
  int depth_ = 0;  // Begin without its End yet
  LongWork work_ = LongWork::kUnpack;
  bool can_stop_ = false;
  uint32_t began_ = 0, last_events_ = 0;
};

}  // namespace vorn::portable
