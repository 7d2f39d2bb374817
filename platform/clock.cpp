/*
 * Keeps the process's tick source and wall clock as two plain pointers that begin at the
 * system-backed objects here. A replacement is borrowed, so it has to outlive its use, and it
 * should be installed before other threads read the time.
 */
#include "platform/clock.h"

#include <time.h>

namespace vorn::platform {
namespace {

class SystemTicks : public TickSource {
 public:
  uint32_t Ticks() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    // Keeps the low 32 bits: 4294967301 ms reads as 5.
    return uint32_t(ms);
  }
};

class SystemWallClock : public WallClock {
 public:
  LocalTime Now() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm parts{};
    time_t secs = ts.tv_sec;
    localtime_r(&secs, &parts);
    LocalTime t;
    // tm counts years from 1900 and months from 0.
    t.year = parts.tm_year + 1900;
    t.month = parts.tm_mon + 1;
    t.day = parts.tm_mday;
    t.hour = parts.tm_hour;
    t.minute = parts.tm_min;
    t.second = parts.tm_sec;
    t.millisecond = int(ts.tv_nsec / 1000000);
    return t;
  }
};

SystemTicks g_system_ticks;
TickSource* g_ticks = &g_system_ticks;
SystemWallClock g_system_wall;
WallClock* g_wall = &g_system_wall;

}  // namespace

TickSource& SystemTickSource() {
  return g_system_ticks;
}
TickSource& CurrentTickSource() {
  return *g_ticks;
}
void SetTickSource(TickSource* source) {
  g_ticks = source ? source : &g_system_ticks;
}
WallClock& CurrentWallClock() {
  return *g_wall;
}
void SetWallClock(WallClock* clock) {
  g_wall = clock ? clock : &g_system_wall;
}

}  // namespace vorn::platform
