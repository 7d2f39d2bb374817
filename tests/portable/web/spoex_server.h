#pragma once
// The session server of the web tests (tests/tools/spoex_server.py) in a process of
// its own, ended by its process id (or earlier by Stop, a server gone down).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "portable/delivery/delivery_fixture.h"

extern char** environ;

namespace vorn::test {

class SpoExServer {
 public:
  // `port` 0: a free one; another: that one (a server come back where it was). With
  // `tls_folder`, HTTPS with the certificate cert.pem (key key.pem) of that folder.
  SpoExServer(const std::string& log, const std::string& scenario, const std::string& package,
              int port = 0, const std::string& tls_folder = {})
      : log_(log), scheme_(tls_folder.empty() ? "http" : "https") {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string script = std::string(VORN_SOURCE_DIR) + "/tests/tools/spoex_server.py";
    std::vector<std::string> args = {VORN_PYTHON, script,  log,
                                     scenario,    package, std::to_string(port)};
    if (!tls_folder.empty()) {
      args.push_back(tls_folder + "/cert.pem");
      args.push_back(tls_folder + "/key.pem");
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, VORN_PYTHON, &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    port_ = std::atoi(line.c_str());
  }
  ~SpoExServer() { Stop(); }
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
  }
  int Port() const { return port_; }
  std::string Link() const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_) + "/Dravik.exe?ID=A1b2";
  }
  std::string Wsdl() const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_) + "/Quillomar.exe/wsdl/ISpoEx";
  }
  std::vector<std::string> Log() const { return FileLines(log_); }

 private:
  std::string log_;
  std::string scheme_;
  pid_t pid_ = 0;
  int port_ = 0;
};

}  // namespace vorn::test
