#pragma once
// Frequency estimation (post-stratification) in the common-item design, and the Braun-Holland
// linear method built on it (Kolen and Brennan, Test Equating, Scaling, and Linking, chapter 5).
//
// The synthetic population weights P by w1 and Q by w2 = 1 - w1. Its distributions are
//   f_s(x) = w1 f1(x) + w2 sum_v f1(x | v) h2(v)     g_s(y) = w1 sum_v g2(y | v) h1(v) + w2 g2(y)
// where f1, h1 are P's marginals of X and V, g2, h2 are Q's of Y and V, and f1(x | v), g2(y | v)
// are the conditional distributions within a group, assumed the same in both populations.
// Written this way, w1 = 1 gives P's own X distribution exactly and needs no conditional
// distribution of P (and w1 = 0 likewise for Q's Y).
//
// An anchor score that one group never reached leaves that group's conditional distribution
// undefined there, while the other group's weight may still need it. We take it from the
// nearest anchor score the group did reach (the lower one when two are equally near): the
// regression of total on anchor score keeps its direction, where the marginal would pull those
// examinees to the middle. Where the needed weight is zero the choice does not matter.

#include <cstddef>
#include <span>
#include <vector>

#include "methods/common_item/joint_table.h"
#include "methods/common_item/linear.h"

namespace varrow {

// For each anchor score, given a group's column totals, the column whose conditional distribution
// stands for it in the synthetic distributions: itself when the group reached it, else the
// nearest reached one, the lower on a tie (columnTotals.size() when the group reached none).
std::vector<std::size_t> standInColumns(std::span<const double> columnTotals);

// Fills fs (p.scores entries) and gs (q.scores entries) with the synthetic proportions above.
// p and q must have the same number of anchor scores and positive totals; w1 in [0, 1].
void frequencyEstimationSynthetic(JointView p, JointView q, double w1, std::span<double> fs, std::span<double> gs);

// The unsmoothed frequency-estimation equipercentile equating: the random-groups equipercentile
// equating (equipercentileEquate with tol 1e-6, the percentile ranks of methods/equipercentile.h)
// of f_s to g_s. eq has p.scores entries.
void equateFrequencyEstimation(JointView p, JointView q, double w1, std::span<double> eq);

// Braun-Holland: the linear equating with the means and standard deviations of f_s and g_s.
// Returns false, leaving line untouched, when f_s has no spread.
bool braunHollandLine(JointView p, JointView q, double w1, EquatingLine& line);

}  // namespace varrow
