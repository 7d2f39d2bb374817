// Idle wake-ups of the terminal's window: the showcase run in the window by the scripted
// panelist, as the `shoot` tool runs it; on each page, once it is on screen, the window's
// event loop runs for two seconds of real time while the panelist does nothing, the
// run's clock following the real one, and the loop's wake-ups are counted (each return
// from a wait of the event dispatcher), with the page timer's ticks among them. Printed
// per page: wake-ups and ticks a second. Goal: at most one wake-up a second on a page
// where nothing moves, at most two on a page with a running clock (its caption changes
// once a second).
//
// Without a display (DISPLAY and WAYLAND_DISPLAY unset) the window draws offscreen:
// start an X server (Xvfb) for the figure that counts.
#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "autorun/demo_package.h"
#include "core/state.h"
#include "shoot/window_run.h"
#include "support/tempdir.h"
#include "window_bench.h"

namespace {

using namespace vorn;

constexpr int kSettleMs = 300;  // the page's first paints and layout, not counted
constexpr int kIdleMs = 2000;

struct PageFigures {
  int page = 0;
  double wakeups_a_second = 0;
  double ticks_a_second = 0;
};
std::vector<PageFigures>& Results() {
  static std::vector<PageFigures> figures;
  return figures;
}

// Runs the window's event loop for `ms` of real time, the run's fake clock moved on by
// the real time at every pass of the loop; the wake-ups: the loop's waits (each ends in
// one) but the first, which starts the stretch, and the last, which the stretch's own
// end ends.
int RunIdle(shoot::WindowRun& run, int ms) {
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  QElapsedTimer real;
  real.start();
  int64_t moved = 0;
  int waits = 0;
  auto follow = [&] {
    const int64_t elapsed = real.elapsed();
    run.Ticks().Advance(uint32_t(elapsed - moved));
    moved = elapsed;
  };
  const QMetaObject::Connection awake =
      QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, follow);
  const QMetaObject::Connection waiting =
      QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] { ++waits; });
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
  follow();
  QObject::disconnect(awake);
  QObject::disconnect(waiting);
  return std::max(waits - 1, 0);
}

void BM_IdleWakeups(benchmark::State& state) {
  testkit::TempDir dir;
  const std::string package = dir.File("showcase.spo");
  std::string error;
  if (!autorun::WriteDemoPackage(package, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    Results().clear();
    shoot::WindowRun run({package, dir.File("run/")});
    if (!run.Start(&error)) {
      state.SkipWithError(("the run did not start: " + error).c_str());
      return;
    }
    while (run.WaitForPage()) {
      RunIdle(run, kSettleMs);
      const int32_t ticks_before = run.Form().Form().TimerTickCount;
      const int wakeups = RunIdle(run, kIdleMs);
      const int32_t ticks = run.Form().Form().TimerTickCount - ticks_before;
      Results().push_back({run.PagesShown(), wakeups * 1000.0 / kIdleMs, ticks * 1000.0 / kIdleMs});
      run.AnswerByRule();
      if (!run.Next()) {
        state.SkipWithError("a page stayed on screen after \"Next page\"");
        return;
      }
    }
    state.SetIterationTime(double(Results().size()) * kIdleMs / 1000);
  }
  double most = 0;
  for (const PageFigures& f : Results()) most = std::max(most, f.wakeups_a_second);
  state.counters["pages"] = double(Results().size());
  state.counters["most_wakeups/s"] = most;
  state.SetLabel(bench::WindowLabel());
}
BENCHMARK(BM_IdleWakeups)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  const auto app = bench::MakeWindowApplication(argv);
  const std::array<double, 3> load = bench::LoadAverage();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("load average %.2f %.2f %.2f on %u CPUs when the run began\n", load[0], load[1],
              load[2], std::thread::hardware_concurrency());
  for (const PageFigures& f : Results()) {
    std::printf("page %2d %-22s %5.1f wake-ups a second, %5.1f page timer ticks\n", f.page,
                autorun::kDemoPageTitles[size_t((f.page - 1) % autorun::kDemoPageCount)],
                f.wakeups_a_second, f.ticks_a_second);
  }
  benchmark::Shutdown();
  return 0;
}
