#pragma once
// The upper tail of Fisher's F distribution for whole degrees of freedom: the
// probability that a variable with df1 and df2 degrees of freedom exceeds F, by the
// closed forms for integer degrees of freedom (Abramowitz and Stegun 26.6.4, 26.6.5,
// 26.6.8).
#include <cstdint>

namespace vorn::script {

// 1 for F not above 0. Degrees of freedom of 0 or less, a non-finite F and any
// arithmetic failure give the missing value -32000.
double FisherProbability(int16_t df1, int16_t df2, double f);

}  // namespace vorn::script
