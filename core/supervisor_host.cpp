/*
 * Ends the process or blocks the calling thread unless overridden.
 */
#include "core/supervisor_host.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace vorn::core {

void SupervisorHost::EndProgram() {
  std::exit(EXIT_FAILURE);
}

void SupervisorHost::Sleep(int32_t ms) {
  // Zero or less returns at once.
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace vorn::core
