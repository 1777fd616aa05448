#pragma once
// Delta-method standard errors of the common-item linear methods of linear.h.
//
// Each group's sample is a multinomial draw (nP examinees from P's joint table, nQ from Q's),
// the groups independent. Every line depends on the samples only through each group's five
// moments m = (mean X, mean V, var X, var V, cov X V) (for Q read Y for X). With w1 held fixed
// (the proportional weight is fixed too once the sample sizes are), the delta method gives
//   Var e(x) ~ gP' C_P gP / nP + gQ' C_Q gQ / nQ,
// where g is the gradient of e(x) = intercept + slope x with respect to a group's moments and
// C the covariance of the moments' influence functions over one examinee (a, b):
//   a - mean X, b - mean V, (a - mean X)^2 - var X, (b - mean V)^2 - var V,
//   (a - mean X)(b - mean V) - cov X V,
// taken under the group's joint table. This is our own derivation; unlike the normal-theory
// formulas (Kolen and Brennan, Test Equating, Scaling, and Linking, chapter 7) it uses the
// tables' own third and fourth moments, so skewed or light-tailed forms get their true SE. The
// gradients come from running the methods' own code on dual numbers, so SE and line agree.

#include <span>

#include "methods/common_item/joint_table.h"
#include "methods/common_item/linear.h"

namespace varrow {

// Fills se (one entry per X score 0..se.size()-1) with the standard errors of the method's
// equated scores. nP and nQ must be positive. Returns false, leaving se untouched, when the
// method's line is undefined for these tables (see commonItemLine), or so near undefined that
// a standard error is beyond any number.
bool commonItemLinearSe(CommonItemLinear method, JointView p, double nP, JointView q, double nQ, double w1,
                        AnchorKind anchor, std::span<double> se);

}  // namespace varrow
