#pragma once
// Log-linear presmoothing followed by equipercentile equating.

#include <span>

namespace varrow {

// nX = gX.size(), nY = gY.size(). NX, NY are the sample sizes; gX, gY relative frequencies
// (read only). Fits a log-linear model of the given degree to each form's counts and equates
// the fitted counts. Returns 1 when eq (nX entries) was filled, 0 on failure.
int equatePresmoothed(double NX, double NY, std::span<const double> gX, std::span<const double> gY, int degreeX,
                      int degreeY, std::span<double> eq);

}  // namespace varrow
