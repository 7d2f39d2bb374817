#pragma once
// The run-time library's random generator: one process-wide 32-bit linear
// congruential sequence (seed × 134775813 + 1), shared by the script's RANDOM and the
// page sequence numbers. It starts from seed 0; start-up seeds it from the clock.
#include <cstdint>

namespace vorn::core {

// A whole number from 0 to range - 1 (0 for a range of 0); the next seed's high bits
// scaled by the range read as unsigned, as the run time does.
int32_t RuntimeRandom(int32_t range);
// Seeds the generator from the tick count.
void RandomizeRuntimeRandom();
void SetRuntimeRandomSeed(uint32_t seed);
uint32_t RuntimeRandomSeed();

}  // namespace vorn::core
