// A whole headless run of the demonstration package (its showcase of pages): the package unpacked
// into a fresh work folder, the script compiled, every page sent, decoded, answered by
// the scripted panelist, encoded, read back and recorded with its checkpoint and journal
// (each synced), and the result package packed. The 500 ms reply poll and the
// panelist's time on the page run on the fake clock and cost nothing.
// Goal: under 10 ms per page, fsyncs included.
//   per_page: the run's time divided by its pages.
// The file operations the platform layer counts, per page: over the whole run (unpacking,
// the run's first page and its end included), and in the steady state, from the
// panelist's answer to the second page to the answer to the last (each page's reply
// with its results row and checkpoint, and the next page's message with its own);
// startup_syncs: the syncs of the start (the package unpacked, the session prepared)
// and of the first page, up to the panelist's first answer.
//   BM_HeadlessDemoRun: the showcase once (19 pages); BM_HeadlessLongRun: ten times over
//   (190 pages), whose steady state should stay as cheap.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "autorun/demo_package.h"
#include "autorun/headless_run.h"
#include "platform/files.h"
#include "support/tempdir.h"

namespace {

using namespace vorn;

void HeadlessRun(benchmark::State& state, int rounds) {
  testkit::TempDir dir;
  const std::string package = dir.File("demo.spo");
  std::string error;
  if (!autorun::WriteDemoPackage(package, &error, {}, rounds)) {
    state.SkipWithError(error.c_str());
    return;
  }
  int64_t runs = 0;
  int64_t pages = 0;
  using Counts = platform::FileOperationCounts;
  Counts whole{}, steady{}, startup{};
  int64_t steady_pages = 0;
  auto add = [](Counts& sum, const Counts& from, const Counts& to) {
    sum.opens += to.opens - from.opens;
    sum.syncs += to.syncs - from.syncs;
    sum.renames += to.renames - from.renames;
    sum.path_lookups += to.path_lookups - from.path_lookups;
    sum.reads += to.reads - from.reads;
  };
  for (auto _ : state) {
    state.PauseTiming();
    const std::string work = dir.File("work" + std::to_string(runs++) + "/");
    std::filesystem::create_directories(work);
    state.ResumeTiming();

    autorun::Options options;
    options.package = package;
    options.work_dir = work;
    Counts first{}, second{}, last{};
    options.on_answer = [&](int answered) {
      if (answered == 1) first = platform::CountedFileOperations();
      if (answered == 2) second = platform::CountedFileOperations();
      last = platform::CountedFileOperations();
    };
    const Counts start = platform::CountedFileOperations();
    const autorun::Report report = autorun::RunSessionPackage(core::State(), options);
    if (report.outcome != autorun::Outcome::kFinished) {
      state.SkipWithError(report.error.c_str());
      return;
    }
    add(whole, start, platform::CountedFileOperations());
    add(startup, start, first);
    if (report.pages > 2) {
      add(steady, second, last);
      steady_pages += report.pages - 2;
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
  auto per_page = [](uint64_t n, int64_t p) { return p > 0 ? double(n) / double(p) : 0.0; };
  state.counters["syncs"] = per_page(whole.syncs, pages);
  state.counters["renames"] = per_page(whole.renames, pages);
  state.counters["opens"] = per_page(whole.opens, pages);
  state.counters["lookups"] = per_page(whole.path_lookups, pages);
  state.counters["startup_syncs"] = per_page(startup.syncs, runs);
  state.counters["steady_syncs"] = per_page(steady.syncs, steady_pages);
  state.counters["steady_renames"] = per_page(steady.renames, steady_pages);
  state.counters["steady_opens"] = per_page(steady.opens, steady_pages);
  state.counters["steady_lookups"] = per_page(steady.path_lookups, steady_pages);
  state.counters["steady_reads"] = per_page(steady.reads, steady_pages);
}

void BM_HeadlessDemoRun(benchmark::State& state) {
  HeadlessRun(state, 1);
}
BENCHMARK(BM_HeadlessDemoRun)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HeadlessLongRun(benchmark::State& state) {
  HeadlessRun(state, 10);
}
BENCHMARK(BM_HeadlessLongRun)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
