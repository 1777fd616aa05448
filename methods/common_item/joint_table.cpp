/*
 * Joint-table kernels: the bounds of each row's nonzero cells, sums added up within those bounds
 * (from a table or straight from sample counts), the total, moments and marginals, and widening of
 * the anchor scale. setJointBounds must run first, since addUpJoint and proportionsAndSums size
 * their work from the bounds it sets and add only inside them. A view whose sums field points to
 * the result lets jointTotal, scoreMarginal and anchorMarginal skip their cell loops. Cells are
 * row-major, at index score times anchors plus anchor.
 */
#include "methods/common_item/joint_table.h"

#include <algorithm>

#include "methods/check.h"

namespace varrow {

void setJointBounds(JointView g, JointSums& sums) {
  VARROW_ASSERT(g.cells.size() == g.scores * g.anchors);
  sums.first.assign(g.scores, 0);
  sums.end.assign(g.scores, 0);
  for (std::size_t x = 0; x < g.scores; ++x) {
    // These starting values leave an all-zero row at the zero bounds assigned above, so first
    // equals end. Example: a row 0, 2, 0, 5 gives first 1 and end 4.
    std::size_t first = g.anchors, end = 0;
    for (std::size_t v = 0; v < g.anchors; ++v) {
      if (g.at(x, v) == 0.0) continue;
      first = std::min(first, v);
      end = v + 1;
    }
    if (end > 0) {
      sums.first[x] = first;
      sums.end[x] = end;
    }
  }
}

namespace {

// Adds up the cells within each row's bounds, in score and then anchor order, into sums; cell(i)
// gives the cell at flat index i.
template <class Cell>
void addUpWithin(std::size_t anchors, JointSums& sums, Cell cell) {
  // The row count comes from the bounds, so they must already be sized by setJointBounds.
  const std::size_t scores = sums.first.size();
  // assign resets the sums, so a JointSums reused for another sample starts again from zero.
  sums.rows.assign(scores, 0.0);
  sums.columns.assign(anchors, 0.0);
  double total = 0.0;
  for (std::size_t x = 0; x < scores; ++x) {
    double row = 0.0;
    // Cells outside the bounds are zero, so leaving them out changes no row, column or total.
    for (std::size_t v = sums.first[x]; v < sums.end[x]; ++v) {
      const double c = cell(x * anchors + v);
      total += c;
      row += c;
      sums.columns[v] += c;
    }
    sums.rows[x] = row;
  }
  sums.total = total;
}

}  // namespace

void addUpJoint(JointView g, JointSums& sums) {
  VARROW_ASSERT(g.cells.size() == g.scores * g.anchors && sums.first.size() == g.scores);
  addUpWithin(g.anchors, sums, [&](std::size_t i) { return g.cells[i]; });
}

std::vector<double> sharesOf(double size, std::size_t count) {
  std::vector<double> shares(count);
  // Example: size 200 and count 4 give 0, 0.005, 0.01 and 0.015; a count of 0 gives an empty
  // vector.
  for (std::size_t k = 0; k < count; ++k) shares[k] = static_cast<double>(k) / size;
  return shares;
}

void proportionsAndSums(std::span<const std::int32_t> counts, double size, std::span<const double> quotients,
                        std::size_t anchors, std::span<double> cells, JointSums& sums) {
  VARROW_ASSERT(counts.size() == cells.size() && cells.size() == sums.first.size() * anchors);
  addUpWithin(anchors, sums, [&](std::size_t i) {
    // Most cells hold few examinees: their quotient is looked up rather than divided again.
    const std::int32_t k = counts[i];
    // Example: with quotients from sharesOf(200, 4), a count of 3 is looked up as 0.015, while a
    // count of 7 is divided, 7 / 200 = 0.035.
    const double c = static_cast<std::size_t>(k) < quotients.size() ? quotients[static_cast<std::size_t>(k)]
                                                                     : static_cast<double>(k) / size;
    // Only cells within the bounds are written, as a side effect of the summing pass.
    cells[i] = c;
    return c;
  });
}

double jointTotal(JointView g) {
  VARROW_ASSERT(g.scores >= 1 && g.anchors >= 1 && g.cells.size() == g.scores * g.anchors);
  // The attached sums are taken on trust as belonging to these very cells.
  if (g.sums != nullptr) return g.sums->total;
  double total = 0.0;
  for (const double c : g.cells) total += c;
  return total;
}

GroupMoments groupMoments(JointView g) {
  const double total = jointTotal(g);
  VARROW_ASSERT(total > 0.0);
  // Sums of counts, divided by the total once at the end: a division per cell made this a
  // linear method's main cost in every replication.
  double sumX = 0.0, sumV = 0.0;
  // The first pass only finds the means; groupMoments always adds up the cells itself and never
  // reads g.sums beyond the total.
  for (std::size_t x = 0; x < g.scores; ++x) {
    double row = 0.0, rowV = 0.0;
    for (std::size_t v = 0; v < g.anchors; ++v) {
      row += g.at(x, v);
      rowV += g.at(x, v) * static_cast<double>(v);
    }
    sumX += row * static_cast<double>(x);
    sumV += rowV;
  }
  GroupMoments m;
  m.meanX = sumX / total;
  m.meanV = sumV / total;
  // Centred sums: the moments about zero would lose digits to cancellation.
  double xx = 0.0, vv = 0.0, xv = 0.0;
  for (std::size_t x = 0; x < g.scores; ++x) {
    const double dx = static_cast<double>(x) - m.meanX;
    double row = 0.0, rowV = 0.0, rowVV = 0.0;
    for (std::size_t v = 0; v < g.anchors; ++v) {
      const double c = g.at(x, v);
      const double dv = static_cast<double>(v) - m.meanV;
      row += c;
      rowV += c * dv;
      rowVV += c * dv * dv;
    }
    xx += row * dx * dx;
    vv += rowVV;
    xv += rowV * dx;
  }
  // Dividing by the total rather than total minus one gives population moments, and lets counts
  // and proportions give the same result.
  m.varX = xx / total;
  m.varV = vv / total;
  m.covXV = xv / total;
  return m;
}

void scoreMarginal(JointView g, std::span<double> out) {
  VARROW_ASSERT(out.size() == g.scores);
  const double total = jointTotal(g);
  VARROW_ASSERT(total > 0.0);
  if (g.sums != nullptr) {
    // The stored row sums are divided by the same total, so the marginal sums to 1.
    for (std::size_t x = 0; x < g.scores; ++x) out[x] = g.sums->rows[x] / total;
    return;
  }
  for (std::size_t x = 0; x < g.scores; ++x) {
    double sum = 0.0;
    for (std::size_t v = 0; v < g.anchors; ++v) sum += g.at(x, v);
    out[x] = sum / total;
  }
}

void anchorMarginal(JointView g, std::span<double> out) {
  VARROW_ASSERT(out.size() == g.anchors);
  const double total = jointTotal(g);
  VARROW_ASSERT(total > 0.0);
  if (g.sums != nullptr) {
    for (std::size_t v = 0; v < g.anchors; ++v) out[v] = g.sums->columns[v] / total;
    return;
  }
  for (std::size_t v = 0; v < g.anchors; ++v) {
    double sum = 0.0;
    for (std::size_t x = 0; x < g.scores; ++x) sum += g.at(x, v);
    out[v] = sum / total;
  }
}

void widenAnchors(JointTable& table, std::size_t anchors) {
  VARROW_ASSERT(anchors >= table.anchors && table.cells.size() == table.scores * table.anchors);
  if (anchors == table.anchors) return;
  // The row stride depends on the anchor count, so every row must move; appending zeros would
  // misplace cells. Example: with 2 anchors widened to 3, cell (1, 1) moves from index 3 to index
  // 4.
  std::vector<double> wide(table.scores * anchors, 0.0);
  for (std::size_t x = 0; x < table.scores; ++x) {
    for (std::size_t v = 0; v < table.anchors; ++v) wide[x * anchors + v] = table.cells[x * table.anchors + v];
  }
  table.cells = std::move(wide);
  table.anchors = anchors;
}

}  // namespace varrow
