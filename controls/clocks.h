#pragma once
// The page's time displays: the chronometer caption "mm:ss" of ttim and ttim2, and the
// fill of the counter bar tcount. None measures time by itself: each reads MsClock
// when it is refreshed or painted.
#include <cstdint>
#include <string>

namespace vorn::controls {

// UpdateTimeLabel's caption: the time elapsed since `start_time` (count_up), or the
// time left of the limit (the full limit while not started, never below 0); minutes
// and seconds of the rounded seconds, each at least two digits ("125:00" for 7500 s).
std::string TimeLabelText(bool count_up, double start_time, int32_t limit_seconds, double now);

// When the caption TimeLabelText shows at `now` changes next: the MsClock time of the
// next half second at which its rounded seconds move on (the caption changes within a
// millisecond after it); -1 when it never changes again (a time left that has not
// started, or has run down to "00:00"). A clock needs refreshing no more often.
double TimeLabelChangesAt(bool count_up, double start_time, int32_t limit_seconds, double now);

// The counter bar's filled width: the elapsed part of the limit (none while not
// started, all once the limit has passed; none for a limit of 0).
int CounterBarWidth(int width, double start_time, int32_t limit_seconds, double now);

}  // namespace vorn::controls
