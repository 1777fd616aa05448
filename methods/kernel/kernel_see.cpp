#include "methods/kernel/kernel_see.h"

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

// Sum over the columns of C (n x columns) of (gradient . column)^2.
double projectedSquares(std::span<const double> gradient, std::span<const double> c, std::size_t columns) {
  const std::size_t n = gradient.size();
  double sum = 0.0;
  for (std::size_t t = 0; t < columns; ++t) {
    double dot = 0.0;
    for (std::size_t j = 0; j < n; ++j) dot += gradient[j] * c[t * n + j];
    sum += dot * dot;
  }
  return sum;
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
                       double NY, double hX, double hY, std::span<double> see) {
  const std::size_t nX = rX.size();
  const std::size_t nY = rY.size();
  VARROW_ASSERT(see.size() == nX);
  if (degreeX < 1 || degreeY < 1) return false;
  std::vector<double> cX, cY, cumulativeX, cumulativeY, eq, gradientX, gradientY;
  try {
    cX.resize(nX * static_cast<std::size_t>(degreeX));
    cY.resize(nY * static_cast<std::size_t>(degreeY));
    for (std::vector<double>* v : {&cumulativeX, &eq, &gradientX}) v->resize(nX);
    for (std::vector<double>* v : {&cumulativeY, &gradientY}) v->resize(nY);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!logLinearCMatrix(rX, degreeX, NX, cX) || !logLinearCMatrix(rY, degreeY, NY, cY)) return false;
  const ScoreDistribution x = prepareScoreDistribution(rX, cumulativeX);
  const ScoreDistribution y = prepareScoreDistribution(rY, cumulativeY);
  Continuized cx, cy;
  if (!continuize(x, hX, cx) || !continuize(y, hY, cy) || !equateContinuized(cx, cy, eq)) return false;
  for (std::size_t i = 0; i < nX; ++i) {
    const double g = continuizedDensity(cy, eq[i]);
    cdfGradient(cx, static_cast<double>(i), gradientX);
    cdfGradient(cy, eq[i], gradientY);
    const double variance = (projectedSquares(gradientX, cX, static_cast<std::size_t>(degreeX)) +
                             projectedSquares(gradientY, cY, static_cast<std::size_t>(degreeY))) /
                            (g * g);
    see[i] = std::sqrt(variance);
  }
  return true;
}

}  // namespace varrow
