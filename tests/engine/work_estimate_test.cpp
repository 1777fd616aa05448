// The estimate a command prints before long work: measured costs multiplied out.

#include "engine/study/work_estimate.h"

#include <gtest/gtest.h>

#include "engine/example_forms.h"

namespace varrow {
namespace {

TEST(WorkEstimate, MeasuresACostPerExamineeAndPerCandidate) {
  const Population population = testutil::exampleFormsPopulation();
  const std::vector<Candidate> candidates = {{kPostSmooth, 0.2}, {kMeanEqu, 0.0}, {kIdentityMethod, 0.0}};
  const WorkCost cost = measureWorkCost(population, candidates);
  EXPECT_GT(cost.secondsPerExaminee, 0.0);
  EXPECT_LT(cost.secondsPerExaminee, 1e-4);
  ASSERT_EQ(cost.secondsPerEquating.size(), candidates.size());
  for (const double seconds : cost.secondsPerEquating) {
    EXPECT_GT(seconds, 0.0);
    EXPECT_LT(seconds, 0.1);
  }
}

// A comparison draws once per replication and equates by each candidate on the cores; a plan draws
// per candidate and size, the search counted as rounds of the sweep's average size.
TEST(WorkEstimate, MultipliesDrawsReplicationsAndCandidates) {
  WorkCost cost;
  cost.secondsPerExaminee = 1e-8;
  cost.secondsPerEquating = {2e-6, 4e-6};
  Population population;
  population.xSampleSize = 3000;
  population.ySampleSize = 1000;
  EXPECT_DOUBLE_EQ(comparisonSeconds(cost, population, 1000.0, 1), 1000.0 * (4000 * 1e-8 + 6e-6));
  EXPECT_DOUBLE_EQ(comparisonSeconds(cost, population, 1000.0, 2), 1000.0 * (4000 * 1e-8 + 3e-6));

  const std::vector<PlanSize> sizes = {{100, 100}, {1000, 2000}};
  const double sweep = 500.0 * ((200 * 1e-8 * 2 + 6e-6) + (3000 * 1e-8 * 2 + 6e-6));
  EXPECT_DOUBLE_EQ(planSeconds(cost, sizes, 500.0, 0, 1), sweep);
  EXPECT_DOUBLE_EQ(planSeconds(cost, sizes, 500.0, 4, 2), (sweep + 2.0 * sweep) / 2.0);
  // The hour-long plan of a ratio of 1e5 is seen before it starts.
  const std::vector<PlanSize> huge = {{20000, 2000000000}};
  EXPECT_GT(planSeconds(cost, huge, 1000.0, planSearchRounds(huge), 2), kLongWorkSeconds);
}

// Philox draws a replication's pair of samples by a chain of binomials, at about the same cost
// whatever their sizes, and on every core: its pilot times pairs, not examinees.
TEST(WorkEstimate, PhiloxCostsAPairOfSamplesAndDrawsOnEveryCore) {
  const Population population = testutil::exampleFormsPopulation();
  const std::vector<Candidate> candidates = {{kMeanEqu, 0.0}};
  const WorkCost measured = measureWorkCost(population, candidates, GeneratorKind::philox);
  EXPECT_EQ(measured.secondsPerExaminee, 0.0);
  EXPECT_GT(measured.secondsPerDraw, 0.0);
  EXPECT_LT(measured.secondsPerDraw, 1e-2);
  EXPECT_TRUE(measured.drawsOnEveryCore);

  WorkCost cost;
  cost.secondsPerDraw = 5e-6;
  cost.drawsOnEveryCore = true;
  cost.secondsPerEquating = {2e-6, 4e-6};
  Population sizes;
  sizes.xSampleSize = 3000;
  sizes.ySampleSize = 1000;
  EXPECT_DOUBLE_EQ(comparisonSeconds(cost, sizes, 1000.0, 1), 1000.0 * (5e-6 + 6e-6));
  EXPECT_DOUBLE_EQ(comparisonSeconds(cost, sizes, 1000.0, 2), 1000.0 * (5e-6 + 6e-6) / 2.0);
  const std::vector<PlanSize> plan = {{100, 100}, {1000, 2000}};
  EXPECT_DOUBLE_EQ(planSeconds(cost, plan, 500.0, 0, 1), 2.0 * 500.0 * (5e-6 * 2 + 6e-6));
  // The ratio of 1e5 that legacy would spend hours drawing costs philox no more than any size.
  const std::vector<PlanSize> huge = {{20000, 2000000000}};
  EXPECT_LT(planSeconds(cost, huge, 1000.0, planSearchRounds(huge), 2), kLongWorkSeconds);
}

TEST(WorkEstimate, DurationsReadAsAPersonSaysThem) {
  EXPECT_EQ(durationText(75.0), "about 75 seconds");
  EXPECT_EQ(durationText(1500.0), "about 25 minutes");
  EXPECT_EQ(durationText(3.5 * 3600.0), "about 3.5 hours");
  EXPECT_EQ(durationText(4.0 * 86400.0), "about 4.0 days");
  EXPECT_EQ(coresFor(1), 1);
  EXPECT_GE(coresFor(0), 1);
}

}  // namespace
}  // namespace varrow
