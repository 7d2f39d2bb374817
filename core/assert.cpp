#include "core/assert.h"

#include <cstdio>
#include <cstdlib>

namespace vorn::core {

void AssertionFailed(const char* file, int line, const char* condition, std::string_view detail) {
  // Straight to the standard error, unbuffered: nothing of the failing state is trusted.
  std::fprintf(stderr, "%s:%d: assertion failed: %s", file, line, condition);
  if (!detail.empty()) std::fprintf(stderr, " (%.*s)", int(detail.size()), detail.data());
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace vorn::core
