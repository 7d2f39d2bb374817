// The script machine against Lua 5.4 and against LuaJIT's interpreter (`luajit -joff`,
// the fastest interpreter of its kind), one program per family: float arithmetic in
// nested loops, a static 2-D array, a DYNAMIC array, FUNCTION and by-reference
// PROCEDURE calls, GOSUB, strings (concatenation, CHR, UPPER, MID, LEN, ASC) and a
// bubble sort. The scripts are compiled by the script compiler and run with the
// generic built-ins; the Lua programs are the same programs written as a Lua author
// would, with global variables (Lua's loop counters and parameters are locals by the
// language). Each pair must end with the same value in its result variable. Lua 5.4
// runs in this process; LuaJIT (installed on its own, with no library to link) runs as
// a child process that times its own runs with os.clock, one child per repetition.
// After the runs it prints, per family, the other side's time divided by ours: the CPU
// time of the best of the repetitions of this one run (the machine may be busy: CPU
// time leaves out the time a process waited for a processor; the repetitions of all
// sides are interleaved, so that a busy spell falls on every side), and the load
// average before and after.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "script/builtin_table.h"
#include "script/codfile.h"
#include "script/compiler.h"
#include "script/tskdat2.h"

#ifdef VORN_HAVE_LUA
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

namespace {

using vorn::script::tskdat2;

struct Program {
  const char* name;
  const char* basic;   // the script, lines separated by CR LF
  const char* result;  // the numeric variable both programs end with
  const char* lua;     // the same program in Lua
};

const Program kPrograms[] = {
    {"arithmetic",
     "X = 0\r\nFOR I = 1 TO 300\r\nFOR J = 1 TO 300\r\nX = X + I * 0.5 - J / 4\r\nNEXT\r\n"
     "NEXT\r\n",
     "X", "x = 0 for i = 1, 300 do for j = 1, 300 do x = x + i * 0.5 - j / 4 end end"},
    // The largest 2-D array the variable area holds, filled and summed five times.
    {"static_array",
     "DIM A(60, 60)\r\nFOR K = 1 TO 5\r\nFOR I = 1 TO 60\r\nFOR J = 1 TO 60\r\n"
     "A(I, J) = I * J + K\r\nNEXT\r\nNEXT\r\nS = 0\r\nFOR I = 1 TO 60\r\nFOR J = 1 TO 60\r\n"
     "S = S + A(I, J)\r\nNEXT\r\nNEXT\r\nNEXT\r\n",
     "S",
     "for k = 1, 5 do for i = 1, 60 do for j = 1, 60 do a[i][j] = i * j + k end end "
     "s = 0 for i = 1, 60 do for j = 1, 60 do s = s + a[i][j] end end end"},
    {"dynamic_array",
     "DYNAMIC D(20000)\r\nFOR I = 1 TO 20000\r\nD(I) = I * 2\r\nNEXT\r\nS = 0\r\n"
     "FOR I = 1 TO 20000\r\nS = S + D(I)\r\nNEXT\r\n",
     "S", "for i = 1, 20000 do d[i] = i * 2 end s = 0 for i = 1, 20000 do s = s + d[i] end"},
    {"calls",
     "FUNCTION F(X)\r\nRVAL = X * 2 + 1\r\nENDFUNC\r\nPROCEDURE P(@N, V)\r\nN = N + V\r\n"
     "ENDPROC\r\nY = 0\r\nZ = 0\r\nFOR I = 1 TO 50000\r\nY = Y + F(I)\r\nP(Z, I)\r\nNEXT\r\n"
     "R = Y + Z\r\n",
     "R",
     "function f(x) return x * 2 + 1 end function p(n, v) return n + v end "
     "y = 0 z = 0 for i = 1, 50000 do y = y + f(i) z = p(z, i) end r = y + z"},
    {"gosub",
     "X = 0\r\nFOR I = 1 TO 100000\r\nGOSUB 100\r\nNEXT\r\nEND\r\n100 X = X + 1\r\nRETURN\r\n", "X",
     "function sub() x = x + 1 end x = 0 for i = 1, 100000 do sub() end"},
    {"strings",
     "L = 0\r\nFOR I = 1 TO 20000\r\nS$ = CHR(65 + I - INT(I / 26) * 26)\r\n"
     "T$ = UPPER(S$ + \"abc\")\r\nU$ = MID(T$ + T$, 2, 5)\r\nL = L + LEN(U$) + ASC(U$)\r\nNEXT\r\n",
     "L",
     "l = 0 for i = 1, 20000 do s = string.char(65 + i % 26) t = string.upper(s .. 'abc') "
     "u = string.sub(t .. t, 2, 6) l = l + #u + string.byte(u) end"},
    {"sorting",
     "DIM A(200)\r\nSEED = 12345\r\nFOR I = 1 TO 200\r\nSEED = SEED * 1103 + 12345\r\n"
     "SEED = SEED - INT(SEED / 65536) * 65536\r\nA(I) = SEED\r\nNEXT\r\nFOR I = 1 TO 199\r\n"
     "FOR J = 1 TO 200 - I\r\nIF A(J) > A(J + 1) THEN\r\nT = A(J)\r\nA(J) = A(J + 1)\r\n"
     "A(J + 1) = T\r\nENDIF\r\nNEXT\r\nNEXT\r\nR = A(1) + A(100) * 3 + A(200) * 7\r\n",
     "R",
     "seed = 12345 for i = 1, 200 do seed = (seed * 1103 + 12345) % 65536 b[i] = seed end "
     "for i = 1, 199 do for j = 1, 200 - i do "
     "if b[j] > b[j + 1] then b[j], b[j + 1] = b[j + 1], b[j] end end end "
     "r = b[1] + b[100] * 3 + b[200] * 7"},
};

// The result of the last run of each side, to check that both compute the same.
std::map<std::string, double>& Results() {
  static std::map<std::string, double> results;
  return results;
}

void RunVorn(benchmark::State& state, const Program& program) {
  vorn::script::InstallGenericBuiltins();
  vorn::script::Bcomp compiler;
  tskdat2 task;
  task.Compiler = &compiler;
  task.RegisterBuiltins();
  vorn::script::CompiledScript compiled;
  if (!compiler.CompileText(program.basic, compiled)) {
    state.SkipWithError(compiler.LastScriptError().c_str());
    return;
  }
  int16_t result_at = -1;
  for (const auto& v : compiler.Variables()) {
    if (v.Name == program.result && v.Owner.empty()) result_at = v.Offset;
  }
  if (result_at < 0 || !task.LoadCompiled(vorn::script::EncodeCompiledScript(compiled), "b.cod")) {
    state.SkipWithError("load failed");
    return;
  }
  for (auto _ : state) {
    task.ResetMachine();
    task.Running = 1;
    while (task.Running) {
      if (!task.RunSlice(1 << 20).ok) {
        state.SkipWithError("run-time error");
        return;
      }
    }
  }
  Results()[std::string("vorn/") + program.name] =
      vorn::GetF64(task.VariableArea.data() + result_at);
}

#ifdef VORN_HAVE_LUA
void RunLua(benchmark::State& state, const Program& program) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  // The tables exist before the runs, as the script's arrays do.
  luaL_dostring(L, "a = {} for i = 1, 60 do a[i] = {} end d = {} b = {}");
  if (luaL_loadstring(L, program.lua) != LUA_OK) {
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    return;
  }
  for (auto _ : state) {
    lua_pushvalue(L, -1);
    if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
  }
  std::string global(program.result);
  std::transform(global.begin(), global.end(), global.begin(), ::tolower);
  lua_getglobal(L, global.c_str());
  Results()[std::string("lua/") + program.name] = lua_tonumber(L, -1);
  lua_close(L);
}
#endif

// LuaJIT's interpreter in a child process: the program comes on its standard input;
// the child runs it until `kLuaJitMinSeconds` of CPU time have passed and prints the CPU
// time of one run and the result variable. The tables exist before the runs, as above.
constexpr double kLuaJitMinSeconds = 0.2;

extern "C" char** environ;

struct ChildRun {
  bool started = false;  // false: no luajit on the PATH
  bool ok = false;
  double seconds = 0, result = 0;
};

ChildRun RunLuaJitChild(const Program& program) {
  ChildRun run;
  std::string global(program.result);
  std::transform(global.begin(), global.end(), global.begin(), ::tolower);
  const std::string harness =
      "local f = assert(loadstring(io.read('*a'))) "
      "a = {} for i = 1, 60 do a[i] = {} end d = {} b = {} "
      "local n, t0 = 0, os.clock() "
      "repeat f() n = n + 1 until os.clock() - t0 >= " +
      std::to_string(kLuaJitMinSeconds) +
      " io.write(string.format('%.17g %.17g', (os.clock() - t0) / n, " + global + "))";
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return run;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::string name = "luajit", jit_off = "-joff", execute = "-e";
  char* argv[] = {name.data(), jit_off.data(), execute.data(), const_cast<char*>(harness.c_str()),
                  nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "luajit", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  if (spawned == 0) {
    run.started = true;
    const std::string text = program.lua;
    size_t written = 0;
    while (written < text.size()) {
      const ssize_t n = write(in[1], text.data() + written, text.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      written += size_t(n);
    }
  }
  close(in[1]);
  std::string answer;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    answer.append(buffer, size_t(n));
  }
  close(out[0]);
  if (spawned != 0) return run;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::sscanf(answer.c_str(), "%lf %lf", &run.seconds, &run.result) == 2;
  return run;
}

bool g_luajit_missing = false;

// The best CPU time per run of each benchmark over its repetitions.
std::map<std::string, double>& BestSeconds() {
  static std::map<std::string, double> best;
  return best;
}

void RunLuaJit(benchmark::State& state, const Program& program) {
  for (auto _ : state) {
    const ChildRun run = RunLuaJitChild(program);
    if (!run.started) {
      g_luajit_missing = true;
      state.SkipWithError("luajit is not installed");
      return;
    }
    if (!run.ok) {
      state.SkipWithError("luajit failed");
      return;
    }
    state.SetIterationTime(run.seconds);  // the child's CPU time of one run
    Results()[std::string("luajit/") + program.name] = run.result;
  }
}

// The load average over the last minute.
std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string first;
  in >> first;
  return first.empty() ? "unknown" : first;
}

class BestTimeReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations <= 0) continue;
      // The child's own CPU time stands as the manual time of LuaJIT's runs.
      const bool child = run.run_name.function_name.rfind("luajit/", 0) == 0;
      const double seconds =
          (child ? run.real_accumulated_time : run.cpu_accumulated_time) / double(run.iterations);
      auto [it, added] = BestSeconds().try_emplace(run.run_name.function_name, seconds);
      if (!added) it->second = std::min(it->second, seconds);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  for (const Program& p : kPrograms) {
    benchmark::RegisterBenchmark((std::string("vorn/") + p.name).c_str(), [&p](
                                                                              benchmark::State& s) {
      RunVorn(s, p);
    })->Repetitions(7);
#ifdef VORN_HAVE_LUA
    benchmark::RegisterBenchmark((std::string("lua/") + p.name).c_str(), [&p](benchmark::State& s) {
      RunLua(s, p);
    })->Repetitions(7);
#endif
    benchmark::RegisterBenchmark((std::string("luajit/") + p.name).c_str(),
                                 [&p](benchmark::State& s) { RunLuaJit(s, p); })
        ->Iterations(1)
        ->UseManualTime()
        ->Repetitions(7);
  }
  const std::string load_before = LoadAverage();
  // The repetitions of all sides interleaved in random order, so that a busy spell of
  // the machine falls on both (a flag given on the command line still wins).
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-14s %11s %11s %11s %9s %11s  %s\n", "family", "vorn cpu us", "lua cpu us",
              "luajit us", "lua/vorn", "luajit/vorn", "results (vorn, lua, luajit)");
  auto best = [](const std::string& name) {
    return BestSeconds().count(name) ? BestSeconds()[name] : 0.0;
  };
  for (const Program& p : kPrograms) {
    const std::string ours = std::string("vorn/") + p.name;
    const std::string lua = std::string("lua/") + p.name;
    const std::string jit = std::string("luajit/") + p.name;
    const double ours_s = best(ours), lua_s = best(lua), jit_s = best(jit);
    const bool differ = (Results().count(lua) && Results()[ours] != Results()[lua]) ||
                        (Results().count(jit) && Results()[ours] != Results()[jit]);
    std::printf("%-14s %11.1f %11.1f %11.1f %9.2f %11.2f  %.17g, %.17g, %.17g%s\n", p.name,
                ours_s * 1e6, lua_s * 1e6, jit_s * 1e6, ours_s > 0 ? lua_s / ours_s : 0.0,
                ours_s > 0 ? jit_s / ours_s : 0.0, Results()[ours], Results()[lua], Results()[jit],
                differ ? "  (results differ)" : "");
  }
  if (g_luajit_missing)
    std::printf("luajit is not installed: no comparison with its interpreter\n");
  std::printf("load average (1 min): %s before the runs, %s after\n", load_before.c_str(),
              LoadAverage().c_str());
  benchmark::Shutdown();
  return 0;
}
