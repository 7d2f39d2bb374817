#pragma once
// A console reporter that keeps each benchmark's real time per iteration, for the
// ratio of two benchmarks that a program prints at its end. With repetitions (run
// interleaved, so that both sides meet the same load) the ratio is that of the medians.
// The CPU time per iteration is kept as well (cpu_samples).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vorn::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        samples[run.run_name.function_name].push_back(run.real_accumulated_time /
                                                      double(run.iterations));
        cpu_samples[run.run_name.function_name].push_back(run.cpu_accumulated_time /
                                                          double(run.iterations));
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Prints "label: ratio (a us vs b us)" when both benchmarks ran.
  void PrintRatio(const std::string& label, const std::string& a, const std::string& b) const {
    auto x = samples.find(a);
    auto y = samples.find(b);
    if (x == samples.end() || y == samples.end()) return;
    const double top = Median(x->second), bottom = Median(y->second);
    if (bottom <= 0) return;
    std::printf("%s: %.2f (%.1f us vs %.1f us%s)\n", label.c_str(), top / bottom, top * 1e6,
                bottom * 1e6, x->second.size() > 1 ? ", medians" : "");
  }

  static double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }

  std::map<std::string, std::vector<double>> samples, cpu_samples;
};

// Google Benchmark's start with the repetitions of every benchmark run in turns, in
// random order, so that a busy spell of the machine falls on both sides of a ratio (a
// flag given on the command line still wins).
inline void InitializeInterleaved(int argc, char** argv) {
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> args(argv, argv + argc);
  args.insert(args.begin() + (argc > 0 ? 1 : 0), interleave);
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
}

}  // namespace vorn::bench
