#include "methods/common_item/frequency_estimation.h"

#include <cstddef>
#include <vector>

#include "methods/check.h"
#include "methods/equipercentile.h"
#include "methods/mean_linear.h"

namespace varrow {

namespace {

// For each column c (and c = anchors), the first anchor score whose stand-in column is c or
// later: stand-ins keep the anchor scores' order, so the anchor scores that take columns
// [c, d) are those from start[c] to start[d] - 1.
std::vector<std::size_t> firstAnchorFrom(std::span<const std::size_t> column, std::size_t anchors) {
  std::vector<std::size_t> start(anchors + 1, column.size());
  std::size_t v = 0;
  for (std::size_t c = 0; c <= anchors; ++c) {
    while (v < column.size() && column[v] < c) ++v;
    start[c] = v;
  }
  return start;
}

// out[x] = sum over v of g(x | v) weights[v]. With g's sums known, a row's terms outside its
// bounds are 0 and are left out (as zero cells are from the sums themselves).
void mixConditionals(JointView g, std::span<const double> weights, std::span<double> out) {
  std::vector<double> ownTotals;
  std::span<const double> columnTotals;
  if (g.sums != nullptr) {
    columnTotals = g.sums->columns;
  } else {
    ownTotals.assign(g.anchors, 0.0);
    for (std::size_t x = 0; x < g.scores; ++x) {
      for (std::size_t v = 0; v < g.anchors; ++v) ownTotals[v] += g.at(x, v);
    }
    columnTotals = ownTotals;
  }
  const std::vector<std::size_t> column = standInColumns(columnTotals);
  const std::vector<std::size_t> start = firstAnchorFrom(column, g.anchors);
  for (std::size_t x = 0; x < g.scores; ++x) {
    const std::size_t from = g.sums != nullptr ? start[g.sums->first[x]] : 0;
    const std::size_t to = g.sums != nullptr ? start[g.sums->end[x]] : g.anchors;
    double sum = 0.0;
    for (std::size_t v = from; v < to; ++v) {
      if (weights[v] == 0.0) continue;
      const std::size_t c = column[v];
      sum += g.at(x, c) / columnTotals[c] * weights[v];
    }
    out[x] = sum;
  }
}

}  // namespace

std::vector<std::size_t> standInColumns(std::span<const double> columnTotals) {
  const std::size_t n = columnTotals.size();
  std::vector<std::size_t> column(n, n);
  for (std::size_t v = 0; v < n; ++v) {
    if (columnTotals[v] > 0.0) {
      column[v] = v;
      continue;
    }
    for (std::size_t step = 1; step < n; ++step) {
      if (v >= step && columnTotals[v - step] > 0.0) {
        column[v] = v - step;
        break;
      }
      if (v + step < n && columnTotals[v + step] > 0.0) {
        column[v] = v + step;
        break;
      }
    }
  }
  return column;
}

void frequencyEstimationSynthetic(JointView p, JointView q, double w1, std::span<double> fs, std::span<double> gs) {
  VARROW_ASSERT(p.anchors == q.anchors && fs.size() == p.scores && gs.size() == q.scores);
  VARROW_ASSERT(w1 >= 0.0 && w1 <= 1.0);
  const double w2 = 1.0 - w1;
  std::vector<double> h1(p.anchors);
  std::vector<double> h2(q.anchors);
  anchorMarginal(p, h1);
  anchorMarginal(q, h2);
  std::vector<double> f1(p.scores);
  std::vector<double> g2(q.scores);
  scoreMarginal(p, f1);
  scoreMarginal(q, g2);
  mixConditionals(p, h2, fs);
  mixConditionals(q, h1, gs);
  for (std::size_t x = 0; x < p.scores; ++x) fs[x] = w1 * f1[x] + w2 * fs[x];
  for (std::size_t y = 0; y < q.scores; ++y) gs[y] = w1 * gs[y] + w2 * g2[y];
}

void equateFrequencyEstimation(JointView p, JointView q, double w1, std::span<double> eq) {
  VARROW_ASSERT(eq.size() == p.scores);
  std::vector<double> fs(p.scores);
  std::vector<double> gs(q.scores);
  frequencyEstimationSynthetic(p, q, w1, fs, gs);
  equipercentileEquate(0.0, 1.0, fs, gs, 1e-6, eq);
}

bool braunHollandLine(JointView p, JointView q, double w1, EquatingLine& line) {
  std::vector<double> fs(p.scores);
  std::vector<double> gs(q.scores);
  frequencyEstimationSynthetic(p, q, w1, fs, gs);
  const Moments x = scoreMoments(fs);
  const Moments y = scoreMoments(gs);
  if (!(x.sd > 0.0)) return false;
  const double slope = y.sd / x.sd;
  line = {y.mean - slope * x.mean, slope};
  return true;
}

}  // namespace varrow
