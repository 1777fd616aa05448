/*
 * Builds each table's score and anchor margins and turns them into cumulative proportions with the
 * shared tolerance. It then links X to V within P and maps each V point to Y through its
 * percentile rank in Q's anchor margin.
 */
#include "methods/common_item/chained_equipercentile.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include "methods/check.h"
#include "methods/equipercentile.h"

namespace varrow {

namespace {

constexpr double kTolerance = 1e-6;

std::vector<double> cumulativeOf(std::vector<double> f) {
  cumulativeProportions(f, kTolerance);
  return f;
}

}  // namespace

double percentileRankAt(std::span<const double> cumulative, double s) {
  VARROW_ASSERT(!cumulative.empty());
  const double n = static_cast<double>(cumulative.size());
  // The negated comparisons also send a NaN point to rank 0. Example: cumulative 0.2, 0.5, 1.0 and
  // s 1.2 give j 1 and 0.2 + 0.7 × 0.3 = 0.41.
  if (!(s > -0.5)) return 0.0;
  if (!(s < n - 0.5)) return 1.0;
  const auto j = static_cast<std::size_t>(std::floor(s + 0.5));
  const double below = j == 0 ? 0.0 : cumulative[j - 1];
  return below + (s - (static_cast<double>(j) - 0.5)) * (cumulative[j] - below);
}

double scoreAtRank(std::span<const double> cumulative, double rank) {
  VARROW_ASSERT(!cumulative.empty());
  return equivalentAtScore(0.0, 1.0, cumulative, rank, scoreOfRank(cumulative, rank));
}

void equateChainedEquipercentile(JointView p, JointView q, std::span<double> eq) {
  VARROW_ASSERT(p.anchors == q.anchors && eq.size() == p.scores);
  std::vector<double> f1(p.scores);
  std::vector<double> h1(p.anchors);
  std::vector<double> h2(q.anchors);
  std::vector<double> g2(q.scores);
  scoreMarginal(p, f1);
  anchorMarginal(p, h1);
  anchorMarginal(q, h2);
  scoreMarginal(q, g2);
  const std::vector<double> cumF1 = cumulativeOf(std::move(f1));
  const std::vector<double> cumH1 = cumulativeOf(std::move(h1));
  const std::vector<double> cumH2 = cumulativeOf(std::move(h2));
  const std::vector<double> cumG2 = cumulativeOf(std::move(g2));
  // X to V in P, then each V equivalent through its rank in Q to Y.
  equivalentsFromCumulative(0.0, 1.0, cumF1, cumH1, eq);
  // eq holds the V equivalents until this loop overwrites each one in place with its Y equivalent.
  for (double& e : eq) e = scoreAtRank(cumG2, percentileRankAt(cumH2, e));
}

}  // namespace varrow
