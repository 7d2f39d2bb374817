#pragma once
// A Progress for tests: records each piece of long work (what, whether it may stop, its
// reports and where it said it can no longer stop) and answers reports as told.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "portable/progress.h"

namespace vorn::test {

class RecordingProgress : public portable::Progress {
 public:
  struct Work {
    portable::LongWork work;
    bool can_stop = false;
    std::vector<std::pair<uint64_t, uint64_t>> reports;  // done, total
    size_t reports_before_cannot_stop = SIZE_MAX;        // SIZE_MAX: never said
    bool ended = false;
  };
  std::vector<Work> works;
  // The answer to a report of the work under way (false asks it to stop); none: go on.
  std::function<bool(const Work&)> go_on;

  void Begin(portable::LongWork work, bool can_stop) override {
    works.push_back({work, can_stop, {}, SIZE_MAX, false});
  }
  bool Report(uint64_t done, uint64_t total) override {
    Work& w = works.back();
    w.reports.push_back({done, total});
    return !go_on || go_on(w);
  }
  void CannotStop() override {
    works.back().reports_before_cannot_stop = works.back().reports.size();
  }
  void End() override { works.back().ended = true; }
};

// A stop asked at the `n`-th report (1-based) of a piece of work and at every later one.
inline std::function<bool(const RecordingProgress::Work&)> StopAtReport(size_t n) {
  return [n](const RecordingProgress::Work& w) { return w.reports.size() < n; };
}
// A stop asked at every report once the work said it can no longer stop.
inline bool StopOnceItCannot(const RecordingProgress::Work& w) {
  return w.reports_before_cannot_stop == SIZE_MAX;
}

// The reports of a finished piece of work went forward, never past their total, and
// reached it.
inline void ExpectForwardToItsTotal(const RecordingProgress::Work& w) {
  ASSERT_FALSE(w.reports.empty());
  for (size_t i = 0; i < w.reports.size(); ++i) {
    const auto [done, total] = w.reports[i];
    if (total != 0) {
      EXPECT_LE(done, total) << "report " << i;
    }
    if (i > 0) {
      EXPECT_GE(done, w.reports[i - 1].first) << "report " << i;
    }
  }
  EXPECT_GT(w.reports.back().second, 0u);
  EXPECT_EQ(w.reports.back().first, w.reports.back().second);
  EXPECT_TRUE(w.ended);
}

// `size` bytes that do not compress (a fixed pseudo-random sequence): a package made of
// them is as large as they are, so that its transfer is still on its way at its first
// report.
inline std::string NoisyBytes(size_t size) {
  std::string out(size, '\0');
  uint32_t x = 2463534242u;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = char(x);
  }
  return out;
}

}  // namespace vorn::test
