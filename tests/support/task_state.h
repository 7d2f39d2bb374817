#pragma once
// Puts a task in the page-loop state a test starts from, along the moves the task allows
// (kNone stays kNone; kAwaitingReply goes through kRunning).
#include "script/tskdat2.h"

namespace vorn::testkit {

inline void PutTaskState(script::tskdat2& task, script::TaskPhase to) {
  using script::TaskPhase;
  if (to == TaskPhase::kNone || (to == TaskPhase::kAwaitingReply && task.TaskState() == to)) return;
  if (to == TaskPhase::kAwaitingReply && task.TaskState() == TaskPhase::kNone) {
    task.MoveTaskState(TaskPhase::kRunning);
  }
  task.MoveTaskState(to);
}

}  // namespace vorn::testkit
