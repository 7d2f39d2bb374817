#pragma once
// Shared by the built-in tests: a loaded task whose built-ins are called with their
// arguments in the slots, inside a session folder, with a fake clock, a fake wall
// clock, recorded message boxes and a debug log of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "core/convert.h"
#include "core/datafolders.h"
#include "core/datetime.h"
#include "core/log.h"
#include "core/sessionfile.h"
#include "core/state.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "script/builtin_table.h"
#include "script/codfile.h"
#include "script/compiler.h"
#include "script/scheduler.h"
#include "script/tskdat2.h"
#include "support/script_assembler.h"
#include "support/task_state.h"
#include "testutil.h"

namespace vorn::script {

using Arg = std::variant<double, std::string>;

constexpr uint8_t Proc(int code) {
  return uint8_t(code);
}
constexpr uint8_t NumFn(int code) {
  return uint8_t(code + 100);
}
constexpr uint8_t StrFn(int code) {
  return uint8_t(code + 200);
}

class BuiltinTest : public ::testing::Test {
 protected:
  BuiltinTest()
      : state_env_("XDG_STATE_HOME", dir_ / "state"),
        wall_(platform::LocalTime{2024, 2, 29, 14, 30, 5, 0}) {
    core::ResetStateForTesting();
    core::State().DebugEnabled = 1;
    platform::SetUserInterface(&ui_);
    platform::SetTickSource(&ticks_);
    platform::SetWallClock(&wall_);
    core::ResetMsClockForTesting();
    StartScriptRunTime();
    session_ = dir_ / "session";
    std::filesystem::create_directories(session_);
    core::SetDataFolders({session_});
    LoadProgram(task_, "END");
  }
  ~BuiltinTest() override {
    scheduler_.Tasks().clear();
    ResetScriptRunTimeForTesting();
    core::SetDataFolders({});
    platform::SetWallClock(nullptr);
    platform::SetTickSource(nullptr);
    platform::SetUserInterface(nullptr);
    core::ResetStateForTesting();
  }

 public:
  // Loads assembled code; the load must succeed.
  static void LoadProgram(tskdat2& task, const std::string& program, int16_t variables = 512) {
    testkit::ScriptAssembler as;
    as.Assemble(program);
    ASSERT_TRUE(task.LoadCompiled(as.File(variables), "test.cod")) << task.LastScriptError;
  }

 protected:
  // Runs the built-in `code` of `task` with argument i in slot i (a number in
  // ArgNumbers, a text in ArgStrings).
  void Call(tskdat2& task, uint8_t code, const std::vector<Arg>& args = {}) {
    for (size_t i = 0; i < args.size(); ++i) {
      if (const double* n = std::get_if<double>(&args[i])) {
        task.ArgNumbers[i + 1] = *n;
      } else {
        task.ArgStrings[i + 1].Set(std::get<std::string>(args[i]));
      }
    }
    task.ExecBuiltin(code);
  }
  void Call(uint8_t code, const std::vector<Arg>& args = {}) { Call(task_, code, args); }
  double Num(uint8_t code, const std::vector<Arg>& args = {}) {
    task_.NumAccumulator = -777;
    Call(code, args);
    return task_.NumAccumulator;
  }
  std::string Str(uint8_t code, const std::vector<Arg>& args = {}) {
    task_.StrAccumulator.Set("<unchanged>");
    Call(code, args);
    return task_.StrAccumulator.Str();
  }

  // A file in the session folder.
  std::string Write(const std::string& name, std::string_view bytes) {
    return dir_.Write("session/" + name, bytes);
  }
  std::string InSession(const std::string& name) const { return session_ + "/" + name; }

  std::string DebugLog() const { return test::ReadFile(core::DebugLogPath()); }

  // "demo.sea" in the session folder: blocks of 4 and 3 products (and one of 9 after a
  // gap), 2 repetitions, 12 judges, 5 runs of block 2 repetition 1, judge 7 done in
  // block 2 repetition 1, product 3 "CHOCO", page 2 "page2.pag".
  void WriteDemoSession() {
    core::searec rec;
    core::SetNewSessionValues(rec);
    rec.SetBlockSizes(1, 4);
    rec.SetBlockSizes(2, 3);
    rec.SetBlockSizes(4, 9);  // after a gap: not counted
    rec.SetRepetitionCount(2);
    rec.SetJudgeCount(12);
    rec.SetRunCounts(2, 1, 5);
    rec.SetProductNames(3, "CHOCO");
    rec.SetPageFiles(2, "page2.pag");
    core::AddPresrec(rec.JudgesDone, 7, 2, "", 1);
    core::SaveSessionFile(InSession("demo.sea"), rec, false);
  }

  test::TempDir dir_;
  test::ScopedEnv state_env_;
  platform::RecordingUserInterface ui_;
  platform::FakeTickSource ticks_{1000};
  platform::FakeWallClock wall_;
  std::string session_;
  // The run of the test's tasks: task_ shares its tables, the scripts run under it.
  Scheduler scheduler_;
  tskdat2 task_{scheduler_.Tables()};
};

// A fault of the way to the disk (platform/files.h) while it lives: the n-th call of `kind`
// from now, and the `times` - 1 after it, fail with `error` (none for n = 0).
class FileCallFault {
 public:
  FileCallFault(platform::FileCall kind, uint64_t n, int error, uint64_t times = 1) : kind_(kind) {
    platform::FailFileCallForTesting(kind, n, error, times);
  }
  ~FileCallFault() { platform::FailFileCallForTesting(kind_, 0, 0); }
  FileCallFault(const FileCallFault&) = delete;
  FileCallFault& operator=(const FileCallFault&) = delete;

 private:
  platform::FileCall kind_;
};

// Keeps its variable area when the scheduler disposes of it.
class KeptTask : public tskdat2 {
 public:
  KeptTask(RunTables& tables, std::vector<uint8_t>* keep) : tskdat2(tables), keep_(keep) {}
  void Dispose() override {
    *keep_ = VariableArea;
    tskdat2::Dispose();
  }

 private:
  std::vector<uint8_t>* keep_;
};

class ScriptTest : public BuiltinTest {
 protected:
  // Compiles `source`, runs it to its end under the scheduler (waits pass on the fake
  // clock) and keeps its variables. Unless `clean` is false, no message may show.
  void Run(const std::string& source, bool clean = true) {
    auto task = std::make_unique<KeptTask>(scheduler_.Tables(), &variables_);
    task->Compiler = &compiler_;
    task->RegisterBuiltins();
    CompiledScript script;
    ASSERT_TRUE(compiler_.CompileText(source, script))
        << compiler_.LastScriptError() << " at line " << compiler_.LastScriptErrorLine();
    ASSERT_TRUE(task->LoadCompiled(EncodeCompiledScript(script), "test.cod"));
    task->VariableExtents = compiler_.VariableExtents();  // as Load keeps them
    task->ScriptFileName = "C:\\SEANCES\\TEST.ORD";       // as Load keeps it
    task->TerminalNumber = 0;
    testkit::PutTaskState(*task, TaskPhase::kRunning);
    scheduler_.Tasks().push_back(std::move(task));
    ASSERT_TRUE(scheduler_.RunUntilIdle([&](double until) {
      sleeps_.push_back(until);
      ticks_.Set(uint32_t(until) + 1);
    }));
    if (clean) {
      EXPECT_TRUE(ui_.messages.empty()) << ui_.messages[0].text;
    }
  }

  const tvar& Variable(const std::string& name) const {
    for (const tvar& v : compiler_.Variables()) {
      if (v.Name == name && v.Owner.empty()) return v;
    }
    throw std::runtime_error("no variable " + name);
  }
  double Number(const std::string& name) const {
    const tvar& v = Variable(name);
    return GetF64(variables_.data() + v.Offset);
  }
  std::string Text(const std::string& name) const {
    const tvar& v = Variable(name);
    const uint8_t* at = variables_.data() + v.Offset;
    return std::string(reinterpret_cast<const char*>(at + 1), at[0]);
  }

  Bcomp compiler_;
  std::vector<uint8_t> variables_;
  std::vector<double> sleeps_;
};

}  // namespace vorn::script
