#include "methods/common_item/frequency_estimation_se.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "methods/check.h"
#include "methods/common_item/frequency_estimation.h"
#include "methods/equipercentile.h"
#include "methods/standard_errors/equipercentile_se.h"

namespace varrow {
namespace {

// The equating's own tolerance (equateFrequencyEstimation).
constexpr double kMixingTolerance = 1e-6;

// One group's table with what the chain rule needs of it.
struct Group {
  JointView table;
  std::vector<double> columns;            // h(v)
  std::vector<std::size_t> standIn;       // the column standing for v
  std::vector<double> weightServed;       // the other group's anchor mass each column stands for
};

Group groupOf(JointView table) {
  // columns is sized to the anchor count before anchorMarginal fills it, because that call asserts
  // the sizes match; weightServed starts at zero and is filled only by frequencyEstimationSe.
  Group g{table, std::vector<double>(table.anchors), {}, std::vector<double>(table.anchors, 0.0)};
  anchorMarginal(table, g.columns);
  g.standIn = standInColumns(g.columns);
  return g;
}

// sum over cells of pi d^2 - (sum pi d)^2: the multinomial variance of one examinee's d.
template <typename Derivative>
double cellVariance(const Group& g, Derivative derivative) {
  double mean = 0.0, square = 0.0;
  for (std::size_t s = 0; s < g.table.scores; ++s) {
    for (std::size_t v = 0; v < g.table.anchors; ++v) {
      const double pi = g.table.at(s, v);
      // A positive cell implies its column total is positive, so skipping empty cells also keeps
      // the derivative lambdas from dividing by a zero column total.
      if (pi == 0.0) continue;
      const double d = derivative(s, v);
      mean += pi * d;
      square += pi * d * d;
    }
  }
  // When d is nearly constant over the occupied cells, rounding can leave the difference a little
  // below zero; the clamp keeps the later square root real.
  return std::fmax(square - mean * mean, 0.0);
}

// sum over scores of grad(s) g(s | v) for each reached column v (0 elsewhere).
std::vector<double> conditionalSums(const Group& g, std::span<const double> grad) {
  std::vector<double> sums(g.table.anchors, 0.0);
  for (std::size_t v = 0; v < g.table.anchors; ++v) {
    if (!(g.columns[v] > 0.0)) continue;
    double sum = 0.0;
    for (std::size_t s = 0; s < g.table.scores; ++s) sum += grad[s] * g.table.at(s, v);
    sums[v] = sum / g.columns[v];
  }
  return sums;
}

}  // namespace

bool frequencyEstimationSe(JointView p, double nP, JointView q, double nQ, double w1, std::span<ScoreSe> se) {
  VARROW_ASSERT(p.anchors == q.anchors && se.size() == p.scores && nP > 0.0 && nQ > 0.0);
  Group gp = groupOf(p), gq = groupOf(q);
  for (std::size_t v = 0; v < p.anchors; ++v) {
    if (gp.standIn[v] >= p.anchors || gq.standIn[v] >= q.anchors) return false;
    // Example: P never reached v = 0 and Q has h_Q(0) = 0.1, h_Q(1) = 0.2, so P's column 1 stands
    // for both and serves 0.3; r(1) becomes 0.3 / h_P(1).
    gp.weightServed[gp.standIn[v]] += gq.columns[v];
    gq.weightServed[gq.standIn[v]] += gp.columns[v];
  }
  const double w2 = 1.0 - w1;
  std::vector<double> F(p.scores), G(q.scores);
  frequencyEstimationSynthetic(p, q, w1, F, G);
  // Both mixing shares are taken before cumulativeProportions is applied to F and G.
  const double keepX = 1.0 - mixingShare(F, kMixingTolerance);
  const double keepY = 1.0 - mixingShare(G, kMixingTolerance);
  cumulativeProportions(F, kMixingTolerance);
  cumulativeProportions(G, kMixingTolerance);
  std::vector<double> a(p.scores), b(q.scores);
  for (std::size_t x = 0; x < p.scores; ++x) {
    equipercentileGradient(F, G, x, a, b);
    for (double& d : a) d *= keepX;
    for (double& d : b) d *= keepY;
    const std::vector<double> A = conditionalSums(gp, a), B = conditionalSums(gq, b);
    const double fromP = cellVariance(gp, [&](std::size_t s, std::size_t v) {
      const double r = gp.weightServed[v] / gp.columns[v];
      return a[s] * (w1 + w2 * r) - w2 * r * A[v] + w1 * B[gq.standIn[v]];
    });
    const double fromQ = cellVariance(gq, [&](std::size_t s, std::size_t v) {
      const double R = gq.weightServed[v] / gq.columns[v];
      return b[s] * (w1 * R + w2) - w1 * R * B[v] + w2 * A[gp.standIn[v]];
    });
    const RankLocation at = locateRank(F, G, x);
    const double value = std::sqrt(fromP / nP + fromQ / nQ);
    const double g = G[at.j] - at.below;
    const double smaller = std::fmin(nP, nQ);
    // Example: a located frequency g = 0.04 with the smaller group at 400 gives sqrt(0.04 * 0.96 /
    // 400) / 0.04 ≈ 0.245; g = 0 gives infinity.
    const double frequencyCv = g > 0.0 ? std::sqrt(g * (1.0 - g) / smaller) / g : std::numeric_limits<double>::infinity();
    // A NaN or infinite value is reported as infinity.
    se[x] = {std::isfinite(value) ? value : std::numeric_limits<double>::infinity(),
             at.g > 0.0 && linearisationHolds(at, value * at.g, frequencyCv, G)};
  }
  return true;
}

}  // namespace varrow
