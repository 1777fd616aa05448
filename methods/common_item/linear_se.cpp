/*
 * Delta-method standard errors of the linear methods. commonItemLineOf is run on dual numbers
 * seeded with each group's five moments, so the intercept and slope carry their partial
 * derivatives. influenceCovariance gives each group's per-examinee covariance of the moments'
 * influence functions. For each score, quadraticForm combines the gradient of intercept + slope x
 * with these covariances, and each term is divided by its group size. Results reach se only after
 * every score gives a finite variance.
 */
#include "methods/common_item/linear_se.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "methods/check.h"
#include "methods/common_item/linear_detail.h"

namespace varrow {

namespace {

constexpr std::size_t kMoments = 5;
// Slots 0 to 4 hold derivatives with respect to P's meanX, meanV, varX, varV and covXV, and slots
// 5 to 9 hold Q's, in the order seeded sets them.
constexpr std::size_t kSeeds = 2 * kMoments;  // P's moments, then Q's

// A forward-mode dual number: a value and its derivatives with respect to the ten moments.
struct Dual {
  double v = 0.0;
  std::array<double, kSeeds> d{};

  // Implicit, so that constants mix into the formulas as they do for double.
  Dual(double value = 0.0) : v(value) {}
};

Dual operator+(const Dual& a, const Dual& b) {
  Dual r(a.v + b.v);
  for (std::size_t i = 0; i < kSeeds; ++i) r.d[i] = a.d[i] + b.d[i];
  return r;
}

Dual operator-(const Dual& a, const Dual& b) {
  Dual r(a.v - b.v);
  for (std::size_t i = 0; i < kSeeds; ++i) r.d[i] = a.d[i] - b.d[i];
  return r;
}

Dual operator*(const Dual& a, const Dual& b) {
  Dual r(a.v * b.v);
  // Product rule, applied slot by slot.
  for (std::size_t i = 0; i < kSeeds; ++i) r.d[i] = a.d[i] * b.v + a.v * b.d[i];
  return r;
}

Dual operator/(const Dual& a, const Dual& b) {
  Dual r(a.v / b.v);
  // Quotient rule written as (a' - (a / b) b') / b; a zero divisor gives non-finite derivatives,
  // which the isfinite check below turns into failure.
  for (std::size_t i = 0; i < kSeeds; ++i) r.d[i] = (a.d[i] - r.v * b.d[i]) / b.v;
  return r;
}

Dual sqrt(const Dual& a) {
  Dual r(std::sqrt(a.v));
  // Derivative of sqrt(a) is a' / (2 sqrt(a)); the callers take roots only of values already
  // checked positive.
  for (std::size_t i = 0; i < kSeeds; ++i) r.d[i] = a.d[i] / (2.0 * r.v);
  return r;
}

// Found by argument-dependent lookup from the templates in linear_detail.h, which call valueOf
// unqualified on Dual.
[[maybe_unused]] double valueOf(const Dual& a) { return a.v; }

detail::MomentsOf<Dual> seeded(const GroupMoments& m, std::size_t first) {
  detail::MomentsOf<Dual> s{m.meanX, m.meanV, m.varX, m.varV, m.covXV};
  // Each moment gets a unit derivative in its own slot, starting at first.
  s.meanX.d[first] = 1.0;
  s.meanV.d[first + 1] = 1.0;
  s.varX.d[first + 2] = 1.0;
  s.varV.d[first + 3] = 1.0;
  s.covXV.d[first + 4] = 1.0;
  return s;
}

using Covariance = std::array<std::array<double, kMoments>, kMoments>;

// The covariance of the moments' influence functions over one examinee drawn from g.
Covariance influenceCovariance(JointView g, const GroupMoments& m) {
  const double total = jointTotal(g);
  Covariance c{};
  for (std::size_t a = 0; a < g.scores; ++a) {
    for (std::size_t b = 0; b < g.anchors; ++b) {
      // Dividing by the total makes counts and proportions give the same covariance.
      const double p = g.at(a, b) / total;
      if (p == 0.0) continue;
      const double da = static_cast<double>(a) - m.meanX;
      const double db = static_cast<double>(b) - m.meanV;
      const std::array<double, kMoments> psi{da, db, da * da - m.varX, db * db - m.varV, da * db - m.covXV};
      for (std::size_t i = 0; i < kMoments; ++i) {
        // Each influence function has mean zero under the table, so this average of products is
        // their covariance.
        for (std::size_t j = 0; j < kMoments; ++j) c[i][j] += p * psi[i] * psi[j];
      }
    }
  }
  return c;
}

double quadraticForm(const Covariance& c, const std::array<double, kMoments>& g) {
  double sum = 0.0;
  for (std::size_t i = 0; i < kMoments; ++i) {
    for (std::size_t j = 0; j < kMoments; ++j) sum += g[i] * c[i][j] * g[j];
  }
  return sum;
}

}  // namespace

bool commonItemLinearSe(CommonItemLinear method, JointView p, double nP, JointView q, double nQ, double w1,
                        AnchorKind anchor, std::span<double> se) {
  VARROW_ASSERT(nP > 0.0 && nQ > 0.0);
  const GroupMoments mp = groupMoments(p);
  const GroupMoments mq = groupMoments(q);
  detail::LineOf<Dual> line{Dual(0.0), Dual(1.0)};
  // Q is seeded from slot kMoments, so its derivatives never mix with P's.
  if (!detail::commonItemLineOf(method, seeded(mp, 0), seeded(mq, kMoments), w1, anchor, line)) return false;
  const Covariance cp = influenceCovariance(p, mp);
  const Covariance cq = influenceCovariance(q, mq);
  // A buffer is used so that an early false return leaves se untouched.
  std::vector<double> result(se.size());
  for (std::size_t x = 0; x < se.size(); ++x) {
    const double score = static_cast<double>(x);
    std::array<double, kMoments> gp{};
    std::array<double, kMoments> gq{};
    for (std::size_t i = 0; i < kMoments; ++i) {
      // Derivative of intercept + slope x. Example: at x = 10, with an intercept derivative of -1
      // and a slope derivative of 0.02 for P's mean X, the entry is -0.8.
      gp[i] = line.intercept.d[i] + score * line.slope.d[i];
      gq[i] = line.intercept.d[kMoments + i] + score * line.slope.d[kMoments + i];
    }
    const double variance = quadraticForm(cp, gp) / nP + quadraticForm(cq, gq) / nQ;
    // A line barely defined (a spread near zero) can have derivatives beyond any number.
    if (!std::isfinite(variance)) return false;
    // Rounding can take a form that is never negative a little below zero.
    result[x] = std::sqrt(std::max(0.0, variance));
  }
  std::copy(result.begin(), result.end(), se.begin());
  return true;
}

}  // namespace varrow
