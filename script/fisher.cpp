/*
 * Computes the chance that an F variable exceeds `f` from finite sums, chosen by whether the
 * degrees of freedom are odd or even. Invalid arguments are turned away first; two odd degrees go
 * to an arctangent form, the others to a power of x or y times a series.
 */
#include "script/fisher.h"

#include <cmath>

#include "core/state.h"

namespace vorn::script {
namespace {

// The value of pi the closed forms have always used.
constexpr double kPi = 3.141592653599;

double BothOdd(int n1, int n2, double f) {
  double theta = std::atan(std::sqrt(n1 * f / n2));
  const double s = std::sin(theta);
  const double k = std::cos(theta);
  if (n2 != 1) {
    double t = k, r = k;
    for (int j = 2; j <= n2 - 3; j += 2) {
      // The product runs from left to right in double, so j / (j + 1) is never an integer
      // division.
      t = t * k * k * j / (j + 1);
      r += t;
    }
    theta += s * r;
  }
  if (n1 == 1) return 1 - 2 * theta / kPi;
  double c = 1;
  for (int j = 2; j <= n2 - 1; j += 2) c = c * j / (j - 1);
  const double h = s * c * std::pow(k, n2);
  double g = 1, m = 1;
  double v = n2 + 1;
  for (int i = 3; i <= n1 - 2; i += 2, v += 2) {
    g = g * s * s * v / i;
    m += g;
  }
  return 1 - 2 * (theta - h * m) / kPi;
}

}  // namespace

double FisherProbability(int16_t df1, int16_t df2, double f) {
  if (df1 <= 0 || df2 <= 0 || !std::isfinite(f)) return core::kMissingValue;
  if (!(f > 0)) return 1;
  const int n1 = df1, n2 = df2;
  const double x = 1 / (f * n1 / n2 + 1);
  const double y = 1 - x;
  double result;
  if (n1 % 2 == 1 && n2 % 2 == 1) {
    result = BothOdd(n1, n2, f);
  } else if ((n1 % 2 == 1 && n2 % 2 == 0) || (n1 % 2 == 0 && n2 % 2 == 0 && n2 >= n1)) {
    // With 2 and 4 degrees and f = 1, x is 2/3 and y is 1/3; o becomes 5/3 and the result 1 - 5/9
    // = 4/9.
    double t = 1, o = 1;
    for (int r = 1; r <= n2 / 2 - 1; ++r) {
      t = t * x * (n1 + 2 * r - 2) / (2 * r);
      o += t;
    }
    result = 1 - std::pow(y, n1 / 2.0) * o;
  } else {
    double t = 1, o = 1;
    for (int r = 1; r <= n1 / 2 - 1; ++r) {
      t = t * y * (n2 + 2 * r - 2) / (2 * r);
      o += t;
    }
    result = std::pow(x, n2 / 2.0) * o;
  }
  return std::isfinite(result) ? result : core::kMissingValue;
}

}  // namespace vorn::script
