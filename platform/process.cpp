/*
 * Starts a program without a shell and polls for its end until the time limit. Children that
 * outlive the limit go on a process-wide list, which the next RunProgram call sweeps before it
 * starts anything.
 */
#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <cstring>
#include <mutex>

#include "platform/file_changes.h"

extern char** environ;

namespace vorn::platform {

namespace {

std::mutex left_running_mutex;
std::vector<pid_t> left_running;

// Programs that outlived their wait and have ended since.
void ReapLeftRunning() {
  std::lock_guard<std::mutex> lock(left_running_mutex);
  // A result of 0 means still running and keeps the entry; ECHILD means there is no such child
  // left to wait for, so the entry goes too.
  std::erase_if(left_running, [](pid_t pid) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    return done == pid || (done < 0 && errno == ECHILD);
  });
}

// A program ended by signal 9 gives 137, as shells report it.
int ExitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      int wait_ms) {
  // What the program did on the disk before it was waited for is news to this process.
  const NewsDueAfter news;
  ReapLeftRunning();
  ProgramRun run;
  std::vector<std::string> strings;
  strings.reserve(arguments.size() + 1);
  strings.push_back(program);
  strings.insert(strings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(strings.size() + 1);
  // These pointers lead into `strings`, which must not change until the spawn is done.
  for (auto& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, so errno is not consulted here.
  if (spawned != 0) {
    run.error = program + ": " + std::strerror(spawned);
    return run;
  }
  run.started = true;
  run.pid = pid;
  constexpr long kStepMs = 10;
  // `waited` counts steps, not clock time: a limit of 25 polls at 0, 10, 20 and 30, then gives up.
  // A limit of 0 polls once, and a negative one blocks in waitpid.
  for (long waited = 0;; waited += kStepMs) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, wait_ms < 0 ? 0 : WNOHANG);
    if (done == pid) {
      run.finished = true;
      run.exit_code = ExitCode(status);
      return run;
    }
    if (done < 0 && errno != EINTR) {
      run.error = program + ": " + std::strerror(errno);
      return run;
    }
    if (wait_ms >= 0 && waited >= wait_ms) break;
    if (done == 0) {
      const timespec step{0, kStepMs * 1000000};
      nanosleep(&step, nullptr);
    }
  }
  std::lock_guard<std::mutex> lock(left_running_mutex);
  // The caller sees `started` without `finished`, and `exit_code` still -1.
  left_running.push_back(pid);
  return run;
}

}  // namespace vorn::platform
