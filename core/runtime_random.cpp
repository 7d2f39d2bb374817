/*
 * Steps one shared seed per draw and takes the high half of range times seed, so setting the same
 * seed replays the same numbers.
 */
#include "core/runtime_random.h"

#include "platform/clock.h"

namespace vorn::core {
namespace {

uint32_t g_seed = 0;

}  // namespace

int32_t RuntimeRandom(int32_t range) {
  g_seed = g_seed * 134775813u + 1u;
  return int32_t(uint32_t((uint64_t(uint32_t(range)) * g_seed) >> 32));
}

void RandomizeRuntimeRandom() {
  g_seed = platform::CurrentTickSource().Ticks();
}

void SetRuntimeRandomSeed(uint32_t seed) {
  g_seed = seed;
}

uint32_t RuntimeRandomSeed() {
  return g_seed;
}

}  // namespace vorn::core
