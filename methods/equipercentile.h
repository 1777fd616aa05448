#pragma once
// Equipercentile equating of two discrete distributions continuized over unit intervals.

#include <cstddef>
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
// proportions in place, the last exactly 1. The share mixed in: tol when tol > 0 and some score
// after score 0 adds nothing to the running total (an empty score 0 alone does not count); -tol
// when tol < 0; none otherwise.
void cumulativeProportions(std::span<double> f, double tol);

// The uniform share cumulativeProportions mixes into the normalised distribution f for tol.
double mixingShare(std::span<const double> f, double tol);

// Fills eq (F.size() entries) from the cumulative proportions F of X and G of Y. Each X score's
// percentile rank P is located at the first Y score j with P < G(j) (strictly, so empty Y scores
// are skipped; the top score when none is), and its equivalent is that score's lower real limit
// plus the part of its share P reaches into.
void equivalentsFromCumulative(double yMin, double yInc, std::span<const double> F, std::span<const double> G,
                               std::span<double> eq);

// The Y score a percentile rank is located at, as equivalentsFromCumulative locates each X
// score's: 0 when rank < G(0), otherwise the first score j >= from with G(j) > rank, the top
// score when there is none. from >= 1, and G(1..from - 1) must not exceed rank.
std::size_t scoreOfRank(std::span<const double> G, double rank, std::size_t from = 1);

// The equivalent of rank on the scale yMin + j * yInc once located at the Y score j: j's lower
// real limit plus the part of its share the rank reaches into.
double equivalentAtScore(double yMin, double yInc, std::span<const double> G, double rank, std::size_t j);

}  // namespace varrow
