#pragma once
// Cleanup that runs when a scope is left, by return or by exception, unless dismissed
// once the work it undoes has succeeded:
//   platform::ScopeGuard undo([&] { journal.reset(); });
//   ...work that may raise...
//   undo.Dismiss();
// The cleanup must not raise: it may run while an exception unwinds the stack.
#include <utility>

namespace vorn::platform {

template <typename Cleanup>
class [[nodiscard]] ScopeGuard {
 public:
  explicit ScopeGuard(Cleanup cleanup) : cleanup_(std::move(cleanup)) {}
  ~ScopeGuard() {
    if (armed_) cleanup_();
  }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;

  void Dismiss() { armed_ = false; }

 private:
  Cleanup cleanup_;
  bool armed_ = true;
};

}  // namespace vorn::platform
