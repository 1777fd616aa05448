#include "methods/standard_errors/equipercentile_se.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "methods/check.h"
#include "methods/equipercentile.h"

namespace varrow {

namespace {

// Frequencies on the two sides of a step that differ by more than this share of the larger make
// a kink the linearisation cannot see.
constexpr double kKinkShare = 0.1;
// The tolerance equateEquipercentile passes to the core.
constexpr double kMixingTolerance = 1e-6;

double frequencyOf(std::span<const double> G, std::size_t k) { return k == 0 ? G[0] : G[k] - G[k - 1]; }

bool isKink(std::span<const double> G, std::size_t k) {
  const double below = frequencyOf(G, k);
  const double above = frequencyOf(G, k + 1);
  return std::fabs(above - below) > kKinkShare * std::max(above, below);
}

}  // namespace

RankLocation locateRank(std::span<const double> F, std::span<const double> G, std::size_t x) {
  VARROW_ASSERT(x < F.size() && !G.empty());
  RankLocation at;
  at.P = x == 0 ? F[0] * 0.5 : F[x - 1] + (F[x] - F[x - 1]) * 0.5;
  at.j = G.size() - 1;
  for (std::size_t k = 0; k < G.size(); ++k) {
    if (G[k] > at.P) {
      at.j = k;
      break;
    }
  }
  at.below = at.j == 0 ? 0.0 : G[at.j - 1];
  at.g = G[at.j] - at.below;
  return at;
}

void equipercentileGradient(std::span<const double> F, std::span<const double> G, std::size_t x,
                            std::span<double> gradX, std::span<double> gradY) {
  VARROW_ASSERT(gradX.size() == F.size() && gradY.size() == G.size());
  const RankLocation at = locateRank(F, G, x);
  std::fill(gradX.begin(), gradX.end(), 0.0);
  std::fill(gradY.begin(), gradY.end(), 0.0);
  for (std::size_t i = 0; i < x; ++i) gradX[i] = 1.0 / at.g;
  gradX[x] = 0.5 / at.g;
  for (std::size_t k = 0; k < at.j; ++k) gradY[k] = -1.0 / at.g;
  gradY[at.j] = -(at.P - at.below) / (at.g * at.g);
}

bool linearisationHolds(const RankLocation& at, double s, std::span<const double> G) {
  if (!(s < std::numeric_limits<double>::infinity())) return false;
  if (at.P - s < 0.0 || at.P + s > 1.0) return false;
  // Steps at or below the located score's lower edge, then those at or above its upper edge.
  for (std::size_t k = at.j; k-- > 0 && G[k] >= at.P - s;) {
    if (isKink(G, k)) return false;
  }
  for (std::size_t k = at.j; k + 1 < G.size() && G[k] <= at.P + s; ++k) {
    if (isKink(G, k)) return false;
  }
  return true;
}

void equipercentileSe(std::span<const double> fX, std::span<const double> fY, double NX, double NY,
                      std::span<ScoreSe> se) {
  VARROW_ASSERT(se.size() == fX.size() && !fY.empty() && NX > 0.0 && NY > 0.0);
  std::vector<double> F(fX.begin(), fX.end());
  std::vector<double> G(fY.begin(), fY.end());
  cumulativeProportions(F, kMixingTolerance);
  cumulativeProportions(G, kMixingTolerance);
  for (std::size_t x = 0; x < F.size(); ++x) {
    const RankLocation at = locateRank(F, G, x);
    const double f = x == 0 ? F[0] : F[x] - F[x - 1];
    const double rankVariance = at.P * (1.0 - at.P);
    const double fromX = rankVariance - f / 4.0;
    const double fromY = rankVariance - (at.below + at.g - at.P) * (at.P - at.below) / at.g;
    // Both are variances of proportions; rounding alone can take them below 0.
    const double spread = std::sqrt(std::fmax(fromX, 0.0) / NX + std::fmax(fromY, 0.0) / NY);
    const double value = at.g > 0.0 ? spread / at.g : std::numeric_limits<double>::infinity();
    se[x] = {value, linearisationHolds(at, spread, G)};
  }
}

double lordEquipercentileSe(double P, double g, double G, const LordTotals& totals) {
  const double Pp = P >= 1e-9 ? P : totals.emptyP;
  const double gp = g >= 1e-9 ? g : totals.emptyG;
  double V = totals.inverseSum * Pp * (1.0 - Pp) / (gp * gp);
  if (P > 1e-9 && G > 1e-9 && g > 1e-9) {
    V = V - (G - P) * (P - (G - g)) / (totals.N2 * (g * g * g));
  } else if (V < 1e-9) {
    V = 0.0;
  }
  // The exact variance is never negative, but where P meets a cumulative proportion rounded
  // above 1 the difference can come out a hair below 0; report 0 rather than NaN.
  if (V < 0.0) V = 0.0;
  return std::sqrt(V);
}

double equipercentileStandardError(double P, double g, double G, double N1, double N2) {
  return lordEquipercentileSe(P, g, G, LordTotals(N1, N2));
}

namespace {

// One form as the postsmoothing method summarises it: counts raised by 1e-9, their total added
// in score order, relative frequencies, cumulative proportions and percentile ranks.
struct RaisedForm {
  RaisedForm(std::span<const double> weights, double sampleSize)
      : rel(weights.size()), cum(weights.size()), pr(weights.size()) {
    for (std::size_t i = 0; i < weights.size(); ++i) rel[i] = sampleSize * weights[i] + 1e-9;
    for (const double count : rel) total = total + count;
    for (double& r : rel) r = r / total;
    cum[0] = rel[0];
    for (std::size_t i = 1; i < rel.size(); ++i) cum[i] = rel[i] + cum[i - 1];
    pr[0] = rel[0] * 0.5;
    for (std::size_t i = 1; i < rel.size(); ++i) pr[i] = rel[i] * 0.5 + cum[i - 1];
  }
  std::vector<double> rel, cum, pr;
  double total = 0.0;
};

}  // namespace

std::vector<double> lordEquipercentileErrors(std::span<const double> xWeights, std::span<const double> yWeights,
                                             double xSampleSize, double ySampleSize) {
  if (xWeights.empty() || yWeights.empty()) return {};
  const RaisedForm x(xWeights, xSampleSize);
  const RaisedForm y(yWeights, ySampleSize);
  const LordTotals totals(x.total, y.total);
  const std::size_t hiY = yWeights.size() - 1;
  std::vector<double> errors(xWeights.size());
  for (std::size_t i = 0; i < errors.size(); ++i) {
    const double P = x.pr[i];
    std::size_t k = 0;
    // A one-score form has cum[0] = 1; a P rounded just above it still belongs to score 0.
    if (!(P <= y.cum[0] || hiY == 0)) {
      k = 1;
      while (k < hiY && !(y.cum[k] >= P)) ++k;
    }
    errors[i] = lordEquipercentileSe(P, y.rel[k], y.cum[k], totals);
  }
  return errors;
}

}  // namespace varrow
