#pragma once
// Shared by the machine's tests: a task loaded from assembled code, with the
// message boxes recorded.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui.h"
#include "script/tskdat2.h"
#include "support/script_assembler.h"

namespace vorn::script {

class VmTest : public ::testing::Test {
 protected:
  VmTest() { platform::SetUserInterface(&ui_); }
  ~VmTest() override { platform::SetUserInterface(nullptr); }

  // Loads the assembled program into `task`; the load must succeed.
  void LoadProgram(tskdat2& task, const std::string& program, int16_t variables = 64,
                   bool long_jumps = true) {
    testkit::ScriptAssembler as(long_jumps);
    as.Assemble(program);
    ASSERT_TRUE(task.LoadCompiled(as.File(variables), "test.cod")) << task.LastScriptError;
  }

  // Steps while the task runs, at most `limit` steps; the number of failed steps.
  int StepToEnd(tskdat2& task, int limit = 1000) {
    int failed = 0;
    for (int i = 0; i < limit && task.Running; ++i) {
      if (!task.Step()) ++failed;
    }
    return failed;
  }

  // The text of the one message shown ("" when none, a marker when several).
  std::string OnlyMessage() const {
    if (ui_.messages.empty()) return "";
    if (ui_.messages.size() > 1) return "<several messages>";
    return ui_.messages[0].text;
  }

  platform::RecordingUserInterface ui_;
};

}  // namespace vorn::script
