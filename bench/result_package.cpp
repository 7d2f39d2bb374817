// The result package of a results table of 70,000 rows (84 MB): its CPU time and peak
// memory, side by side with `zip -q` packing the same three files, each in a process of
// its own (this program started again to pack, as the terminal would; zip(1) as it
// comes), so that both are measured the same way: user + system CPU time and the peak
// resident memory of the process (getrusage of the child). Run interleaved, five turns
// each; the ratio is that of the medians. The load average is in the header above.
// Goal: at most 1.5 x zip's CPU time, under 48 MB.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/files.h"
#include "portable/archive.h"
#include "ratio_reporter.h"
#include "support/table_builder.h"
#include "support/tempdir.h"

namespace {

using namespace vorn;

constexpr int kRows = 70000;
constexpr int kColumns = 60;
constexpr int kWidth = 19;  // 60 fields of 20 bytes: 1,200-byte rows, 84 MB in all
constexpr const char* kPackChild = "--pack-result-package";

// The session folder: param.dat, guid.txt and a results table whose rows hold what runs
// write (identity columns, answers with decimals, missing values).
const std::string& SessionFolder() {
  static testkit::TempDir dir;
  static const bool made = [] {
    testkit::TableBuilder header;
    for (int c = 0; c < kColumns; ++c) header.Column("P" + std::to_string(c + 1), 'C', kWidth);
    std::vector<uint8_t> bytes = header.Bytes();
    FILE* f = std::fopen(dir.File("S.pfr").c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::mt19937 random(32);
    std::vector<uint8_t> row(size_t(kColumns * (kWidth + 1)));
    for (int r = 0; r < kRows; ++r) {
      std::fill(row.begin(), row.end(), uint8_t(0));
      for (int c = 0; c < kColumns; ++c) {
        std::string value;
        if (c == 0) {
          value = "1";
        } else if (c == 2) {
          value = std::to_string(r + 1);
        } else if (c == 4) {
          value = "15/03/2024";
        } else if (random() % 10 == 0) {
          value = "-32000";
        } else {
          value = std::to_string(random() % 101) + "." + std::to_string(random() % 100);
        }
        PutCounted(row.data() + c * (kWidth + 1), kWidth, value);
      }
      std::fwrite(row.data(), 1, row.size(), f);
    }
    std::fclose(f);
    const std::string param = "1\r\n1\r\n1\r\n1\r\n1\r\n1\r\nS.SEA\r\n\r\n\r\n0\r\n";
    const std::string guid = "3f2a9c4e-8d61-4b7a-9e05-2c1d7f6b8a90\r\n";
    if (!platform::WriteFileAtomic(dir.File("param.dat"), param) ||
        !platform::WriteFileAtomic(dir.File("guid.txt"), guid)) {
      std::abort();
    }
    return true;
  }();
  (void)made;
  return dir.Path();
}

struct ChildUse {
  bool ok = false;
  double cpu_seconds = 0;
  double peak_mb = 0;
};

// Runs `argv` in `folder` and waits for it.
ChildUse RunChild(const std::vector<std::string>& argv, const std::string& folder) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(folder.c_str()) == 0) ::execv(args[0], args.data());
    ::_exit(127);
  }
  ChildUse use;
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return use;
  use.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  use.cpu_seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  use.peak_mb = double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
  return use;
}

std::string SelfPath() {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

void Measure(benchmark::State& state, const std::vector<std::string>& argv,
             const std::string& output) {
  const std::string folder = SessionFolder();
  double peak = 0;
  for (auto _ : state) {
    std::filesystem::remove(folder + output);
    const ChildUse use = RunChild(argv, folder);
    if (!use.ok) {
      state.SkipWithError(("failed: " + argv[0]).c_str());
      return;
    }
    state.SetIterationTime(use.cpu_seconds);
    peak = std::max(peak, use.peak_mb);
  }
  std::filesystem::remove(folder + output);
  state.counters["peak_MB"] = peak;
  state.counters["table_MB"] = double(std::filesystem::file_size(folder + "S.pfr")) / 1048576.0;
}

void BM_ResultPackage(benchmark::State& state) {
  Measure(state, {SelfPath(), kPackChild, SessionFolder() + "S.pfr"}, "S.rpo");
}
BENCHMARK(BM_ResultPackage)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_ZipQ(benchmark::State& state) {
  Measure(state, {"/usr/bin/zip", "-q", "S.zip", "param.dat", "guid.txt", "S.pfr"}, "S.zip");
}
BENCHMARK(BM_ZipQ)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], kPackChild) == 0) {
    // The child: the result package of the table, beside it, as the terminal packs it.
    std::string error;
    const bool ok = portable::PackResultPackage(
        std::filesystem::path(argv[2]).replace_extension(".rpo").string(), argv[2], &error);
    if (!ok) std::fprintf(stderr, "%s\n", error.c_str());
    return ok ? 0 : 1;
  }
  vorn::bench::InitializeInterleaved(argc, argv);
  vorn::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("result package / zip -q, CPU time", "BM_ResultPackage", "BM_ZipQ");
  benchmark::Shutdown();
  return 0;
}
