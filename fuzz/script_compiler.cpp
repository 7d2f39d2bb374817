// Session scripts come from session packages: the compiler over any source text, then
// the task machine over what it produced, for a bounded number of steps (the code of
// a compilation that succeeded must load and run without touching memory it does not
// own, whatever the script does).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/errors.h"
#include "platform/ui.h"
#include "script/compiler.h"
#include "script/tskdat2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vorn::platform::RecordingUserInterface ui;
  vorn::platform::SetUserInterface(&ui);
  ui.messages.clear();
  std::string_view source(reinterpret_cast<const char*>(data), size);
  vorn::script::Bcomp compiler;
  compiler.AddBuiltinProcedure(40, "STREAMREAD", "NVN");
  compiler.AddNumericFunction(66, "CREATEMEMO", "NNNN1NN");
  compiler.AddNumericFunction(36, "CREATECHECKB", "NNNCnN");
  vorn::script::CompiledScript out;
  if (!compiler.CompileText(source, out)) return 0;
  vorn::script::tskdat2 task;
  try {
    if (!task.LoadCompiled(vorn::script::EncodeCompiledScript(out), "fuzz.cod")) return 0;
    for (int steps = 0; task.Running && steps < 5000; ++steps) task.Step();
  } catch (const vorn::VornError&) {
  }
  return 0;
}
