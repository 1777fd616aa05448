// The plan from analytic standard errors against theory (mean equating's closed form, solved by
// hand), against the bootstrap plan on the example forms, and its grid and marks.

#include "engine/study/analytic_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/equating/analytic_errors.h"
#include "engine/example_forms.h"
#include "engine/equating/method_table.h"
#include "engine/study/run_parameters.h"

namespace varrow {
namespace {

// Five score points. X: 1, 2, 4, 2, 1 tenths, mean 2, variance 0.1*4 + 0.2*1 + 0.2*1 + 0.1*4 = 1.2.
// Y: uniform, mean 2, variance (4 + 1 + 0 + 1 + 4) / 5 = 2.
Population handPopulation() {
  PopulationInput input;
  input.lineCount = input.xCount = input.yCount = 5;
  input.xFrequencies = {100, 200, 400, 200, 100};
  input.yFrequencies = {200, 200, 200, 200, 200};
  input.yScaleScores = {10, 12, 14, 16, 18};
  Population population;
  EXPECT_TRUE(preparePopulation(input, true, population).ok());
  return population;
}

PlanSettings settingsFor(const char* target, double ratio, std::vector<Candidate> candidates) {
  PlanSettings s;
  EXPECT_EQ(parsePlanTarget(target, s.target), "");
  s.ratio = ratio;
  s.candidates = std::move(candidates);
  s.scale = {1.0, 36.0, 1.0};
  s.replications = 1000;
  s.seed = 20261216;
  return s;
}

struct HandCase {
  const char* name;
  const char* target;
  double ratio;
  int needed;  // (1.2 + 2 / R) / limit^2, rounded up to the three-digit grid, worked by hand
};

// The limits: se:0.11 -> 3.2 / 0.0121 = 264.46; at R = 2, 2.2 / 0.0121 = 181.8; dtm:0.3 is 0.15 ->
// 3.2 / 0.0225 = 142.2; sd:0.1 is 0.1 sqrt(1.2) -> 3.2 / 0.012 = 266.7; se:0.009 -> 39506, whose grid
// step is 100.
const HandCase kHandCases[] = {
    {"SeTarget", "se:0.11", 1.0, 265},  {"SeTargetTwiceAsManyY", "se:0.11", 2.0, 182},
    {"DifferenceThatMatters", "dtm:0.3", 1.0, 143}, {"SdFraction", "sd:0.1", 1.0, 267},
    {"LargeOnTheCoarseGrid", "se:0.009", 1.0, 39600},
};

class AnalyticPlanMeanByHand : public ::testing::TestWithParam<HandCase> {};

// Mean equating's SE is sqrt(varX / NX + varY / NY) at every score, so the needed size is known
// exactly: the plan must land on it, and one grid step below must miss.
TEST_P(AnalyticPlanMeanByHand, AnswersTheClosedFormOnTheGrid) {
  const HandCase& c = GetParam();
  const Population population = handPopulation();
  const PlanSettings s = settingsFor(c.target, c.ratio, {{kMeanEqu, 0.0}});
  AnalyticPlanResult result;
  ASSERT_TRUE(runAnalyticPlan(population, s, result).ok());
  const AnalyticCandidatePlan& plan = result.candidates.at(0);
  ASSERT_TRUE(plan.available);
  ASSERT_TRUE(plan.reached);
  EXPECT_EQ(plan.needed.nx, c.needed);
  EXPECT_EQ(plan.needed.ny, sizeAtRatio(c.needed, c.ratio));
  const double limit = result.limit;
  EXPECT_LE(plan.atNeeded.maxSe, limit);
  EXPECT_GT(plan.belowNeeded.maxSe, limit);
  EXPECT_NEAR(plan.atNeeded.maxSe, std::sqrt(1.2 / plan.needed.nx + 2.0 / plan.needed.ny), 1e-12);
  EXPECT_TRUE(plan.carried.empty());
  EXPECT_TRUE(plan.leftOut.empty());
}

INSTANTIATE_TEST_SUITE_P(Targets, AnalyticPlanMeanByHand, ::testing::ValuesIn(kHandCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The curve gives every swept size the formula's SE, and a target the scale's SEs are judged by
// follows the conversion's slope (2 scale points per raw point here).
TEST(AnalyticPlan, CurveIsTheFormulaAtEverySweptSizeOnEitherScale) {
  const Population population = handPopulation();
  PlanSettings s = settingsFor("se:0.11", 1.0, {{kMeanEqu, 0.0}});
  s.sizes = {{100, 100}, {400, 300}};
  for (const PlanScore on : {PlanScore::raw, PlanScore::scale}) {
    s.on = on;
    AnalyticPlanResult result;
    ASSERT_TRUE(runAnalyticPlan(population, s, result).ok());
    const AnalyticCandidatePlan& plan = result.candidates.at(0);
    ASSERT_EQ(plan.curve.size(), 2u);
    const double slope = on == PlanScore::raw ? 1.0 : 2.0;
    for (const AnalyticPlanPoint& point : plan.curve) {
      const double theory = slope * std::sqrt(1.2 / point.size.nx + 2.0 / point.size.ny);
      EXPECT_NEAR(point.maxSe, theory, 1e-12);
      EXPECT_NEAR(point.weightedSe, theory, 1e-12);
    }
    // The needed size on the scale is (1.2 + 2) * 4 / 0.0121 = 1057.9 -> 1060.
    EXPECT_EQ(plan.needed.nx, on == PlanScore::raw ? 265 : 1060);
  }
}

TEST(AnalyticPlan, GridRunsThroughThreeSignificantDigitsUpToTheLargestSize) {
  EXPECT_EQ(planGridSize(0), 1);
  EXPECT_EQ(planGridSize(998), 999);
  EXPECT_EQ(planGridSize(999), 1000);
  EXPECT_EQ(planGridSize(1000), 1010);
  EXPECT_EQ(planGridSize(999 + 900), 10000);
  const int count = planGridCount();
  EXPECT_EQ(planGridSize(count - 1), 2140000000);
  for (int k = 0; k + 1 < count; ++k) {
    const int n = planGridSize(k);
    ASSERT_EQ(roundUpToResolution(n), n) << k;
    ASSERT_EQ(roundUpToResolution(n + 1.0), planGridSize(k + 1)) << k;
  }
}

// A method without a formula is kept and marked; the others are answered; nothing is drawn, so
// the settings a bootstrap needs (replications) are not asked for.
TEST(AnalyticPlan, MarksCandidatesWithoutFormulaAndNeedsNoReplications) {
  const Population population = testutil::exampleFormsPopulation();
  PlanSettings s = settingsFor("sd:0.1", 1.0, {{kPostSmooth, 0.2}, {kMeanEqu, 0.0}});
  s.replications = 0;
  EXPECT_NE(checkPlanSettings(s, population), "");
  EXPECT_EQ(checkAnalyticPlanSettings(s, population), "");
  AnalyticPlanResult result;
  ASSERT_TRUE(runAnalyticPlan(population, s, result).ok());
  ASSERT_EQ(result.candidates.size(), 2u);
  EXPECT_FALSE(result.candidates[0].available);
  EXPECT_FALSE(result.candidates[0].reached);
  EXPECT_TRUE(result.candidates[0].curve.empty());
  EXPECT_TRUE(result.candidates[1].available);
  EXPECT_TRUE(result.candidates[1].reached);
}

TEST(AnalyticPlan, RefusesWhatTheBootstrapPlanRefuses) {
  const Population population = testutil::exampleFormsPopulation();
  PlanSettings s = settingsFor("sd:0.1", 1.0, {{kMeanEqu, 0.0}});
  s.scores = std::pair{30, 10};
  AnalyticPlanResult result;
  EXPECT_EQ(runAnalyticPlan(population, s, result).status, Status::badInput);
  s.scores = std::pair{0, 40};
  s.candidates = {{kPreSmooth, 40.0}};
  EXPECT_EQ(runAnalyticPlan(population, s, result).status, Status::badInput);
}

// Unsmoothed equipercentile equating on the example forms: at the sizes a plan answers with, the
// formula's linearisation check fails in the judged tails, and the answer says where it relied on
// the SE carried from larger sizes. Those scores hold at some larger size, so none is left out, and
// the carried values are the formula's own, falling as 1/sqrt(N).
TEST(AnalyticPlan, ListsTheJudgedScoresWhereTheFormulaHoldsOnlyAtLargerSizes) {
  const Population population = testutil::exampleFormsPopulation();
  const PlanSettings s = settingsFor("sd:0.1", 1.0, {{kUnsmoothed, 0.0}});
  AnalyticPlanResult result;
  ASSERT_TRUE(runAnalyticPlan(population, s, result).ok());
  const AnalyticCandidatePlan& plan = result.candidates.at(0);
  ASSERT_TRUE(plan.reached);
  EXPECT_FALSE(plan.carried.empty());
  EXPECT_TRUE(plan.leftOut.empty());
  for (const int score : plan.carried) {
    EXPECT_FALSE(plan.atNeeded.holds[static_cast<std::size_t>(score)]) << score;
    EXPECT_GE(score, result.firstScore);
    EXPECT_LE(score, result.lastScore);
  }
  const AnalyticPlanPoint& small = plan.curve.front();
  const AnalyticPlanPoint& large = plan.curve.back();
  for (int i = result.firstScore; i <= result.lastScore; ++i) {
    const auto k = static_cast<std::size_t>(i);
    EXPECT_NEAR(small.se[k] * std::sqrt(double(small.size.nx)), large.se[k] * std::sqrt(double(large.size.nx)),
                1e-9 * small.se[k] * std::sqrt(double(small.size.nx)))
        << i;
  }
}

struct AgreementCase {
  const char* name;
  const char* target;
  PlanScore on;
  double ratio;
};

const AgreementCase kAgreementCases[] = {
    {"SdOnRaw", "sd:0.1", PlanScore::raw, 1.0},
    {"SeOnScaleTwiceAsManyY", "se:0.4", PlanScore::scale, 2.0},
    {"DifferenceThatMattersOnRaw", "dtm", PlanScore::raw, 1.0},
};

class AnalyticAgreesWithBootstrap : public ::testing::TestWithParam<AgreementCase> {};

// The examples' mean, linear and presmoothed (degree 6, examples/presmooth.ctl) plans, with their
// control files' 1000 replications and seed: the bootstrap's uncertainty is one standard
// uncertainty of its answer, so three of them bound the difference from a correct formula. Over
// 16 settings of target, scale and ratio the differences measured were within 1 uncertainty in
// 29 of 48 answers and within 2.2 in all (README, "Planning from formulas").
TEST_P(AnalyticAgreesWithBootstrap, WithinThreeOfTheBootstrapPlansUncertainties) {
  const AgreementCase& c = GetParam();
  const Population population = testutil::exampleFormsPopulation();
  PlanSettings s = settingsFor(c.target, c.ratio, {{kMeanEqu, 0.0}, {kLinear, 0.0}, {kPreSmooth, 6.0}});
  s.on = c.on;
  PlanResult bootstrap;
  ASSERT_TRUE(runPlan(population, s, bootstrap).ok());
  AnalyticPlanResult analytic;
  ASSERT_TRUE(runAnalyticPlan(population, s, analytic).ok());
  ASSERT_EQ(analytic.limit, bootstrap.limit);
  for (std::size_t k = 0; k < s.candidates.size(); ++k) {
    const CandidatePlan& b = bootstrap.candidates[k];
    const AnalyticCandidatePlan& a = analytic.candidates[k];
    ASSERT_TRUE(b.reached && a.reached) << k;
    EXPECT_GT(b.uncertainty, 0.0);
    EXPECT_LE(std::abs(a.needed.nx - b.needed.nx), 3.0 * b.uncertainty)
        << findMethod(s.candidates[k].method)->word << ": analytic " << a.needed.nx << ", bootstrap "
        << b.needed.nx << " +- " << b.uncertainty;
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, AnalyticAgreesWithBootstrap, ::testing::ValuesIn(kAgreementCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varrow
