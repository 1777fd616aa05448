#pragma once
// Delta-method standard errors of the unsmoothed frequency-estimation equipercentile equating
// (frequency_estimation.h), after Jarjoura and Kolen (1985), "Standard errors of equipercentile
// equating for the common item nonrandom groups design", Journal of Educational Statistics 10(2),
// and Kolen and Brennan, Test Equating, Scaling, and Linking, chapter 7.
//
// Each group's sample is a multinomial draw from its joint table (nP examinees from P's cells
// pi_P(x, v), nQ from Q's pi_Q(y, v)), the groups independent, w1 held fixed. The equivalent
// e(x) is a function of the synthetic distributions f_s and g_s, which are functions of the
// cells, so
//   Var e(x) ~ [sum pi_P d_P^2 - (sum pi_P d_P)^2] / nP + [sum pi_Q d_Q^2 - (sum pi_Q d_Q)^2] / nQ,
// d the derivative of e(x) with respect to each cell. With a(x') = de/df_s(x') and b(y') =
// de/dg_s(y') those of the random-groups equipercentile equating (equipercentile_se.h), the
// conditional distributions f_P(x | v) = pi_P(x, v) / h_P(v) and g_Q(y | v) likewise, A(v) =
// sum a(x') f_P(x' | v), B(v) = sum b(y') g_Q(y' | v), r(v) = h_Q(v) / h_P(v), R(v) = 1 / r(v):
//   d_P(x', v) = a(x') (w1 + w2 r(v)) - w2 r(v) A(v) + w1 B(v)
//   d_Q(y', v) = b(y') (w1 R(v) + w2) - w1 R(v) B(v) + w2 A(v)
// (our own derivation of the chain rule through f_s and g_s; where a group never reached an anchor
// score, its stand-in column of frequency_estimation.h takes that score's weight, and h_Q(v),
// h_P(v) above become the weights the column stands in for). Unlike the published formula this
// keeps the discrete percentile rank's exact variance, as equipercentile_se.h does.
//
// Where the formula holds: the rule of equipercentile_se.h, the located synthetic frequency's
// relative error taken as that of a proportion from the smaller group (the synthetic g_s mixes
// both groups, so its true error lies between the two).

#include <span>

#include "methods/common_item/joint_table.h"
#include "methods/standard_errors/score_se.h"

namespace varrow {

// Fills se (p.scores entries). p and q: the population joint tables as relative frequencies with
// the same anchor scores, each with a positive total; nP, nQ > 0; w1 in [0, 1]. Returns false,
// with se undefined, when a table is empty.
bool frequencyEstimationSe(JointView p, double nP, JointView q, double nQ, double w1, std::span<ScoreSe> se);

}  // namespace varrow
