/*
 * Counts how often a guard's cleanup runs when its scope ends normally, by an exception, or after
 * Dismiss: once, once and not at all.
 */
#include "platform/scope_guard.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vorn::platform {
namespace {

TEST(ScopeGuard, CleansUpOnEveryWayOutUnlessDismissed) {
  struct Case {
    bool raise, dismiss, cleaned;
  } cases[] = {
      {false, false, true},
      {true, false, true},
      {false, true, false},
  };
  for (const Case& c : cases) {
    int cleaned = 0;
    try {
      ScopeGuard guard([&] { ++cleaned; });
      if (c.raise) throw std::runtime_error("fails");
      if (c.dismiss) guard.Dismiss();
    } catch (const std::runtime_error&) {
      EXPECT_TRUE(c.raise);
    }
    // Read after the try block, since the guard has been destroyed by then on each way out.
    EXPECT_EQ(cleaned, c.cleaned ? 1 : 0) << c.raise << c.dismiss;
  }
}

}  // namespace
}  // namespace vorn::platform
