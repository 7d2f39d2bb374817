// The script machine against Lua 5.4 on source-equivalent programs: an arithmetic
// FOR loop, a 2-D array fill and sum with index checks, string building with
// CONCAT/MID/LEN, a by-reference FUNCTION call in a loop, GOSUB/RETURN. The script
// programs are the instruction sequences the compiler emits for the BASIC shown
// beside each (assembled by hand); the Lua programs use global variables. After the
// runs it prints, per program, our loop iterations per second divided by Lua's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "script/builtin_dispatch.h"
#include "script/tskdat2.h"
#include "tests/support/script_assembler.h"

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
  const char* basic;  // what the code stands for
  std::string assembly;
  int16_t variables;
  int64_t iterations;  // loop iterations of one run
  const char* lua;     // the same program in Lua, global variables
};

// NEXT of a FOR loop whose counter is the double at `offset`.
std::string Next(int offset, const char* label) {
  std::string v = "0 8 " + std::to_string(offset);
  return "POP\nPUSH\nMOVE_AB\nLOAD_VAR " + v + "\nINC\nSTORE_VAR " + v + "\nSUB\nJUMP_IF_NOT_POS " +
         label + "\n";
}
// FOR counter = 1 TO limit.
std::string For(int offset, int limit) {
  return "LOAD_CONST 1\nSTORE_VAR 0 8 " + std::to_string(offset) + "\nLOAD_CONST " +
         std::to_string(limit) + "\nPUSH\n";
}
// B := element number of A(I, J) for a d1 × d2 array, I and J doubles at i and j.
std::string Index2(int i, int j, int d1, int d2) {
  std::string s = "LOAD_VAR 0 8 " + std::to_string(i) + "\nPUSH\nLOAD_VAR 0 8 " +
                  std::to_string(j) + "\nPUSH\n";
  s += "POP\nCHECK_INDEX " + std::to_string(d2) + " 5\n";
  s += "DEC\nMOVE_AB\nLOAD_CONST " + std::to_string(d1) + "\nMUL\nMOVE_AB\nPOP\nCHECK_INDEX " +
       std::to_string(d1) + " 5\nADD\n";
  s += "DEC\nMOVE_AB\n";
  return s;
}

constexpr int kLoop = 100000;
constexpr int kSide = 50;  // 50 × 50 doubles: the variable area holds at most 32,700 bytes

std::vector<Program> Programs() {
  std::vector<Program> p;
  // X at 0, I at 8.
  p.push_back({"arith", "FOR I = 1 TO N: X = X + I * 2: NEXT",
               "LOAD_CONST 0\nSTORE_VAR 0 8 0\n" + For(8, kLoop) +
                   "loop:\nLOAD_VAR 0 8 0\nPUSH\nLOAD_VAR 0 8 8\nPUSH\nLOAD_CONST 2\nMOVE_AB\n"
                   "POP\nMUL\nMOVE_AB\nPOP\nADD\nSTORE_VAR 0 8 0\n" +
                   Next(8, "loop") + "POP\nEND\n",
               16, kLoop, "x = 0\nfor i = 1, n do x = x + i * 2 end"});
  // A(50, 50) at 0, I, J, S after it.
  const int i = kSide * kSide * 8, j = i + 8, s = i + 16;
  std::string fill = For(i, kSide) + "fill_i:\n" + For(j, kSide) + "fill_j:\n" + "LOAD_VAR 0 8 " +
                     std::to_string(i) + "\nPUSH\nLOAD_VAR 0 8 " + std::to_string(j) +
                     "\nMOVE_AB\nPOP\nMUL\nPUSH\n" + Index2(i, j, kSide, kSide) +
                     "POP\nSTORE_ELEM 0 8 0\n" + Next(j, "fill_j") + "POP\n" + Next(i, "fill_i") +
                     "POP\n";
  std::string sum = "LOAD_CONST 0\nSTORE_VAR 0 8 " + std::to_string(s) + "\n" + For(i, kSide) +
                    "sum_i:\n" + For(j, kSide) + "sum_j:\n" + "LOAD_VAR 0 8 " + std::to_string(s) +
                    "\nPUSH\n" + Index2(i, j, kSide, kSide) +
                    "LOAD_ELEM 0 8 0\nMOVE_AB\nPOP\nADD\nSTORE_VAR 0 8 " + std::to_string(s) +
                    "\n" + Next(j, "sum_j") + "POP\n" + Next(i, "sum_i") + "POP\n";
  p.push_back({"array2d", "DIM A(50,50): FOR I..FOR J: A(I,J) = I * J ... then S = S + A(I,J)",
               fill + sum + "END\n", int16_t(s + 8), 2 * kSide * kSide,
               "for i = 1, 50 do for j = 1, 50 do a[i][j] = i * j end end\n"
               "s = 0\nfor i = 1, 50 do for j = 1, 50 do s = s + a[i][j] end end"});
  // S$ at 0 (251 bytes), L at 251, I at 259.
  p.push_back({"strings", "FOR I = 1 TO N: S$ = MID(S$ + \"ab\", 2, 100): L = L + LEN(S$): NEXT",
               "LOAD_CONST 0\nSTORE_VAR 0 8 251\n" + For(259, kLoop / 10) +
                   "loop:\nLOAD_VAR 1 251 0\nPUSH_STR\nLOAD_STR_CONST \"ab\"\nMOVE_SS2\nPOP_STR\n"
                   "CONCAT\nPUSH_STR\nLOAD_CONST 2\nPUSH\nLOAD_CONST 100\nPUSH\nPOP_ARG 3\n"
                   "POP_ARG 2\nPOP_STR_ARG 1\nCALL_BUILTIN 201\nSTORE_VAR 1 251 0\n"
                   "LOAD_VAR 0 8 251\nPUSH\nLOAD_VAR 1 251 0\nPUSH_STR\nPOP_STR_ARG 1\n"
                   "CALL_BUILTIN 104\nMOVE_AB\nPOP\nADD\nSTORE_VAR 0 8 251\n" +
                   Next(259, "loop") + "POP\nEND\n",
               267, kLoop / 10,
               "s = ''\nl = 0\nfor i = 1, n // 10 do s = string.sub(s .. 'ab', 2, 101) l = l + #s "
               "end"});
  // FUNCTION F(@X): X = X + 1: RVAL = X * 2: ENDFUNC. X 0, RVAL 8, Y 16, Z 24, I 32, T 40.
  p.push_back({"byref_call", "FOR I = 1 TO N: Y = Y + F(Z): NEXT",
               "f:\nJUMP f_body\nf_body:\n"
               "LOAD_VAR 0 8 0\nPUSH\nLOAD_CONST 1\nMOVE_AB\nPOP\nADD\nSTORE_VAR 0 8 0\n"
               "LOAD_VAR 0 8 0\nPUSH\nLOAD_CONST 2\nMOVE_AB\nPOP\nMUL\nSTORE_VAR 0 8 8\n"
               "LOAD_VAR 0 8 8\nRETURN\n"
               "main:\nLOAD_CONST 0\nSTORE_VAR 0 8 16\nLOAD_CONST 0\nSTORE_VAR 0 8 24\n" +
                   For(32, kLoop) +
                   "loop:\nLOAD_VAR 0 8 16\nPUSH\n"
                   "LOAD_CONST 24\nPUSH\nLOAD_IND 0 8\nSTORE_VAR 0 8 0\nPUSH_RETURN\nJUMP f\n"
                   "STORE_VAR 0 8 40\nPOP\nLOAD_VAR 0 8 0\nSTORE_VAR 0 8 24\nLOAD_VAR 0 8 40\n"
                   "MOVE_AB\nPOP\nADD\nSTORE_VAR 0 8 16\n" +
                   Next(32, "loop") + "POP\nEND\n",
               48, kLoop,
               "function f(x) x = x + 1 return x * 2, x end\n"
               "y = 0 z = 0\nfor i = 1, n do local r r, z = f(z) y = y + r end"});
  // FOR I = 1 TO N: GOSUB 100: NEXT ... 100 X = X + 1: RETURN. X at 0, I at 8.
  p.push_back({"gosub", "FOR I = 1 TO N: GOSUB 100: NEXT: END: 100 X = X + 1: RETURN",
               "LOAD_CONST 0\nSTORE_VAR 0 8 0\n" + For(8, kLoop) +
                   "loop:\nPUSH_RETURN\nJUMP sub\n" + Next(8, "loop") +
                   "POP\nEND\nsub:\nLOAD_VAR 0 8 0\nPUSH\nLOAD_CONST 1\nMOVE_AB\nPOP\nADD\n"
                   "STORE_VAR 0 8 0\nRETURN\n",
               16, kLoop, "function sub() x = x + 1 end\nx = 0\nfor i = 1, n do sub() end"});
  return p;
}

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

// The best rate of each benchmark over its repetitions (the machine may be busy).
struct Best {
  double iterations = 0;
  double instructions = 0;
};
std::map<std::string, Best>& Rates() {
  static std::map<std::string, Best> rates;
  return rates;
}

void RunVorn(benchmark::State& state, const Program& program) {
  vorn::script::GenericBuiltins().Set(201, Mid);
  vorn::script::GenericBuiltins().Set(104, Len);
  vorn::testkit::ScriptAssembler as;
  as.Assemble(program.assembly);
  tskdat2 task;
  if (!task.LoadCompiled(as.File(program.variables), "bench.cod")) {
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
  state.counters["iter/s"] = benchmark::Counter(
      double(program.iterations) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["instr/s"] = benchmark::Counter(double(instructions), benchmark::Counter::kIsRate);
}

#ifdef VORN_HAVE_LUA
void RunLua(benchmark::State& state, const Program& program) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_pushinteger(L, kLoop);
  lua_setglobal(L, "n");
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
  lua_close(L);
  state.counters["iter/s"] = benchmark::Counter(
      double(program.iterations) * double(state.iterations()), benchmark::Counter::kIsRate);
}
#endif

// Keeps every run's rate for the ratio table.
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
  static const std::vector<Program> programs = Programs();
  for (const Program& p : programs) {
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
  // Best of the repetitions; the ratio is our loop iterations per second over Lua's.
  std::printf("\n%-12s %14s %14s %14s %7s\n", "program", "vorn instr/s", "vorn iter/s",
              "lua iter/s", "ratio");
  for (const Program& p : programs) {
    const Best ours = Rates()[std::string("vorn/") + p.name];
    const Best lua = Rates()[std::string("lua/") + p.name];
    std::printf("%-12s %14.0f %14.0f %14.0f %7.2f   %s\n", p.name, ours.instructions,
                ours.iterations, lua.iterations,
                lua.iterations > 0 ? ours.iterations / lua.iterations : 0.0, p.basic);
  }
  benchmark::Shutdown();
  return 0;
}
