#pragma once
// A console reporter that keeps each benchmark's real time per iteration, for the
// ratio of two benchmarks that a program prints at its end.
#include <benchmark/benchmark.h>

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
        seconds[run.run_name.function_name] = run.real_accumulated_time / double(run.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Prints "label: ratio (a us vs b us)" when both benchmarks ran.
  void PrintRatio(const std::string& label, const std::string& a, const std::string& b) const {
    auto x = seconds.find(a);
    auto y = seconds.find(b);
    if (x == seconds.end() || y == seconds.end() || y->second <= 0) return;
    std::printf("%s: %.2f (%.1f us vs %.1f us)\n", label.c_str(), x->second / y->second,
                x->second * 1e6, y->second * 1e6);
  }

  std::map<std::string, double> seconds;
};

}  // namespace vorn::bench
