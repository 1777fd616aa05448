#pragma once
// Equipercentile equating of two discrete distributions continuized over unit intervals.

#include <span>

namespace varrow {

// The unsmoothed method: equates copies of fX and fY (left unchanged) with yMin 0, yInc 1 and
// tol 1e-6. Returns 1, or 0 when scratch storage cannot be had (eq is then untouched).
int equateEquipercentile(std::span<const double> fX, std::span<const double> fY, std::span<double> eq);

// The shared core. Overwrites fX and fY with their cumulative proportions, then fills eq
// (fX.size() entries) with the Y equivalents on the scale yMin + j * yInc.
void equipercentileEquate(double yMin, double yInc, std::span<double> fX, std::span<double> fY, double tol,
                          std::span<double> eq);

// Normalises f, mixes in a uniform share as tol asks, and turns f into cumulative
// proportions in place, the last exactly 1.
void cumulativeProportions(std::span<double> f, double tol);

// Fills eq (F.size() entries) from the cumulative proportions F of X and G of Y.
void equivalentsFromCumulative(double yMin, double yInc, std::span<const double> F, std::span<const double> G,
                               std::span<double> eq);

}  // namespace varrow
