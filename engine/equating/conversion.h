#pragma once
// Raw-to-scale conversion: equated Y raw scores through form Y's conversion column to
// unrounded scale scores, then onto the reporting scale.

#include <span>

#include "engine/study/run_parameters.h"

namespace varrow {

// table holds tableSize ordinates at first, first + step, ..., last; writes the piecewise
// linear interpolation (extended beyond the ends along the end segments) of each x into out.
void interpolateConversion(int count, int tableSize, const double* x, const double* table, double first, double last,
                           double step, double* out);

// Nearest multiple of inc (halves upwards), or min / max when value is at or beyond them.
double roundScaleScore(double value, double min, double max, double inc);
// The same with truncation toward zero instead of rounding.
double truncateScaleScore(double value, double min, double max, double inc);

// nX = eq.size(), nY = scaleY.size() (at least 2). Fills all of unrounded, then all of
// rounded; mode 0 rounds, any other mode truncates.
void convertToScale(const ScaleSpec& scale, int mode, std::span<const double> eq, std::span<const double> scaleY,
                    std::span<double> unrounded, std::span<double> rounded);

}  // namespace varrow
