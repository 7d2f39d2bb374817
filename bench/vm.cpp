// The script machine against Lua 5.4 on source-equivalent programs: an arithmetic
// FOR loop, a 2-D array fill and sum with index checks, string building with
// CONCAT/MID/LEN, a by-reference FUNCTION call in a loop, GOSUB/RETURN. The scripts
// are compiled by the script compiler; the Lua programs use global variables. Each
// pair must end with the same value in its result variable. After the runs it prints,
// per program, our instructions per second and our loop iterations per second
// divided by Lua's (best of the repetitions of the same run).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "script/builtin_dispatch.h"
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
  int64_t iterations;  // loop iterations of one run
  const char* lua;     // the same program in Lua, global variables
};

const Program kPrograms[] = {
    {"arith", "X = 0\r\nFOR I = 1 TO 100000\r\nX = X + I * 2\r\nNEXT\r\n", "X", 100000,
     "x = 0 for i = 1, 100000 do x = x + i * 2 end"},
    {"array2d",
     "DIM A(50, 50)\r\nFOR I = 1 TO 50\r\nFOR J = 1 TO 50\r\nA(I, J) = I * J\r\nNEXT\r\n"
     "NEXT\r\nS = 0\r\nFOR I = 1 TO 50\r\nFOR J = 1 TO 50\r\nS = S + A(I, J)\r\nNEXT\r\n"
     "NEXT\r\n",
     "S", 2 * 50 * 50,
     "for i = 1, 50 do for j = 1, 50 do a[i][j] = i * j end end "
     "s = 0 for i = 1, 50 do for j = 1, 50 do s = s + a[i][j] end end"},
    {"strings",
     "S$ = \"\"\r\nL = 0\r\nFOR I = 1 TO 10000\r\nS$ = MID(S$ + \"ab\", 2, 100)\r\n"
     "L = L + LEN(S$)\r\nNEXT\r\n",
     "L", 10000,
     "s = '' l = 0 for i = 1, 10000 do s = string.sub(s .. 'ab', 2, 101) l = l + #s end"},
    {"byref_call",
     "FUNCTION F(@X)\r\nX = X + 1\r\nRVAL = X * 2\r\nENDFUNC\r\nY = 0\r\nZ = 0\r\n"
     "FOR I = 1 TO 100000\r\nY = Y + F(Z)\r\nNEXT\r\n",
     "Y", 100000,
     "function f(x) x = x + 1 return x * 2, x end "
     "y = 0 z = 0 for i = 1, 100000 do local r r, z = f(z) y = y + r end"},
    {"gosub",
     "X = 0\r\nFOR I = 1 TO 100000\r\nGOSUB 100\r\nNEXT\r\nEND\r\n100 X = X + 1\r\nRETURN\r\n", "X",
     100000, "function sub() x = x + 1 end x = 0 for i = 1, 100000 do sub() end"},
};

// MID and LEN as the generic built-ins define them, for the string program.
void Mid(tskdat2& t) {
  std::string_view text = t.ArgStrings[1].Text();
  double start = std::nearbyint(t.ArgNumbers[2]);
  double count = std::nearbyint(t.ArgNumbers[3]);
  size_t from = start < 1 ? 0 : size_t(std::min(start - 1, 256.0));
  size_t n = count < 0 ? 0 : size_t(std::min(count, 256.0));
  t.StrAccumulator.Set(from >= text.size() ? std::string_view() : text.substr(from, n));
}
void Len(tskdat2& t) {
  t.NumAccumulator = t.ArgStrings[1].Length();
}

// The result of the last run of each side, to check that both compute the same.
std::map<std::string, double>& Results() {
  static std::map<std::string, double> results;
  return results;
}

void RunVorn(benchmark::State& state, const Program& program) {
  vorn::script::GenericBuiltins().Set(201, Mid);
  vorn::script::GenericBuiltins().Set(104, Len);
  vorn::script::Bcomp compiler;
  vorn::script::CompiledScript compiled;
  if (!compiler.CompileText(program.basic, compiled)) {
    state.SkipWithError(compiler.LastScriptError().c_str());
    return;
  }
  int16_t result_at = -1;
  for (const auto& v : compiler.Variables()) {
    if (v.Name == program.result && v.Owner.empty()) result_at = v.Offset;
  }
  tskdat2 task;
  if (result_at < 0 || !task.LoadCompiled(vorn::script::EncodeCompiledScript(compiled), "b.cod")) {
    state.SkipWithError("load failed");
    return;
  }
  int64_t instructions = 0;
  for (auto _ : state) {
    task.ResetMachine();
    task.Running = 1;
    while (task.Running) {
      tskdat2::SliceResult r = task.RunSlice(1 << 20);
      instructions += r.executed;
      if (!r.ok) {
        state.SkipWithError("run-time error");
        return;
      }
    }
  }
  Results()[std::string("vorn/") + program.name] =
      vorn::GetF64(task.VariableArea.data() + result_at);
  state.counters["iter/s"] = benchmark::Counter(
      double(program.iterations) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["instr/s"] = benchmark::Counter(double(instructions), benchmark::Counter::kIsRate);
}

#ifdef VORN_HAVE_LUA
void RunLua(benchmark::State& state, const Program& program) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaL_dostring(L, "a = {} for i = 1, 50 do a[i] = {} end");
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
  state.counters["iter/s"] = benchmark::Counter(
      double(program.iterations) * double(state.iterations()), benchmark::Counter::kIsRate);
}
#endif

// The best rate of each benchmark over its repetitions (the machine may be busy).
struct Best {
  double iterations = 0;
  double instructions = 0;
};
std::map<std::string, Best>& Rates() {
  static std::map<std::string, Best> rates;
  return rates;
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      Best& best = Rates()[run.run_name.function_name];
      if (auto it = run.counters.find("iter/s"); it != run.counters.end()) {
        best.iterations = std::max(best.iterations, double(it->second));
      }
      if (auto it = run.counters.find("instr/s"); it != run.counters.end()) {
        best.instructions = std::max(best.instructions, double(it->second));
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  for (const Program& p : kPrograms) {
    benchmark::RegisterBenchmark((std::string("vorn/") + p.name).c_str(), [&p](
                                                                              benchmark::State& s) {
      RunVorn(s, p);
    })->Repetitions(3);
#ifdef VORN_HAVE_LUA
    benchmark::RegisterBenchmark((std::string("lua/") + p.name).c_str(), [&p](benchmark::State& s) {
      RunLua(s, p);
    })->Repetitions(3);
#endif
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-12s %14s %14s %14s %7s %s\n", "program", "vorn instr/s", "vorn iter/s",
              "lua iter/s", "ratio", "results (vorn, lua)");
  for (const Program& p : kPrograms) {
    const std::string ours_name = std::string("vorn/") + p.name;
    const std::string lua_name = std::string("lua/") + p.name;
    const Best ours = Rates()[ours_name];
    const Best lua = Rates()[lua_name];
    std::printf("%-12s %14.0f %14.0f %14.0f %7.2f %.17g, %.17g%s\n", p.name, ours.instructions,
                ours.iterations, lua.iterations,
                lua.iterations > 0 ? ours.iterations / lua.iterations : 0.0, Results()[ours_name],
                Results()[lua_name],
                Results()[ours_name] == Results()[lua_name] ? "" : "  (results differ)");
  }
  benchmark::Shutdown();
  return 0;
}
