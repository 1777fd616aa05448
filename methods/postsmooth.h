#pragma once
// Equipercentile equating with cubic-spline postsmoothing in both directions, averaged.

#include <cstdint>
#include <span>

namespace varrow {

// Score ranges loX..hiX and loY..hiY (lower bounds must be 0); gX, gY relative frequencies
// over them (read only); NX, NY the sample sizes. For each smoothing parameter S[k] (finite,
// >= 0), outputs[k] (hiX + 1 entries) receives the equating: the average of the smoothed
// X-to-Y equivalents and the inverse of the smoothed Y-to-X function. The splines are fitted
// to the scores whose percentile ranks lie strictly between prCut and 1 - prCut (the run
// passes 0.005) and continued by straight lines to half a score beyond the scale ends.
// Returns 0 on success (the opposite sense of the other methods) and 1, with outputs
// untouched, when the call cannot be served: a lower bound other than 0 (also caught by a
// check in checked builds), fewer than two Y scores or no X score, arrays shorter than the
// ranges, fewer outputs than parameters, a non-finite parameter, or an empty fitted range.
std::int16_t equatePostsmoothed(int loX, int hiX, int loY, int hiY, double NX, double NY, std::span<const double> gX,
                                std::span<const double> gY, std::span<const std::span<double>> outputs,
                                std::span<const double> S, double prCut);

}  // namespace varrow
