#include "methods/mean_linear.h"

#include <algorithm>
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

void scoreMomentsPair(std::span<const double> fX, std::span<const double> fY, Moments& x, Moments& y) {
  // Each form's sums are added in scoreMoments' order; the two run side by side, so that neither
  // chain of additions waits for the other.
  const std::size_t both = std::min(fX.size(), fY.size());
  x = Moments{};
  y = Moments{};
  for (std::size_t i = 1; i < both; ++i) {
    x.mean += static_cast<double>(i) * fX[i];
    y.mean += static_cast<double>(i) * fY[i];
  }
  for (std::size_t i = std::max<std::size_t>(both, 1); i < fX.size(); ++i) x.mean += static_cast<double>(i) * fX[i];
  for (std::size_t i = std::max<std::size_t>(both, 1); i < fY.size(); ++i) y.mean += static_cast<double>(i) * fY[i];
  double xVariance = 0.0, yVariance = 0.0;
  const auto add = [](double& variance, double score, double mean, double f) {
    const double d = score - mean;
    variance += d * d * f;
  };
  for (std::size_t i = 0; i < both; ++i) {
    add(xVariance, static_cast<double>(i), x.mean, fX[i]);
    add(yVariance, static_cast<double>(i), y.mean, fY[i]);
  }
  for (std::size_t i = both; i < fX.size(); ++i) add(xVariance, static_cast<double>(i), x.mean, fX[i]);
  for (std::size_t i = both; i < fY.size(); ++i) add(yVariance, static_cast<double>(i), y.mean, fY[i]);
  x.sd = std::sqrt(xVariance);
  y.sd = std::sqrt(yVariance);
}

int equateMeanOrLinear(std::span<const double> fX, std::span<const double> fY, short meanOnly, std::span<double> eq) {
  Moments x, y;
  scoreMomentsPair(fX, fY, x, y);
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
