// The planner under the common-item design: the design at other sample sizes, and the plan's
// answer for Tucker against its delta-method standard error.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "engine/common_item/common_item_design.h"
#include "engine/study/sample_size_plan.h"
#include "methods/common_item/linear_se.h"

namespace varrow {
namespace {

// The example's forms: 36 items with a 12-item internal anchor.
CommonItemRun exampleSettings(double w1) {
  CommonItemRun s;
  s.xGroupPath = VARROW_EXAMPLES "/neat/xgroup.txt";
  s.yGroupPath = VARROW_EXAMPLES "/neat/ygroup.txt";
  s.w1 = w1;
  s.anchor = AnchorKind::internal;
  return s;
}

// A copy at other sizes draws those sizes, keeps its own population when the original is gone,
// and takes the proportional weight at its own sizes (a fixed weight stays).
TEST(CommonItemDesignSizes, CopyOwnsItsPopulationAndFollowsTheWeight) {
  struct Case {
    double w1;
    int np, nq;
    double expected;
  };
  const Case cases[] = {{kProportionalWeight, 300, 100, 0.75}, {kProportionalWeight, 50, 150, 0.25}, {0.4, 300, 100, 0.4}};
  for (const Case& c : cases) {
    std::unique_ptr<Design> sized;
    double originalW1 = 0.0;
    int originalNp = 0;
    {
      auto population = std::make_unique<CommonItemPopulation>();
      ASSERT_TRUE(prepareCommonItem(exampleSettings(c.w1), true, *population).ok());
      const CommonItemDesign design(*population);
      originalW1 = design.w1();
      originalNp = design.xSampleSize();
      sized = design.atSampleSizes(c.np, c.nq);
      EXPECT_EQ(design.xSampleSize(), originalNp) << "the original keeps its sizes";
    }
    EXPECT_EQ(sized->xSampleSize(), c.np);
    EXPECT_EQ(sized->ySampleSize(), c.nq);
    EXPECT_EQ(sized->designBit(), kCommonItem);
    const EquatingInput in = sized->populationInput();
    EXPECT_DOUBLE_EQ(in.w1, c.expected);
    EXPECT_EQ(in.xSize, c.np);
    EXPECT_NEAR(std::accumulate(in.p.cells.begin(), in.p.cells.end(), 0.0), 1.0, 1e-12);
    if (c.w1 != kProportionalWeight) {
      EXPECT_DOUBLE_EQ(originalW1, c.w1);
    }
    // The copy still draws, from its own population.
    const auto draws = sized->newDraws({GeneratorKind::philox, 5, LegacyStreams::one});
    const auto samples = sized->newSamples();
    draws->draw(0, *samples);
    EXPECT_EQ(samples->input().ySize, c.nq);
  }
}

// Tucker's equating is linear in the groups' moments, so its SE at NP = NQ = N is c / sqrt(N) with
// c from the delta method, and the bootstrap plan's curve and answer follow it: at each swept size
// the largest judged SE agrees with the delta SE within three of its Monte-Carlo SEs (plus 3% for
// what the large-sample formula leaves out at these sizes), and the answer with the N at which
// the delta SE meets the limit, within three times the plan's own uncertainty of it.
TEST(CommonItemPlan, TuckerFollowsItsDeltaMethodStandardError) {
  CommonItemPopulation population;
  ASSERT_TRUE(prepareCommonItem(exampleSettings(0.5), true, population).ok());
  const CommonItemDesign design(population);
  PlanSettings s;
  s.candidates = {Candidate(kTucker)};
  s.target = {PlanTarget::Kind::standardError, 0.25};
  s.sizes = {{200, 200}, {800, 800}, {3200, 3200}};
  s.replications = 400;
  s.seed = 20261217;
  s.scale = {0.0, 36.0, 1.0};
  PlanResult result;
  ASSERT_TRUE(runPlan(design, s, result).ok());

  const EquatingInput in = design.populationInput();
  std::vector<double> unitSe(in.x.size());
  ASSERT_TRUE(commonItemLinearSe(CommonItemLinear::tucker, in.p, 1.0, in.q, 1.0, 0.5, in.anchor, unitSe));
  const double unitMax = *std::max_element(unitSe.begin() + result.firstScore, unitSe.begin() + result.lastScore + 1);

  const CandidatePlan& plan = result.candidates.front();
  ASSERT_EQ(plan.curve.size(), 3u);
  for (const PlanPoint& point : plan.curve) {
    const double delta = unitMax / std::sqrt(static_cast<double>(point.size.nx));
    EXPECT_NEAR(point.maxSe, delta, 3.0 * point.maxSeError + 0.03 * delta) << "N " << point.size.nx;
  }
  ASSERT_TRUE(plan.reached);
  const double expected = (unitMax / 0.25) * (unitMax / 0.25);
  EXPECT_NEAR(plan.needed.nx, expected, 3.0 * plan.uncertainty + 0.03 * 2.0 * expected)
      << "delta-method answer " << expected;
  EXPECT_EQ(plan.needed.ny, plan.needed.nx);
}

// The plan refuses a random-groups method under the design, naming it.
TEST(CommonItemPlan, RefusesRandomGroupsMethods) {
  CommonItemPopulation population;
  ASSERT_TRUE(prepareCommonItem(exampleSettings(kProportionalWeight), true, population).ok());
  const CommonItemDesign design(population);
  PlanSettings s;
  s.candidates = {Candidate(kTucker), Candidate(kLinear)};
  s.replications = 10;
  s.scale = {0.0, 36.0, 1.0};
  PlanResult result;
  const Outcome outcome = runPlan(design, s, result);
  EXPECT_EQ(outcome.status, Status::badInput);
  EXPECT_EQ(outcome.message, "--method linear: linear does not equate under the common-item design");
}

}  // namespace
}  // namespace varrow
