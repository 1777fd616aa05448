#include "methods/standard_errors/equipercentile_se.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "methods/check.h"
#include "methods/equipercentile.h"

namespace varrow {

namespace {

// The linearisation is taken to fail where the spread of the equating function over the rank's
// sampling distribution differs from its linear approximation by more than this share (the
// bootstrap's mismatch runs about twice what this idealised spread predicts)...
constexpr double kSpreadTolerance = 0.005;
// ...or where the located Y frequency's own relative standard error exceeds this, so that the
// ratio (P - G*) / g is no longer near-linear in it.
constexpr double kMaxFrequencyCv = 0.1;
// The tolerance equateEquipercentile passes to the core.
constexpr double kMixingTolerance = 1e-6;

// Y's inverse cumulative function as the equating evaluates it, held to the scale's real limits.
double inverseCumulative(double p, std::span<const double> G) {
  if (p <= 0.0) return -0.5;
  if (p >= 1.0) return static_cast<double>(G.size()) - 0.5;
  const std::size_t k = static_cast<std::size_t>(std::upper_bound(G.begin(), G.end(), p) - G.begin());
  if (k >= G.size()) return static_cast<double>(G.size()) - 0.5;
  const double below = k == 0 ? 0.0 : G[k - 1];
  return static_cast<double>(k) - 0.5 + (p - below) / (G[k] - below);
}

// The standard deviation of Y's inverse cumulative function over a normal rank of mean at.P and
// standard deviation s, relative to its linear approximation s / g: 1 where no step of G with a
// change of slope lies within reach. A grid of 481 points over six standard deviations each way.
double spreadOverRankRatio(const RankLocation& at, double s, std::span<const double> G) {
  constexpr int kHalf = 240;
  constexpr double kStep = 6.0 / kHalf;
  double weight = 0.0, mean = 0.0, square = 0.0;
  for (int t = -kHalf; t <= kHalf; ++t) {
    const double z = t * kStep;
    const double w = std::exp(-0.5 * z * z);
    const double e = inverseCumulative(at.P + s * z, G);
    weight += w;
    mean += w * e;
    square += w * e * e;
  }
  mean /= weight;
  const double variance = std::fmax(square / weight - mean * mean, 0.0);
  return std::sqrt(variance) / (s / at.g);
}

}  // namespace

RankLocation locateRank(std::span<const double> F, std::span<const double> G, std::size_t x) {
  VARROW_ASSERT(x < F.size() && !G.empty());
  RankLocation at;
  at.P = x == 0 ? F[0] * 0.5 : F[x - 1] + (F[x] - F[x - 1]) * 0.5;
  at.j = scoreOfRank(G, at.P);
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

bool linearisationHolds(const RankLocation& at, double s, double frequencyCv, std::span<const double> G) {
  if (!(at.g > 0.0) || !(s > 0.0) || !(s < std::numeric_limits<double>::infinity())) return false;
  if (!(frequencyCv <= kMaxFrequencyCv)) return false;
  return std::fabs(spreadOverRankRatio(at, s, G) - 1.0) <= kSpreadTolerance;
}

namespace {

// A distribution divided by its total, as cumulativeProportions divides it.
std::vector<double> normalised(std::span<const double> f) {
  std::vector<double> p(f.begin(), f.end());
  double total = 0.0;
  for (const double v : p) total += v;
  if (total != 1.0) {
    const double reciprocal = 1.0 / total;
    for (double& v : p) v *= reciprocal;
  }
  return p;
}

double cumulativeBefore(std::span<const double> p, std::size_t k) {
  double sum = 0.0;
  for (std::size_t i = 0; i < k; ++i) sum += p[i];
  return sum;
}

}  // namespace

void equipercentileSe(std::span<const double> fX, std::span<const double> fY, double NX, double NY,
                      std::span<ScoreSe> se) {
  VARROW_ASSERT(se.size() == fX.size() && !fY.empty() && NX > 0.0 && NY > 0.0);
  const std::vector<double> pX = normalised(fX), pY = normalised(fY);
  // The samples' proportions reach the equating scaled by 1 - a after the uniform share a.
  const double keepX = 1.0 - mixingShare(pX, kMixingTolerance);
  const double keepY = 1.0 - mixingShare(pY, kMixingTolerance);
  std::vector<double> F(fX.begin(), fX.end()), G(fY.begin(), fY.end());
  cumulativeProportions(F, kMixingTolerance);
  cumulativeProportions(G, kMixingTolerance);
  for (std::size_t x = 0; x < F.size(); ++x) {
    const RankLocation at = locateRank(F, G, x);
    // Var of the sample's rank F(x-1) + f(x)/2: F(x-1) + f(x)/4 - P^2.
    const double rank = cumulativeBefore(pX, x) + pX[x] * 0.5;
    const double fromX = rank * (1.0 - rank) - pX[x] * 0.25;
    // Var of G*(j) + u g(j), u the located fraction, for multinomial proportions.
    const double below = cumulativeBefore(pY, at.j), g = pY[at.j];
    const double u = at.g > 0.0 ? (at.P - at.below) / at.g : 0.0;
    const double fromY = below * (1.0 - below) + u * u * g * (1.0 - g) - 2.0 * u * below * g;
    // Both are variances of proportions; rounding alone can take them below 0.
    const double spread = std::sqrt(keepX * keepX * std::fmax(fromX, 0.0) / NX +
                                    keepY * keepY * std::fmax(fromY, 0.0) / NY);
    const double value = at.g > 0.0 ? spread / at.g : std::numeric_limits<double>::infinity();
    const double frequencyCv = std::sqrt(g * (1.0 - g) / NY) / g;
    se[x] = {value, linearisationHolds(at, spread, frequencyCv, G)};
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
