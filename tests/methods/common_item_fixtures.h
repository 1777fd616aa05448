#pragma once
// Small joint tables for the common-item kernels' tests, and random ones for invariants.

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "methods/common_item/joint_table.h"

namespace varrow::testutil {

// Rows are total scores 0..4, columns anchor scores 0..2. P's anchor mean is 1, Q's 20/21.
inline JointTable smallP() {
  return {{2, 1, 0, 3, 2, 0, 1, 4, 1, 0, 2, 3, 0, 1, 2}, 5, 3};
}
inline JointTable smallQ() {
  return {{1, 1, 0, 2, 2, 0, 2, 3, 1, 1, 3, 1, 0, 1, 3}, 5, 3};
}
// Q with P's anchor-score distribution (column totals 6, 10, 6) but its own conditionals.
inline JointTable smallQSameAnchor() {
  return {{1, 1, 0, 2, 2, 0, 2, 3, 1, 1, 3, 2, 0, 1, 3}, 5, 3};
}

// Uniform in [0, 1) from a 64-bit engine's raw output; no library distribution, so the same
// tables come out under every standard library.
inline double unitDraw(std::mt19937_64& engine) { return static_cast<double>(engine() >> 11) * 0x1.0p-53; }

// A random table whose cells follow a rough positive association of total and anchor, with
// some empty cells (and possibly empty rows) when sparse is set.
inline JointTable randomTable(std::mt19937_64& engine, std::size_t scores, std::size_t anchors, bool sparse) {
  JointTable t{std::vector<double>(scores * anchors), scores, anchors};
  for (std::size_t x = 0; x < scores; ++x) {
    for (std::size_t v = 0; v < anchors; ++v) {
      const double gap = static_cast<double>(x) / static_cast<double>(scores) -
                         static_cast<double>(v) / static_cast<double>(anchors);
      double c = (1.0 + 20.0 * unitDraw(engine)) / (1.0 + 10.0 * gap * gap);
      if (sparse && unitDraw(engine) < 0.2) c = 0.0;
      t.cells[x * anchors + v] = c;
    }
  }
  return t;
}

// A second group with the same anchor-score distribution as g but its own conditional
// distributions of the total score (scores rows); emptyRow, when below scores, is a total score
// nobody in it reached.
inline JointTable sameAnchorDistribution(std::mt19937_64& engine, const JointTable& g, std::size_t scores,
                                         std::size_t emptyRow = SIZE_MAX) {
  JointTable other = randomTable(engine, scores, g.anchors, false);
  if (emptyRow < scores) {
    for (std::size_t v = 0; v < g.anchors; ++v) other.cells[emptyRow * g.anchors + v] = 0.0;
  }
  for (std::size_t v = 0; v < g.anchors; ++v) {
    double want = 0.0;
    double have = 0.0;
    for (std::size_t x = 0; x < g.scores; ++x) want += g.cells[x * g.anchors + v];
    for (std::size_t y = 0; y < scores; ++y) have += other.cells[y * g.anchors + v];
    for (std::size_t y = 0; y < scores; ++y) other.cells[y * g.anchors + v] *= want / have;
  }
  return other;
}

}  // namespace varrow::testutil
