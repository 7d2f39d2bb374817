// A scheduler pass against the machine's own slices: a terminal task in state 1 runs a
// loop of 100,000 iterations inside one pass, stepped one instruction per Step as the
// scheduler steps every task, and the same task run by RunSlice alone.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "script/builtin_table.h"
#include "script/codfile.h"
#include "script/compiler.h"
#include "script/scheduler.h"
#include "script/tskdat2.h"

namespace {

using namespace vorn::script;

const char* const kLoop = "X = 0\r\nFOR I = 1 TO 100000\r\nX = X + I * 2\r\nNEXT\r\n";

std::unique_ptr<tskdat2> Loaded(Bcomp& compiler) {
  auto task = std::make_unique<tskdat2>();
  task->Compiler = &compiler;
  task->RegisterBuiltins();
  CompiledScript script;
  if (!compiler.CompileText(kLoop, script)) return nullptr;
  if (!task->LoadCompiled(EncodeCompiledScript(script), "bench.cod")) return nullptr;
  task->TerminalNumber = 0;
  task->MoveTaskState(TaskPhase::kRunning);
  return task;
}

void BM_SchedulerPass(benchmark::State& state) {
  StartScriptRunTime();
  Bcomp compiler;
  Scheduler scheduler;
  int64_t instructions = 0;
  for (auto _ : state) {
    state.PauseTiming();
    scheduler.Tasks().push_back(Loaded(compiler));
    state.ResumeTiming();
    scheduler.Run();
    instructions += 700003;
  }
  state.counters["instr/s"] = benchmark::Counter(double(instructions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SchedulerPass)->Unit(benchmark::kMillisecond);

void BM_RunSlice(benchmark::State& state) {
  StartScriptRunTime();
  Bcomp compiler;
  int64_t instructions = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<tskdat2> task = Loaded(compiler);
    state.ResumeTiming();
    while (task->Running) instructions += task->RunSlice(1 << 30).executed;
  }
  state.counters["instr/s"] = benchmark::Counter(double(instructions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RunSlice)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
