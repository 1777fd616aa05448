#include "engine/comparison.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/population_input.h"
#include "engine/run_driver.h"
#include "support/temp_dir.h"

namespace varrow {
namespace {

constexpr const char* kForms = VARROW_EXAMPLES "/forms40.txt";

Population examplePopulation() {
  PopulationInput input;
  EXPECT_GT(readPopulationFile(kForms, {2, 3, 4}, input), 0);
  Population population;
  EXPECT_TRUE(preparePopulation(input, true, population).ok());
  return population;
}

ComparisonSettings exampleSettings(std::int32_t replications) {
  ComparisonSettings settings;
  settings.replications = replications;
  settings.seed = 20261216;
  settings.scale = {1.0, 36.0, 1.0};
  return settings;
}

RunResults singleRun(const Candidate& candidate, std::int32_t replications) {
  RunParameters p;
  p.replications = replications;
  p.seed = 20261216;
  p.method = static_cast<std::int16_t>(candidate.method);
  p.smoothingParameter = candidate.parameter();
  p.columns = {2, 3, 4};
  p.scale = {1.0, 36.0, 1.0};
  testutil::TempDir dir;
  RunResults results;
  RunObserver observer;
  observer.results = &results;
  EXPECT_TRUE(runStudy(p, kForms, dir.file("report.txt"), observer).ok());
  return results;
}

// Every candidate of a comparison sees the draws a single run of it would see, so its means and
// standard deviations are those of the single run to the last bit, whatever else is compared
// beside it and however many threads equate.
TEST(Comparison, EveryCandidateMatchesItsSingleRunBitForBit) {
  const Population population = examplePopulation();
  const std::vector<Candidate> candidates = {{kPostSmooth, 0.2}, {kPreSmooth, 6.0}, {kUnsmoothed, 0.0},
                                         {kLinear, 0.0},     {kMeanEqu, 0.0},   {kPostSmooth, 0.05}};
  for (const int threads : {1, 2}) {
    ComparisonSettings settings = exampleSettings(300);
    settings.threads = threads;
    ComparisonResult result;
    ASSERT_TRUE(runComparison(population, candidates, settings, result).ok());
    ASSERT_EQ(result.candidates.size(), candidates.size());
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      SCOPED_TRACE(candidateText(candidates[k]) + " on " + std::to_string(threads) + " threads");
      const RunResults single = singleRun(candidates[k], 300);
      const ScoreStatistics& s = result.candidates[k].statistics;
      EXPECT_EQ(s.meanEquated, single.meanEquated);
      EXPECT_EQ(s.sdEquated, single.sdEquated);
      EXPECT_EQ(s.meanUnrounded, single.meanUnrounded);
      EXPECT_EQ(s.sdUnrounded, single.sdUnrounded);
      EXPECT_EQ(s.meanRounded, single.meanRounded);
      EXPECT_EQ(s.sdRounded, single.sdRounded);
      EXPECT_EQ(s.conversionCounts, single.conversionCounts);
    }
  }
}

// The identity has no sampling error, and against the unsmoothed population equating its bias
// is exactly the population equating's distance from each score.
TEST(Comparison, IdentityHasNoErrorAndItsBiasIsTheEquatingItself) {
  const Population population = examplePopulation();
  const Candidate identity{kIdentityMethod, 0.0};
  ComparisonResult result;
  ASSERT_TRUE(runComparison(population, std::span(&identity, 1), exampleSettings(20), result).ok());
  const CandidateComparison& c = result.candidates[0];
  for (std::size_t i = 0; i < c.biasEquated.size(); ++i) {
    EXPECT_EQ(c.statistics.sdEquated[i], 0.0);
    EXPECT_DOUBLE_EQ(c.biasEquated[i], static_cast<double>(i) - result.criterionScores.equated[i]);
  }
}

}  // namespace
}  // namespace varrow

namespace varrow {
namespace {

// Squared differences of the size-scaled standard errors, SE(N) sqrt(N), at two sizes, weighted
// over the scores: what makes a curve of SE against size wiggle.
double wiggle(bool common) {
  const Population population = examplePopulation();
  const Candidate candidate{kUnsmoothed, 0.0};
  double sizeScaled[2][41] = {};
  const int sizes[2] = {800, 1000};
  for (int k = 0; k < 2; ++k) {
    ComparisonSettings settings = exampleSettings(400);
    settings.commonRandomNumbers = common;
    ComparisonResult result;
    EXPECT_TRUE(runComparison(withSampleSizes(population, sizes[k], sizes[k]), std::span(&candidate, 1), settings, result)
                    .ok());
    for (std::size_t i = 0; i < 41; ++i)
      sizeScaled[k][i] = result.candidates[0].statistics.sdEquated[i] * std::sqrt(static_cast<double>(sizes[k]));
  }
  double sum = 0.0;
  for (std::size_t i = 0; i < 41; ++i) {
    const double d = sizeScaled[0][i] - sizeScaled[1][i];
    sum += population.xProportions[i] * d * d;
  }
  return sum;
}

// With common random numbers a replication's smaller sample is the start of its larger one, so
// the two sizes' errors move together: nested samples of 800 and 1000 share about 0.8 of their
// error's noise, leaving a fifth of the wiggle that independent draws show.
TEST(Comparison, CommonRandomNumbersSmoothTheCurveOverSizes) {
  const double common = wiggle(true);
  const double independent = wiggle(false);
  EXPECT_LT(common, 0.5 * independent) << common << " against " << independent;
}

// The streams are the planner's own: an ordinary comparison still draws what single runs draw.
TEST(Comparison, CommonRandomNumbersChangeNothingUnlessAskedFor) {
  const Population population = examplePopulation();
  const Candidate candidate{kMeanEqu, 0.0};
  ComparisonSettings settings = exampleSettings(50);
  ComparisonResult classic, streams;
  ASSERT_TRUE(runComparison(population, std::span(&candidate, 1), settings, classic).ok());
  EXPECT_EQ(classic.candidates[0].statistics.sdEquated, singleRun(candidate, 50).sdEquated);
  settings.commonRandomNumbers = true;
  ASSERT_TRUE(runComparison(population, std::span(&candidate, 1), settings, streams).ok());
  EXPECT_NE(streams.candidates[0].statistics.sdEquated, classic.candidates[0].statistics.sdEquated);
}

}  // namespace
}  // namespace varrow
