// The planner against theory: mean equating's closed form, the 1/sqrt(N) law for every method,
// and the confirmation at the answer.

#include "engine/study/sample_size_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/example_forms.h"
#include "engine/design/population_input.h"
#include "engine/study/run_driver.h"
#include "methods/failing_allocation.h"

namespace varrow {
namespace {

using testutil::scoreVariance;

Population examplePopulation() { return testutil::exampleFormsPopulation(); }

PlanSettings baseSettings(std::int32_t replications) {
  PlanSettings s;
  s.replications = replications;
  s.seed = 20261216;
  s.scale = {1.0, 36.0, 1.0};
  return s;
}

std::vector<PlanSize> sizesAt(std::initializer_list<int> nxs, double ratio) {
  std::vector<PlanSize> sizes;
  for (const int nx : nxs) sizes.push_back({nx, sizeAtRatio(nx, ratio)});
  return sizes;
}

struct ClosedFormCase {
  const char* name;
  const char* target;
  double ratio;
};

class MeanClosedForm : public ::testing::TestWithParam<ClosedFormCase> {};

// Mean equating, e(x) = x - muX + muY, has the same SE at every score, sqrt(varX / NX + varY / NY);
// with NY = R NX and the limit V the size needed is NX = (varX + varY / R) / V^2.
TEST_P(MeanClosedForm, PlannedSizeMatchesTheClosedFormWithinItsUncertainty) {
  const ClosedFormCase& c = GetParam();
  const Population population = examplePopulation();
  const double varX = scoreVariance(population.xProportions);
  const double varY = scoreVariance(population.yProportions);
  PlanSettings s = baseSettings(16000);
  ASSERT_EQ(parsePlanTarget(c.target, s.target), "");
  s.candidates = {{kMeanEqu, 0.0}};
  s.ratio = c.ratio;
  s.sizes = sizesAt({200, 400, 800, 1600}, c.ratio);
  PlanResult result;
  ASSERT_TRUE(runPlan(population, s, result).ok());
  const double limit = targetLimit(s.target, std::sqrt(varX));
  EXPECT_DOUBLE_EQ(result.limit, limit);
  const double closedForm = (varX + varY / c.ratio) / (limit * limit);
  ASSERT_GT(closedForm, 200.0);
  ASSERT_LT(closedForm, 1600.0);

  const CandidatePlan& plan = result.candidates.at(0);
  ASSERT_TRUE(plan.reached);
  EXPECT_EQ(plan.needed.ny, sizeAtRatio(plan.needed.nx, c.ratio));
  EXPECT_GT(plan.uncertainty, 0.0);
  // Within three of its stated standard uncertainties, which with 16000 replications is about 1%.
  EXPECT_NEAR(plan.needed.nx, closedForm, 3.0 * plan.uncertainty) << "uncertainty " << plan.uncertainty;
  EXPECT_NEAR(plan.needed.nx, closedForm, 0.03 * closedForm);
  EXPECT_LT(plan.uncertainty, 0.05 * closedForm);

  // Every swept SE is the closed form's, at every score.
  for (const PlanPoint& point : plan.curve) {
    const double theory = std::sqrt(varX / point.size.nx + varY / point.size.ny);
    for (std::size_t i = 0; i < point.se.size(); ++i) {
      ASSERT_NEAR(point.se[i], theory, 4.0 * point.seError[i]) << "NX " << point.size.nx << " score " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, MeanClosedForm,
                         ::testing::Values(ClosedFormCase{"StandardError", "se:0.4", 1.0},
                                           ClosedFormCase{"SdFraction", "sd:0.08", 1.0},
                                           ClosedFormCase{"DifferenceThatMatters", "dtm:0.6", 1.0},
                                           ClosedFormCase{"UnequalForms", "se:0.4", 2.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Quadrupling both samples halves every method's SE, score by score, within the Monte-Carlo
// precision of the two SEs (each about SE / sqrt(2R)); only scores with some weight count, as
// sparse ones carry the equipercentile's small-sample irregularities.
TEST(SamplePlan, EveryMethodsErrorFallsAsOneOverRootN) {
  const Population population = examplePopulation();
  PlanSettings s = baseSettings(2000);
  s.candidates = {{kPostSmooth, 0.2}, {kPreSmooth, 6.0}, {kUnsmoothed, 0.0}, {kLinear, 0.0}, {kMeanEqu, 0.0}};
  s.sizes = sizesAt({1000, 4000}, 1.0);
  for (const PlanScore on : {PlanScore::raw, PlanScore::scale}) {
    s.on = on;
    PlanResult result;
    ASSERT_TRUE(runPlan(population, s, result).ok());
    for (const CandidatePlan& plan : result.candidates) {
      const PlanPoint& small = plan.curve.at(0);
      const PlanPoint& large = plan.curve.at(1);
      ASSERT_EQ(large.size.nx, 4 * small.size.nx);
      int judged = 0;
      for (std::size_t i = 0; i < result.weights.size(); ++i) {
        if (result.weights[i] <= 0.01) continue;
        ++judged;
        const double ratio = small.se[i] / large.se[i];
        const double relative = std::hypot(small.seError[i] / small.se[i], large.seError[i] / large.se[i]);
        EXPECT_NEAR(ratio, 2.0, 4.0 * 2.0 * relative) << candidateText(plan.candidate) << " score " << i;
      }
      EXPECT_GT(judged, 20);
      EXPECT_NEAR(small.weightedSe / large.weightedSe, 2.0, 0.1) << candidateText(plan.candidate);
    }
  }
}

// The answer is a size whose bootstrap meets the target while the grid size just below (1% or
// less) misses it, both run on the plan's common random numbers; the uncertainty adds that step to
// one Monte-Carlo SE of the answer.
TEST(SamplePlan, AnswerMeetsTheTargetAndOneStepBelowDoesNot) {
  const Population population = examplePopulation();
  PlanSettings s = baseSettings(1000);
  s.candidates = {{kPostSmooth, 0.2}, {kPreSmooth, 6.0}, {kUnsmoothed, 0.0}, {kLinear, 0.0}, {kMeanEqu, 0.0}};
  ASSERT_EQ(parsePlanTarget("se:0.5", s.target), "");
  PlanResult result;
  ASSERT_TRUE(runPlan(population, s, result).ok());
  for (const CandidatePlan& plan : result.candidates) {
    SCOPED_TRACE(candidateText(plan.candidate));
    ASSERT_TRUE(plan.reached);
    ASSERT_TRUE(plan.resolved);
    EXPECT_EQ(plan.atNeeded.size, plan.needed);
    EXPECT_EQ(plan.needed.nx, roundUpToResolution(plan.needed.nx));
    EXPECT_TRUE(plan.atNeeded.holds);
    EXPECT_LE(plan.atNeeded.maxSe, result.limit);
    EXPECT_FALSE(plan.belowNeeded.holds);
    EXPECT_GT(plan.belowNeeded.maxSe, result.limit);
    EXPECT_LT(plan.belowNeeded.size.nx, plan.needed.nx);
    EXPECT_GE(plan.belowNeeded.size.nx, static_cast<int>(plan.needed.nx * 0.99));
    const double step = plan.needed.nx - plan.belowNeeded.size.nx;
    EXPECT_NEAR(plan.uncertainty, plan.needed.nx * 2.0 * plan.atNeeded.maxSeError / plan.atNeeded.maxSe + step, 1e-9);
    // Each search run gives what a plan of that size alone gives.
    PlanSettings alone = s;
    alone.candidates = {plan.candidate};
    alone.sizes = {plan.belowNeeded.size, plan.needed};
    PlanResult check;
    ASSERT_TRUE(runPlan(population, alone, check).ok());
    EXPECT_EQ(check.candidates[0].curve.at(0).se, plan.belowNeeded.se);
    EXPECT_EQ(check.candidates[0].curve.at(1).se, plan.atNeeded.se);
  }
}

// Y has no examinee at score 24, so the sample equipercentile function jumps across that score and
// its SE falls much slower than 1/sqrt(N): SE sqrt(N) grows from 22 to 72 over the default sweep,
// and the fit from the sweep proposes 2980. A sweep of every tenth size from 2100 to 3000 (the
// grid step there) at this seed shows 2850 the last size that misses (0.689593 against the limit
// 0.688919) and 2860 the first that meets it, and every size above up to 3000 meets it.
TEST(SamplePlan, AnEmptyInteriorScoreIsPlannedByBootstrapNotByTheFit) {
  PopulationInput input;
  ASSERT_GT(readPopulationFile(VARROW_TEST_DATA "/empty_y_score.txt", {2, 3, 4}, input), 0);
  Population population;
  ASSERT_TRUE(preparePopulation(input, true, population).ok());
  PlanSettings s = baseSettings(1000);
  s.seed = 8080;
  // The fine sweep that established the answer (every 10 from 2100 to 3000) drew these streams.
  s.generator = GeneratorKind::legacy;
  s.candidates = {{kUnsmoothed, 0.0}};
  PlanResult result;
  ASSERT_TRUE(runPlan(population, s, result).ok());
  const CandidatePlan& plan = result.candidates.at(0);
  EXPECT_EQ(predictNeededNx(plan.curve, result.firstScore, result.lastScore, result.limit), 2980);
  ASSERT_TRUE(plan.reached);
  EXPECT_EQ(plan.needed.nx, 2860);
  EXPECT_EQ(plan.belowNeeded.size.nx, 2850);
  EXPECT_NEAR(plan.belowNeeded.maxSe, 0.689593, 5e-7);
  EXPECT_NEAR(plan.atNeeded.maxSe, 0.687637, 5e-7);
}

TEST(SamplePlan, NumbersDoNotDependOnTheThreads) {
  const Population population = examplePopulation();
  PlanSettings s = baseSettings(300);
  s.candidates = {{kPostSmooth, 0.2}, {kUnsmoothed, 0.0}, {kMeanEqu, 0.0}};
  s.sizes = sizesAt({100, 400, 1600}, 1.5);
  s.ratio = 1.5;
  PlanResult one, two;
  s.threads = 1;
  ASSERT_TRUE(runPlan(population, s, one).ok());
  s.threads = 2;
  ASSERT_TRUE(runPlan(population, s, two).ok());
  for (std::size_t k = 0; k < s.candidates.size(); ++k) {
    EXPECT_EQ(one.candidates[k].needed, two.candidates[k].needed);
    EXPECT_EQ(one.candidates[k].uncertainty, two.candidates[k].uncertainty);
    for (std::size_t p = 0; p < one.candidates[k].curve.size(); ++p) {
      EXPECT_EQ(one.candidates[k].curve[p].se, two.candidates[k].curve[p].se);
      EXPECT_EQ(one.candidates[k].curve[p].seError, two.candidates[k].curve[p].seError);
    }
  }
}

// A size run alone gives the numbers it has inside a whole plan: one job per size is the plan.
TEST(SamplePlan, EachSizeAloneGivesItsNumbersInTheWholePlan) {
  const Population population = examplePopulation();
  PlanSettings s = baseSettings(200);
  s.candidates = {{kPreSmooth, 4.0}, {kLinear, 0.0}};
  s.sizes = sizesAt({120, 480}, 1.0);
  PlanResult whole;
  ASSERT_TRUE(runPlan(population, s, whole).ok());
  for (std::size_t p = 0; p < s.sizes.size(); ++p) {
    PlanSettings alone = s;
    alone.sizes = {s.sizes[p]};
    PlanResult part;
    ASSERT_TRUE(runPlan(population, alone, part).ok());
    for (std::size_t k = 0; k < s.candidates.size(); ++k) EXPECT_EQ(part.candidates[k].curve.at(0).se, whole.candidates[k].curve.at(p).se);
  }
}

TEST(SamplePlan, NotReachedWhenTheLargestSizeMissesTheTarget) {
  const Population population = examplePopulation();
  PlanSettings s = baseSettings(200);
  s.candidates = {{kMeanEqu, 0.0}};
  ASSERT_EQ(parsePlanTarget("se:0.05", s.target), "");
  s.sizes = sizesAt({100, 1000}, 1.0);
  PlanResult result;
  ASSERT_TRUE(runPlan(population, s, result).ok());
  EXPECT_FALSE(result.candidates.at(0).reached);
  EXPECT_FALSE(result.candidates.at(0).curve.at(1).holds);
}

TEST(SamplePlan, StopRequestCancelsThePlan) {
  const Population population = examplePopulation();
  PlanSettings s = baseSettings(500);
  s.candidates = {{kMeanEqu, 0.0}, {kLinear, 0.0}};
  s.threads = 2;
  std::int64_t lastTotal = 0;
  s.progress = [&](std::int64_t done, std::int64_t total) {
    lastTotal = total;
    return done < total / 4;
  };
  PlanResult result;
  EXPECT_EQ(runPlan(population, s, result).status, Status::cancelled);
  EXPECT_GT(lastTotal, 8 * 2 * 500);
}

// The progress reaches its total exactly, however soon each candidate's search settles.
TEST(SamplePlan, ProgressEndsAtItsTotal) {
  const Population population = examplePopulation();
  PlanSettings s = baseSettings(100);
  s.candidates = {{kMeanEqu, 0.0}, {kLinear, 0.0}};
  ASSERT_EQ(parsePlanTarget("se:0.3", s.target), "");
  std::int64_t lastDone = 0, lastTotal = 0;
  s.progress = [&](std::int64_t done, std::int64_t total) {
    lastDone = done;
    lastTotal = total;
    return true;
  };
  PlanResult result;
  ASSERT_TRUE(runPlan(population, s, result).ok());
  EXPECT_EQ(lastDone, lastTotal);
}

// Exact c / sqrt(NX) curves: the answer is (c / limit)^2 at the worst score, rounded up to three
// significant digits, whichever swept sizes bracket it.
TEST(PredictNeeded, FollowsTheLawBetweenSweptSizes) {
  struct Case {
    const char* name;
    std::vector<int> nxs;
    std::vector<double> c;  // per score
    double limit;
    std::optional<int> expected;
  };
  const Case cases[] = {
      {"bracketed", {100, 400, 1600}, {10.0, 20.0, 15.0}, 0.7, 817},         // 400 / 0.49 = 816.3
      {"met at the smallest", {1000, 4000}, {10.0, 5.0}, 1.0, 100},
      {"large answer rounds to 3 digits", {1000, 100000}, {100.0}, 0.9, 12400},  // 12345.7
      {"not reached", {100, 400}, {10.0, 40.0}, 1.0, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<PlanPoint> curve;
    for (const int nx : c.nxs) {
      PlanPoint p;
      p.size = {nx, nx};
      p.equated = true;
      for (const double k : c.c) p.se.push_back(k / std::sqrt(nx));
      p.seError.assign(p.se.size(), 0.0);
      p.maxSe = *std::max_element(p.se.begin(), p.se.end());
      p.holds = p.maxSe <= c.limit;
      curve.push_back(p);
    }
    EXPECT_EQ(predictNeededNx(curve, 0, static_cast<int>(c.c.size()) - 1, c.limit), c.expected) << c.name;
  }
}

TEST(PredictNeeded, PointsWithFailuresDoNotCount) {
  std::vector<PlanPoint> curve(3);
  const int nxs[] = {100, 400, 1600};
  for (int k = 0; k < 3; ++k) {
    curve[k].size = {nxs[k], nxs[k]};
    curve[k].equated = true;
    curve[k].se = {20.0 / std::sqrt(nxs[k])};
    curve[k].seError = {0.0};
    curve[k].maxSe = curve[k].se[0];
    curve[k].holds = curve[k].maxSe <= 0.75;
  }
  // 400 would meet 0.75 (SE 1.0 misses; 1600: 0.5 meets). Failing at 1600 leaves nothing that holds.
  curve[2].failures = 1;
  curve[2].holds = false;
  EXPECT_EQ(predictNeededNx(curve, 0, 0, 0.75), std::nullopt);
}

TEST(PlanTargets, ParseAndPrint) {
  struct Case {
    const char* text;
    bool good;
    PlanTarget::Kind kind;
    double value;
  };
  const Case cases[] = {
      {"sd:0.1", true, PlanTarget::Kind::sdFraction, 0.1},
      {"sd", true, PlanTarget::Kind::sdFraction, 0.1},
      {"se:0.25", true, PlanTarget::Kind::standardError, 0.25},
      {"dtm", true, PlanTarget::Kind::differenceThatMatters, 0.5},
      {"dtm:1", true, PlanTarget::Kind::differenceThatMatters, 1.0},
      {"se", false, {}, 0},
      {"se:0", false, {}, 0},
      {"sd:-0.1", false, {}, 0},
      {"sd:0.1x", false, {}, 0},
      {"dtm:inf", false, {}, 0},
      {"rmse:1", false, {}, 0},
      {"", false, {}, 0},
  };
  for (const Case& c : cases) {
    PlanTarget target;
    const std::string message = parsePlanTarget(c.text, target);
    EXPECT_EQ(message.empty(), c.good) << c.text << ": " << message;
    if (!c.good) continue;
    EXPECT_EQ(target.kind, c.kind) << c.text;
    EXPECT_DOUBLE_EQ(target.value, c.value) << c.text;
    PlanTarget again;
    EXPECT_EQ(parsePlanTarget(planTargetText(target), again), "");
    EXPECT_EQ(again.value, target.value);
  }
  EXPECT_DOUBLE_EQ(targetLimit({PlanTarget::Kind::sdFraction, 0.1}, 7.0), 0.7);
  EXPECT_DOUBLE_EQ(targetLimit({PlanTarget::Kind::differenceThatMatters, 0.5}, 7.0), 0.25);
}

TEST(PlanSizes, ResolutionDefaultsAndRatio) {
  EXPECT_EQ(roundUpToResolution(816.3), 817);
  EXPECT_EQ(roundUpToResolution(1200.0), 1200);
  EXPECT_EQ(roundUpToResolution(1200.5), 1210);
  EXPECT_EQ(roundUpToResolution(0.2), 1);
  EXPECT_EQ(roundUpToResolution(99.2), 100);
  const std::vector<PlanSize> sizes = defaultPlanSizes(1.0);
  std::vector<int> nxs;
  for (const PlanSize& s : sizes) nxs.push_back(s.nx);
  EXPECT_EQ(nxs, (std::vector<int>{100, 210, 450, 970, 2100, 4400, 9400, 20000}));
  EXPECT_EQ(defaultPlanSizes(1.5).at(1).ny, 315);
  EXPECT_EQ(sizeAtRatio(3, 0.1), 1);
}

// Scores 0..4 at weights .1 .2 .4 .2 .1: mean 2, variance 1.2, two SDs reach 2 +- 2.19.
TEST(PlanScores, DefaultRangeIsWithinTwoSdsAndBadRangesAreRefused) {
  Population p;
  p.xCount = 5;
  p.xProportions = {0.1, 0.2, 0.4, 0.2, 0.1};
  const XScoreMoments m = xScoreMoments(p);
  EXPECT_DOUBLE_EQ(m.mean, 2.0);
  EXPECT_NEAR(m.sd, std::sqrt(1.2), 1e-12);
  EXPECT_EQ(m.lowest, 0);
  EXPECT_EQ(m.highest, 4);
  p.xProportions = {0.0, 0.05, 0.9, 0.05, 0.0};
  EXPECT_EQ(xScoreMoments(p).lowest, 2);
  EXPECT_EQ(xScoreMoments(p).highest, 2);

  PlanSettings s = baseSettings(10);
  s.candidates = {{kMeanEqu, 0.0}};
  EXPECT_EQ(checkPlanSettings(s, p), "");
  p.yCount = 5;
  struct Refused {
    const char* name;
    void (*change)(PlanSettings&);
    const char* says;
  };
  const Refused refused[] = {
      {"one replication", [](PlanSettings& t) { t.replications = 1; }, "2 replications"},
      {"threads beyond the maximum", [](PlanSettings& t) { t.threads = 70000; }, "--threads"},
      {"a million threads", [](PlanSettings& t) { t.threads = 1000000; }, "--threads"},
      {"ratio that overflows NY", [](PlanSettings& t) { t.ratio = 1e9; }, "--ratio"},
      {"ratio that overflows given sizes", [](PlanSettings& t) {
         t.ratio = 3e6;
         t.sizes = {{1000, sizeAtRatio(1000, 3e6)}};
       },
       "--ratio"},
      {"pair beyond the largest size", [](PlanSettings& t) { t.sizes = {{10, 2147483647}}; }, "--sizes"},
      {"degree that saturates five points", [](PlanSettings& t) { t.candidates = {{kPreSmooth, 4.0}}; }, "pre:4"},
      {"no candidate", [](PlanSettings& t) { t.candidates.clear(); }, "no method"},
      {"seed of the modulus", [](PlanSettings& t) { t.seed = 2147483647; }, "Invalid seed"},
      {"scale without a step", [](PlanSettings& t) { t.scale.inc = 0.0; }, "Invalid scale"},
  };
  for (const Refused& r : refused) {
    PlanSettings t = s;
    r.change(t);
    const std::string message = checkPlanSettings(t, p);
    EXPECT_NE(message.find(r.says), std::string::npos) << r.name << ": " << message;
  }
  PlanSettings fits = s;
  fits.threads = kMaxThreads;
  fits.ratio = 1e5;
  fits.candidates = {{kPreSmooth, 3.0}};
  EXPECT_EQ(checkPlanSettings(fits, p), "");
  for (const auto& scores : {std::pair{0, 5}, std::pair{3, 2}, std::pair{-1, 2}}) {
    s.scores = scores;
    EXPECT_NE(checkPlanSettings(s, p), "") << scores.first << ":" << scores.second;
  }
}

}  // namespace
}  // namespace varrow

namespace varrow {
namespace {

TEST(PlanSizes, ParseSizesAndPairs) {
  struct Case {
    const char* text;
    double ratio;
    std::vector<PlanSize> expected;  // empty: refused
  };
  const Case cases[] = {
      {"100", 1.0, {{100, 100}}},
      {"100,250:400", 1.5, {{100, 150}, {250, 400}}},
      {"3", 0.1, {{3, 1}}},
      {"", 1.0, {}},
      {"100,", 1.0, {}},
      {"0", 1.0, {}},
      {"100:0", 1.0, {}},
      {"-5", 1.0, {}},
      {"+5", 1.0, {}},
      {"1e3", 1.0, {}},
      {"100:200:300", 1.0, {}},
      {"99999999999", 1.0, {}},
  };
  for (const Case& c : cases) {
    std::vector<PlanSize> sizes{{7, 7}};
    const std::string message = parsePlanSizes(c.text, c.ratio, sizes);
    EXPECT_EQ(message.empty(), !c.expected.empty()) << c.text;
    const std::vector<PlanSize> untouched{{7, 7}};
    EXPECT_EQ(sizes, c.expected.empty() ? untouched : c.expected) << c.text;
  }
}

#if VARROW_ALLOCATION_FAILURES
// Memory running out at any one allocation of a plan ends it with the run's message, never an
// exception: the plan's tasks run on the scheduler's threads, whose exceptions come back here.
TEST(PlanMemory, EveryFailedAllocationEndsWithOutOfMemory) {
  const Population population = withSampleSizes(examplePopulation(), 30, 30);
  PlanSettings s = baseSettings(3);
  s.candidates = {{kMeanEqu, 0.0}};
  s.sizes = {{20, 20}, {40, 40}};
  s.threads = 1;
  PlanResult expected;
  ASSERT_TRUE(runPlan(population, s, expected).ok());
  bool reachedTheEnd = false;
  for (int n = 1; n < 20000 && !reachedTheEnd; ++n) {
    PlanResult result;
    Outcome outcome;
    bool triggered = false;
    try {
      const testing_support::FailNthAllocation failure(n);
      outcome = runPlan(population, s, result);
      triggered = failure.triggered();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "allocation " << n << ": " << e.what();
      continue;
    }
    reachedTheEnd = !triggered;
    // A method whose own storage runs out fails, as in a single run (the criterion's failure ends
    // the plan; a candidate's counts against it at that size).
    if (outcome.ok() && result.candidates[0].failures == 0) {
      EXPECT_EQ(result.candidates[0].needed, expected.candidates[0].needed) << n;
    } else if (outcome.status != Status::methodFailed) {
      EXPECT_EQ(outcome.status, Status::outOfMemory) << n << ": " << outcome.message;
      EXPECT_EQ(outcome.message, kSimulatedDataError) << n;
    }
  }
  EXPECT_TRUE(reachedTheEnd);
}
#endif

}  // namespace
}  // namespace varrow
