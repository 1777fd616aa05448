#pragma once
// Choosing the kernel's bandwidth by penalty (von Davier, Holland and Thayer, 2004, section 4.3
// as we read it).
//
// PEN1(h) = sum_j (r_j - f_h(x_j))^2 measures how far the continuized density at the scores is
// from the discrete probabilities. PEN2(h) = sum_j A_j (1 - B_j) counts the scores around which
// the density is U-shaped: A_j = 1 when f_h'(x_j - 1/4) < 0, B_j = 1 when f_h'(x_j + 1/4) < 0
// (falling on the left, not falling on the right). The bandwidth minimises
// PEN1(h) + K * PEN2(h); K = 0 (PEN1 alone) unless the caller sets it.
//
// The papers leave the search open. Ours is bounded and deterministic: PEN is evaluated on a grid
// of points equally spaced in log h over [hMin, hMax] (both included), then Brent's minimisation
// (golden section with parabolic steps) runs in log h over the two grid intervals beside the
// grid's best point, to an absolute tolerance in log h (a relative tolerance in h); it starts
// from that point and its two neighbours, whose penalties the grid has given. The answer is
// the best point evaluated. A grid point ties to the smaller h. The same inputs give the same h
// whatever thread runs it; the number of evaluations is at most gridPoints + kMaxRefinements.
// A global minimum of a penalty with several local ones is found when the grid sees its basin.

#include <span>

#include "methods/kernel/continuization.h"

namespace varrow {

struct BandwidthSearch {
  double hMin = 0.1;
  double hMax = 10.0;
  int gridPoints = 9;        // at least 2
  double logTolerance = 1e-3;
  double pen2Weight = 0.0;   // K; 0 skips PEN2 altogether
  // The instructions the penalties and the continuizations after the search use (same bits).
  KernelCode code = fastestKernelCode();
};

inline constexpr int kMaxRefinements = 60;

struct BandwidthChoice {
  double h = 0.0;
  double penalty = 0.0;
  int evaluations = 0;
};

// PEN1 at h; density is scratch of n = scores.r.size() entries. NaN when h cannot continuize.
double penalty1(const ScoreDistribution& scores, double h, std::span<double> density,
                KernelCode code = fastestKernelCode());
// PEN2 at h (a count). NaN when h cannot continuize.
double penalty2(const ScoreDistribution& scores, double h);

// Chooses h as above; density is scratch of n entries. Returns false when the settings are
// invalid (0 < hMin <= hMax finite, gridPoints >= 2, logTolerance > 0, pen2Weight >= 0) or no
// grid point gives a finite penalty (a distribution without variance); choice is then untouched.
bool chooseBandwidth(const ScoreDistribution& scores, const BandwidthSearch& search, std::span<double> density,
                     BandwidthChoice& choice);

// Two searches at once, for x and for y, their penalties computed side by side: each choice is
// the one chooseBandwidth makes. densityX and densityY are scratch of x's and y's sizes. Returns
// false when either search fails; the choices are then unspecified.
bool chooseBandwidths(const ScoreDistribution& x, const ScoreDistribution& y, const BandwidthSearch& search,
                      std::span<double> densityX, std::span<double> densityY, BandwidthChoice& choiceX,
                      BandwidthChoice& choiceY);

}  // namespace varrow
