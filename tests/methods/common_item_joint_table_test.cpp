#include "methods/common_item/joint_table.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "methods/common_item/equate.h"
#include "methods/common_item/frequency_estimation.h"
#include "methods/common_item_fixtures.h"

namespace varrow {
namespace {

using testutil::unitDraw;

std::vector<std::uint64_t> bitsOf(std::span<const double> values) {
  std::vector<std::uint64_t> bits;
  for (const double v : values) bits.push_back(std::bit_cast<std::uint64_t>(v));
  return bits;
}

std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }

// A population whose positive cells lie in a band of total against anchor score, with the anchor
// scores in emptyColumns reached by nobody.
JointTable bandTable(std::size_t scores, std::size_t anchors, const std::vector<std::size_t>& emptyColumns) {
  JointTable t{std::vector<double>(scores * anchors, 0.0), scores, anchors};
  for (std::size_t x = 0; x < scores; ++x) {
    for (std::size_t v = 0; v < anchors; ++v) {
      const double gap = static_cast<double>(x) / static_cast<double>(scores) -
                         static_cast<double>(v) / static_cast<double>(anchors);
      if (gap > -0.3 && gap < 0.3) t.cells[x * anchors + v] = 1.0;
    }
  }
  for (const std::size_t v : emptyColumns) {
    for (std::size_t x = 0; x < scores; ++x) t.cells[x * anchors + v] = 0.0;
  }
  return t;
}

// A sample from the band: whole counts, a share of the band's cells left empty.
struct Counts {
  std::vector<std::int32_t> counts;
  std::int32_t size = 0;
};

Counts countsOf(std::mt19937_64& engine, const JointTable& band, double emptyShare) {
  Counts s{std::vector<std::int32_t>(band.cells.size(), 0), 0};
  for (std::size_t k = 0; k < band.cells.size(); ++k) {
    if (band.cells[k] == 0.0 || unitDraw(engine) < emptyShare) continue;
    s.counts[k] = 1 + static_cast<std::int32_t>(40.0 * unitDraw(engine));
    s.size += s.counts[k];
  }
  return s;
}

// The sample as the design holds it, counts over the sample size, so that the sums are inexact
// and the order of their terms shows.
JointTable proportionsOf(const Counts& s, const JointTable& band) {
  JointTable t{std::vector<double>(s.counts.size()), band.scores, band.anchors};
  for (std::size_t k = 0; k < s.counts.size(); ++k) t.cells[k] = static_cast<double>(s.counts[k]) / s.size;
  return t;
}

JointTable sampleOf(std::mt19937_64& engine, const JointTable& band, double emptyShare) {
  return proportionsOf(countsOf(engine, band, emptyShare), band);
}

struct SumsCase {
  const char* name;
  std::size_t scores, anchors;
  std::vector<std::size_t> emptyP, emptyQ;  // anchor scores one group never reached
  double emptyShare;                        // of the band's cells empty in a sample
  bool populationBounds;                    // bounds from the band, else from the sample
};

class JointSumsTable : public testing::TestWithParam<SumsCase> {};

// A table's sums added once give, bit for bit, every marginal, moment, synthetic distribution and
// equating that adding its cells up again gives, on random samples: bounds wider than the sample
// (a population's) or its own, empty rows, and anchor scores one group never reached, whose
// conditional distribution is taken from a neighbouring column while the other group's weight
// needs it.
TEST_P(JointSumsTable, GiveTheSameNumbersAsAddingTheCellsAgain) {
  const SumsCase& c = GetParam();
  std::mt19937_64 engine(20261217);
  const JointTable bandP = bandTable(c.scores, c.anchors, c.emptyP);
  const JointTable bandQ = bandTable(c.scores + 2, c.anchors, c.emptyQ);
  for (int trial = 0; trial < 20; ++trial) {
    const JointTable p = sampleOf(engine, bandP, c.emptyShare);
    const JointTable q = sampleOf(engine, bandQ, c.emptyShare);
    JointSums pSums, qSums;
    setJointBounds(c.populationBounds ? bandP.view() : p.view(), pSums);
    setJointBounds(c.populationBounds ? bandQ.view() : q.view(), qSums);
    addUpJoint(p.view(), pSums);
    addUpJoint(q.view(), qSums);
    const JointView plainP = p.view(), plainQ = q.view();
    const JointView summedP{p.cells, p.scores, p.anchors, &pSums}, summedQ{q.cells, q.scores, q.anchors, &qSums};
    const std::string at = std::string(c.name) + " trial " + std::to_string(trial);

    EXPECT_EQ(bitsOf(jointTotal(summedP)), bitsOf(jointTotal(plainP))) << at;
    std::vector<double> plain(c.scores), summed(c.scores), plainV(c.anchors), summedV(c.anchors);
    scoreMarginal(plainP, plain);
    scoreMarginal(summedP, summed);
    EXPECT_EQ(bitsOf(summed), bitsOf(plain)) << at;
    anchorMarginal(plainQ, plainV);
    anchorMarginal(summedQ, summedV);
    EXPECT_EQ(bitsOf(summedV), bitsOf(plainV)) << at;
    const GroupMoments mPlain = groupMoments(plainP), mSummed = groupMoments(summedP);
    EXPECT_EQ(bitsOf(std::vector{mSummed.meanX, mSummed.meanV, mSummed.varX, mSummed.varV, mSummed.covXV}),
              bitsOf(std::vector{mPlain.meanX, mPlain.meanV, mPlain.varX, mPlain.varV, mPlain.covXV}))
        << at;

    for (const double w1 : {0.0, 0.37, 1.0}) {
      std::vector<double> fsPlain(c.scores), gsPlain(c.scores + 2), fsSummed(c.scores), gsSummed(c.scores + 2);
      frequencyEstimationSynthetic(plainP, plainQ, w1, fsPlain, gsPlain);
      frequencyEstimationSynthetic(summedP, summedQ, w1, fsSummed, gsSummed);
      EXPECT_EQ(bitsOf(fsSummed), bitsOf(fsPlain)) << at << " w1 " << w1;
      EXPECT_EQ(bitsOf(gsSummed), bitsOf(gsPlain)) << at << " w1 " << w1;
    }
    using M = CommonItemMethod;
    for (const M method : {M::tucker, M::tuckerMean, M::levineObserved, M::levineTrue, M::chainedLinear,
                           M::chainedMean, M::braunHolland, M::frequencyEstimation, M::chainedEquipercentile}) {
      const CommonItemSettings settings{0.37, AnchorKind::external};
      std::vector<double> eqPlain(c.scores, -1.0), eqSummed(c.scores, -1.0);
      const bool okPlain = equateCommonItem(method, plainP, plainQ, settings, eqPlain);
      EXPECT_EQ(equateCommonItem(method, summedP, summedQ, settings, eqSummed), okPlain) << at;
      EXPECT_EQ(bitsOf(eqSummed), bitsOf(eqPlain)) << at << " method " << static_cast<int>(method);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Samples, JointSumsTable,
    testing::Values(SumsCase{"dense_own_bounds", 9, 5, {}, {}, 0.0, false},
                    SumsCase{"sparse_population_bounds", 37, 13, {}, {}, 0.6, true},
                    SumsCase{"sparse_own_bounds", 37, 13, {}, {}, 0.6, false},
                    SumsCase{"unreached_anchor_scores", 21, 9, {0, 4, 5, 8}, {2}, 0.3, true},
                    SumsCase{"unreached_anchor_scores_own_bounds", 21, 9, {1, 2, 3, 7}, {0, 8}, 0.5, false},
                    SumsCase{"nearly_empty", 12, 6, {}, {}, 0.8, true}),
    [](const testing::TestParamInfo<SumsCase>& info) { return std::string(info.param.name); });

// Counts turned into proportions within the population's bounds (looked up or divided), and added
// up on the way, give the cells and sums of the proportions formed everywhere and added up
// afterwards.
TEST(JointSums, ProportionsAddedUpOnTheWayAreThoseAddedAfterwards) {
  std::mt19937_64 engine(7);
  for (const std::vector<std::size_t>& empty : {std::vector<std::size_t>{}, std::vector<std::size_t>{0, 3}}) {
    const JointTable band = bandTable(30, 8, empty);
    for (int trial = 0; trial < 20; ++trial) {
      const Counts sample = countsOf(engine, band, 0.4);
      const JointTable expected = proportionsOf(sample, band);
      JointSums expectedSums, sums;
      setJointBounds(band.view(), expectedSums);
      setJointBounds(band.view(), sums);
      addUpJoint(expected.view(), expectedSums);
      const double size = static_cast<double>(sample.size);
      // No quotients, some counts' (1 to 40 each), every count's.
      for (const std::size_t looked : {std::size_t{0}, std::size_t{8}, std::size_t{41}}) {
        std::vector<double> cells(band.cells.size(), 0.0);
        proportionsAndSums(sample.counts, size, sharesOf(size, looked), band.anchors, cells, sums);
        EXPECT_EQ(bitsOf(cells), bitsOf(expected.cells)) << trial << " " << looked;
        EXPECT_EQ(bitsOf(sums.total), bitsOf(expectedSums.total)) << trial << " " << looked;
        EXPECT_EQ(bitsOf(sums.rows), bitsOf(expectedSums.rows)) << trial << " " << looked;
        EXPECT_EQ(bitsOf(sums.columns), bitsOf(expectedSums.columns)) << trial << " " << looked;
        EXPECT_EQ(bitsOf(sums.total), bitsOf(jointTotal(expected.view()))) << trial << " " << looked;
      }
    }
  }
}

// Bounds hold each row's positive cells from the first to the last; a row of zeros gets none.
TEST(JointSums, BoundsAreEachRowsFirstAndLastPositiveCell) {
  const JointTable t{{0, 2, 0, 1, 0,  //
                      0, 0, 0, 0, 0,  //
                      3, 0, 0, 0, 0,  //
                      0, 0, 0, 0, 4},
                     4, 5};
  JointSums sums;
  setJointBounds(t.view(), sums);
  EXPECT_EQ(sums.first, (std::vector<std::size_t>{1, 0, 0, 4}));
  EXPECT_EQ(sums.end, (std::vector<std::size_t>{4, 0, 1, 5}));
  addUpJoint(t.view(), sums);
  EXPECT_EQ(sums.total, 10.0);
  EXPECT_EQ(sums.rows, (std::vector<double>{3, 0, 3, 4}));
  EXPECT_EQ(sums.columns, (std::vector<double>{3, 2, 0, 1, 4}));
}

}  // namespace
}  // namespace varrow
