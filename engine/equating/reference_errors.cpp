/*
 * Computes the reference standard errors for unsmoothed equipercentile equating by passing both
 * distributions and sample sizes, unchanged, to lordEquipercentileErrors and returning its result.
 */
#include "engine/equating/reference_errors.h"

#include "methods/standard_errors/equipercentile_se.h"

namespace varrow {

std::vector<double> unsmoothedEquipercentileErrors(std::span<const double> xWeights,
                                                    std::span<const double> yWeights, double xSampleSize,
                                                    double ySampleSize) {
  return lordEquipercentileErrors(xWeights, yWeights, xSampleSize, ySampleSize);
}

}  // namespace varrow
