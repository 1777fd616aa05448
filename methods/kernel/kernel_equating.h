#pragma once
// Kernel equating for random groups (von Davier, Holland and Thayer, 2004, The Kernel Method of
// Test Equating, chapters 3 to 5 for the equivalent-groups design): each sample's counts are
// presmoothed by a polynomial log-linear model (fitLogLinear's fit, methods/log_linear.h), each
// presmoothed distribution is continuized with a Gaussian kernel that keeps its mean and
// variance (methods/kernel/continuization.h) at a bandwidth that is given or chosen by penalty
// (methods/kernel/bandwidth.h), and X is equated to Y by e(x) = G_hY^-1(F_hX(x)).
//
// As hX and hY grow the equating tends to the linear equating of the presmoothed distributions
// (their continuized forms tend to normal distributions with the same two moments). As they
// shrink, F_hX at the scores tends to their percentile ranks and G_hY^-1 to a step function
// that stays at each Y score through its share of probability: the limit is the equipercentile
// equating of the presmoothed distributions with each equivalent rounded to the Y score whose
// probability band holds the percentile rank, within 1/2 of the usual (uniform-kernel)
// equipercentile equivalents.
//
// Tails. Each X score's percentile rank is summed on its smaller side (F_hX, or 1 - F_hX summed
// from the complementary normal tails) and G_hY^-1 is solved on that same side, so ranks keep
// their relative precision however close to 0 or 1 they are: a degree-6 fit to 50 examinees can
// leave ranks of 1e-20 beyond the last observed scores, and each still has its equivalent.
// Only a rank below the smallest normal double (about 2.2e-308) cannot be represented; such a
// score gets the Y equivalent of that smallest rank, the furthest point the equating can be
// followed. The true equivalent lies further out, and the equivalents stay non-decreasing.

#include <span>
#include <vector>

#include "methods/kernel/bandwidth.h"
#include "methods/kernel/continuization.h"
#include "methods/log_linear.h"

namespace varrow {

struct KernelSettings {
  int degreeX = 6;  // presmoothing degrees, as equatePresmoothed's (lowered to n - 1, then
  int degreeY = 6;  // failing when saturated)
  double hX = 0.0;  // > 0: the bandwidth used; 0: chosen by search for each replication
  double hY = 0.0;
  BandwidthSearch search;
};

// Storage kept from call to call: the presmoothing's kept designs and working block, and the
// kernel's own block. After a first call with the same sizes and degrees a call allocates
// nothing. One workspace serves one thread.
struct KernelWorkspace {
  PresmoothWorkspace presmooth;
  std::vector<double> block;
  // The common-item design's distributions (methods/kernel/kernel_common_item.h).
  std::vector<double> commonItem;
};

// What a call used; filled on success.
struct KernelBandwidths {
  double hX = 0.0;
  double hY = 0.0;
  int evaluations = 0;  // penalty evaluations of both searches
};

// nX = gX.size(), nY = gY.size(); NX, NY the sample sizes, gX, gY relative frequencies. eq (nX
// entries) receives the Y equivalents. Returns 1, or 0 (eq untouched) when a presmoothing fails
// (a degree below 1, a saturated degree, no fitted counts), when the settings are invalid (a
// negative or non-finite bandwidth, an invalid search), when a distribution has no variance, or
// when a quantile's solver does not converge.
int equateKernel(double NX, double NY, std::span<const double> gX, std::span<const double> gY,
                 const KernelSettings& settings, std::span<double> eq, KernelWorkspace& workspace,
                 KernelBandwidths* used = nullptr);

// The same from distributions already smoothed: rX, rY are probabilities summing to 1 (used as
// given, no presmoothing; settings' degrees are not read).
int equateKernelDistributions(std::span<const double> rX, std::span<const double> rY, const KernelSettings& settings,
                              std::span<double> eq, KernelWorkspace& workspace, KernelBandwidths* used = nullptr);

// The equating step alone: eq (nX entries of x's distribution) receives G_y^-1(F_x(i)) for the X
// scores i, the tails handled as above. Returns false (eq then partly written) when the
// quantile's solver does not converge.
bool equateContinuized(const Continuized& x, const Continuized& y, std::span<double> eq);

}  // namespace varrow
