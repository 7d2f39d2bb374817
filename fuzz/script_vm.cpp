// Compiled script files through the loader and the machine: any bytes are refused or
// loaded, and any code runs to its end, to a run-time error or to the step limit
// without touching memory outside the machine's own. The fast loop and the reference
// executor must leave the same machine after the same number of instructions.
// Seeds: tests/tools/make_vm_seeds.py.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/errors.h"
#include "platform/ui.h"
#include "script/builtin_dispatch.h"
#include "script/handles.h"
#include "script/tskdat2.h"

namespace {

using vorn::script::HandleKind;
using vorn::script::tskdat2;

class SilentUserInterface : public vorn::platform::UserInterface {
 public:
  int ShowMessage(vorn::platform::MessageKind, vorn::platform::MessageButtons, const std::string&,
                  const std::string&) override {
    return vorn::platform::kResultOk;
  }
  void Beep(unsigned) override {}
};

struct FuzzObject : vorn::script::ScriptObject {};

int32_t g_object = 0;

// Built-ins of the kinds that reach into the machine: a stream read into a variable,
// objects by number, a call that runs again, a failing call, one that moves pc.
void RegisterFuzzBuiltins() {
  auto& table = vorn::script::GenericBuiltins();
  table.Set(140, [](tskdat2& t) {
    std::span<uint8_t> bytes = t.ResolveReference(t.ArgNumbers[1]);
    double count = std::clamp(t.ArgNumbers[2], 0.0, 1e6);
    if (!(count >= 0)) count = 0;
    const size_t n = std::min(bytes.size(), size_t(count));
    if (n > 0) std::memset(bytes.data(), 0xA5, n);
  });
  table.Set(141, [](tskdat2& t) { t.NumAccumulator = g_object; });
  table.Set(142, [](tskdat2& t) {
    t.Tables().Handles.Get<FuzzObject>(t.ArgNumbers[1], HandleKind::kStream);
  });
  table.Set(3, [](tskdat2& t) {
    if (t.WakeTime == 0) {
      t.WakeTime = 1;
      t.RepeatBuiltinCall();
    } else {
      t.WakeTime = 0;
    }
  });
  table.Set(144, [](tskdat2&) { throw vorn::VornError("fuzz"); });
  table.Set(145, [](tskdat2& t) { t.pc = int32_t(std::clamp(t.ArgNumbers[1], -1e6, 1e6)); });
}

struct Run {
  std::vector<uint8_t> state;
  int64_t executed = 0;
};

Run Execute(const uint8_t* data, size_t size, bool fast, int64_t limit) {
  Run run;
  tskdat2::UseFastLoopForTesting(fast);
  tskdat2 task;
  task.DynamicMemoryLimit = size_t(1) << 20;
  // The same number in every run: the task's own table is new.
  g_object =
      task.Tables().Handles.Add(HandleKind::kStream, nullptr, std::make_unique<FuzzObject>());
  std::vector<double> values(8, 0.0);
  try {
    if (!task.LoadCompiled({data, size}, "fuzz.cod")) return run;
  } catch (const vorn::VornError&) {
    return run;
  }
  if (data[size - 1] & 1) task.ValueArray = values;
  int slice = 0;
  while (task.Running && run.executed < limit) {
    int32_t budget = fast ? int32_t(1 + (slice++ * 37) % 61) : 1;
    budget = int32_t(std::min<int64_t>(budget, limit - run.executed));
    tskdat2::SliceResult r = task.RunSlice(budget);
    run.executed += r.executed;
    if (!r.ok) break;
  }
  // The machine as the state block, the variables and the counters hold it.
  std::array<uint8_t, vorn::script::kStateBlockSize> block{};
  task.SaveStateBlock(block);
  task.RestoreStateBlock(block);
  run.state.assign(block.begin(), block.end());
  run.state.insert(run.state.end(), task.VariableArea.begin(), task.VariableArea.end());
  for (const auto& b : task.DynamicBlocks) {
    run.state.insert(run.state.end(), b.Block.begin(), b.Block.end());
  }
  for (int32_t v : {task.pc, int32_t(task.ValueStackTop), int32_t(task.ReturnStackTop),
                    int32_t(task.StringStackTop), int32_t(task.Running)}) {
    run.state.insert(run.state.end(), reinterpret_cast<uint8_t*>(&v),
                     reinterpret_cast<uint8_t*>(&v) + sizeof v);
  }
  for (double v : values) {
    run.state.insert(run.state.end(), reinterpret_cast<uint8_t*>(&v),
                     reinterpret_cast<uint8_t*>(&v) + sizeof v);
  }
  task.Dispose();
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    static SilentUserInterface ui;
    vorn::platform::SetUserInterface(&ui);
    RegisterFuzzBuiltins();
    return true;
  }();
  (void)ready;
  if (size == 0) return 0;
  Run fast = Execute(data, size, true, 20000);
  Run reference = Execute(data, size, false, fast.executed);
  if (fast.executed != reference.executed || fast.state != reference.state) std::abort();
  return 0;
}
