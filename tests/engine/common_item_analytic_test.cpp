// Analytic standard errors under the common-item design: the rows' formulas reach the design's
// tables, sizes and weight, and agree with the bootstrap of the same design.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/common_item/common_item_design.h"
#include "engine/equating/analytic_errors.h"
#include "engine/study/comparison.h"
#include "methods/common_item/linear_se.h"

namespace varrow {
namespace {

struct LinearRow {
  int code;
  CommonItemLinear kernel;
};
constexpr LinearRow kLinearRows[] = {
    {kTucker, CommonItemLinear::tucker},          {kLevine, CommonItemLinear::levineObserved},
    {kLevineTrue, CommonItemLinear::levineTrue},  {kChainedLinear, CommonItemLinear::chained},
    {kTuckerMean, CommonItemLinear::tuckerMean},  {kChainedMean, CommonItemLinear::chainedMean},
};

class CommonItemAnalytic : public ::testing::Test {
 protected:
  void SetUp() override {
    CommonItemRun s;
    s.xGroupPath = VARROW_EXAMPLES "/neat/xgroup.txt";
    s.yGroupPath = VARROW_EXAMPLES "/neat/ygroup.txt";
    s.anchor = AnchorKind::internal;
    ASSERT_TRUE(prepareCommonItem(s, true, population).ok());
    design = std::make_unique<CommonItemDesign>(population);
  }

  CommonItemPopulation population;
  std::unique_ptr<CommonItemDesign> design;
};

// Unequal groups (NP 2000, NQ 500, so the proportional w1 is 0.8): each linear row's errors are
// the kernel's at exactly those sizes and weight, a formula that holds at every score;
// Braun-Holland and the smoothed rows have none.
TEST_F(CommonItemAnalytic, LinearRowsGiveTheKernelsErrorsAtTheDesignsSizesAndWeight) {
  const std::unique_ptr<Design> sized = design->atSampleSizes(2000, 500);
  const EquatingInput in = sized->populationInput();
  for (const LinearRow& row : kLinearRows) {
    std::vector<double> expected(in.x.size());
    ASSERT_TRUE(commonItemLinearSe(row.kernel, in.p, 2000.0, in.q, 500.0, 0.8, AnchorKind::internal, expected));
    AnalyticErrors errors;
    ASSERT_TRUE(analyticErrors(*sized, Candidate(row.code), {0.0, 36.0, 1.0}, errors).ok()) << row.code;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_DOUBLE_EQ(errors.raw[i], expected[i]) << row.code << " score " << i;
      EXPECT_DOUBLE_EQ(errors.unrounded[i], expected[i]) << "the scale is the raw score";
      EXPECT_EQ(errors.holds[i], 1);
    }
  }
  for (const int none : {kBraunHolland, kFrequencyEstimationPre, kFrequencyEstimationPost}) {
    AnalyticErrors errors;
    EXPECT_EQ(analyticErrors(*sized, Candidate(none), {}, errors).status, Status::methodFailed) << none;
  }
  // A caller with the marginals alone (no joint tables) gets no common-item formula, not a crash.
  Population marginals;
  marginals.xCount = static_cast<int>(population.xMarginal.size());
  marginals.yCount = static_cast<int>(population.yMarginal.size());
  marginals.xProportions = population.xMarginal;
  marginals.yProportions = population.yMarginal;
  marginals.yScale = population.yScale;
  AnalyticErrors errors;
  EXPECT_EQ(analyticErrors(marginals, Candidate(kTucker), {}, 100.0, 100.0, errors).status, Status::methodFailed);
}

// The bootstrap SD of each linear row, weighted over X's population, against its analytic SE at
// NP 2000, NQ 500: with R = 1000 replications the SD's relative Monte-Carlo SE at a score is about
// 1/sqrt(2R) = 2.2%, so a ratio off by more than four of them (9%) is a fault. (The weighted
// ratio pools the scores, so its own error is smaller still.)
TEST_F(CommonItemAnalytic, BootstrapMatchesTheLinearRowsFormulas) {
  const std::unique_ptr<Design> sized = design->atSampleSizes(2000, 500);
  std::vector<Candidate> candidates;
  for (const LinearRow& row : kLinearRows) candidates.emplace_back(row.code);
  ComparisonSettings settings;
  settings.replications = 1000;
  settings.seed = 4242;
  settings.scale = {0.0, 36.0, 1.0};
  settings.generator = GeneratorKind::philox;
  settings.judged = false;
  ComparisonResult result;
  ASSERT_TRUE(runComparison(*sized, candidates, settings, result).ok());
  const std::vector<AnalyticErrors> analytic = candidatesAnalyticErrors(*sized, candidates, settings.scale);
  ASSERT_EQ(analytic.size(), candidates.size());
  const double tolerance = 4.0 / std::sqrt(2.0 * settings.replications);
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    const double formula = weightedAnalyticError(result.weights, analytic[k].raw, analytic[k].holds);
    EXPECT_NEAR(result.candidates[k].equated.se / formula, 1.0, tolerance) << candidateText(candidates[k]);
  }
}

// Each equipercentile row's delta-method SE against the bootstrap SD of the same design at large
// samples (NP 4000, NQ 3000, w1 proportional), philox, R = 1000: at each score where the formula
// says it holds, the SD's relative Monte-Carlo SE is about 1/sqrt(2R) = 2.2%, so a ratio off by
// more than four of them plus the formula's own 2% is a fault; pooled over those scores,
// weighted by X's population, the ratio is within 3%.
class EquipercentileRowsAnalytic : public CommonItemAnalytic, public ::testing::WithParamInterface<int> {};

TEST_P(EquipercentileRowsAnalytic, MatchesTheBootstrap) {
  const std::unique_ptr<Design> sized = design->atSampleSizes(4000, 3000);
  const std::vector<Candidate> candidates = {Candidate(GetParam())};
  ComparisonSettings settings;
  settings.replications = 1000;
  settings.seed = 99;
  settings.scale = {0.0, 36.0, 1.0};
  settings.generator = GeneratorKind::philox;
  settings.judged = false;
  ComparisonResult result;
  ASSERT_TRUE(runComparison(*sized, candidates, settings, result).ok());
  const AnalyticErrors errors = candidatesAnalyticErrors(*sized, candidates, settings.scale).front();
  ASSERT_EQ(errors.raw.size(), result.weights.size());
  const std::vector<double>& sd = result.candidates.front().statistics.sdEquated;
  const double perScore = 4.0 / std::sqrt(2.0 * settings.replications) + 0.02;
  double heldWeight = 0.0;
  for (std::size_t i = 0; i < sd.size(); ++i) {
    if (!errors.holds[i]) continue;
    heldWeight += result.weights[i];
    EXPECT_NEAR(sd[i] / errors.raw[i], 1.0, perScore) << "score " << i;
  }
  // The marking rule is strict where the frequencies step; at these sizes it keeps the middle
  // of the form, two thirds of X's population.
  EXPECT_GT(heldWeight, 0.5) << "the formula holds over the middle of X's population";
  std::vector<double> held(sd.size());
  for (std::size_t i = 0; i < sd.size(); ++i) held[i] = errors.holds[i] ? sd[i] : 0.0;
  const double pooled = weightedAnalyticError(result.weights, held, errors.holds) /
                        weightedAnalyticError(result.weights, errors.raw, errors.holds);
  EXPECT_NEAR(pooled, 1.0, 0.03);
}

INSTANTIATE_TEST_SUITE_P(Rows, EquipercentileRowsAnalytic, ::testing::Values(kFrequencyEstimation, kChainedEquipercentile),
                         [](const auto& info) {
                           return info.param == kFrequencyEstimation ? "FrequencyEstimation" : "Chained";
                         });

}  // namespace
}  // namespace varrow
