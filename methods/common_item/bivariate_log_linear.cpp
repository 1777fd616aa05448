#include "methods/common_item/bivariate_log_linear.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "methods/check.h"
#include "methods/log_linear.h"

namespace varrow {

namespace {

// The univariate fit's limits (methods/log_linear.cpp), so that both fits stop alike.
constexpr int kMaxIterations = 30;
constexpr double kPredictorFloor = -700.0;

// The cells that take part in the fit, row-major.
std::vector<std::size_t> supportOf(JointView g, AnchorKind anchor) {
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

// The Newton-Raphson iteration in least-squares form, as the univariate fit runs it.
std::int16_t iterate(LogLinearFit& fit) {
  const std::size_t n = fit.n();
  const std::size_t p = fit.p();
  std::vector<double> previousBeta(p);
  std::vector<double> w(n);
  std::vector<double> z(n);
  std::vector<double> scratch(p * p + n);
  for (std::size_t k = 0; k < n; ++k) z[k] = std::log(fit.observed[k] == 0.0 ? 0.5 : fit.observed[k]);
  for (std::size_t k = 0; k < n; ++k) w[k] = z[k] > kPredictorFloor ? std::exp(z[k]) : 0.0;
  if (solveWeightedLeastSquares(fit.design, z, w, fit.coefficients, scratch) == 0) return 0;
  updateLogLinearFit(fit, z);
  std::copy(fit.coefficients.begin(), fit.coefficients.end(), previousBeta.begin());
  double previousDeviance = fit.deviance;
  int t = 0;
  while (t < kMaxIterations) {
    ++t;
    for (std::size_t k = 0; k < n; ++k) {
      const double m = fit.fitted[k];
      if (m != 0.0) z[k] += (fit.observed[k] - m) / m;
      w[k] = m;
    }
    if (solveWeightedLeastSquares(fit.design, z, w, fit.coefficients, scratch) == 0) return static_cast<std::int16_t>(-t);
    updateLogLinearFit(fit, z);
    if (logLinearConverged(fit, previousDeviance, previousBeta) != 0) break;
  }
  return static_cast<std::int16_t>(fit.deviance < 0.0 || t >= kMaxIterations ? -t : t);
}

}  // namespace

std::int16_t fitBivariateLogLinear(JointView observed, AnchorKind anchor, const BivariateDegrees& degrees,
                                   std::span<double> fitted, double& deviance) {
  VARROW_ASSERT(fitted.size() == observed.cells.size());
  if (!degreesFit(observed, degrees)) return 0;
  const std::vector<std::size_t> support = supportOf(observed, anchor);
  const std::size_t p = 1 + static_cast<std::size_t>(degrees.score + degrees.anchor) +
                        static_cast<std::size_t>(degrees.crossScore * degrees.crossAnchor);
  if (p >= support.size()) return 0;
  const std::vector<double> design = bivariateDesign(observed, support, degrees);
  if (design.empty()) return 0;
  std::vector<double> y(support.size());
  for (std::size_t k = 0; k < support.size(); ++k) y[k] = observed.cells[support[k]];
  std::vector<double> m(support.size());
  std::vector<double> beta(p);
  LogLinearFit fit{design, y, m, beta, std::numeric_limits<double>::quiet_NaN()};
  const std::int16_t report = iterate(fit);
  if (report == 0) return 0;
  std::fill(fitted.begin(), fitted.end(), 0.0);
  for (std::size_t k = 0; k < support.size(); ++k) fitted[support[k]] = m[k];
  deviance = fit.deviance;
  return report;
}

}  // namespace varrow
