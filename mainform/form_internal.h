#pragma once
// Helpers the main form's model files share.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "link/page_state.h"

namespace vorn::mainform::detail {

constexpr uint8_t kRecordingEnded = 200;
// Sample numbers beyond the buffers are never stored; the loops that walk samples stop
// there, so that their int16 counters cannot run past their range.
constexpr int32_t kTiSampleLimit = link::kTiSampleCapacity + 1;
constexpr int32_t kTimedSampleLimit = link::kTimedSampleCapacity + 1;

// round(x + 0.49): the rounding up of the recording's due samples.
inline double RoundUp(double x) {
  return std::nearbyint(x + 0.49);
}

// Samples of a recording due at `now` (started at `start`, sampling from `offset_s`
// seconds on every `interval_ms`), counted with the recording's rounding up; 0 with no
// interval.
inline int32_t DueSample(double now, double start, int32_t offset_s, int32_t interval_ms) {
  if (interval_ms <= 0) return 0;
  double n = RoundUp((now - start - offset_s * 1000.0) / interval_ms) + 1;
  return int32_t(std::clamp(n, -1.0, double(kTiSampleLimit)));
}
// The last sample of a recording of `duration_s` seconds, the same way.
inline int32_t LastSample(int32_t duration_s, int32_t offset_s, int32_t interval_ms) {
  if (interval_ms <= 0) return 0;
  double n = RoundUp((duration_s - offset_s) * 1000.0 / interval_ms) + 1;
  return int32_t(std::clamp(n, -1.0, double(kTiSampleLimit)));
}
// round(x) + 1 samples, the count the reply and the page checks use, within the limit.
inline int32_t RoundedSamples(double x) {
  return int32_t(std::clamp(std::nearbyint(x) + 1, -1.0, double(kTiSampleLimit)));
}

// The 0-based cell of (product block p, attribute group a), both 1-based.
inline size_t CellIndex(const link::ScaleBlock& e, int32_t p, int32_t a) {
  return size_t((p - 1) * e.GroupCount + (a - 1));
}

inline bool IsRequired(uint8_t required) {
  return required == link::kRequiredMark;
}

}  // namespace vorn::mainform::detail
