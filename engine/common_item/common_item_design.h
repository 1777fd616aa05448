#pragma once
// The common-item (nonequivalent groups with an anchor test) design: population P took form X
// and the anchor, population Q took form Y and the anchor. Each replication draws NP examinees
// from P's joint cells of total and anchor score and NQ from Q's, and the methods equate the two
// sampled joint tables (EquatingInput::p and ::q, with P's marginal of X and Q's of Y in x and y).
//
// The draws reuse the random-groups samplers unchanged: each group's joint table, flattened
// row-major, is one "form" of a Population, so a replication draws exactly as random groups
// would from two distributions of that many cells, under either generator.

#include <memory>
#include <string>
#include <vector>

#include "engine/common_item/group_file.h"
#include "engine/design/design.h"
#include "engine/design/population.h"
#include "engine/study/run_parameters.h"

namespace varrow {

// What the design reads and prepares once: both groups as read (anchor scores aligned), the
// flattened cells as a Population for the samplers, and what reports need.
struct CommonItemPopulation {
  GroupInput p, q;
  Population cells;  // x: P's cells, y: Q's cells, row-major; sample sizes NP and NQ
  std::vector<double> pCells, qCells;      // the joint tables as relative frequencies
  std::vector<double> xMarginal, yMarginal;  // P's distribution of X, Q's of Y
  std::vector<double> yScale;               // Y's scale score of each Y raw score
  CommonItemRun settings;
};

// Reads a Table file: one "y scale" line per Y raw score 0..yCount - 1, in any order; blank lines
// are skipped. Fails with badInput and a message naming the file and the line for a line that is
// not two numbers, a raw score outside 0..yCount - 1 or listed twice, a scale score that is not a
// finite number, or a raw score left out.
Outcome readScaleTable(const std::string& path, int yCount, std::vector<double>& scale);

// Reads both group files (and the Table file when settings name one) and prepares the population;
// forSampling as for preparePopulation. Fails with badInput and the readers' messages, or with
// kPopulationError when a group has fewer than two total scores or a total that gives no sample.
// Throws std::bad_alloc.
Outcome prepareCommonItem(const CommonItemRun& settings, bool forSampling, CommonItemPopulation& population);

// The same population drawn at other sample sizes (each at least 1).
void setCommonItemSampleSizes(CommonItemPopulation& population, int np, int nq);

class CommonItemDesign;

// The report's lines for the design, each ending in a line feed: the design, each group's file
// and size, the anchor's score range and kind, the weight w1 and, when given, the Table file.
std::string commonItemReportLines(const CommonItemDesign& design);

class CommonItemDesign final : public Design {
 public:
  // The population must outlive the design and everything made from it.
  explicit CommonItemDesign(const CommonItemPopulation& population);

  const CommonItemPopulation& population() const { return population_; }
  // P's weight in the synthetic population at the design's sample sizes.
  double w1() const { return w1_; }

  DesignBits designBit() const override { return kCommonItem; }
  const char* name() const override { return "common-item"; }
  int xCount() const override { return static_cast<int>(population_.p.table.scores); }
  int yCount() const override { return static_cast<int>(population_.q.table.scores); }
  int xSampleSize() const override { return population_.cells.xSampleSize; }
  int ySampleSize() const override { return population_.cells.ySampleSize; }
  std::span<const double> xWeights() const override { return population_.xMarginal; }
  std::span<const double> yScale() const override { return population_.yScale; }
  EquatingInput populationInput() const override;
  std::unique_ptr<DesignSamples> newSamples() const override;
  std::unique_ptr<DesignDraws> newDraws(const DrawSettings& settings) const override;
  // The proportional weight w1, when the settings ask for it, follows the new sizes.
  std::unique_ptr<Design> atSampleSizes(int nx, int ny) const override;

 private:
  explicit CommonItemDesign(std::shared_ptr<const CommonItemPopulation> owned);

  std::shared_ptr<const CommonItemPopulation> owned_;  // set only in a copy made by atSampleSizes
  const CommonItemPopulation& population_;
  double w1_;
};

}  // namespace varrow
