// Page turns in the terminal's window: the showcase eleven times over (209 pages), run
// in the window by the scripted panelist on a fake clock, as the `shoot` tool runs it,
// and the CPU time (user + system) of each page turn: from "Next page" on a page until
// the next page is built and painted. Measured at the start of the run and near its end:
// the turns that leave pages 10 to 28 and pages 190 to 208 (each stretch a whole round
// of the showcase, every kind of page once), their mean and median. A page turn should
// cost the same at the first and at the two-hundredth page: the ratio of the late
// stretch to the early one is printed beside the figures, per run and as the median
// of the runs, with the machine's load. Goal: at most 5 ms a turn, the late stretch
// within 1.2 times the early one.
//
// Each repetition is a new run in this process (a new work folder); the first one also
// meets the process's first pages of each kind (fonts, styles). Without a display
// (DISPLAY and WAYLAND_DISPLAY unset) the window draws offscreen: start an X server
// (Xvfb) for the figure that counts.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "autorun/demo_package.h"
#include "ratio_reporter.h"
#include "shoot/window_run.h"
#include "support/tempdir.h"
#include "window_bench.h"

namespace {

using namespace vorn;

constexpr int kRounds = 11;
constexpr int kEarlyPage = 10;
constexpr int kLatePage = 190;
constexpr int kStretch = autorun::kDemoPageCount;

double CpuSeconds() {
  struct rusage use {};
  ::getrusage(RUSAGE_SELF, &use);
  return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
         double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

double Mean(const std::vector<double>& v) {
  return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
}

// The turns that leave pages `first` to `first` + kStretch - 1.
std::vector<double> Stretch(const std::vector<double>& turns, int first) {
  std::vector<double> out;
  for (int page = first; page < first + kStretch && size_t(page) < turns.size(); ++page) {
    out.push_back(turns[size_t(page)]);
  }
  return out;
}

struct Figures {
  std::vector<double> early_mean, late_mean, early_median, late_median;
};
Figures& Results() {
  static Figures figures;
  return figures;
}

void BM_PageTurns(benchmark::State& state) {
  testkit::TempDir dir;
  const std::string package = dir.File("long.spo");
  std::string error;
  if (!autorun::WriteDemoPackage(package, &error, {}, kRounds)) {
    state.SkipWithError(error.c_str());
    return;
  }
  int run_number = 0;
  for (auto _ : state) {
    // turns[p]: the CPU seconds of the turn that left page p.
    std::vector<double> turns(1, 0.0);
    {
      shoot::WindowRun run({package, dir.File("run" + std::to_string(run_number++) + "/")});
      if (!run.Start(&error) || !run.WaitForPage()) {
        state.SkipWithError(("the run did not start: " + error).c_str());
        return;
      }
      for (;;) {
        run.AnswerByRule();
        const double before = CpuSeconds();
        if (!run.Next()) {
          state.SkipWithError("a page stayed on screen after \"Next page\"");
          return;
        }
        const bool more = run.WaitForPage();
        turns.push_back(CpuSeconds() - before);
        if (!more) break;
      }
    }
    const std::vector<double> early = Stretch(turns, kEarlyPage);
    const std::vector<double> late = Stretch(turns, kLatePage);
    if (early.size() != size_t(kStretch) || late.size() != size_t(kStretch)) {
      state.SkipWithError("the run ended before its last stretch");
      return;
    }
    Figures& f = Results();
    f.early_mean.push_back(Mean(early));
    f.late_mean.push_back(Mean(late));
    f.early_median.push_back(bench::RatioReporter::Median(early));
    f.late_median.push_back(bench::RatioReporter::Median(late));
    state.SetIterationTime(Mean(early) + Mean(late));
    state.counters["pages"] = double(turns.size() - 1);
    state.counters["early_ms"] = Mean(early) * 1e3;
    state.counters["late_ms"] = Mean(late) * 1e3;
    state.counters["late/early"] = Mean(late) / Mean(early);
  }
  state.SetLabel(bench::WindowLabel());
}
BENCHMARK(BM_PageTurns)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  const auto app = bench::MakeWindowApplication(argv);
  const std::array<double, 3> load = bench::LoadAverage();

  // Three runs unless the command line says otherwise.
  static char repetitions[] = "--benchmark_repetitions=3";
  std::vector<char*> args(argv, argv + argc);
  args.insert(args.begin() + 1, repetitions);
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const Figures& f = Results();
  if (!f.early_mean.empty()) {
    using bench::RatioReporter;
    std::printf("load average %.2f %.2f %.2f on %u CPUs when the runs began\n", load[0], load[1],
                load[2], std::thread::hardware_concurrency());
    for (size_t i = 0; i < f.early_mean.size(); ++i) {
      std::printf(
          "run %zu: page turn at page %d %.1f ms CPU (median %.1f), at page %d %.1f ms "
          "(median %.1f), late / early %.2f\n",
          i + 1, kEarlyPage, f.early_mean[i] * 1e3, f.early_median[i] * 1e3, kLatePage,
          f.late_mean[i] * 1e3, f.late_median[i] * 1e3, f.late_mean[i] / f.early_mean[i]);
    }
    const double early = RatioReporter::Median(f.early_mean);
    const double late = RatioReporter::Median(f.late_mean);
    std::printf(
        "page turn, mean of a round of the showcase (median of %zu runs): at page %d %.1f ms "
        "CPU, at page %d %.1f ms, late / early %.2f (goal: at most 5 ms, within 1.2)\n",
        f.early_mean.size(), kEarlyPage, early * 1e3, kLatePage, late * 1e3, late / early);
  }
  benchmark::Shutdown();
  return 0;
}
