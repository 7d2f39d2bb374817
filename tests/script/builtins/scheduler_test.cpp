// The scheduler's passes with a fake clock, its driver, DELAY, and dialog callbacks.
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "builtin_fixture.h"
#include "platform/bytes.h"
#include "support/task_state.h"

namespace vorn::script {
namespace {

// A task whose steps are scripted: `on_step`(step number from 1) returns Step's result.
class FakeTask : public tskdat2 {
 public:
  FakeTask(int16_t terminal, TaskPhase state, std::function<bool(FakeTask&, int)> on_step)
      : on_step_(std::move(on_step)) {
    TerminalNumber = terminal;
    testkit::PutTaskState(*this, state);
    Running = 1;
  }
  bool Step() override { return on_step_(*this, ++steps); }
  void Dispose() override {
    ++disposals;
    tskdat2::Dispose();
  }
  int steps = 0;
  int disposals = 0;

 private:
  std::function<bool(FakeTask&, int)> on_step_;
};

bool Always(FakeTask&, int) {
  return true;
}

FakeTask* Append(Scheduler& scheduler, std::unique_ptr<FakeTask> task) {
  FakeTask* raw = task.get();
  scheduler.Tasks().push_back(std::move(task));
  return raw;
}

class RecordingDriver : public SchedulerDriver {
 public:
  void PassFinished(const PassOutlook& outlook) override { outlooks.push_back(outlook); }
  std::vector<PassOutlook> outlooks;
};

TEST_F(BuiltinTest, StepsByTheTerminalAndBackgroundRules) {
  // A terminal task in state 1 runs until a step returns false or changes its state.
  auto* free_running = Append(
      scheduler_,
      std::make_unique<FakeTask>(0, TaskPhase::kRunning, [](FakeTask&, int n) { return n < 7; }));
  auto* to_state_2 =
      Append(scheduler_, std::make_unique<FakeTask>(3, TaskPhase::kRunning, [](FakeTask& t, int n) {
               if (n == 4) testkit::PutTaskState(t, TaskPhase::kAwaitingReply);
               return true;
             }));
  // In any other state a terminal task gets one step, even when it returns true.
  auto* waiting =
      Append(scheduler_, std::make_unique<FakeTask>(0, TaskPhase::kAwaitingReply, Always));
  // A background task gets at most 50.
  auto* background =
      Append(scheduler_, std::make_unique<FakeTask>(-1, TaskPhase::kRunning, Always));
  auto* background_stops = Append(
      scheduler_,
      std::make_unique<FakeTask>(-5, TaskPhase::kRunning, [](FakeTask&, int n) { return n < 3; }));
  scheduler_.Run();
  EXPECT_EQ(free_running->steps, 7);
  EXPECT_EQ(to_state_2->steps, 4);
  EXPECT_EQ(waiting->steps, 1);
  EXPECT_EQ(background->steps, kBackgroundStepsPerPass);
  EXPECT_EQ(background_stops->steps, 3);
  scheduler_.Run();
  EXPECT_EQ(to_state_2->steps, 5);
  EXPECT_EQ(waiting->steps, 2);
  EXPECT_EQ(background->steps, 2 * kBackgroundStepsPerPass);
  EXPECT_EQ(scheduler_.Tasks().size(), 5u);
}

// A terminal task that never waits (a script looping for ever) gives the pass back
// once its slice of instructions is spent: the other tasks and the window get their
// turn, and the pass says the task is ready for the next one.
TEST_F(BuiltinTest, ATerminalTaskThatNeverWaitsGivesThePassBackAfterItsSlice) {
  auto* looping =
      Append(scheduler_, std::make_unique<FakeTask>(0, TaskPhase::kRunning, [](FakeTask& t, int) {
               t.InstructionsRun += 4096;
               return true;
             }));
  auto* other =
      Append(scheduler_, std::make_unique<FakeTask>(1, TaskPhase::kAwaitingReply, Always));
  for (int pass = 1; pass <= 3; ++pass) {
    const PassOutlook outlook = scheduler_.RunPass();
    EXPECT_TRUE(outlook.ready);
    EXPECT_EQ(looping->steps, pass * (kSliceInstructions / 4096));
    EXPECT_EQ(other->steps, pass);
  }
}

TEST_F(BuiltinTest, HeldWaitingAndStoppedTasks) {
  auto* held = Append(scheduler_, std::make_unique<FakeTask>(0, TaskPhase::kRunning, Always));
  held->Held = 1;
  auto* held_stopped =
      Append(scheduler_, std::make_unique<FakeTask>(0, TaskPhase::kRunning, Always));
  held_stopped->Held = 1;
  held_stopped->Running = 0;
  auto* skipped =
      Append(scheduler_, std::make_unique<FakeTask>(0, TaskPhase::kAwaitingReply, Always));
  skipped->Waiting = 1;
  // A task that stops running during the stepping part goes in the same pass.
  int stopping_steps = 0;
  Append(scheduler_,
         std::make_unique<FakeTask>(0, TaskPhase::kAwaitingReply, [&](FakeTask& t, int) {
           ++stopping_steps;
           t.Running = 0;
           return true;
         }));
  scheduler_.Run();
  EXPECT_EQ(held->steps, 0);
  EXPECT_EQ(skipped->steps, 0);
  EXPECT_EQ(stopping_steps, 1);
  ASSERT_EQ(scheduler_.Tasks().size(), 3u);
  EXPECT_EQ(scheduler_.Tasks()[0].get(), held);
  EXPECT_EQ(scheduler_.Tasks()[1].get(), held_stopped);
  EXPECT_EQ(scheduler_.Tasks()[2].get(), skipped);
  held->Held = 0;
  held->Running = 0;
  skipped->Running = 0;
  scheduler_.Run();
  ASSERT_EQ(scheduler_.Tasks().size(), 1u);
  EXPECT_EQ(scheduler_.Tasks()[0].get(), held_stopped);
  scheduler_.Run();  // an empty pass changes nothing
  EXPECT_EQ(scheduler_.Tasks().size(), 1u);
}

TEST_F(BuiltinTest, TasksAppendedDuringAPassWaitForTheNextButMayBeDisposedOf) {
  FakeTask* appended_running = nullptr;
  Append(
      scheduler_, std::make_unique<FakeTask>(0, TaskPhase::kAwaitingReply, [&](FakeTask&, int n) {
        if (n == 1) {
          appended_running =
              Append(scheduler_, std::make_unique<FakeTask>(0, TaskPhase::kAwaitingReply, Always));
          auto stopped = std::make_unique<FakeTask>(0, TaskPhase::kAwaitingReply, Always);
          stopped->Running = 0;
          Append(scheduler_, std::move(stopped));
        }
        return true;
      }));
  scheduler_.Run();
  ASSERT_NE(appended_running, nullptr);
  EXPECT_EQ(appended_running->steps, 0);
  ASSERT_EQ(scheduler_.Tasks().size(), 2u);  // the stopped one went in the same pass
  EXPECT_EQ(scheduler_.Tasks()[1].get(), appended_running);
  scheduler_.Run();
  EXPECT_EQ(appended_running->steps, 1);
}

TEST_F(BuiltinTest, ANestedPassDoesNothingAndAnExceptionLeavesThePass) {
  RecordingDriver driver;
  scheduler_.SetDriver(&driver);
  int nested_steps = 0;
  auto* outer = Append(
      scheduler_, std::make_unique<FakeTask>(0, TaskPhase::kAwaitingReply, [&](FakeTask&, int) {
        EXPECT_TRUE(scheduler_.PassRunning());
        scheduler_.Run();  // a modal loop inside a step
        return true;
      }));
  Append(scheduler_, std::make_unique<FakeTask>(0, TaskPhase::kAwaitingReply, [&](FakeTask&, int) {
           ++nested_steps;
           return true;
         }));
  scheduler_.Run();
  EXPECT_EQ(outer->steps, 1);
  EXPECT_EQ(nested_steps, 1);
  EXPECT_EQ(driver.outlooks.size(), 1u);  // the nested call told the driver nothing

  // An exception: the guard is cleared, later tasks are not stepped, nothing is
  // disposed of, and the caller gets it.
  scheduler_.Tasks().clear();
  auto* stopped =
      Append(scheduler_, std::make_unique<FakeTask>(0, TaskPhase::kAwaitingReply, Always));
  stopped->Running = 0;
  Append(scheduler_,
         std::make_unique<FakeTask>(0, TaskPhase::kAwaitingReply, [](FakeTask&, int n) -> bool {
           if (n == 1) throw VornError("Err Ole calling : x");
           return true;
         }));
  auto* after =
      Append(scheduler_, std::make_unique<FakeTask>(0, TaskPhase::kAwaitingReply, Always));
  EXPECT_THROW(scheduler_.Run(), VornError);
  EXPECT_FALSE(scheduler_.PassRunning());
  EXPECT_EQ(after->steps, 0);
  EXPECT_EQ(scheduler_.Tasks().size(), 3u);
  scheduler_.Run();
  EXPECT_EQ(after->steps, 1);
  EXPECT_EQ(scheduler_.Tasks().size(), 2u);
  scheduler_.SetDriver(nullptr);
}

// ---- Waiting without spinning ----

// A loaded script task in the scheduler whose steps are counted.
class CountingTask : public tskdat2 {
 public:
  bool Step() override {
    ++steps;
    return tskdat2::Step();
  }
  int steps = 0;
};

CountingTask* AppendScript(Scheduler& scheduler, const std::string& program) {
  auto task = std::make_unique<CountingTask>();
  BuiltinTest::LoadProgram(*task, program);
  task->TerminalNumber = 0;
  testkit::PutTaskState(*task, TaskPhase::kRunning);
  CountingTask* raw = task.get();
  scheduler.Tasks().push_back(std::move(task));
  return raw;
}

const char* const kDelayTwoSeconds = R"(
  LOAD_CONST 2
  PUSH
  POP_ARG 1
  CALL_BUILTIN 3
  LOAD_CONST 7
  STORE_VAR 0 8 0
)";

TEST_F(BuiltinTest, ADelayAsksTheDriverToWakeItInsteadOfPolling) {
  RecordingDriver driver;
  scheduler_.SetDriver(&driver);
  ticks_.Set(10000);
  CountingTask* task = AppendScript(scheduler_, kDelayTwoSeconds);
  scheduler_.Run();
  const int steps_before_wait = task->steps;
  ASSERT_EQ(driver.outlooks.size(), 1u);
  EXPECT_FALSE(driver.outlooks[0].ready);
  EXPECT_TRUE(driver.outlooks[0].timed);
  EXPECT_EQ(driver.outlooks[0].wake_at, 12000);
  // Ticks (the 50 ms timer) before the time step nothing.
  for (int i = 0; i < 39; ++i) {
    ticks_.Advance(50);
    scheduler_.Run();
  }
  EXPECT_EQ(task->steps, steps_before_wait);
  EXPECT_EQ(driver.outlooks.back().wake_at, 12000);
  ticks_.Set(12001);
  scheduler_.Run();
  EXPECT_TRUE(scheduler_.Tasks().empty());
  EXPECT_EQ(driver.outlooks.back().task_count, 0u);
  scheduler_.SetDriver(nullptr);
}

TEST_F(BuiltinTest, AHeadlessRunnerSleepsThroughADelay) {
  ticks_.Set(5000);
  CountingTask* task = AppendScript(scheduler_, kDelayTwoSeconds);
  std::vector<double> sleeps;
  int steps = 0;
  // Count the steps through the task before it goes.
  task->steps = 0;
  bool done = scheduler_.RunUntilIdle([&](double until) {
    sleeps.push_back(until);
    steps = task->steps;
    ticks_.Set(uint32_t(until) + 1);
  });
  EXPECT_TRUE(done);
  ASSERT_EQ(sleeps.size(), 1u);  // one wait for the whole delay
  EXPECT_EQ(sleeps[0], 7000);
  EXPECT_LE(steps, 8);  // the instructions up to the delay, nothing while it waits
  EXPECT_TRUE(scheduler_.Tasks().empty());

  // Tasks that nothing will wake: the runner gives up instead of spinning.
  auto* held = Append(scheduler_, std::make_unique<FakeTask>(0, TaskPhase::kRunning, Always));
  held->Held = 1;
  EXPECT_FALSE(scheduler_.RunUntilIdle([](double) { FAIL() << "nothing to wait for"; }));
}

TEST_F(BuiltinTest, ADelayRightAfterAReplyPollWaitsItsWholeTime) {
  ticks_.Set(20000);
  CountingTask* task = AppendScript(scheduler_, kDelayTwoSeconds);
  task->WakeTime = 20500;  // the next reply poll, as the session task leaves it after PAGE
  std::vector<double> sleeps;
  EXPECT_TRUE(scheduler_.RunUntilIdle([&](double until) {
    sleeps.push_back(until);
    ticks_.Set(uint32_t(until) + 1);
  }));
  ASSERT_EQ(sleeps.size(), 1u);
  EXPECT_EQ(sleeps[0], 22000);
}

TEST_F(BuiltinTest, ATaskWaitingForItsReplyPollIsWokenAtThePollTime) {
  RecordingDriver driver;
  scheduler_.SetDriver(&driver);
  ticks_.Set(1000);
  auto* task = Append(
      scheduler_, std::make_unique<FakeTask>(0, TaskPhase::kAwaitingReply, [](FakeTask& t, int) {
        t.WakeTime = core::MsClock() + 500;  // polls, nothing there yet
        return false;
      }));
  scheduler_.Run();
  EXPECT_EQ(task->steps, 1);
  EXPECT_EQ(driver.outlooks.back().wake_at, 1500);
  ticks_.Set(1400);
  scheduler_.Run();
  EXPECT_EQ(task->steps, 1);
  ticks_.Set(1501);
  scheduler_.Run();
  EXPECT_EQ(task->steps, 2);
  scheduler_.SetDriver(nullptr);
}

// A task that waits for the mailbox asks for no pass and no time: the driver is told it
// awaits; once the mailbox's flag is there the scheduler's outlook (looked at without a
// pass) says when its pass is due, and a headless runner is asked to let the terminal
// answer.
TEST_F(BuiltinTest, ATaskWaitingForTheMailboxAsksForNoPassUntilItsFlagIsThere) {
  class MailboxTask : public FakeTask {
   public:
    using FakeTask::FakeTask;
    double WakeDeadline() const override { return flag ? WakeTime : kAwaitsMailbox; }
    bool flag = false;
  };
  RecordingDriver driver;
  scheduler_.SetDriver(&driver);
  ticks_.Set(1000);
  int steps = 0;  // counted here: a task that ends is removed from the list and freed
  auto owned =
      std::make_unique<MailboxTask>(0, TaskPhase::kAwaitingReply, [&steps](FakeTask& t, int) {
        ++steps;
        t.Running = 0;  // the reply taken: the run ends
        return true;
      });
  MailboxTask* task = owned.get();
  task->WakeTime = 1050;
  scheduler_.Tasks().push_back(std::move(owned));
  for (uint32_t now : {1000u, 2000u, 600000u}) {
    ticks_.Set(now);
    scheduler_.Run();
    const PassOutlook& outlook = driver.outlooks.back();
    EXPECT_TRUE(outlook.awaiting);
    EXPECT_FALSE(outlook.ready || outlook.timed);
  }
  EXPECT_EQ(task->steps, 0);
  ticks_.Set(1000);
  task->flag = true;
  PassOutlook due = scheduler_.Outlook();
  EXPECT_TRUE(due.timed);
  EXPECT_EQ(due.wake_at, 1050) << "the poll time still holds";
  ticks_.Set(1100);
  EXPECT_TRUE(scheduler_.Outlook().ready);
  EXPECT_EQ(task->steps, 0) << "looking steps nothing";

  task->flag = false;
  std::vector<double> asked;
  EXPECT_TRUE(scheduler_.RunUntilIdle([&](double until) {
    asked.push_back(until);
    task->flag = true;  // the terminal answers
  }));
  EXPECT_EQ(asked, std::vector<double>{1100});
  EXPECT_EQ(steps, 1);
  scheduler_.SetDriver(nullptr);
}

// ---- Dialog callbacks ----

TEST_F(BuiltinTest, ACallbackRunsItsRoutineAndResumes) {
  testkit::ScriptAssembler as;
  as.Assemble(R"(
  routine:
    LOAD_CONST 5
    STORE_VAR 0 8 8
    RETURN
  upset:
    POP
    LOAD_VAR 0 8 24
    PUSH
    RETURN
  past_end:
    LOAD_CONST 6
    STORE_VAR 0 8 16
  main:
    LOAD_CONST 1
    STORE_VAR 0 8 0
  )");
  auto owned = std::make_unique<CountingTask>();
  CountingTask* task = owned.get();
  ASSERT_TRUE(task->LoadCompiled(as.File(64), "test.cod"));
  task->TerminalNumber = 0;
  testkit::PutTaskState(*task, TaskPhase::kRunning);
  task->pc = as.Label("main");
  EXPECT_EQ(RunCallback(*task, as.Label("routine")), CallbackEnd::kReturned);
  EXPECT_EQ(GetF64(task->VariableArea.data() + 8), 5);
  EXPECT_EQ(task->pc, as.Label("main"));
  EXPECT_EQ(task->ValueStackTop, 0);

  // A routine that replaced the saved address: the number it left is rounded as the
  // machine rounds, none or a huge one to 0.
  const std::pair<double, int32_t> left[] = {{NAN, 0},  {-INFINITY, 0}, {1e300, 0},
                                             {9.5, 10}, {10.5, 10},     {-3, -3}};
  for (const auto& [number, pc] : left) {
    PutF64(task->VariableArea.data() + 24, number);
    EXPECT_EQ(RunCallback(*task, as.Label("upset")), CallbackEnd::kReturned);
    EXPECT_EQ(task->pc, pc) << number;
    EXPECT_EQ(task->ValueStackTop, 0);
  }

  // A routine that runs past the end of the code ends the run as END does: the task is
  // not held, so the scheduler disposes of it and the session can finish.
  scheduler_.Tasks().push_back(std::move(owned));
  task->pc = as.Label("main");
  EXPECT_EQ(RunCallback(*task, as.Label("past_end")), CallbackEnd::kRanPastEnd);
  EXPECT_EQ(GetF64(task->VariableArea.data() + 16), 6);
  EXPECT_EQ(task->Held, 0);
  EXPECT_EQ(task->Running, 0);
  scheduler_.Run();
  EXPECT_TRUE(scheduler_.Tasks().empty());
}

TEST_F(BuiltinTest, ACallbackWithAFullValueStackStopsTheTask) {
  tskdat2 task;
  LoadProgram(task, "END");
  task.ValueStackTop = kValueStackSize;
  EXPECT_EQ(RunCallback(task, 3), CallbackEnd::kNoRoom);
  EXPECT_EQ(task.Running, 0);
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, kStackOverflowText);
  EXPECT_EQ(ui_.messages[0].title, kRunTimeErrorTitle);
}

// The task state from each state a task reaches, and the moves it may make from there.
struct TaskPhaseCase {
  TaskPhase state;
  const char* name;
  std::vector<TaskPhase> path;  // the moves that reach it from a new task
  std::vector<TaskPhase> next;
};
const TaskPhaseCase kTaskPhases[] = {
    {TaskPhase::kNone, "kNone", {}, {TaskPhase::kRunning}},
    {TaskPhase::kRunning,
     "kRunning",
     {TaskPhase::kRunning},
     {TaskPhase::kRunning, TaskPhase::kAwaitingReply}},
    {TaskPhase::kAwaitingReply,
     "kAwaitingReply",
     {TaskPhase::kRunning, TaskPhase::kAwaitingReply},
     {TaskPhase::kRunning}},
};

template <typename Check>
void ForEachTaskMove(const Check& check) {
  for (const TaskPhaseCase& from : kTaskPhases) {
    for (const TaskPhaseCase& to : kTaskPhases) {
      SCOPED_TRACE(std::string(from.name) + " to " + to.name);
      tskdat2 task;
      for (TaskPhase step : from.path) task.MoveTaskState(step);
      ASSERT_EQ(task.TaskState(), from.state);
      const bool legal = std::find(from.next.begin(), from.next.end(), to.state) != from.next.end();
      check(task, from.state, to.state, legal,
            std::string("task state: ") + from.name + " to " + to.name);
    }
  }
}

TEST(TaskStateTest, TheTasksMovesGo) {
  ForEachTaskMove([](tskdat2& task, TaskPhase, TaskPhase to, bool legal, const std::string&) {
    if (!legal) return;
    task.MoveTaskState(to);
    EXPECT_EQ(task.TaskState(), to);
  });
}

#if VORN_ASSERTIONS
TEST(TaskStateDeathTest, EveryOtherMoveAsserts) {
  ForEachTaskMove([](tskdat2& task, TaskPhase, TaskPhase to, bool legal, const std::string& what) {
    if (legal) return;
    EXPECT_DEATH(task.MoveTaskState(to), "assertion failed: .*\\(" + what + "\\)");
  });
}
#else
TEST_F(BuiltinTest, AReleaseBuildRefusesAnyOtherTaskMoveWithALogLine) {
  ForEachTaskMove(
      [](tskdat2& task, TaskPhase from, TaskPhase to, bool legal, const std::string& what) {
        if (legal) return;
        std::filesystem::remove(core::DebugLogPath());
        task.MoveTaskState(to);
        EXPECT_EQ(task.TaskState(), from);
        const std::string log = test::ReadFile(core::DebugLogPath());
        EXPECT_NE(log.find(" refused: " + what + "\n"), std::string::npos) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
      });
}
#endif

}  // namespace
}  // namespace vorn::script
