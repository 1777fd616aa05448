#pragma once
// Bivariate log-linear presmoothing of a joint table of total and anchor scores (Holland and
// Thayer, "Univariate and bivariate loglinear models for discrete test score distributions",
// Journal of Educational and Behavioral Statistics 25(2), 2000).
//
// The log expected count of cell (x, v) is
//   b0 + sum_{i=1..score} a_i P_i(x) + sum_{j=1..anchor} b_j Q_j(v)
//      + sum_{i=1..crossScore} sum_{j=1..crossAnchor} c_ij P_i(x) Q_j(v),
// where P_i and Q_j are the orthonormal polynomials of methods/log_linear.h over the total and
// the anchor scores. The maximum-likelihood fit therefore keeps the total count, the first
// `score` moments of X, the first `anchor` moments of V, and the cross moments E[X^i V^j] for
// i <= crossScore, j <= crossAnchor. It is the univariate fit's Newton-Raphson iteration, with
// its convergence rule and iteration limit, on this design.
//
// With an internal anchor a cell whose anchor score exceeds its total score cannot occur: such
// cells are left out of the fit and get fitted count 0.

#include <cstdint>
#include <span>

#include "methods/common_item/joint_table.h"

namespace varrow {

struct BivariateDegrees {
  int score = 3;
  int anchor = 3;
  int crossScore = 1;
  int crossAnchor = 1;
};

// Fits the model to the counts in observed and writes the fitted counts to fitted
// (observed.cells.size() entries, same layout); deviance receives the fit's G2. Returns the
// univariate fit's report: k > 0 converged after k iterations; -k stopped after k iterations
// without converging (fitted holds the last update); 0 when the model cannot be fitted (fitted
// untouched): a marginal degree below 1 or above the number of score points less one, a cross
// degree below 0 or above its marginal degree, as many parameters as cells in the fit, or a
// least-squares step that fails (a normal matrix that is not positive definite) at the start.
std::int16_t fitBivariateLogLinear(JointView observed, AnchorKind anchor, const BivariateDegrees& degrees,
                                   std::span<double> fitted, double& deviance);

}  // namespace varrow
