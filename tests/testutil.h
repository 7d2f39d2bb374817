#pragma once
// Small helpers shared by the test suites.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::test {

// The permission bits of a file or folder (0 when it does not exist).
inline unsigned FileMode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

// The lines a shell command prints; `status` receives what pclose returns (-1 when the
// command could not be started).
inline std::vector<std::string> CommandLines(const std::string& cmd, int* status = nullptr) {
  std::vector<std::string> lines;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) {
    if (status) *status = -1;
    return lines;
  }
  std::string line;
  for (int c; (c = std::fgetc(p)) != EOF;) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(char(c));
    }
  }
  int closed = ::pclose(p);
  if (status) *status = closed;
  return lines;
}

// A fresh folder removed with its content at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorn-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    path_ = made ? std::string(made) : std::string();
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

  // Writes `bytes` to a file inside the folder (parents created) and returns its path.
  std::string Write(std::string_view name, std::string_view bytes) const {
    std::string p = *this / name;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return p;
  }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A stand-in for a program of the desktop: `name` in `dir`, which writes the arguments
// it gets to `name`.args beside it (each ended by a NUL byte) and exits with `status`.
inline std::string WriteRecordingProgram(const TempDir& dir, const std::string& name,
                                         int status = 0) {
  const std::string path =
      dir.Write(name, "#!/bin/sh\nprintf '%s\\000' \"$@\" > \"$0.args\"\nexit " +
                          std::to_string(status) + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

// The arguments a recording program got, or nothing when it did not run.
inline std::vector<std::string> RecordedArguments(const std::string& program_path) {
  std::vector<std::string> arguments;
  const std::string bytes = ReadFile(program_path + ".args");
  for (size_t start = 0; start < bytes.size();) {
    const size_t end = bytes.find('\0', start);
    if (end == std::string::npos) break;
    arguments.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name)) {
      had_ = true;
      old_ = old;
    }
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// A parameterised case's name from a text of its own: ASCII letters and digits kept,
// every other run of bytes one '_' (GoogleTest takes no other characters).
inline std::string CaseName(std::string_view text) {
  std::string name;
  for (char c : text) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (kept) {
      name.push_back(c);
    } else if (!name.empty() && name.back() != '_') {
      name.push_back('_');
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name.empty() ? "_" : name;
}

}  // namespace vorn::test
