#pragma once
// Kernel equating in the common-item design (von Davier, Holland and Thayer, 2004, The Kernel
// Method of Test Equating, chapters 10 and 11 as we read them, for the nonequivalent groups with
// anchor test design). Both methods start from the two groups' joint tables of total and anchor
// score, presmoothed by the caller (methods/common_item/bivariate_log_linear.h), and continuize
// as random groups do (methods/kernel/continuization.h), each distribution at the bandwidth given
// or at the one its own penalty chooses (methods/kernel/bandwidth.h).
//
// Post-stratification (PSE): the synthetic population's distributions f_s of X and g_s of Y,
// with P weighted by w1 (frequencyEstimationSynthetic), are equated as random groups' are:
// e(x) = G_s^-1(F_s(x)). As the bandwidths grow this tends to the linear equating of f_s and
// g_s (the Braun-Holland line of the tables); as they shrink, to frequency estimation within 1/2
// of a score point, as the random-groups equating tends to the equipercentile one.
//
// Chained: X is linked to the anchor in P and the anchor to Y in Q, each link a kernel equating
// of continuized marginals: e(x) = G_Q^-1(H_Q(H_P^-1(F_P(x)))), with four bandwidths. No
// synthetic weight enters. As the bandwidths grow it tends to the chained linear equating of the
// tables. When P and Q have the same anchor distribution (and the same anchor bandwidth) the
// anchor's two steps cancel and it is the random-groups kernel equating of P's X to Q's Y.
//
// Ranks are carried on their smaller side through both links, as in kernel_equating.h, so far
// tails keep their relative precision.

#include <span>

#include "methods/common_item/joint_table.h"
#include "methods/kernel/kernel_equating.h"

namespace varrow {

struct CommonItemKernelSettings {
  double h = 0.0;  // > 0: the bandwidth of every distribution; 0: each chosen by its own search
  BandwidthSearch search;
};

// The bandwidths a chained call used; filled on success.
struct ChainedBandwidths {
  double hX = 0.0, hAnchorP = 0.0, hAnchorQ = 0.0, hY = 0.0;
};

// p (X and anchor, P) and q (Y and anchor, Q): joint tables with the same anchor scores and
// positive totals, counts or proportions. eq (p.scores entries) receives the Y equivalents.
// Returns 1, or 0 (eq untouched) when the settings are invalid, a distribution has no variance,
// or a quantile's solver does not converge. w1 in [0, 1].
int equateKernelPostStratified(JointView p, JointView q, double w1, const CommonItemKernelSettings& settings,
                               std::span<double> eq, KernelWorkspace& workspace, KernelBandwidths* used = nullptr);

int equateKernelChained(JointView p, JointView q, const CommonItemKernelSettings& settings, std::span<double> eq,
                        KernelWorkspace& workspace, ChainedBandwidths* used = nullptr);

}  // namespace varrow
