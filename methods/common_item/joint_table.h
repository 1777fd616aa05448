#pragma once
// A group's bivariate distribution of total score and anchor score in the common-item
// (nonequivalent groups) design, and the summaries every method of that design starts from.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace varrow {

// Whether the anchor items count in the total score (internal) or not (external).
enum class AnchorKind { internal, external };

struct JointSums;

// A read-only joint table: cells[score * anchors + anchor] for total scores 0..scores-1 and
// anchor scores 0..anchors-1 (row-major). Entries are counts or proportions; the kernels divide
// by their total themselves. Both dimensions are at least 1 and cells.size() == scores * anchors.
struct JointView {
  std::span<const double> cells;
  std::size_t scores = 0;
  std::size_t anchors = 0;
  // When set, the sums of these very cells (addUpJoint), which the kernels then take rather than
  // add the cells up again; the results are the same either way.
  const JointSums* sums = nullptr;

  double at(std::size_t score, std::size_t anchor) const { return cells[score * anchors + anchor]; }
};

// An owned joint table of counts, as the reader builds it.
struct JointTable {
  std::vector<double> cells;
  std::size_t scores = 0;
  std::size_t anchors = 0;

  JointView view() const { return {cells, scores, anchors}; }
};

// The sums a table's marginal and conditional distributions start from, added up once for a
// sample rather than by every method that reads it.
struct JointSums {
  double total = 0.0;
  std::vector<double> rows;     // per total score: its cells added over the anchor scores in order
  std::vector<double> columns;  // per anchor score: its cells added over the total scores in order
  // Row x's positive cells lie in columns first[x] .. end[x] - 1 (first = end for a row of zeros).
  std::vector<std::size_t> first, end;
};

// Sets sums' bounds to those of g's positive cells. Bounds that hold for a population's table
// hold for every sample drawn from it.
void setJointBounds(JointView g, JointSums& sums);

// Adds up g's cells into sums' total (in the cells' order), rows and columns: term for term the
// sums jointTotal, scoreMarginal and anchorMarginal form, less the zero cells outside the bounds
// already set, whose addition changes no sum of cells that are not negative. g must lie within
// them and have no negative cell; its sums field is not read.
void addUpJoint(JointView g, JointSums& sums);

// For a sample held as counts (cells.size() entries) of size examinees: writes each cell within
// sums' bounds as count / size and adds them up as addUpJoint does, in one pass. The cells outside
// the bounds are not written: their counts must be 0 and the cells 0 already. quotients (any
// length) holds k / size for the counts k below its length, divided once for every sample of
// that size (sharesOf).
void proportionsAndSums(std::span<const std::int32_t> counts, double size, std::span<const double> quotients,
                        std::size_t anchors, std::span<double> cells, JointSums& sums);

// k / size for k = 0 .. count - 1.
std::vector<double> sharesOf(double size, std::size_t count);

// Population moments (divisor N, not N - 1) of total score X and anchor score V in one group.
struct GroupMoments {
  double meanX = 0.0;
  double meanV = 0.0;
  double varX = 0.0;
  double varV = 0.0;
  double covXV = 0.0;
};

// The sum of all cells (g.sums' total when set). The table must not be empty.
double jointTotal(JointView g);

// The moments of g; its total must be positive.
GroupMoments groupMoments(JointView g);

// Marginal proportions: scoreMarginal fills out (g.scores entries), anchorMarginal out
// (g.anchors entries), each summing to 1. The total must be positive.
void scoreMarginal(JointView g, std::span<double> out);
void anchorMarginal(JointView g, std::span<double> out);

// Extends a table with zero columns so that it has the given number of anchor scores (at least
// its current number): the two groups' files may reach different top anchor scores, and the
// kernels want one anchor scale.
void widenAnchors(JointTable& table, std::size_t anchors);

}  // namespace varrow
