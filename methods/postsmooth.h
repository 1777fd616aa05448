#pragma once
// Equipercentile equating with cubic-spline postsmoothing in both directions, averaged.

#include <cstdint>
#include <span>

namespace varrow {

// Score ranges loX..hiX and loY..hiY (lower bounds must be 0); gX, gY relative frequencies
// over them (read only); NX, NY the sample sizes. For each smoothing parameter S[k],
// outputs[k] (hiX + 1 entries) receives the equating. prCut is the percentile-rank margin of
// the fitted range. Returns 0 on success, nonzero on failure (outputs untouched).
std::int16_t equatePostsmoothed(int loX, int hiX, int loY, int hiY, double NX, double NY, std::span<const double> gX,
                                std::span<const double> gY, std::span<const std::span<double>> outputs,
                                std::span<const double> S, double prCut);

}  // namespace varrow
