#pragma once
// The probe of the start-up benchmark (bench_startup): a program started with
// VORN_STARTUP_PROBE naming a file writes there the CPU time it has used so far (user
// and system seconds, every thread) once it has shown what it starts for, and ends at
// once. Header only, so that the benchmark's bare window links nothing more for it.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vorn::platform {

inline constexpr const char* kStartupProbe = "VORN_STARTUP_PROBE";

// The probe's file; empty when the program runs for real.
inline std::string StartupProbeFile() {
  const char* file = std::getenv(kStartupProbe);
  return file ? std::string(file) : std::string();
}

[[noreturn]] inline void EndStartupProbe(const std::string& file) {
  struct rusage use {};
  ::getrusage(RUSAGE_SELF, &use);
  if (FILE* out = std::fopen(file.c_str(), "w")) {
    std::fprintf(out, "%ld.%06ld %ld.%06ld\n", long(use.ru_utime.tv_sec),
                 long(use.ru_utime.tv_usec), long(use.ru_stime.tv_sec), long(use.ru_stime.tv_usec));
    std::fclose(out);
  }
  std::_Exit(0);
}

}  // namespace vorn::platform
