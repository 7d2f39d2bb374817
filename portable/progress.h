#pragma once
// Long work of the client (unpacking a package, packing the result package, mailing it,
// a web transfer) runs on the caller's thread and tells a Progress how far it is; the
// window shows a wait cursor and, once the work lasts, a progress dialog whose Cancel
// asks the work to stop. Work stops only where that is safe and leaves nothing
// half-written; from the point where it no longer can, the stop is no longer offered.
// Headless runs (autorun, tests) pass none.
#include <cstdint>

namespace vorn::portable {

enum class LongWork {
  kUnpack,    // a session package into its session folder
  kPack,      // the result package
  kMail,      // the result package to its recipient
  kDownload,  // a reply of the session server
  kUpload,    // a call to the session server with the result package
};

class Progress {
 public:
  virtual ~Progress() = default;
  // `work` begins; `can_stop`: the user may ask it to stop.
  virtual void Begin(LongWork work, bool can_stop) = 0;
  // `done` of `total` (bytes; total 0 while not known). False when the user asked to
  // stop.
  virtual bool Report(uint64_t done, uint64_t total) = 0;
  // From here the work goes to its end: a stop is no longer offered.
  virtual void CannotStop() = 0;
  virtual void End() = 0;
};

// One piece of long work as its code sees it: Begin at construction, End at
// destruction (also on an early return), nothing at all without a Progress. What it
// hands on only goes forward and never past the total; a stop asked for counts only
// while the work may stop, and once counted it stays.
class ProgressScope {
 public:
  ProgressScope(Progress* progress, LongWork work, bool can_stop);
  ~ProgressScope();
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

  // False when the work must stop.
  bool Report(uint64_t done, uint64_t total);
  void CannotStop();
  bool Stopped() const { return stopped_; }
  LongWork work() const { return work_; }

 private:
  Progress* progress_;
  LongWork work_;
  bool can_stop_;
  bool stopped_ = false;
  uint64_t done_ = 0;
};

// The text a stopped piece of work leaves in its error.
constexpr const char* kStoppedByUser = "stopped by the user";

}  // namespace vorn::portable
