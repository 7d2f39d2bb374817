#pragma once
// The cooperative scheduler: every script task advances in the one GUI thread, a
// little at a time, in passes of Scheduler::Run over its tasks. A task gives the
// processor back when its Step returns; a task that waits makes no progress.
//
// Waiting costs nothing: a task that waits for a time (DELAY, the reply poll) says
// until when (tskdat2::WakeDeadline); a task that waits for the terminal's reply says
// that it waits for the mailbox (kAwaitsMailbox). The pass leaves it alone until then,
// and after each pass the scheduler tells its driver when the next pass is worth
// running. The portable client's driver arms a timer for that time, and looks again
// (Scheduler::Outlook) whenever the window has handled its events, which is when the
// mailbox's flags change; a headless runner sleeps until the time (Scheduler::RunUntilIdle).
//
// The scheduler also owns the run's tables (RunTables): the SETFLAG values and the
// objects' numbers its tasks share.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "script/run_tables.h"
#include "script/tskdat2.h"

namespace vorn::script {

// The tasks that run, in order; the list owns them until the scheduler disposes of them.
using TaskListType = std::vector<std::unique_ptr<tskdat2>>;

// Start-up of the script run time: the task-level built-ins registered with their
// handlers (InstallGenericBuiltins), the mail originator.
void StartScriptRunTime();
// For tests: the originator as at start, the built-ins left as they are.
void ResetScriptRunTimeForTesting();

// Background tasks (negative terminal number) get at most this many steps per pass.
constexpr int kBackgroundStepsPerPass = 50;
// A terminal task gets about this many instructions per pass (a few milliseconds): a
// script that computes long, or loops for ever, leaves the pass with the task still
// ready, and the window handles its events before the next pass.
constexpr int32_t kSliceInstructions = 1 << 20;

// What the scheduler expects after a pass.
struct PassOutlook {
  bool ready = false;     // a task can go on now: run another pass soon
  bool timed = false;     // else: a task waits for a time,
  double wake_at = 0;     // the earliest one (a pass is due once MsClock has passed it)
  bool awaiting = false;  // a task waits for the mailbox (no time: its flags decide)
  size_t task_count = 0;  // tasks left in the scheduler
};

// Whoever drives the passes. The scheduler calls it at the end of each pass that ran
// (not for a pass refused by the re-entry guard, nor when a pass ends by an exception).
class SchedulerDriver {
 public:
  virtual ~SchedulerDriver() = default;
  // `outlook.ready`: run a pass as soon as the event loop is free; otherwise, when
  // `outlook.timed`, run one once MsClock has passed `outlook.wake_at` (this replaces
  // an earlier request); otherwise no timer is needed beyond the regular tick.
  virtual void PassFinished(const PassOutlook& outlook) = 0;
};
// The tasks of one run, the tables they share, and the passes that step them. The
// portable client owns one; a headless runner, a tool or a test makes its own.
class Scheduler {
 public:
  Scheduler() = default;
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // The tasks that run, in order; the list owns them until a pass disposes of them.
  TaskListType& Tasks() { return tasks_; }
  const TaskListType& Tasks() const { return tasks_; }
  // What the tasks of the run share; a task made for this run is given it.
  RunTables& Tables() { return tables_; }

  // nullptr: no driver (the caller looks at the result of RunPass).
  void SetDriver(SchedulerDriver* driver) { driver_ = driver; }

  // What a pass would find now, without stepping anything: the outlook of the tasks as
  // they stand (a task that waits for the mailbox is ready once its flags have changed).
  PassOutlook Outlook() const;

  // One pass over the tasks: steps each task by the terminal and background rules,
  // then disposes of the tasks that are neither running nor held. A nested call (from a
  // modal loop inside a step) returns at once. An exception from a step leaves the pass
  // (the guard cleared, no disposal) and reaches the caller. The driver hears of a pass
  // that ran.
  void Run();
  // As Run without telling the driver; returns the outlook (neither ready nor timed for
  // a refused nested call).
  PassOutlook RunPass();
  // True while a pass runs.
  bool PassRunning() const { return pass_running_; }

  // A headless runner: passes until no task is left. When every task waits for a time,
  // `sleep_until`(MsClock time) is called and must return once MsClock has passed it
  // (tests advance a fake clock); when a task waits for the mailbox, it is called with
  // the time now (the runner's terminal answers meanwhile). Returns false when tasks
  // remain that nothing will wake (all held, or waiting for something other than
  // time), or after `max_passes`.
  bool RunUntilIdle(const std::function<void(double)>& sleep_until, int64_t max_passes = -1);

 private:
  RunTables tables_;  // before the tasks: they use it until they are gone
  TaskListType tasks_;
  SchedulerDriver* driver_ = nullptr;
  bool pass_running_ = false;
};

// Runs a parameterless script routine at `address` from outside the scheduler (the
// timer callback of a script dialog): saves pc on the value stack, steps the task until
// the routine's own final RETURN (not executed), then resumes where the task was.
enum class CallbackEnd {
  kReturned,    // the routine came back; pc restored
  kStopped,     // the task stopped running inside it (a run-time error); pc restored
  kRanPastEnd,  // it ran past the end of the code: the run ended, as at END
  kNoRoom,      // no room on the value stack for pc: error shown, task stopped
};
CallbackEnd RunCallback(tskdat2& task, int32_t address);

}  // namespace vorn::script
