#pragma once
// Delta-method standard errors of mean and linear equating under the random-groups design.
//
// Source: Kolen and Brennan, Test Equating, Scaling, and Linking, chapter 7 (the delta method and
// the random-groups results), in the general form that keeps each population's skewness and
// kurtosis rather than the form that assumes normal scores. With independent samples of NX and
// NY examinees, sample moments taken with divisor N (as scoreMoments does) and
// z = (x - muX) / sdX:
//
//   mean:   Var e(x) = sdX^2 / NX + sdY^2 / NY
//   linear: Var e(x) = sdY^2 [ (1 + gX z + (kX - 1) z^2 / 4) / NX + (1 + gY z + (kY - 1) z^2 / 4) / NY ]
//
// g = mu3 / sd^3 is the skewness and k = mu4 / sd^4 the kurtosis of each population. The terms
// come from Var(mean) = sd^2 / N, Cov(mean, sd) = mu3 / (2 sd N) and Var(sd) = (mu4 - sd^4) /
// (4 sd^2 N). With g = 0 and k = 3 this is the normal-theory form sdY^2 (1/NX + 1/NY)(1 + z^2 / 2).
//
// Limits: these are first-order (1/N) results. They hold at every score and need no marking,
// since the equating is a smooth function of four moments, but they leave out terms of order
// 1/N^2, which matter only for samples of a few dozen, and the discreteness of the scores plays no
// part. A population with no spread on X has no linear equating.

#include <span>

#include "methods/standard_errors/score_se.h"

namespace varrow {

// fX, fY: population relative frequencies over the raw scores 0..n-1 (used as probabilities, not
// divided by their total). NX, NY: the sample sizes (> 0). se receives fX.size() entries, each
// with deltaHolds true. Mean equating never fails.
void meanEquatingSe(std::span<const double> fX, std::span<const double> fY, double NX, double NY,
                    std::span<ScoreSe> se);

// As meanEquatingSe for linear equating. Returns false, with se untouched, when X has no spread.
bool linearEquatingSe(std::span<const double> fX, std::span<const double> fY, double NX, double NY,
                      std::span<ScoreSe> se);

// The first four central moments' summary of a score distribution that the linear formula needs.
struct ShapeMoments {
  double mean = 0.0;
  double sd = 0.0;
  double skewness = 0.0;  // mu3 / sd^3, 0 when sd is 0
  double kurtosis = 0.0;  // mu4 / sd^4, 0 when sd is 0
};
ShapeMoments shapeMoments(std::span<const double> f);

}  // namespace varrow
