/*
 * Turns a start time and the current time, both in milliseconds, into a caption, the moment that
 * caption next changes and a bar width. The functions keep no state, so the caller supplies the
 * clock and decides when to redraw.
 */
#include "controls/clocks.h"

#include <algorithm>

#include "core/convert.h"

namespace vorn::controls {

namespace {

std::string TwoDigits(int64_t v) {
  std::string text = std::to_string(v);
  if (text.size() < 2) text.insert(text.begin(), '0');
  return text;
}

}  // namespace

std::string TimeLabelText(bool count_up, double start_time, int32_t limit_seconds, double now) {
  double s;
  if (count_up) {
    s = (now - start_time) / 1000;
  } else if (start_time > 0) {
    s = std::max(0.0, limit_seconds - (now - start_time) / 1000);
  } else {
    s = std::max(0, limit_seconds);
  }
  const int64_t rounded = core::RoundToInt64(s);
  return TwoDigits(rounded / 60) + ":" + TwoDigits(rounded % 60);
}

double TimeLabelChangesAt(bool count_up, double start_time, int32_t limit_seconds, double now) {
  if (count_up) {
    // Shown: the elapsed seconds rounded; the next value from the half second after them.
    const double shown = double(core::RoundToInt64((now - start_time) / 1000));
    return start_time + (shown + 0.5) * 1000;
  }
  if (start_time <= 0) return -1;
  const double left = limit_seconds - (now - start_time) / 1000;
  const double shown = double(core::RoundToInt64(std::max(0.0, left)));
  if (shown <= 0) return -1;
  // With a limit of 60, a start of 1000 and 49.8 seconds left, 50 is shown until 49.5 are left, at
  // 1000 + 10.5 * 1000 = 11500.
  return start_time + (limit_seconds - (shown - 0.5)) * 1000;
}

int CounterBarWidth(int width, double start_time, int32_t limit_seconds, double now) {
  if (limit_seconds <= 0 || start_time == 0) return 0;
  const double elapsed = std::clamp((now - start_time) / 1000, 0.0, double(limit_seconds));
  // 15 of 60 seconds fill 50 of 200 pixels.
  return int(core::RoundToInt64(width * elapsed / limit_seconds));
}

}  // namespace vorn::controls
