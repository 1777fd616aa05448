#include "methods/mean_linear.h"

#include <cmath>
#include <cstddef>

namespace varrow {

Moments scoreMoments(std::span<const double> f) {
  Moments m;
  // Score 0 adds nothing to the mean.
  for (std::size_t x = 1; x < f.size(); ++x) m.mean += static_cast<double>(x) * f[x];
  double variance = 0.0;
  for (std::size_t x = 0; x < f.size(); ++x) {
    const double d = static_cast<double>(x) - m.mean;
    variance += d * d * f[x];
  }
  m.sd = std::sqrt(variance);
  return m;
}

int equateMeanOrLinear(std::span<const double> fX, std::span<const double> fY, short meanOnly, std::span<double> eq) {
  const Moments x = scoreMoments(fX);
  const Moments y = scoreMoments(fY);
  double slope = 1.0;
  if (meanOnly == 0) {
    // A spread-less X has no linear equating; report failure rather than divide by zero.
    if (!(x.sd > 0.0)) return 0;
    slope = y.sd / x.sd;
  }
  const double intercept = y.mean - slope * x.mean;
  for (std::size_t i = 0; i < fX.size(); ++i) eq[i] = intercept + slope * static_cast<double>(i);
  return 1;
}

}  // namespace varrow
