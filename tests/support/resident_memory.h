#pragma once
// The process's resident memory, for the tests that check a large buffer is not touched.
#include <fstream>
#include <string>

namespace vorn::testkit {

// The resident memory in KiB (VmRSS), 0 when it cannot be read.
inline long ResidentKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0L;
}

}  // namespace vorn::testkit
