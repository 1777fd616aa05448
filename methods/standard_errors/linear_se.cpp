/*
 * Reduces each score distribution to its mean, standard deviation, skewness and kurtosis, and
 * turns those moments into first-order standard errors of mean and linear equating. Both error
 * functions call shapeMoments once for X and once for Y, then fill one ScoreSe per X score with
 * deltaHolds set to true.
 */
#include "methods/standard_errors/linear_se.h"

#include <cmath>
#include <cstddef>

#include "methods/check.h"

namespace varrow {

ShapeMoments shapeMoments(std::span<const double> f) {
  ShapeMoments m;
  // Two passes are needed because the central moments in the second loop need the finished mean.
  for (std::size_t x = 0; x < f.size(); ++x) m.mean += static_cast<double>(x) * f[x];
  double m2 = 0.0, m3 = 0.0, m4 = 0.0;
  for (std::size_t x = 0; x < f.size(); ++x) {
    const double d = static_cast<double>(x) - m.mean;
    const double d2 = d * d;
    m2 += d2 * f[x];
    m3 += d2 * d * f[x];
    m4 += d2 * d2 * f[x];
  }
  m.sd = std::sqrt(m2);
  // A distribution with no spread keeps skewness and kurtosis at 0 rather than dividing by zero.
  if (m2 > 0.0) {
    m.skewness = m3 / (m2 * m.sd);
    m.kurtosis = m4 / (m2 * m2);
  }
  return m;
}

void meanEquatingSe(std::span<const double> fX, std::span<const double> fY, double NX, double NY,
                    std::span<ScoreSe> se) {
  VARROW_ASSERT(se.size() == fX.size() && NX > 0.0 && NY > 0.0);
  const ShapeMoments x = shapeMoments(fX);
  const ShapeMoments y = shapeMoments(fY);
  // The mean shift has no dependence on x, so every score gets this same value.
  const double value = std::sqrt(x.sd * x.sd / NX + y.sd * y.sd / NY);
  for (ScoreSe& s : se) s = {value, true};
}

bool linearEquatingSe(std::span<const double> fX, std::span<const double> fY, double NX, double NY,
                      std::span<ScoreSe> se) {
  VARROW_ASSERT(se.size() == fX.size() && NX > 0.0 && NY > 0.0);
  const ShapeMoments x = shapeMoments(fX);
  const ShapeMoments y = shapeMoments(fY);
  // The negated test also rejects a NaN spread; z below divides by x.sd, so this returns before se
  // is touched.
  if (!(x.sd > 0.0)) return false;
  for (std::size_t i = 0; i < fX.size(); ++i) {
    const double z = (static_cast<double>(i) - x.mean) / x.sd;
    // With normal shape (skewness 0, kurtosis 3) and z = 1, this gives 1 + 0 + 2/4 = 1.5, which is
    // 1 + z^2/2.
    const double fromX = 1.0 + x.skewness * z + (x.kurtosis - 1.0) * z * z / 4.0;
    const double fromY = 1.0 + y.skewness * z + (y.kurtosis - 1.0) * z * z / 4.0;
    // Each bracket is a variance ratio and cannot be negative; rounding can leave it a hair below.
    const double variance = y.sd * y.sd * (std::fmax(fromX, 0.0) / NX + std::fmax(fromY, 0.0) / NY);
    se[i] = {std::sqrt(variance), true};
  }
  return true;
}

}  // namespace varrow
