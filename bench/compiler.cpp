// The script compiler against the Lua 5.4 compiler: a generated 5,000-line session
// script (routines, by-reference calls, arrays, FOR, WHILE, IF blocks, string and
// numeric expressions, built-in calls) compiled into its ".cod" file, beside
// `luac5.4 -p` on the same program written in Lua, from the same run. Times are CPU
// times (the machine may be shared): ours from the benchmark, luac's from the child
// process's own accounting, also shown less the CPU of `luac5.4 -v` (a start that
// compiles nothing). After the runs it prints the times and our ratio.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "script/compiler.h"

extern char** environ;

namespace {

constexpr int kLines = 5000;
const char* const kLuac = "/usr/bin/luac5.4";

// One unit of the script and of its Lua twin, line for line; `k` makes the routine
// names unique. The routines' own variables stay few, so that the variable area holds
// the whole script.
void AddUnit(int k, std::vector<std::string>& basic, std::vector<std::string>& lua) {
  std::string n = std::to_string(k);
  auto both = [&](std::string b, std::string l) {
    basic.push_back(std::move(b));
    lua.push_back(std::move(l));
  };
  both("| unit " + n, "-- unit " + n);
  both("PROCEDURE P" + n + "(@A, B)", "function P" + n + "(a, b)");
  both("  A = A + B * 2 - (A / 4)", "  a = a + b * 2 - (a / 4)");
  both("  IF A > 100 THEN A = A - 100", "  if a > 100 then a = a - 100 end");
  both("ENDPROC", "return a end");
  both("FUNCTION F" + n + "(X, Y)", "function F" + n + "(x, y)");
  both("  RVAL = X * Y + (X - Y) / 2", "  local rval = x * y + (x - y) / 2");
  both("ENDFUNC", "return rval end");
  both("FOR I = 1 TO 20", "for i = 1, 20 do");
  both("  ARR(I) = F" + n + "(I, 3) + I ^ 2", "  arr[i] = F" + n + "(i, 3) + i ^ 2");
  both("  IF ARR(I) > 50 AND I <> 3 THEN", "  if arr[i] > 50 and i ~= 3 then");
  both("    S$ = S$ + \"x\" + STR(I)", "    s = s .. \"x\" .. tostring(i)");
  both("  ELSE", "  else");
  both("    S$ = MID(S$, 1, 10)", "    s = string.sub(s, 1, 10)");
  both("  ENDIF", "  end");
  both("NEXT I", "end");
  both("T = 0", "t = 0");
  both("WHILE T < 10 AND LEN(S$) >= 0", "while t < 10 and #s >= 0 do");
  both("  T = T + 1", "  t = t + 1");
  both("  P" + n + "(T, M(2, 3))", "  t = P" + n + "(t, m[2][3])");
  both("WEND", "end");
}

struct Sources {
  std::string folder;
  std::string script;
  std::string lua;
};

const Sources& GeneratedSources() {
  static const Sources sources = [] {
    std::vector<std::string> basic = {"DIM ARR(20), M(3, 4)", "S$ = \"\""};
    std::vector<std::string> lua = {"arr, m = {}, {{}, {}, {}}", "s = \"\""};
    // 2 + 238 units of 21 lines: 5,000 lines, no unit cut.
    for (int k = 1; int(basic.size()) < kLines; ++k) AddUnit(k, basic, lua);
    Sources s;
    s.folder = vorn::platform::TempFolder() + "bench_compiler/";
    (void)vorn::platform::MakeFolders(s.folder);
    s.script = s.folder + "bench.ord";
    s.lua = s.folder + "bench.lua";
    std::string b, l;
    for (size_t i = 0; i < basic.size(); ++i) {
      b += basic[i] + "\r\n";
      l += lua[i] + "\n";
    }
    if (!vorn::platform::WriteFileAtomic(s.script, b)) std::abort();
    if (!vorn::platform::WriteFileAtomic(s.lua, l)) std::abort();
    return s;
  }();
  return sources;
}

void BM_CompileScript(benchmark::State& state) {
  const Sources& s = GeneratedSources();
  vorn::script::Bcomp compiler;
  int16_t area = 0;
  for (auto _ : state) {
    compiler.ResetCompilerTables();
    if (!compiler.CompileScript(false, s.script, area)) {
      state.SkipWithError(("compile error: " + compiler.LastScriptError() + " at line " +
                           std::to_string(compiler.LastScriptErrorLine()))
                              .c_str());
      break;
    }
  }
  state.counters["lines"] = kLines;
}
BENCHMARK(BM_CompileScript)->Unit(benchmark::kMillisecond);

// The same without the files: source in memory, code kept in memory.
void BM_CompileText(benchmark::State& state) {
  const Sources& s = GeneratedSources();
  std::string text;
  vorn::platform::ReadWholeFile(s.script, text);
  vorn::script::Bcomp compiler;
  for (auto _ : state) {
    compiler.ResetCompilerTables();
    vorn::script::CompiledScript out;
    benchmark::DoNotOptimize(compiler.CompileText(text, out));
  }
}
BENCHMARK(BM_CompileText)->Unit(benchmark::kMillisecond);

// Runs luac; the child's CPU seconds (user + system), or -1 when it failed.
double RunLuac(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string program = kLuac;
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 01, 0);
  int rc = posix_spawn(&pid, kLuac, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_LuacParse(benchmark::State& state) {
  const Sources& s = GeneratedSources();
  for (auto _ : state) {
    double cpu = RunLuac({"-p", s.lua});
    if (cpu < 0) {
      state.SkipWithError("luac5.4 -p failed (is /usr/bin/luac5.4 installed?)");
      break;
    }
    state.SetIterationTime(cpu);
  }
}
BENCHMARK(BM_LuacParse)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_LuacStartOnly(benchmark::State& state) {
  for (auto _ : state) {
    double cpu = RunLuac({"-v"});
    if (cpu < 0) {
      state.SkipWithError("luac5.4 -v failed");
      break;
    }
    state.SetIterationTime(cpu);
  }
}
BENCHMARK(BM_LuacStartOnly)->Unit(benchmark::kMillisecond)->UseManualTime();

// Keeps each benchmark's CPU time per iteration (ms; for luac the child's, reported as
// its manual time) for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (!r.error_occurred && r.run_type == Run::RT_Iteration) {
        ms[r.benchmark_name()] = r.benchmark_name().ends_with("manual_time")
                                     ? r.GetAdjustedRealTime()
                                     : r.GetAdjustedCPUTime();
      }
    }
  }
  std::map<std::string, double> ms;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto get = [&](const char* name) {
    auto it = reporter.ms.find(name);
    return it == reporter.ms.end() ? -1.0 : it->second;
  };
  double ours = get("BM_CompileScript");
  double luac = get("BM_LuacParse/manual_time");
  double start = get("BM_LuacStartOnly/manual_time");
  if (ours > 0 && luac > 0) {
    double net = start > 0 ? luac - start : luac;
    std::printf(
        "\n%d lines, CPU times: compile %.3f ms (in memory %.3f ms); luac5.4 -p %.3f ms, "
        "%.3f ms without its start\n",
        kLines, ours, get("BM_CompileText"), luac, net);
    std::printf("luac time / our time: %.2f (%.2f without luac's start); goal: 1 or more\n",
                luac / ours, net > 0 ? net / ours : 0.0);
  }
  benchmark::Shutdown();
  return 0;
}
