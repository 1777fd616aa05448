#pragma once
// The large-sample standard errors of unsmoothed equipercentile equating: the reference a
// result's bootstrap standard errors are read against.

#include <span>
#include <vector>

namespace varrow {

// Standard errors of the unsmoothed equipercentile equivalents of the X scores on the Y scale
// for samples of the given sizes from the two distributions (relative frequencies), by the
// large-sample formula the postsmoothing method uses for its fit weights. Empty when either
// distribution is.
std::vector<double> unsmoothedEquipercentileErrors(std::span<const double> xWeights,
                                                    std::span<const double> yWeights, double xSampleSize,
                                                    double ySampleSize);

}  // namespace varrow
