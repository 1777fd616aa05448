#include "methods/common_item/joint_table.h"

#include "methods/check.h"

namespace varrow {

double jointTotal(JointView g) {
  VARROW_ASSERT(g.scores >= 1 && g.anchors >= 1 && g.cells.size() == g.scores * g.anchors);
  double total = 0.0;
  for (const double c : g.cells) total += c;
  return total;
}

GroupMoments groupMoments(JointView g) {
  const double total = jointTotal(g);
  VARROW_ASSERT(total > 0.0);
  GroupMoments m;
  for (std::size_t x = 0; x < g.scores; ++x) {
    for (std::size_t v = 0; v < g.anchors; ++v) {
      const double p = g.at(x, v) / total;
      m.meanX += p * static_cast<double>(x);
      m.meanV += p * static_cast<double>(v);
    }
  }
  // Centred sums: the moments about zero would lose digits to cancellation.
  for (std::size_t x = 0; x < g.scores; ++x) {
    const double dx = static_cast<double>(x) - m.meanX;
    for (std::size_t v = 0; v < g.anchors; ++v) {
      const double p = g.at(x, v) / total;
      const double dv = static_cast<double>(v) - m.meanV;
      m.varX += p * dx * dx;
      m.varV += p * dv * dv;
      m.covXV += p * dx * dv;
    }
  }
  return m;
}

void scoreMarginal(JointView g, std::span<double> out) {
  VARROW_ASSERT(out.size() == g.scores);
  const double total = jointTotal(g);
  VARROW_ASSERT(total > 0.0);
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
  for (std::size_t v = 0; v < g.anchors; ++v) {
    double sum = 0.0;
    for (std::size_t x = 0; x < g.scores; ++x) sum += g.at(x, v);
    out[v] = sum / total;
  }
}

void widenAnchors(JointTable& table, std::size_t anchors) {
  VARROW_ASSERT(anchors >= table.anchors && table.cells.size() == table.scores * table.anchors);
  if (anchors == table.anchors) return;
  std::vector<double> wide(table.scores * anchors, 0.0);
  for (std::size_t x = 0; x < table.scores; ++x) {
    for (std::size_t v = 0; v < table.anchors; ++v) wide[x * anchors + v] = table.cells[x * table.anchors + v];
  }
  table.cells = std::move(wide);
  table.anchors = anchors;
}

}  // namespace varrow
