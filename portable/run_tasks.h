#pragma once
// The tasks of a run: the session task and, when the session identifies its panelists
// first, the identification task, made, linked and put into the TaskList (resumed from
// their checkpoints when the run goes on). File mode, web mode and the headless runs of
// the test tools start their runs here.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/sessionfile.h"
#include "core/state.h"
#include "core/terminal_line.h"

namespace vorn::script {
class tskdat2;
class ScriptCompiler;
class Scheduler;
}  // namespace vorn::script
namespace vorn::session {
class SessionShared;
}  // namespace vorn::session

namespace vorn::portable {

struct RunTasks {
  std::string session_file;  // the session file's full path (1252)
  std::shared_ptr<core::searec> record;
  int32_t block = 0, repetition = 0;
  bool resume = false;  // the tasks go on from their checkpoints
  bool web = false;
  // Web mode: the service's order (in); for a resumed run whose order was not kept with
  // it (a run of a build that did not keep it), the panelist position it resumes at (out).
  int32_t order = 0;
  bool order_kept = false;  // a resumed web run's `order` is the one the service gave it
  script::ScriptCompiler* compiler = nullptr;
  // Called by a task whose run an error stops, with the message's title and text.
  std::function<void(script::tskdat2&, const std::string& title, const std::string& text)>
      on_error_stop;
};

// Makes the run's tasks and adds them to `scheduler`; false, with the reason shown,
// when none was started (a script that does not load, an identification session file
// that cannot be opened). The tasks share `session`, which outlives them, and send their
// pages along `line`, the terminal's end of the page exchange.
[[nodiscard]] bool StartRunTasks(core::SharedState& shared, core::TerminalLine& line,
                                 session::SessionShared& session, script::Scheduler& scheduler,
                                 RunTasks& run);

}  // namespace vorn::portable
