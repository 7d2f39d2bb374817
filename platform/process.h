#pragma once
// Other programs of the desktop (the mail composer, the MIME cache tools), started with
// an argument list: no shell ever reads a name or a text handed to them.
#include <string>
#include <vector>

namespace vorn::platform {

struct ProgramRun {
  bool started = false;   // false: not found on PATH or not runnable (see `error`)
  bool finished = false;  // it ended within the wait; `exit_code` is its status
  int exit_code = -1;     // exit status, or 128 + the signal that ended it
  int pid = 0;
  std::string error;
};

// Starts `program` (looked up on PATH) with `arguments`, its standard input, output and
// error on /dev/null, and waits until it ends or `wait_ms` milliseconds pass (negative:
// no limit). A program still running then is left to run; it is reaped by a later
// call, so it never stays a zombie for long.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      int wait_ms);

}  // namespace vorn::platform
