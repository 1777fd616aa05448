#include "methods/kernel/kernel_see.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <numeric>
#include <vector>

#include "methods/check.h"
#include "methods/kernel/continuization.h"
#include "methods/kernel/kernel_equating.h"
#include "methods/log_linear.h"

namespace varrow {

namespace {

constexpr double kInvSqrt2 = 0.70710678118654752440;

// Gradient of F_h(x) with respect to the probabilities r_j, the mean and variance of the
// continuization following r: with R_j = (x - mu) / (a h) - (x_j - mu) / h,
//   dF/dr_j = Phi(R_j) - f_h(x) [(1 - a) x_j + (x - mu) / a * da/dsigma^2 * (x_j^2 - 2 mu x_j)].
void cdfGradient(const Continuized& c, double x, std::span<double> gradient) {
  const ScoreDistribution& s = *c.scores;
  const double h = c.h;
  const double a = c.a;
  const double mu = s.mean;
  const double daDVariance = h * h / (2.0 * a * (s.variance + h * h) * (s.variance + h * h));
  const double f = continuizedDensity(c, x);
  for (std::size_t j = 0; j < gradient.size(); ++j) {
    const double xj = static_cast<double>(j);
    const double rj = (x - mu) / (a * h) - (xj - mu) / h;
    const double phi = 0.5 * std::erfc(-rj * kInvSqrt2);
    gradient[j] = phi - f * ((1.0 - a) * xj + (x - mu) / a * daDVariance * (xj * xj - 2.0 * mu * xj));
  }
}

// g' C S C' g for the gradient g and C (n x columns): the sum over the columns of (g . column)^2
// when S is empty (the identity). dots is scratch of columns entries.
double projectedSquares(std::span<const double> gradient, std::span<const double> c, std::size_t columns,
                        std::span<const double> s, std::span<double> dots) {
  const std::size_t n = gradient.size();
  for (std::size_t t = 0; t < columns; ++t) dots[t] = dotProduct(gradient, c.subspan(t * n, n));
  if (s.empty()) return dotProduct(dots, dots);
  double sum = 0.0;
  for (std::size_t t = 0; t < columns; ++t)
    for (std::size_t u = 0; u < columns; ++u) sum += dots[t] * s[t * columns + u] * dots[u];
  return sum;
}

// The covariance under p of the functions u_t(j) = sqrt(N) c_t(j) / r_j (columns x columns, row
// after row): the identity when p = r, and what turns C C^T into the covariance of the fit to
// samples from p.
void populationCovariance(std::span<const double> c, std::span<const double> r, std::span<const double> p,
                          double N, std::size_t columns, std::vector<double>& s) {
  const std::size_t n = r.size();
  std::vector<double> u(columns * n), means(columns, 0.0);
  for (std::size_t t = 0; t < columns; ++t) {
    for (std::size_t j = 0; j < n; ++j) {
      u[t * n + j] = r[j] > 0.0 ? std::sqrt(N) * c[t * n + j] / r[j] : 0.0;
      means[t] += p[j] * u[t * n + j];
    }
  }
  s.assign(columns * columns, 0.0);
  for (std::size_t t = 0; t < columns; ++t) {
    for (std::size_t v = 0; v < columns; ++v) {
      double sum = 0.0;
      for (std::size_t j = 0; j < n; ++j) sum += p[j] * u[t * n + j] * u[v * n + j];
      s[t * columns + v] = sum - means[t] * means[v];
    }
  }
}

}  // namespace

bool logLinearCMatrix(std::span<const double> r, int degree, double N, std::span<double> c) {
  const std::size_t n = r.size();
  if (degree < 1 || static_cast<std::size_t>(degree) >= n || !(N > 0.0)) return false;
  const auto d = static_cast<std::size_t>(degree);
  VARROW_ASSERT(c.size() == n * d);
  std::vector<double> scores;
  std::vector<double> design;
  try {
    scores.resize(n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::iota(scores.begin(), scores.end(), 0.0);
  if (buildOrthogonalDesign(degree, scores, design) != 0) return false;
  // Column t of M = D^(1/2) (B_t - r.B_t), then Gram-Schmidt (modified) in place.
  for (std::size_t t = 0; t < d; ++t) {
    const std::span<const double> column(design.data() + (t + 1) * n, n);
    const double centre = dotProduct(r, column);
    for (std::size_t j = 0; j < n; ++j) c[t * n + j] = std::sqrt(r[j]) * (column[j] - centre);
  }
  for (std::size_t t = 0; t < d; ++t) {
    const std::span<double> q = c.subspan(t * n, n);
    for (std::size_t u = 0; u < t; ++u) {
      const std::span<const double> previous = c.subspan(u * n, n);
      addScaled(q, -dotProduct(previous, q), previous);
    }
    const double length = std::sqrt(dotProduct(q, q));
    if (!(length > 1e-12)) return false;
    for (double& v : q) v /= length;
  }
  const double scale = 1.0 / std::sqrt(N);
  for (std::size_t t = 0; t < d; ++t)
    for (std::size_t j = 0; j < n; ++j) c[t * n + j] *= std::sqrt(r[j]) * scale;
  return true;
}

bool kernelEquatingSee(std::span<const double> rX, std::span<const double> rY, int degreeX, int degreeY, double NX,
                       double NY, double hX, double hY, std::span<double> see, std::span<const double> pX,
                       std::span<const double> pY) {
  const std::size_t nX = rX.size();
  const std::size_t nY = rY.size();
  VARROW_ASSERT(see.size() == nX);
  if (degreeX < 1 || degreeY < 1) return false;
  VARROW_ASSERT((pX.empty() || pX.size() == nX) && (pY.empty() || pY.size() == nY));
  std::vector<double> cX, cY, cumulativeX, cumulativeY, eq, gradientX, gradientY, sX, sY, dots;
  try {
    cX.resize(nX * static_cast<std::size_t>(degreeX));
    cY.resize(nY * static_cast<std::size_t>(degreeY));
    for (std::vector<double>* v : {&cumulativeX, &eq, &gradientX}) v->resize(nX);
    for (std::vector<double>* v : {&cumulativeY, &gradientY}) v->resize(nY);
    dots.resize(static_cast<std::size_t>(std::max(degreeX, degreeY)));
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!logLinearCMatrix(rX, degreeX, NX, cX) || !logLinearCMatrix(rY, degreeY, NY, cY)) return false;
  try {
    if (!pX.empty()) populationCovariance(cX, rX, pX, NX, static_cast<std::size_t>(degreeX), sX);
    if (!pY.empty()) populationCovariance(cY, rY, pY, NY, static_cast<std::size_t>(degreeY), sY);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const ScoreDistribution x = prepareScoreDistribution(rX, cumulativeX);
  const ScoreDistribution y = prepareScoreDistribution(rY, cumulativeY);
  Continuized cx, cy;
  if (!continuize(x, hX, cx) || !continuize(y, hY, cy) || !equateContinuized(cx, cy, eq)) return false;
  for (std::size_t i = 0; i < nX; ++i) {
    const double g = continuizedDensity(cy, eq[i]);
    cdfGradient(cx, static_cast<double>(i), gradientX);
    cdfGradient(cy, eq[i], gradientY);
    const double variance = (projectedSquares(gradientX, cX, static_cast<std::size_t>(degreeX), sX, dots) +
                             projectedSquares(gradientY, cY, static_cast<std::size_t>(degreeY), sY, dots)) /
                            (g * g);
    see[i] = std::sqrt(variance);
  }
  return true;
}

}  // namespace varrow
