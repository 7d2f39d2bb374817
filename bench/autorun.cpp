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
//   BM_CpuPerPage/N: the processor time a page costs in a run of N pages (the showcase's
//   script going round its 19 pages N / 19 times: 19, 190, 1,900), which must not grow
//   with the run's length (the way back, the journal and the checkpoint stay as cheap):
//   at the end the three figures are printed with the ratio of the longest to the
//   middle one and the machine's load (CPU time, not wall time: the machine is shared).
//   The CPU time is the process's, user and system: the kernel's time in each system
//   call counts, each sync's included (the results row's and the checkpoint's), but not
//   the time spent waiting for the disk: the system part and the syncs per page are
//   printed beside it. The 5 ms a page waits before its message is on the fake clock too.
//   BM_InstructionsPerPage/N: the instructions a page costs, counted by valgrind's
//   callgrind (this program runs itself under it, one run each, counting only inside the
//   run: not the start of the process): N 0 is the showcase's script going ten times
//   round its 19 pages (190 pages), N 1, 5 and 10 the showcase written that many times
//   over as pages of their own (19, 95, 190 distinct pages, each shown once). At the end
//   the showcase's figure is printed, and the cost of a page added from 95 to 190
//   distinct pages over that from 19 to 95, which must stay near 1 (a page costs the
//   same however many the session holds). Goals: at most 3 M a page of the showcase,
//   a ratio of at most 1.05, and 0.5 ms of CPU a page at 1,900 pages (BM_CpuPerPage).
//   Without valgrind on PATH they are not measured and the end says so.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "autorun/demo_package.h"
#include "autorun/headless_run.h"
#include "platform/files.h"
#include "platform/process.h"
#include "ratio_reporter.h"
#include "support/tempdir.h"

namespace {

using namespace vorn;

// A run of `package` in a work folder of its own (made outside the timing).
autorun::Options FreshRun(benchmark::State& state, testkit::TempDir& dir,
                          const std::string& package, int64_t& runs) {
  state.PauseTiming();
  autorun::Options options;
  options.package = package;
  options.work_dir = dir.File("work" + std::to_string(runs++) + "/");
  std::filesystem::create_directories(options.work_dir);
  state.ResumeTiming();
  return options;
}

void RemoveRun(benchmark::State& state, const autorun::Options& options) {
  state.PauseTiming();
  std::filesystem::remove_all(options.work_dir);
  state.ResumeTiming();
}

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
    autorun::Options options = FreshRun(state, dir, package, runs);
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
    RemoveRun(state, options);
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

double ProcessCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double SystemCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) * 1e-6;
}

// The showcase's script going `rounds` times round its pages.
std::string LoopedShowcase(int rounds) {
  return "FOR R = 1 TO " + std::to_string(rounds) + "\r\nFOR P = 1 TO " +
         std::to_string(autorun::kDemoPageCount) + "\r\nPAGE(P)\r\nNEXT\r\nNEXT\r\n";
}

// Milliseconds of processor time per page, by the run's page count.
std::map<int64_t, std::vector<double>>& CpuPerPage() {
  static std::map<int64_t, std::vector<double>> per_page;
  return per_page;
}
// The part of it spent in the kernel (its system calls, the syncs' among them), and the
// syncs per page.
std::map<int64_t, std::vector<double>>& SystemPerPage() {
  static std::map<int64_t, std::vector<double>> per_page;
  return per_page;
}
std::map<int64_t, std::vector<double>>& SyncsPerPage() {
  static std::map<int64_t, std::vector<double>> per_page;
  return per_page;
}

void BM_CpuPerPage(benchmark::State& state) {
  const int64_t pages = state.range(0);
  testkit::TempDir dir;
  const std::string package = dir.File("demo.spo");
  std::string error;
  if (!autorun::WriteDemoPackage(package, &error,
                                 LoopedShowcase(int(pages / autorun::kDemoPageCount)))) {
    state.SkipWithError(error.c_str());
    return;
  }
  int64_t runs = 0;
  for (auto _ : state) {
    const autorun::Options options = FreshRun(state, dir, package, runs);
    const uint64_t syncs = platform::CountedFileOperations().syncs;
    const double system = SystemCpuSeconds();
    const double started = ProcessCpuSeconds();
    const autorun::Report report = autorun::RunSessionPackage(core::State(), options);
    const double cpu = ProcessCpuSeconds() - started;
    SystemPerPage()[pages].push_back(1000.0 * (SystemCpuSeconds() - system) / double(pages));
    SyncsPerPage()[pages].push_back(double(platform::CountedFileOperations().syncs - syncs) /
                                    double(pages));
    if (report.outcome != autorun::Outcome::kFinished || report.pages != pages) {
      state.SkipWithError(
          ("the run ended after " + std::to_string(report.pages) + " pages: " + report.error)
              .c_str());
      return;
    }
    CpuPerPage()[pages].push_back(1000.0 * cpu / double(pages));
    RemoveRun(state, options);
  }
  // This repetition's own figure: the median row of the repetitions is Google Benchmark's.
  if (!CpuPerPage()[pages].empty()) state.counters["cpu_ms_per_page"] = CpuPerPage()[pages].back();
}
BENCHMARK(BM_CpuPerPage)
    ->Arg(19)
    ->Arg(190)
    ->Arg(1900)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- Instructions per page, under callgrind

// The hidden mode the program runs itself in under callgrind: one run of a package.
constexpr std::string_view kRunOnceFlag = "--run-once";

// The whole run of `package` in `work`: 0 when it ends with `pages` answered.
int RunOnce(const std::string& package, const std::string& work, int pages) {
  autorun::Options options;
  options.package = package;
  options.work_dir = work;
  const autorun::Report report = autorun::RunSessionPackage(core::State(), options);
  if (report.outcome != autorun::Outcome::kFinished || report.pages != pages) {
    std::fprintf(stderr, "the run ended after %d pages: %s\n", report.pages, report.error.c_str());
    return 1;
  }
  return 0;
}

// The instructions callgrind counted inside the run, from its output file (0: none).
uint64_t CallgrindTotal(const std::string& out_file) {
  std::ifstream in(out_file);
  std::string line;
  while (std::getline(in, line)) {
    for (std::string_view key : {"summary: ", "totals: "}) {
      if (line.rfind(key, 0) == 0) return std::strtoull(line.c_str() + key.size(), nullptr, 10);
    }
  }
  return 0;
}

// Instructions per page by package (0: the showcase looped, else its rounds).
std::map<int64_t, double>& InstructionsPerPage() {
  static std::map<int64_t, double> per_page;
  return per_page;
}
std::map<int64_t, uint64_t>& InstructionsOfRun() {
  static std::map<int64_t, uint64_t> total;
  return total;
}
bool& ValgrindMissing() {
  static bool missing = false;
  return missing;
}

void BM_InstructionsPerPage(benchmark::State& state) {
  const int64_t which = state.range(0);
  const int pages = int(which == 0 ? 10 : which) * autorun::kDemoPageCount;
  testkit::TempDir dir;
  const std::string package = dir.File("demo.spo");
  std::string error;
  const bool written = which == 0 ? autorun::WriteDemoPackage(package, &error, LoopedShowcase(10))
                                  : autorun::WriteDemoPackage(package, &error, {}, int(which));
  if (!written) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::string out_file = dir.File("callgrind.out");
  uint64_t total = 0;
  for (auto _ : state) {
    const std::string work = dir.File("work/");
    std::filesystem::create_directories(work);
    const platform::ProgramRun run = platform::RunProgram(
        "valgrind",
        {"--tool=callgrind", "--collect-atstart=no",
         "--toggle-collect=vorn::autorun::RunSessionPackage*", "--callgrind-out-file=" + out_file,
         std::filesystem::read_symlink("/proc/self/exe").string(), std::string(kRunOnceFlag),
         package, work, std::to_string(pages)},
        -1);
    if (!run.started) {
      ValgrindMissing() = true;
      state.SkipWithError("valgrind is not installed: instructions not counted");
      return;
    }
    total = CallgrindTotal(out_file);
    if (!run.finished || run.exit_code != 0 || total == 0) {
      const std::string why =
          "the run under callgrind failed (exit status " + std::to_string(run.exit_code) + ")";
      state.SkipWithError(why.c_str());
      return;
    }
    std::filesystem::remove_all(work);
  }
  InstructionsOfRun()[which] = total;
  InstructionsPerPage()[which] = double(total) / double(pages);
  state.counters["instructions_per_page"] = double(total) / double(pages);
}
BENCHMARK(BM_InstructionsPerPage)
    ->Arg(0)
    ->Arg(1)
    ->Arg(5)
    ->Arg(10)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void PrintInstructions() {
  auto& per_page = InstructionsPerPage();
  auto& total = InstructionsOfRun();
  if (ValgrindMissing()) {
    std::printf("instructions per page: not counted, valgrind is not installed\n");
    return;
  }
  if (per_page.count(0)) {
    std::printf("instructions per page, the showcase looped ten times (190 pages): %.2f M\n",
                per_page[0] / 1e6);
  }
  if (total.count(1) && total.count(5) && total.count(10)) {
    const int page = autorun::kDemoPageCount;
    const double first = double(total[5] - total[1]) / double(4 * page);
    const double second = double(total[10] - total[5]) / double(5 * page);
    std::printf(
        "instructions per page added, from 19 to 95 distinct pages %.2f M, from 95 to 190 "
        "%.2f M; 95-190 / 19-95: %.3f\n",
        first / 1e6, second / 1e6, first > 0 ? second / first : 0.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && argv[1] == kRunOnceFlag) return RunOnce(argv[2], argv[3], std::atoi(argv[4]));
  double load[3] = {-1, -1, -1};
  if (getloadavg(load, 3) != 3) load[0] = load[1] = load[2] = -1;
  vorn::bench::InitializeInterleaved(argc, argv);
  vorn::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto& per_page = CpuPerPage();
  if (per_page.count(19) && per_page.count(190) && per_page.count(1900)) {
    using vorn::bench::RatioReporter;
    const double a = RatioReporter::Median(per_page[19]), b = RatioReporter::Median(per_page[190]),
                 c = RatioReporter::Median(per_page[1900]);
    std::printf(
        "CPU per page (medians): 19 pages %.2f ms, 190 pages %.2f ms, 1,900 pages %.2f ms; "
        "1,900 / 190: %.2f\n",
        a, b, c, b > 0 ? c / b : 0.0);
    auto& system = SystemPerPage();
    std::printf(
        "of which system time (the kernel's part of the system calls, the syncs' included; "
        "not the wait for the disk): 19 pages %.2f ms, 190 pages %.2f ms, 1,900 pages %.2f ms; "
        "syncs per page at 1,900 pages: %.2f\n",
        RatioReporter::Median(system[19]), RatioReporter::Median(system[190]),
        RatioReporter::Median(system[1900]), RatioReporter::Median(SyncsPerPage()[1900]));
  }
  PrintInstructions();
  double after[3] = {-1, -1, -1};
  if (getloadavg(after, 3) != 3) after[0] = after[1] = after[2] = -1;
  std::printf("load average %.2f %.2f %.2f before, %.2f %.2f %.2f after, on %u CPUs\n", load[0],
              load[1], load[2], after[0], after[1], after[2], std::thread::hardware_concurrency());
  return 0;
}
