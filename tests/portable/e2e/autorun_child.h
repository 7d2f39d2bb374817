#pragma once
// The autorun tool as a child process of a test: started with its output and errors in
// files, waited for, and how it ended. Shared by the whole-run tests.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "testutil.h"

namespace vorn::test {

const std::string kAutorun = std::string(VORN_BINARY_DIR) + "/tools/autorun";
const std::string kDemo = std::string(VORN_BINARY_DIR) + "/demo/demo.spo";
// The terminal's own settings, beside the program, which every start reads.
const std::string kTerminalSettings = std::string(VORN_BINARY_DIR) + "/tools/VORNP.INI";
const std::string kMakeDemoPackage = std::string(VORN_BINARY_DIR) + "/tools/make_demo_package";

struct ChildEnd {
  int exit_code = -1;  // when it exited
  bool killed = false;
  int signal = 0;     // the signal that ended it, 0 when it exited
  double cpu_ns = 0;  // user and system time
  std::string out, err;
};

// Starts `program` (autorun unless told) with `args`, its output and errors going to
// files of `log_folder`, in the folder `cwd` (empty: this process's). `max_file_bytes`
// above 0: no file the child writes may grow beyond it (the kernel's file-size limit; a
// write past it ends the child with SIGXFSZ).
inline pid_t SpawnAutorun(const std::vector<std::string>& args, const std::string& log_folder,
                          const std::string& cwd = {}, uint64_t max_file_bytes = 0,
                          const std::string& program = kAutorun) {
  const std::string out_path = log_folder + "autorun.out";
  const std::string err_path = log_folder + "autorun.err";
  pid_t pid = ::fork();
  if (pid == 0) {
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
    if (max_file_bytes > 0) {
      const struct rlimit limit { max_file_bytes, max_file_bytes };
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

inline ChildEnd EndOf(int status, const struct rusage& usage, const std::string& log_folder) {
  ChildEnd end;
  end.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  if (WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
  end.cpu_ns = 1e9 * double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               1e3 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  end.out = ReadFile(log_folder + "autorun.out");
  end.err = ReadFile(log_folder + "autorun.err");
  while (!end.out.empty() && end.out.back() == '\n') end.out.pop_back();
  return end;
}

// Runs `program` with `args` (in `cwd`, as SpawnAutorun) and waits for it.
inline ChildEnd RunAutorun(const std::vector<std::string>& args, const std::string& log_folder,
                           const std::string& cwd = {}, const std::string& program = kAutorun) {
  pid_t pid = SpawnAutorun(args, log_folder, cwd, 0, program);
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return ChildEnd();
  return EndOf(status, usage, log_folder);
}

// Runs autorun once per argument list, eight at a time; the ends in the same order.
inline std::vector<ChildEnd> RunSideBySide(const std::vector<std::vector<std::string>>& runs,
                                           const std::vector<std::string>& log_folders) {
  constexpr size_t kSideBySide = 8;
  std::vector<ChildEnd> ends(runs.size());
  std::map<pid_t, size_t> running;
  size_t next = 0;
  while (next < runs.size() || !running.empty()) {
    while (next < runs.size() && running.size() < kSideBySide) {
      const pid_t pid = SpawnAutorun(runs[next], log_folders[next]);
      if (pid > 0) running[pid] = next;
      ++next;
    }
    int status = 0;
    struct rusage usage {};
    const pid_t pid = ::wait4(-1, &status, 0, &usage);
    if (pid <= 0) break;
    auto it = running.find(pid);
    if (it == running.end()) continue;
    ends[it->second] = EndOf(status, usage, log_folders[it->second]);
    running.erase(it);
  }
  return ends;
}

}  // namespace vorn::test
