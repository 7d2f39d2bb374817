/*
 * Keeps the running state of one piece of work, its furthest count and a latched stop, between the
 * working code and an optional Progress.
 */
#include "portable/progress.h"

#include <algorithm>

namespace vorn::portable {

ProgressScope::ProgressScope(Progress* progress, LongWork work, bool can_stop)
    : progress_(progress), work_(work), can_stop_(can_stop) {
  if (progress_) progress_->Begin(work, can_stop);
}

ProgressScope::~ProgressScope() {
  if (progress_) progress_->End();
}

bool ProgressScope::Report(uint64_t done, uint64_t total) {
  // Without a Progress stopped_ is never set, so this returns true; after a counted stop it
  // returns false without calling Progress again.
  if (!progress_ || stopped_) return !stopped_;
  done_ = std::max(done_, done);
  // After 50 of 100, a report of 30 passes on 50 and one of 120 passes on 100.
  if (total != 0) done_ = std::min(done_, total);
  if (!progress_->Report(done_, total) && can_stop_) stopped_ = true;
  return !stopped_;
}

void ProgressScope::CannotStop() {
  if (progress_ && can_stop_) progress_->CannotStop();
  // Clearing this makes a repeated call do nothing and later refusals from Report go uncounted.
  can_stop_ = false;
}

}  // namespace vorn::portable
