#pragma once
// Chained equipercentile equating in the common-item design (Kolen and Brennan, Test Equating,
// Scaling, and Linking, chapter 5): X is equated to the anchor V in P, and the resulting V
// equivalents are equated to Y in Q. No synthetic population, so no weights.
//
// Each link uses the random-groups definitions of methods/equipercentile.h: the same discrete
// percentile ranks, the same tolerance (1e-6 of a uniform distribution mixed into a distribution
// with an empty score), and the same search that passes over empty scores. A V equivalent is a
// point on V's continuous scale; its percentile rank in Q rises linearly across each anchor
// score's unit interval. So when P and Q have the same anchor distribution the composition is
// the random-groups equipercentile equating of P's X to Q's Y, up to rounding.

#include <span>

#include "methods/common_item/joint_table.h"

namespace varrow {

// eq (p.scores entries) receives the Y equivalents. p and q must have the same number of anchor
// scores and positive totals.
void equateChainedEquipercentile(JointView p, JointView q, std::span<double> eq);

// The percentile rank (a proportion) of a point s on the continuous scale -0.5 .. n - 0.5 of a
// distribution with cumulative proportions cumulative (n entries, the last 1): 0 below the
// scale, 1 above it, and linear within each score's unit interval.
double percentileRankAt(std::span<const double> cumulative, double s);

// The point of the scale 0..n-1 (unit steps) whose percentile rank is rank, located exactly as
// equivalentsFromCumulative locates an X score's rank.
double scoreAtRank(std::span<const double> cumulative, double rank);

}  // namespace varrow
