#include "script/scheduler.h"

#include <algorithm>

#include "core/log.h"
#include "core/state.h"
#include "script/builtin_table.h"
#include "script/script_files.h"
#include "script/script_ui.h"
#include "script/vm_values.h"

namespace vorn::script {
namespace {

// Clears the guard however the pass ends.
class PassGuard {
 public:
  explicit PassGuard(bool& running) : running_(running) { running_ = true; }
  ~PassGuard() { running_ = false; }
  PassGuard(const PassGuard&) = delete;
  PassGuard& operator=(const PassGuard&) = delete;

 private:
  bool& running_;
};

bool CanStep(const tskdat2& task) {
  return task.Running && !task.Held && !task.Waiting;
}

// True when the task waits for a time that has not come or for the mailbox; the
// earliest such time is kept in the outlook's `wake_at` (`timed` tells whether there
// is one), a wait for the mailbox in its `awaiting`. The clock is read only for a task
// that has a deadline.
bool WaitsForTime(const tskdat2& task, PassOutlook& outlook) {
  const double deadline = task.WakeDeadline();
  if (!(deadline >= 0)) return false;
  if (deadline == kAwaitsMailbox) {
    outlook.awaiting = true;
    return true;
  }
  if (core::MsClock() > deadline) return false;
  if (!outlook.timed || deadline < outlook.wake_at) outlook.wake_at = deadline;
  outlook.timed = true;
  return true;
}

// One task's turn: a terminal task in state 1 runs until a step returns false, it must
// wait or its slice of instructions is spent; in any other state it gets one step; a
// background task gets at most 50.
void StepTask(tskdat2& task) {
  const bool terminal = task.TerminalNumber >= 0;
  const uint64_t start = task.InstructionsRun;
  for (int steps = 0;; ++steps) {
    if (!CanStep(task)) return;
    PassOutlook ignored;
    if (WaitsForTime(task, ignored)) return;
    if (terminal) {
      if (steps > 0 && task.TaskState() != TaskPhase::kRunning) return;
      if (task.InstructionsRun - start >= uint64_t(kSliceInstructions)) return;
    } else if (steps >= kBackgroundStepsPerPass) {
      return;
    }
    if (!task.Step()) return;
  }
}

}  // namespace

void StartScriptRunTime() {
  InstallGenericBuiltins();
  SetScriptMailOriginator(core::PortableSettings());
}

PassOutlook Scheduler::RunPass() {
  if (pass_running_) return PassOutlook();
  PassGuard guard(pass_running_);
  TaskListType& tasks = tasks_;

  // Stepping: tasks appended meanwhile wait for the next pass.
  const size_t n = tasks.size();
  for (size_t i = 0; i < n && i < tasks.size(); ++i) {
    tskdat2& task = *tasks[i];
    if (task.Held) continue;
    StepTask(task);
  }

  // Disposal: every task that is neither held nor running, appended ones included.
  for (size_t i = 0; i < tasks.size();) {
    tskdat2& task = *tasks[i];
    if (task.Held || task.Running) {
      ++i;
      continue;
    }
    task.Dispose();
    tasks.erase(tasks.begin() + std::ptrdiff_t(i));
  }

  return Outlook();
}

// What comes next: a task that can step now, or the earliest wake time.
PassOutlook Scheduler::Outlook() const {
  PassOutlook outlook;
  const TaskListType& tasks = tasks_;
  for (const auto& task : tasks) {
    if (!CanStep(*task)) continue;
    if (!WaitsForTime(*task, outlook)) outlook.ready = true;
  }
  if (outlook.ready) {
    outlook.timed = false;
    outlook.wake_at = 0;
    outlook.awaiting = false;
  }
  outlook.task_count = tasks.size();
  return outlook;
}

void Scheduler::Run() {
  const bool nested = pass_running_;
  PassOutlook outlook = RunPass();
  if (!nested && driver_) driver_->PassFinished(outlook);
}

bool Scheduler::RunUntilIdle(const std::function<void(double)>& sleep_until, int64_t max_passes) {
  for (int64_t passes = 0; max_passes < 0 || passes < max_passes; ++passes) {
    PassOutlook outlook = RunPass();
    if (outlook.task_count == 0) return true;
    if (outlook.ready) continue;
    if (outlook.timed) {
      sleep_until(outlook.wake_at);
    } else if (outlook.awaiting) {
      sleep_until(core::MsClock());
    } else {
      return false;
    }
  }
  return tasks_.empty();
}

CallbackEnd RunCallback(tskdat2& task, int32_t address) {
  if (task.ValueStackTop < 0 || task.ValueStackTop >= kValueStackSize) {
    task.ReportRunTimeError(kRunTimeErrorTitle, kStackOverflowText);
    return CallbackEnd::kNoRoom;
  }
  task.ValueStack[size_t(++task.ValueStackTop)] = task.pc;
  task.pc = address;
  const int16_t return_top = task.ReturnStackTop;
  struct SingleSteps {
    tskdat2& task;
    explicit SingleSteps(tskdat2& t) : task(t) { ++task.CallbackDepth; }
    ~SingleSteps() { --task.CallbackDepth; }
    SingleSteps(const SingleSteps&) = delete;
    SingleSteps& operator=(const SingleSteps&) = delete;
  } single_steps(task);
  for (;;) {
    if (!task.Running) break;
    const uint8_t op = task.GetByte(task.pc);
    if (op == NOP) break;
    if (op == RETURN && task.ReturnStackTop == return_top) break;
    task.Step();
  }
  if (task.GetByte(task.pc) == NOP) {
    // The routine ran past the end of the code (or the run was reset meanwhile):
    // the run has ended as at END. Holding the task here would keep it in the list for
    // good and the session would never finish.
    return CallbackEnd::kRanPastEnd;
  }
  const bool stopped = !task.Running;
  if (task.ValueStackTop >= 1 && task.ValueStackTop <= kValueStackSize) {
    // The code address pushed above; a routine that upset the stack may leave any number
    // there, taken as the machine rounds an address (0 for no number or a huge one).
    task.pc = int32_t(vm::Round(task.ValueStack[size_t(task.ValueStackTop--)]));
  }
  return stopped ? CallbackEnd::kStopped : CallbackEnd::kReturned;
}

void ResetScriptRunTimeForTesting() {
  SetScriptMailOriginator(core::PortableSettings());
}

}  // namespace vorn::script
