#include "engine/equating/conversion.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "methods/check.h"

namespace varrow {

void interpolateConversion(int count, int tableSize, const double* x, const double* table, double first, double last,
                           double step, double* out) {
  VARROW_ASSERT(tableSize >= 2);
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
      // non-number lands here too and gives a non-number on any segment.
      const double segment = std::floor((e - first) / step);
      k = segment >= 0.0 ? static_cast<int>(std::min(segment, static_cast<double>(tableSize - 2))) : 0;
      xk = first + k * step;
    }
    const double slope = (table[k + 1] - table[k]) / step;
    out[i] = slope * e + (table[k] - slope * xk);
  }
}

double roundScaleScore(double value, double min, double max, double inc) {
  if (value >= max) return max;
  if (value > min) return inc * std::floor(value / inc + 0.5);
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
