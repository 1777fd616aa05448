// readGroupFile on arbitrary file contents, through a real file, under both anchor kinds. A
// read either fails with a message naming the file and nothing handed out, or hands out a table
// that keeps the format's promises. A table that reads then goes through every common-item
// kernel, against itself with the total scores reversed, and the results must be numbers in
// range whenever the counts are moderate, and a bivariate presmoothing fit must give counts.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/common_item/group_file.h"
#include "fuzz/scratch_file.h"
#include "methods/common_item/bivariate_log_linear.h"
#include "methods/common_item/chained_equipercentile.h"
#include "methods/common_item/frequency_estimation.h"
#include "methods/common_item/linear.h"
#include "methods/common_item/linear_se.h"

namespace {

using varrow::AnchorKind;
using varrow::GroupInput;
using varrow::JointTable;

// Checks a table from a successful read: each axis holds 1 to kGroupMaxScore + 1 points, the cell
// count is scores times anchors and within kGroupMaxCells, and every cell is a finite,
// non-negative count.
void checkTable(const GroupInput& input, AnchorKind anchor) {
  const JointTable& t = input.table;
  if (t.scores < 1 || t.anchors < 1 || t.scores > varrow::kGroupMaxScore + 1 ||
      t.anchors > varrow::kGroupMaxScore + 1 || t.cells.size() != t.scores * t.anchors ||
      t.cells.size() > varrow::kGroupMaxCells)
    std::abort();
  double total = 0.0;
  for (std::size_t x = 0; x < t.scores; ++x) {
    for (std::size_t v = 0; v < t.anchors; ++v) {
      // Cells are stored row by row by total score, so cell (x, v) sits at x * anchors + v; with 3
      // anchor points, x = 2 and v = 1 give index 7.
      const double c = t.cells[x * t.anchors + v];
      if (!std::isfinite(c) || c < 0.0) std::abort();
      // An internal anchor counts toward the total score, so any count with an anchor score above
      // the total score is refused.
      if (anchor == AnchorKind::internal && v > x && c != 0.0) std::abort();
      total += c;
    }
  }
  // The cell sum must equal the reported total exactly and be positive, so a read that hands out a
  // table of only zeros aborts.
  if (total != input.total || !(total > 0.0) || !std::isfinite(total)) std::abort();
}

// Zero cells are allowed. A nonzero cell outside 1e-6 to 1e6 exempts the results from the range
// and finiteness checks, though NaN still aborts.
bool moderate(const JointTable& t) {
  for (const double c : t.cells) {
    if (c != 0.0 && (c < 1.0e-6 || c > 1.0e6)) return false;
  }
  return true;
}

// An equivalent must lie within half a point of Y's score range; with 5 Y scores that is -0.5 to
// 4.5. A NaN aborts even when the range check is off.
void checkEquivalents(const std::vector<double>& eq, std::size_t yScores, bool finite) {
  for (const double e : eq) {
    if (std::isnan(e)) std::abort();
    if (finite && !(e >= -0.5 && e <= static_cast<double>(yScores) - 0.5)) std::abort();
  }
}

void runKernels(const JointTable& p) {
  // q is p with its total-score rows reversed and the anchor scores kept; with 4 scores, row 0
  // moves to row 3.
  JointTable q{std::vector<double>(p.cells.size()), p.scores, p.anchors};
  for (std::size_t x = 0; x < p.scores; ++x) {
    for (std::size_t v = 0; v < p.anchors; ++v) q.cells[(p.scores - 1 - x) * p.anchors + v] = p.cells[x * p.anchors + v];
  }
  const bool finite = moderate(p);
  // This one buffer receives each kernel's equivalents in turn and later the standard errors.
  std::vector<double> eq(p.scores);
  varrow::equateFrequencyEstimation(p.view(), q.view(), 0.3, eq);
  checkEquivalents(eq, q.scores, finite);
  varrow::equateChainedEquipercentile(p.view(), q.view(), eq);
  checkEquivalents(eq, q.scores, finite);
  using M = varrow::CommonItemLinear;
  for (const M method : {M::tucker, M::tuckerMean, M::levineObserved, M::levineTrue, M::chained, M::chainedMean}) {
    for (const AnchorKind anchor : {AnchorKind::internal, AnchorKind::external}) {
      varrow::EquatingLine line;
      const bool ok = varrow::commonItemLine(method, varrow::groupMoments(p.view()), varrow::groupMoments(q.view()),
                                             0.3, anchor, line);
      // A line is checked only when the call reports success and the counts are moderate.
      if (ok && finite && !(std::isfinite(line.intercept) && std::isfinite(line.slope))) std::abort();
      // The standard errors are checked only when the call succeeds, and they must be non-negative
      // and never NaN.
      if (!varrow::commonItemLinearSe(method, p.view(), 100.0, q.view(), 200.0, 0.3, anchor, eq)) continue;
      for (const double se : eq) {
        if (std::isnan(se) || se < 0.0) std::abort();
      }
    }
  }
  for (const AnchorKind anchor : {AnchorKind::internal, AnchorKind::external}) {
    std::vector<double> fitted(p.cells.size(), 0.0);
    double deviance = 0.0;
    if (varrow::fitBivariateLogLinear(p.view(), anchor, {2, 1, 1, 1}, fitted, deviance) == 0) continue;
    for (const double m : fitted) {
      // Written as a negation so that a NaN fitted count also aborts.
      if (!(m >= 0.0)) std::abort();
    }
  }
  varrow::EquatingLine line;
  if (varrow::braunHollandLine(p.view(), q.view(), 0.3, line) && finite &&
      !(std::isfinite(line.intercept) && std::isfinite(line.slope)))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = varrow::fuzz::scratch().write("group.txt", data, size);
  const std::string named = "Xgroup file \"" + path + "\"";
  for (const AnchorKind anchor : {AnchorKind::internal, AnchorKind::external}) {
    GroupInput input;
    // The -1 sentinel shows whether a failed read touched the total.
    input.total = -1.0;
    const varrow::Outcome outcome = varrow::readGroupFile(path, "Xgroup", anchor, input);
    if (!outcome.ok()) {
      // A failure must name the file first, change no total and leave no cells.
      if (outcome.message.compare(0, named.size(), named) != 0 || input.total != -1.0 || !input.table.cells.empty())
        std::abort();
      continue;
    }
    checkTable(input, anchor);
    // Large tables would only slow the target down.
    if (input.table.cells.size() <= 4096) runKernels(input.table);
  }
  return 0;
}
