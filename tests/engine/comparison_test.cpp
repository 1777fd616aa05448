#include "engine/study/comparison.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "engine/design/population_input.h"
#include "engine/study/run_driver.h"
#include "methods/failing_allocation.h"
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

// Keeping one score is how a plan spares the work it does not read (with the equated score alone,
// even the conversion to the scale): the score kept must come out as in an unjudged comparison
// that keeps all three, on every candidate beside it and on two threads.
TEST(Comparison, KeepingTheJudgedScoreAloneChangesNoneOfItsNumbers) {
  const Population population = examplePopulation();
  const std::vector<Candidate> candidates = {{kMeanEqu, 0.0}, {kPostSmooth, 0.2}, {kUnsmoothed, 0.0}};
  ComparisonSettings settings = exampleSettings(40);
  settings.judged = false;
  settings.generator = GeneratorKind::philox;
  settings.threads = 2;
  ComparisonResult all;
  ASSERT_TRUE(runComparison(population, candidates, settings, all).ok());
  for (const KeptScores kept : {KeptScores::equated, KeptScores::unrounded}) {
    settings.kept = kept;
    ComparisonResult one;
    ASSERT_TRUE(runComparison(population, candidates, settings, one).ok());
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      const ScoreStatistics& a = all.candidates[c].statistics;
      const ScoreStatistics& b = one.candidates[c].statistics;
      if (kept == KeptScores::equated) {
        EXPECT_EQ(b.sdEquated, a.sdEquated) << c;
        EXPECT_EQ(b.sdErrorEquated, a.sdErrorEquated) << c;
        EXPECT_EQ(one.candidates[c].equated.se, all.candidates[c].equated.se) << c;
      } else {
        EXPECT_EQ(b.sdUnrounded, a.sdUnrounded) << c;
        EXPECT_GT(b.sdUnrounded[20], 0.0) << c;  // converted, not left as the buffer was
        EXPECT_EQ(b.sdErrorUnrounded, a.sdErrorUnrounded) << c;
        EXPECT_EQ(one.candidates[c].unrounded.se, all.candidates[c].unrounded.se) << c;
      }
    }
  }
}

}  // namespace
}  // namespace varrow

namespace varrow {
namespace {

#if VARROW_ALLOCATION_FAILURES
// Nothing a comparison keeps grows with the replications: the paired statistics are summed as
// the replications come, so ten times the replications asks for no larger block of memory.
TEST(ComparisonMemory, LargestAllocationDoesNotGrowWithTheReplications) {
  const Population population = withSampleSizes(examplePopulation(), 50, 50);
  const std::vector<Candidate> candidates = {{kMeanEqu, 0.0}, {kLinear, 0.0}, {kIdentityMethod, 0.0}};
  std::size_t largest[2] = {};
  const std::int32_t replications[2] = {600, 6000};
  for (int k = 0; k < 2; ++k) {
    ComparisonSettings settings = exampleSettings(replications[k]);
    settings.threads = 1;
    ComparisonResult result;
    const testing_support::LargestAllocation watch;
    ASSERT_TRUE(runComparison(population, candidates, settings, result).ok());
    largest[k] = watch.bytes();
  }
  EXPECT_GT(largest[0], 0u);
  EXPECT_EQ(largest[1], largest[0]);
  EXPECT_LT(largest[1], 6000u * sizeof(double));
}

// Memory running out at any one allocation of a comparison ends it with the run's message, never
// an exception; an allocation it could do without leaves the result as it would have been.
TEST(ComparisonMemory, EveryFailedAllocationEndsWithOutOfMemory) {
  const Population population = withSampleSizes(examplePopulation(), 30, 30);
  const std::vector<Candidate> candidates = {{kPostSmooth, 0.3}, {kMeanEqu, 0.0}};
  ComparisonSettings settings = exampleSettings(3);
  settings.threads = 1;
  ComparisonResult expected;
  ASSERT_TRUE(runComparison(population, candidates, settings, expected).ok());
  bool reachedTheEnd = false;
  for (int n = 1; n < 20000 && !reachedTheEnd; ++n) {
    ComparisonResult result;
    Outcome outcome;
    bool triggered = false;
    try {
      const testing_support::FailNthAllocation failure(n);
      outcome = runComparison(population, candidates, settings, result);
      triggered = failure.triggered();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "allocation " << n << ": " << e.what();
      continue;
    }
    reachedTheEnd = !triggered;
    // A method whose own storage runs out fails, as in a single run: a candidate in some
    // replication, or the criterion, which ends the comparison.
    if (outcome.ok() && !result.candidates[0].failed()) {
      EXPECT_EQ(result.candidates[0].statistics.meanEquated, expected.candidates[0].statistics.meanEquated) << n;
    } else if (outcome.status != Status::methodFailed) {
      EXPECT_EQ(outcome.status, Status::outOfMemory) << n << ": " << outcome.message;
      EXPECT_EQ(outcome.message, kSimulatedDataError) << n;
    }
  }
  EXPECT_TRUE(reachedTheEnd);
}
#endif

// The same method twice equates the same draws alike: nothing can tell the two apart.
TEST(Comparison, IdenticalCandidatesAreAlwaysWithinMonteCarloError) {
  const Population population = withSampleSizes(examplePopulation(), 200, 200);
  for (const Candidate& twice : {Candidate{kPostSmooth, 0.2}, Candidate{kLinear, 0.0}}) {
    const std::vector<Candidate> candidates = {twice, twice, {kIdentityMethod, 0.0}};
    ComparisonResult result;
    ASSERT_TRUE(runComparison(population, candidates, exampleSettings(100), result).ok());
    EXPECT_EQ(result.candidates[0].equated.rmse, result.candidates[1].equated.rmse);
    EXPECT_EQ(result.bestDifferenceError, 0.0);
    EXPECT_TRUE(result.bestWithinNoise) << candidateText(twice);
  }
}

TEST(Comparison, SettingsThatCannotBeRunAreRefusedWithAMessage) {
  struct Case {
    const char* name;
    std::int32_t replications;
    int threads;
    std::vector<Candidate> candidates;
    const char* says;
    std::optional<std::int32_t> seed = {};  // unset: the example's
    std::optional<ScaleSpec> scale = {};
  };
  const std::vector<Candidate> many(kMaxCandidates + 1, Candidate{kMeanEqu, 0.0});
  const Case cases[] = {
      {"one replication", 1, 0, {{kMeanEqu, 0.0}}, "at least 2 replications"},
      {"threads above the maximum", 20, kMaxThreads + 1, {{kMeanEqu, 0.0}}, "threads"},
      {"a million threads", 20, 1000000, {{kMeanEqu, 0.0}}, "threads"},
      {"negative threads", 20, -1, {{kMeanEqu, 0.0}}, "threads"},
      {"too many candidates", 20, 0, many, "at most 1000 candidates"},
      {"degree that saturates the forms", 20, 0, {{kLinear, 0.0}, {kPreSmooth, 40.0}}, "pre:40"},
      // The generator cannot run from this seed, and no grid has a step of 0.
      {"seed of the modulus", 20, 0, {{kMeanEqu, 0.0}}, kInvalidSeedError, kGeneratorModulus},
      {"scale without a step", 20, 0, {{kMeanEqu, 0.0}}, kInvalidScaleError, {}, ScaleSpec{1.0, 36.0, 0.0}},
  };
  const Population population = examplePopulation();
  for (const Case& c : cases) {
    ComparisonSettings settings = exampleSettings(c.replications);
    settings.threads = c.threads;
    if (c.seed) settings.seed = *c.seed;
    if (c.scale) settings.scale = *c.scale;
    const std::string message = checkComparison(population, c.candidates, settings);
    EXPECT_NE(message.find(c.says), std::string::npos) << c.name << ": " << message;
    ComparisonResult result;
    const Outcome outcome = runComparison(population, c.candidates, settings, result);
    EXPECT_EQ(outcome.status, Status::badInput) << c.name;
  }
  ComparisonSettings settings = exampleSettings(2);
  settings.threads = kMaxThreads;
  const std::vector<Candidate> fits = {{kPreSmooth, 39.0}};
  EXPECT_EQ(checkComparison(population, fits, settings), "");
}

// A criterion that cannot equate the populations is named; a comparison in which every candidate
// failed says so, naming each.
TEST(Comparison, FailuresNameTheCandidateOrCriterion) {
  // Every examinee of X has score 1: linear equating has no spread to divide by.
  testutil::TempDir dir;
  PopulationInput input;
  ASSERT_GT(readPopulationFile(dir.write("pop.txt", "0 0 3 1\n1 5 3 2\n2 0 3 3\n3 0 3 4\n"), {2, 3, 4}, input), 0);
  Population population;
  ASSERT_TRUE(preparePopulation(input, true, population).ok());
  ComparisonSettings settings = exampleSettings(20);
  settings.scale = {1.0, 4.0, 1.0};
  settings.criterion = {kLinear, 0.0};
  const std::vector<Candidate> candidates = {{kLinear, 0.0}};
  ComparisonResult result;
  Outcome outcome = runComparison(population, candidates, settings, result);
  EXPECT_EQ(outcome.status, Status::methodFailed);
  EXPECT_NE(outcome.message.find("criterion linear"), std::string::npos) << outcome.message;

  settings.criterion = {kMeanEqu, 0.0};
  ASSERT_TRUE(runComparison(population, candidates, settings, result).ok());
  EXPECT_EQ(result.candidates[0].failures, 20);
  EXPECT_NE(nothingComparedMessage(result).find("linear ("), std::string::npos) << nothingComparedMessage(result);
  const std::vector<Candidate> withMean = {{kLinear, 0.0}, {kMeanEqu, 0.0}};
  ASSERT_TRUE(runComparison(population, withMean, settings, result).ok());
  EXPECT_EQ(nothingComparedMessage(result), "");
}

}  // namespace
}  // namespace varrow
