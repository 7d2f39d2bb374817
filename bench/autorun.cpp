// A whole headless run of the demonstration package (six pages): the package unpacked
// into a fresh work folder, the script compiled, every page sent, decoded, answered by
// the scripted panelist, encoded, read back and recorded with its checkpoint and journal
// (each synced), and the result package packed. The 500 ms reply poll and the
// panelist's time on the page run on the fake clock and cost nothing.
// Goal: under 10 ms per page, fsyncs included.
//   per_page: the run's time divided by its pages.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "autorun/demo_package.h"
#include "autorun/headless_run.h"
#include "support/tempdir.h"

namespace {

using namespace vorn;

void BM_HeadlessDemoRun(benchmark::State& state) {
  testkit::TempDir dir;
  const std::string package = dir.File("demo.spo");
  std::string error;
  if (!autorun::WriteDemoPackage(package, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  int64_t runs = 0;
  int64_t pages = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string work = dir.File("work" + std::to_string(runs++) + "/");
    std::filesystem::create_directories(work);
    state.ResumeTiming();

    autorun::Options options;
    options.package = package;
    options.work_dir = work;
    const autorun::Report report = autorun::RunSessionPackage(options);
    if (report.outcome != autorun::Outcome::kFinished) {
      state.SkipWithError(report.error.c_str());
      return;
    }
    pages += report.pages;

    state.PauseTiming();
    std::filesystem::remove_all(work);
    state.ResumeTiming();
  }
  state.counters["pages_per_run"] = double(pages) / double(runs);
  // Seconds per page (shown in the benchmark's time unit).
  state.counters["per_page"] =
      benchmark::Counter(double(pages), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HeadlessDemoRun)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
