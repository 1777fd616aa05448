/*
 * Fits each population's counts with the log-linear model and reduces each fit to a SmoothedForm,
 * which holds the pieces of its delta-method covariance. Then, for each X score, it combines the
 * equating's gradient with both forms' covariances of fitted proportions. Both forms must smooth
 * successfully before any gradient is taken. gradientVariance reuses each form's factored M and
 * its S for every score. The located Y frequency's own variance goes through the same covariance
 * with a unit gradient, and its relative error feeds the marking rule.
 */
#include "methods/standard_errors/presmoothed_se.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <numeric>
#include <vector>

#include "methods/check.h"
#include "methods/equipercentile.h"
#include "methods/log_linear.h"
#include "methods/standard_errors/equipercentile_se.h"

namespace varrow {

namespace {

constexpr double kMixingTolerance = 1e-6;

// One form's smoothing, reduced to what the covariance of its fitted proportions needs.
struct SmoothedForm {
  std::vector<double> fitted;  // r, n proportions
  std::vector<double> B;       // D columns of n entries: the polynomials of degree 1..D
  std::vector<double> M;       // B' Sr B, factored by choleskyDecompose
  std::vector<double> S;       // B' Sp B, D x D
  std::size_t D = 0;
  double N = 0.0;

  std::size_t n() const { return fitted.size(); }
  const double* column(std::size_t l) const { return B.data() + l * n(); }
};

// u' (diag(q) - q q') v for one pair of columns.
double centredProduct(const double* u, const double* v, std::span<const double> q) {
  double both = 0.0, sumU = 0.0, sumV = 0.0;
  for (std::size_t k = 0; k < q.size(); ++k) {
    both += q[k] * u[k] * v[k];
    sumU += q[k] * u[k];
    sumV += q[k] * v[k];
  }
  // This is sum q u v minus (sum q u)(sum q v). With q summing to 1, it is the covariance of u and
  // v under q, which is why both callers normalise q first.
  return both - sumU * sumV;
}

// Fits the population's counts and forms the two moment matrices. False where the method fails.
bool smoothForm(std::span<const double> f, double N, int degree, SmoothedForm& form) {
  const std::size_t n = f.size();
  // A degree is first lowered to n - 1, which the next test then rejects as saturated. For
  // example, n = 41 with degree 45 becomes 40 and fails; only degrees 1..n-2 go on.
  if (degree > static_cast<int>(n) - 1) degree = static_cast<int>(n) - 1;
  if (degree < 1 || degree >= static_cast<int>(n) - 1) return false;
  std::vector<double> scores(n), observed(n), coefficients(static_cast<std::size_t>(degree) + 1);
  std::iota(scores.begin(), scores.end(), 0.0);
  for (std::size_t k = 0; k < n; ++k) observed[k] = N * f[k];
  form.fitted.assign(n, 0.0);
  double deviance = 0.0;
  bool countsFitted = false;
  fitLogLinear(degree, scores, observed, form.fitted, deviance, coefficients, &countsFitted);
  if (!countsFitted) return false;
  const double total = std::accumulate(form.fitted.begin(), form.fitted.end(), 0.0);
  const double fTotal = std::accumulate(f.begin(), f.end(), 0.0);
  if (!(total > 0.0) || !(fTotal > 0.0)) return false;
  // Fitted and population proportions are both scaled to total 1, as centredProduct requires.
  for (double& r : form.fitted) r /= total;
  std::vector<double> p(f.begin(), f.end());
  for (double& v : p) v /= fTotal;

  if (buildOrthogonalDesign(degree, scores, form.B) != 0) return false;
  // Drops the first n entries, leaving the D columns of degree 1..D that column() indexes from the
  // start of B.
  form.B.erase(form.B.begin(), form.B.begin() + static_cast<std::ptrdiff_t>(n));
  form.D = static_cast<std::size_t>(degree);
  form.N = N;
  form.M.assign(form.D * form.D, 0.0);
  form.S.assign(form.D * form.D, 0.0);
  // M is filled only on and below the diagonal. S is mirrored in full because gradientVariance
  // reads its rows directly.
  for (std::size_t a = 0; a < form.D; ++a) {
    for (std::size_t b = 0; b <= a; ++b) {
      form.M[a * form.D + b] = centredProduct(form.column(a), form.column(b), form.fitted);
      form.S[a * form.D + b] = centredProduct(form.column(a), form.column(b), p);
      form.S[b * form.D + a] = form.S[a * form.D + b];
    }
  }
  // A factorisation failure means M is not positive definite, and the form is refused.
  return choleskyDecompose(form.M, form.D) == 0;
}

// a' Cov(r) a for the form's fitted proportions.
double gradientVariance(const SmoothedForm& form, std::span<const double> a) {
  const std::span<const double> r(form.fitted);
  const double mean = dotProduct(r, a);
  std::vector<double> w(form.D);
  for (std::size_t l = 0; l < form.D; ++l) {
    const double* b = form.column(l);
    double sum = 0.0;
    // Sr a equals r times (a minus r'a) entry by entry, so w = B' Sr a without forming Sr.
    for (std::size_t k = 0; k < form.n(); ++k) sum += b[k] * r[k] * (a[k] - mean);
    w[l] = sum;
  }
  // After the solve, w holds M^-1 B' Sr a, so w' S w / N is a' Cov(r) a.
  choleskySolve(form.M, w);
  double quadratic = 0.0;
  for (std::size_t l = 0; l < form.D; ++l) quadratic += w[l] * dotProduct(w, std::span(form.S).subspan(l * form.D));
  return quadratic / form.N;
}

}  // namespace

bool presmoothedEquipercentileSe(std::span<const double> fX, std::span<const double> fY, double NX, double NY,
                                 int degreeX, int degreeY, std::span<ScoreSe> se) {
  VARROW_ASSERT(se.size() == fX.size() && NX > 0.0 && NY > 0.0);
  // Allocation failure anywhere in the fits or vectors becomes a false return.
  try {
    SmoothedForm x, y;
    if (!smoothForm(fX, NX, degreeX, x) || !smoothForm(fY, NY, degreeY, y)) return false;
    // Copies are taken because cumulativeProportions rewrites them in place. The forms keep their
    // fitted proportions for the covariance.
    std::vector<double> F(x.fitted), G(y.fitted);
    cumulativeProportions(F, kMixingTolerance);
    cumulativeProportions(G, kMixingTolerance);
    std::vector<double> gradX(F.size()), gradY(G.size());
    for (std::size_t i = 0; i < F.size(); ++i) {
      equipercentileGradient(F, G, i, gradX, gradY);
      const double variance = gradientVariance(x, gradX) + gradientVariance(y, gradY);
      const RankLocation at = locateRank(F, G, i);
      const double value = std::sqrt(std::fmax(variance, 0.0));
      // gradY is reused as a unit vector at j, so gradientVariance gives the variance of the
      // fitted g(j). The next call to equipercentileGradient overwrites it again.
      std::fill(gradY.begin(), gradY.end(), 0.0);
      gradY[at.j] = 1.0;
      const double frequencyCv = std::sqrt(std::fmax(gradientVariance(y, gradY), 0.0)) / at.g;
      // value times g(j) is the rank's spread in proportion units, the s the marking rule takes.
      se[i] = {value, linearisationHolds(at, value * at.g, frequencyCv, G)};
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace varrow
