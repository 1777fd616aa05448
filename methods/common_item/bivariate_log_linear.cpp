/*
 * Fits the bivariate log-linear model only on the cells that can occur. supportOf picks those
 * cells, orthonormalOver builds each marginal's polynomial columns, and bivariateDesign lays out
 * the design column by column over those cells. fitBivariateLogLinear checks the degrees and the
 * parameter count, copies the support's counts into a compact vector, and runs the shared
 * Newton-Raphson iteration on it. It then scatters the fitted counts back into the full table,
 * with zeros elsewhere.
 */
#include "methods/common_item/bivariate_log_linear.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

#include "methods/check.h"
#include "methods/log_linear.h"

namespace varrow {

namespace {

// The cells that take part in the fit, row-major.
std::vector<std::size_t> supportOf(JointView g, AnchorKind anchor) {
  // Example: 3 scores and 2 anchors with an internal anchor give cells 0, 2, 3, 4 and 5; cell 1 (x
  // 0, v 1) is skipped because its anchor score exceeds its total.
  std::vector<std::size_t> cells;
  for (std::size_t x = 0; x < g.scores; ++x) {
    for (std::size_t v = 0; v < g.anchors; ++v) {
      if (anchor == AnchorKind::internal && v > x) continue;
      cells.push_back(x * g.anchors + v);
    }
  }
  return cells;
}

std::vector<double> orthonormalOver(std::size_t points, int degree) {
  std::vector<double> scores(points);
  for (std::size_t k = 0; k < points; ++k) scores[k] = static_cast<double>(k);
  std::vector<double> columns;
  // A failed build is signalled by an empty vector, which bivariateDesign turns into an empty
  // design and the fit into a return of 0.
  if (buildOrthogonalDesign(degree, scores, columns) != 0) columns.clear();
  return columns;
}

// Column after column over the support cells: the intercept, X's polynomials, V's, then the
// products. Empty when a marginal design cannot be built.
std::vector<double> bivariateDesign(JointView g, const std::vector<std::size_t>& support, const BivariateDegrees& d) {
  const std::vector<double> px = orthonormalOver(g.scores, d.score);
  const std::vector<double> qv = orthonormalOver(g.anchors, d.anchor);
  if (px.empty() || qv.empty()) return {};
  const std::size_t n = support.size();
  std::vector<double> design(n, 1.0);
  const auto addColumn = [&](auto value) {
    for (const std::size_t cell : support) design.push_back(value(cell / g.anchors, cell % g.anchors));
  };
  // Column i of a marginal design starts at i * points; column 0 is never read here, since the
  // intercept is the leading block of ones.
  for (int i = 1; i <= d.score; ++i) addColumn([&](std::size_t x, std::size_t) { return px[i * g.scores + x]; });
  for (int j = 1; j <= d.anchor; ++j) addColumn([&](std::size_t, std::size_t v) { return qv[j * g.anchors + v]; });
  for (int i = 1; i <= d.crossScore; ++i) {
    for (int j = 1; j <= d.crossAnchor; ++j) {
      addColumn([&](std::size_t x, std::size_t v) { return px[i * g.scores + x] * qv[j * g.anchors + v]; });
    }
  }
  return design;
}

bool degreesFit(JointView g, const BivariateDegrees& d) {
  return d.score >= 1 && d.anchor >= 1 && static_cast<std::size_t>(d.score) < g.scores &&
         static_cast<std::size_t>(d.anchor) < g.anchors && d.crossScore >= 0 && d.crossAnchor >= 0 &&
         d.crossScore <= d.score && d.crossAnchor <= d.anchor;
}

}  // namespace

std::int16_t fitBivariateLogLinear(JointView observed, AnchorKind anchor, const BivariateDegrees& degrees,
                                   std::span<double> fitted, double& deviance) {
  VARROW_ASSERT(fitted.size() == observed.cells.size());
  if (!degreesFit(observed, degrees)) return 0;
  const std::vector<std::size_t> support = supportOf(observed, anchor);
  // With the default degrees 3, 3, 1, 1 there are 8 parameters; 4 scores and 4 anchors with an
  // internal anchor give 1 + 2 + 3 + 4 = 10 support cells, enough to fit.
  const std::size_t p = 1 + static_cast<std::size_t>(degrees.score + degrees.anchor) +
                        static_cast<std::size_t>(degrees.crossScore * degrees.crossAnchor);
  if (p >= support.size()) return 0;
  const std::vector<double> design = bivariateDesign(observed, support, degrees);
  if (design.empty()) return 0;
  std::vector<double> y(support.size());
  for (std::size_t k = 0; k < support.size(); ++k) y[k] = observed.cells[support[k]];
  std::vector<double> m(support.size());
  std::vector<double> beta(p);
  std::vector<double> work(logLinearIterationStorage(support.size(), p));
  // The deviance starts as NaN and is copied to the caller only when counts were fitted.
  LogLinearFit fit{design, y, m, beta, std::numeric_limits<double>::quiet_NaN()};
  bool countsFitted = false;
  int steps = 0;
  const std::int16_t report = iterateLogLinear(fit, work, countsFitted, steps);
  if (!countsFitted) return 0;
  // Zeroing first gives the cells left out of the support their fitted 0; on every earlier return
  // fitted stays untouched.
  std::fill(fitted.begin(), fitted.end(), 0.0);
  for (std::size_t k = 0; k < support.size(); ++k) fitted[support[k]] = m[k];
  deviance = fit.deviance;
  // A least-squares step that fails after the start stops the fit as the iteration limit does:
  // reported with the steps taken, where the univariate report says -1.
  return report == -1 ? static_cast<std::int16_t>(-steps) : report;
}

}  // namespace varrow
