#pragma once
// Linear and mean equating in the common-item design (Kolen and Brennan, Test Equating,
// Scaling, and Linking, chapter 4), from the two groups' moments. P took form X, Q took form Y,
// both took the anchor V. Subscript 1 is P, 2 is Q; w1 weights P in the synthetic population
// and w2 = 1 - w1 weights Q; d = mean1(V) - mean2(V) and e = var1(V) - var2(V).
//
// The synthetic methods (Tucker, Levine observed-score, and their mean forms) share
//   mean_s(X) = mean1(X) - w2 g1 d          var_s(X) = var1(X) - w2 g1^2 e + w1 w2 g1^2 d^2
//   mean_s(Y) = mean2(Y) + w1 g2 d          var_s(Y) = var2(Y) + w1 g2^2 e + w1 w2 g2^2 d^2
// and equate x to mean_s(Y) + sd_s(Y) / sd_s(X) (x - mean_s(X)) (slope 1 in the mean forms).
// Only these synthetic quantities use w1. With w1 = 1 the X side is P's own moments; with
// w1 = 0 the Y side is Q's.
//   Tucker: g1 = cov1(X,V) / var1(V), g2 = cov2(Y,V) / var2(V) (the regressions on V).
//   Levine, internal anchor: g1 = var1(X) / cov1(X,V), g2 = var2(Y) / cov2(Y,V).
//   Levine, external anchor: g1 = (var1(X) + cov1(X,V)) / (var1(V) + cov1(X,V)), and g2 alike.
// Levine true-score uses the same g's but equates true scores: slope g2 / g1 and
//   x -> mean2(Y) + g2 / g1 (x - mean1(X)) + g2 d,
// which no weight enters. Chained linear links X to V in P and V to Y in Q and uses no weights:
//   slope sd2(Y) sd1(V) / (sd1(X) sd2(V)); chained mean has slope 1. Both lines pass through
//   (mean1(X), mean2(Y) + slope_VY d) where slope_VY is sd2(Y)/sd2(V) (1 for the mean form).

#include <span>

#include "methods/common_item/joint_table.h"

namespace varrow {

enum class CommonItemLinear { tucker, tuckerMean, levineObserved, levineTrue, chained, chainedMean };

// The equating line: x -> intercept + slope * x.
struct EquatingLine {
  double intercept = 0.0;
  double slope = 1.0;
};

// Computes the method's line from the moments of P (p: X and V) and Q (q: its X fields hold Y). w1 must lie in [0, 1]; anchor
// matters to the Levine methods only. Returns false, leaving line untouched, when the line is
// undefined: a zero variance it divides by, a Levine gamma that is not positive (an anchor that
// does not go with the total: internal, cov(X,V) <= 0; external, var(X) + cov(X,V) <= 0 or
// var(V) + cov(X,V) <= 0), or a synthetic variance that is not positive.
bool commonItemLine(CommonItemLinear method, const GroupMoments& p, const GroupMoments& q, double w1,
                    AnchorKind anchor, EquatingLine& line);

// The proportional synthetic weight of P: its share nP / (nP + nQ) of the examinees.
inline double proportionalWeight(double nP, double nQ) { return nP / (nP + nQ); }

// Fills eq (one entry per X score 0..eq.size()-1) from the line.
void applyLine(const EquatingLine& line, std::span<double> eq);

}  // namespace varrow
