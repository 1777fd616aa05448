#include "engine/equating/conversion.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "methods/check.h"

namespace varrow {

void interpolateConversion(int count, int tableSize, const double* x, const double* table, double first, double last,
                           double step, double* out) {
  VARROW_ASSERT(tableSize >= 2);
  // A quotient by 1 is the number itself: the divisions are left out for the usual unit step.
  const bool unitStep = step == 1.0;
  const double lastSegment = tableSize - 2;
  for (int i = 0; i < count; ++i) {
    const double e = x[i];
    int k = 0;
    double xk = first;
    // The upper test comes first so that e == last uses the last segment.
    if (e >= last) {
      k = tableSize - 2;
      xk = last - step;
    } else if (e <= first) {
      k = 0;
      xk = first;
    } else {
      // Clamped so that rounding in the division cannot step past the last segment; a
      // non-number lands here too and gives a non-number on any segment. Above first the
      // quotient is not negative, so truncating it takes its floor.
      const double segment = unitStep ? e - first : (e - first) / step;
      if (segment >= 0.0) k = segment < lastSegment ? static_cast<int>(segment) : tableSize - 2;
      xk = first + k * step;
    }
    const double rise = table[k + 1] - table[k];
    const double slope = unitStep ? rise : rise / step;
    out[i] = slope * e + (table[k] - slope * xk);
  }
}

namespace {

// std::floor by a truncation to integer, which the processors this is built for do in one
// instruction where std::floor is a long sequence. It differs only in the sign of a zero from -0,
// and x + 0.5 is never -0. Magnitudes from 2^52 up are integers already.
double floorOfSum(double x) {
  if (!(std::fabs(x) < 0x1p52)) return std::floor(x);
  const double t = static_cast<double>(static_cast<std::int64_t>(x));
  return t > x ? t - 1.0 : t;
}

}  // namespace

double roundScaleScore(double value, double min, double max, double inc) {
  if (value >= max) return max;
  if (value > min) return inc * floorOfSum(value / inc + 0.5);
  return min;
}

double truncateScaleScore(double value, double min, double max, double inc) {
  if (value >= max) return max;
  // Adding zero turns a negative zero into zero, as taking the integer part would.
  if (value > min) return inc * (std::trunc(value / inc) + 0.0);
  return min;
}

void convertToScale(const ScaleSpec& scale, int mode, std::span<const double> eq, std::span<const double> scaleY,
                    std::span<double> unrounded, std::span<double> rounded) {
  const int nX = static_cast<int>(eq.size());
  const int nY = static_cast<int>(scaleY.size());
  VARROW_ASSERT(nY >= 2);
  VARROW_ASSERT(unrounded.size() == eq.size() && rounded.size() == eq.size());

  interpolateConversion(nX, nY, eq.data(), scaleY.data(), 0.0, static_cast<double>(nY - 1), 1.0, unrounded.data());
  for (std::size_t i = 0; i < eq.size(); ++i) {
    rounded[i] = mode == 0 ? roundScaleScore(unrounded[i], scale.min, scale.max, scale.inc)
                           : truncateScaleScore(unrounded[i], scale.min, scale.max, scale.inc);
  }
}

}  // namespace varrow
