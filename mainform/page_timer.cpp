// When the page timer must tick: the page cycle's own needs read off the form and the
// shared state, so that the widget layer can stop the timer while a page waits for the
// panelist and nothing on it moves.
#include <algorithm>
#include <cmath>

#include "controls/clocks.h"
#include "core/state.h"
#include "link/exchange.h"
#include "mainform/control_tag.h"
#include "mainform/form_internal.h"
#include "mainform/termform.h"

namespace vorn::mainform {
namespace {

// A clock or counter is refreshed until a little after its time has run out, so that
// its last refresh shows the end (the caption rounds to whole seconds).
constexpr double kRunOutMs = 3 * kPageTimerMs;

// The earliest of the times a tick is due.
void Earliest(double& wake_at, double at) {
  if (wake_at < 0 || at < wake_at) wake_at = at;
}

}  // namespace

int32_t TickCountAfterSleep(int32_t count, double elapsed_ms) {
  const double periods = std::floor(elapsed_ms / kPageTimerMs);
  if (!(periods >= 2)) return count;
  const int64_t missed = int64_t(std::min(periods, 1e9)) - 1;
  const int64_t target = int64_t(count) + missed;
  // The first count above `count` that the refresh tick sees.
  const int64_t refresh = (int64_t(count) + 100) / 100 * 100;
  const int64_t result = refresh <= target + 1 ? refresh - 1 : target;
  return int32_t(std::min<int64_t>(result, INT32_MAX - 1));
}

double ttermform::NextClockChange(double after) const {
  double at = -1;
  for (const PageControl* control : Controls.All()) {
    if (!control->Visible ||
        (control->Class != ControlClass::kClock && control->Class != ControlClass::kMinimumClock)) {
      continue;
    }
    const double changes = controls::TimeLabelChangesAt(control->CountUp, control->StartTime,
                                                        control->LimitSeconds, after);
    if (changes >= 0) Earliest(at, changes);
  }
  return at;
}

ttermform::TickOutlook ttermform::NextTick(core::SharedState& s) const {
  TickOutlook ticking;  // every 100 ms
  TickOutlook outlook{false, -1};
  // Inside a tick (a modal dialog of it): the tick itself decides once it is done.
  if (TimerBusy) return outlook;
  if (core::SupervisorTransport(link::ExchangeKind(exchange_)) || s.TerminalNumber > 0)
    return ticking;
  const core::PageChannel& mailbox = exchange_.Mailbox;
  if (mailbox.StopRaised()) return ticking;
  const double now = core::MsClock();
  switch (PageCycleState()) {
    case PageCycle::kIdle:
      if (mailbox.PageWaiting() || last_tick_at_ <= 0) return ticking;
      // The idle screen's refresh: the tick whose count reaches a multiple of 100.
      outlook.wake_at = last_tick_at_ + double(100 - TimerTickCount % 100) * double(kPageTimerMs);
      return outlook;
    case PageCycle::kPageShown:
      break;
    default:  // the checks, the acceptance and the reply take a tick each
      return ticking;
  }
  if (Page.OrcSession) return ticking;
  if (Page.AutoAdvance) {
    if (now > Page.PageDeadline) return ticking;
    Earliest(outlook.wake_at, Page.PageDeadline + 1);
  }
  for (double start : Page.ptim.TiCellClock) {
    if (start > 0) return ticking;
  }
  for (const auto& item : Page.timeditem) {
    if (item.StartTime > 0 && OnCurrentPage(item.ElementPageNo) &&
        now <= item.StartTime + item.Duration * 1000.0 + kRunOutMs) {
      return ticking;
    }
  }
  // A clock's caption shows whole seconds: the timer wakes when they move on. A counter's
  // bar moves by pixels, and runs only while a recording ticks anyway.
  const double caption_changes = NextClockChange(now);
  if (caption_changes >= 0) Earliest(outlook.wake_at, caption_changes);
  for (const PageControl* control : Controls.All()) {
    if (!control->IsClock()) continue;
    const double ends = control->StartTime + control->LimitSeconds * 1000.0;
    const bool running = control->StartTime > 0 && now <= ends + kRunOutMs;
    if (control->Visible && control->Class == ControlClass::kCounter && running) return ticking;
    if (control->Class != ControlClass::kMinimumClock || control->StartTime <= 0) continue;
    if (!control->Expired) {
      Earliest(outlook.wake_at, ends);
    } else if (const link::DelayItem* delay = DelayOf(*control); delay && delay->Option1 == 1) {
      Earliest(outlook.wake_at, control->LastSignalTime + delay->Option5 * 1000.0);
    }
  }
  return outlook;
}

}  // namespace vorn::mainform
