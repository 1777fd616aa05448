#include "methods/common_item/chained_equipercentile_se.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "methods/check.h"
#include "methods/common_item/chained_equipercentile.h"
#include "methods/equipercentile.h"
#include "methods/standard_errors/equipercentile_se.h"

namespace varrow {
namespace {

// The links' own tolerance (chained_equipercentile.cpp).
constexpr double kMixingTolerance = 1e-6;

// A margin's cumulative proportions as the equating takes them, with the share of the sample's
// proportions that reaches them (1 - the uniform share mixed in).
struct Margin {
  std::vector<double> cumulative;
  double keep = 1.0;
};

Margin marginOf(std::vector<double> f) {
  Margin m;
  m.keep = 1.0 - mixingShare(f, kMixingTolerance);
  cumulativeProportions(f, kMixingTolerance);
  m.cumulative = std::move(f);
  return m;
}

// sum pi d^2 - (sum pi d)^2 over the table's cells: one examinee's variance of d.
template <typename Derivative>
double cellVariance(JointView g, Derivative derivative) {
  double mean = 0.0, square = 0.0;
  for (std::size_t s = 0; s < g.scores; ++s) {
    for (std::size_t u = 0; u < g.anchors; ++u) {
      const double pi = g.at(s, u);
      if (pi == 0.0) continue;
      const double d = derivative(s, u);
      mean += pi * d;
      square += pi * d * d;
    }
  }
  return std::fmax(square - mean * mean, 0.0);
}

double frequencyCv(double g, double n) {
  return g > 0.0 ? std::sqrt(g * (1.0 - g) / n) / g : std::numeric_limits<double>::infinity();
}

// Where the point v falls on the anchor's scale in Q: its interval j, the part t of it below v,
// and whether v lies inside the scale at all (else its rank is 0 or 1 whatever the sample).
struct AnchorPoint {
  std::size_t j = 0;
  double t = 0.0;
  bool inside = false;
};

AnchorPoint anchorPoint(double v, std::size_t anchors) {
  AnchorPoint at;
  const double n = static_cast<double>(anchors);
  at.inside = v > -0.5 && v < n - 0.5;
  if (!at.inside) return at;
  at.j = static_cast<std::size_t>(std::floor(v + 0.5));
  at.t = v - (static_cast<double>(at.j) - 0.5);
  return at;
}

}  // namespace

void chainedEquipercentileSe(JointView p, double nP, JointView q, double nQ, std::span<ScoreSe> se) {
  VARROW_ASSERT(p.anchors == q.anchors && se.size() == p.scores && nP > 0.0 && nQ > 0.0);
  std::vector<double> f1(p.scores), h1(p.anchors), h2(q.anchors), g2(q.scores);
  scoreMarginal(p, f1);
  anchorMarginal(p, h1);
  anchorMarginal(q, h2);
  scoreMarginal(q, g2);
  const Margin F = marginOf(f1), H1 = marginOf(h1), H2 = marginOf(h2), G = marginOf(g2);
  std::vector<double> v(p.scores);
  equivalentsFromCumulative(0.0, 1.0, F.cumulative, H1.cumulative, v);
  std::vector<double> a(p.scores), c(p.anchors), b(q.scores);
  for (std::size_t x = 0; x < p.scores; ++x) {
    equipercentileGradient(F.cumulative, H1.cumulative, x, a, c);
    const AnchorPoint at = anchorPoint(v[x], q.anchors);
    const double rank = percentileRankAt(H2.cumulative, v[x]);
    // The Y score e is located at, as scoreAtRank locates it.
    RankLocation y;
    y.P = rank;
    y.j = scoreOfRank(G.cumulative, rank);
    y.below = y.j == 0 ? 0.0 : G.cumulative[y.j - 1];
    y.g = G.cumulative[y.j] - y.below;
    if (!(y.g > 0.0)) {
      se[x] = {std::numeric_limits<double>::infinity(), false};
      continue;
    }
    const double hAt = at.inside ? H2.cumulative[at.j] - (at.j == 0 ? 0.0 : H2.cumulative[at.j - 1]) : 0.0;
    const double slope = hAt / y.g;
    for (std::size_t k = 0; k < b.size(); ++k) {
      b[k] = k < y.j ? -G.keep / y.g : k == y.j ? -G.keep * (rank - y.below) / (y.g * y.g) : 0.0;
    }
    const double fromP = cellVariance(p, [&](std::size_t s, std::size_t u) {
      return slope * (F.keep * a[s] + H1.keep * c[u]);
    });
    const double fromQ = cellVariance(q, [&](std::size_t s, std::size_t u) {
      const double r = !at.inside ? 0.0 : u < at.j ? 1.0 : u == at.j ? at.t : 0.0;
      return b[s] + H2.keep * r / y.g;
    });
    const double linkP = slope > 0.0 ? std::sqrt(fromP / nP) / slope : 0.0;
    const double value = std::sqrt(fromP / nP + fromQ / nQ);
    const RankLocation atP = locateRank(F.cumulative, H1.cumulative, x);
    const bool holds = std::isfinite(value) &&
                       linearisationHolds(atP, linkP * atP.g, frequencyCv(atP.g, nP), H1.cumulative) &&
                       linearisationHolds(y, value * y.g, frequencyCv(y.g, nQ), G.cumulative);
    se[x] = {std::isfinite(value) ? value : std::numeric_limits<double>::infinity(), holds};
  }
}

}  // namespace varrow
