#pragma once
// Time sources. Everything that waits or stamps goes through these so that
// tests can drive time and never sleep.
#include <chrono>
#include <cstdint>
#include <ctime>

namespace vorn::platform {

// The 32-bit millisecond tick count of the system (wraps every 49.7 days).
class TickSource {
 public:
  virtual ~TickSource() = default;
  virtual uint32_t Ticks() = 0;
};

// Real tick count from CLOCK_MONOTONIC, truncated to 32 bits as the system's would be.
TickSource& SystemTickSource();

// A tick count that tests set and advance. With a step, every read also moves it on
// by that many milliseconds, so that busy waits on the clock (WaitMs) end.
class FakeTickSource : public TickSource {
 public:
  explicit FakeTickSource(uint32_t start = 0, uint32_t step_per_read = 0)
      : now_(start), step_(step_per_read) {}
  uint32_t Ticks() override {
    const uint32_t t = now_;
    now_ += step_;
    return t;
  }
  void Set(uint32_t t) { now_ = t; }
  void Advance(uint32_t ms) { now_ += ms; }

 private:
  uint32_t now_;
  uint32_t step_;
};

// Milliseconds as a floating value, monotonic across the tick wrap as long as it
// is read at least once per wrap period. Each user keeps its own state pair.
class MsClockState {
 public:
  double Read(TickSource& ticks) {
    uint32_t t = ticks.Ticks();
    if (t < last_) offset_ += 4294967296.0;
    last_ = t;
    return double(t) + offset_;
  }
  void Reset() {
    offset_ = 0;
    last_ = 0;
  }

 private:
  double offset_ = 0;
  uint32_t last_ = 0;
};

// The process's tick source (the system one unless a test installed another).
TickSource& CurrentTickSource();
void SetTickSource(TickSource* source);  // nullptr restores the system source

// Local calendar time, for dates written into results and logs.
struct LocalTime {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual LocalTime Now() = 0;
};
WallClock& CurrentWallClock();
void SetWallClock(WallClock* clock);  // nullptr restores the system clock

class FakeWallClock : public WallClock {
 public:
  explicit FakeWallClock(LocalTime t) : t_(t) {}
  LocalTime Now() override { return t_; }
  void Set(LocalTime t) { t_ = t; }

 private:
  LocalTime t_;
};

}  // namespace vorn::platform
