/*
 * Tests the replication loop and the comparison built on it. A design reached only through the
 * Design interface must run through runComparison and equatePopulation unchanged. Methods must be
 * refused under a design bit they do not declare. Results must be bit-identical for any thread
 * count and generator. An unjudged comparison must never equate the criterion. PairTable must
 * accumulate pairwise differences correctly. PopulationItselfDesign returns the population itself
 * as every sample, so each replication must equal the population equating and show no spread.
 */
#include "engine/study/replications.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/study/comparison.h"
#include "engine/design/random_groups.h"
#include "example_forms.h"
#include "support/forwarding_design.h"
#include "support/temp_dir.h"

namespace varrow {
namespace {

const ScaleSpec kScale{1.0, 36.0, 1.0};

// A second design behind the interface, as a new design would be: its "samples" are the population
// itself, so every replication equates what the population equating equates. It names its own
// design bit, or random groups' to let today's methods equate under it.
class PopulationItselfDesign final : public testutil::ForwardingDesign {
 public:
  // Gives ForwardingDesign ownership of a new RandomGroupsDesign over the population. The bit
  // decides which methods will accept this design.
  PopulationItselfDesign(const Population& population, DesignBits bit)
      : ForwardingDesign(std::make_unique<RandomGroupsDesign>(population)), bit_(bit) {}
  // Used by atSampleSizes to rewrap the inner design at new sample sizes while keeping the same
  // bit.
  PopulationItselfDesign(std::unique_ptr<Design> inner, DesignBits bit) : ForwardingDesign(std::move(inner)), bit_(bit) {}

  DesignBits designBit() const override { return bit_; }
  const char* name() const override { return "population-itself"; }
  // Each Samples holds a reference to this design, so the design must outlive every samples object
  // it hands out.
  std::unique_ptr<DesignSamples> newSamples() const override { return std::make_unique<Samples>(*this); }
  // The draw settings are ignored; the draws do nothing, so the samples never move away from the
  // population.
  std::unique_ptr<DesignDraws> newDraws(const DrawSettings&) const override { return std::make_unique<Draws>(); }
  std::unique_ptr<Design> atSampleSizes(int nx, int ny) const override {
    return std::make_unique<PopulationItselfDesign>(inner().atSampleSizes(nx, ny), bit_);
  }

 private:
  struct Samples final : DesignSamples {
    explicit Samples(const PopulationItselfDesign& d) : design(d) {}
    // Every call returns the population's own input, whatever has been drawn.
    EquatingInput input() const override { return design.populationInput(); }
    const PopulationItselfDesign& design;
  };
  struct Draws final : DesignDraws {
    // The draws are empty, so the order in which replications draw cannot change any sample.
    bool anyOrder() const override { return true; }
    void draw(std::int64_t, DesignSamples&) override {}
  };

  DesignBits bit_;
};

// A bit distinct from kRandomGroups. Under it, designProblem refuses linear while the same method
// passes under RandomGroupsDesign.
constexpr auto kOtherDesign = static_cast<DesignBits>(1u << 7);

// The test runs with 1 and 2 threads. Each candidate's mean equated score must match its
// population equating to 1e-9, and its SD must be near zero. For each X score, a single conversion
// cell must collect all 70 replications, since every replication equates the same samples.
TEST(DesignSeam, ANewDesignRunsThroughTheLoopUnchanged) {
  const Population population = testutil::exampleFormsPopulation();
  const PopulationItselfDesign design(population, kRandomGroups);
  const std::vector<Candidate> candidates = {{kPostSmooth, 0.2}, {kPreSmooth, 4.0}, {kLinear, 0.0}};
  for (const int threads : {1, 2}) {
    ComparisonSettings settings;
    settings.replications = 70;
    settings.scale = kScale;
    settings.threads = threads;
    ComparisonResult result;
    ASSERT_TRUE(runComparison(design, candidates, settings, result).ok());
    for (const CandidateComparison& c : result.candidates) {
      EquatingWorkspace workspace;
      EquatedConversion population;
      ASSERT_TRUE(equatePopulation(design, c.candidate, kScale, workspace, population).ok());
      ASSERT_EQ(c.statistics.replications, 70);
      const auto grid = static_cast<std::size_t>(c.statistics.gridSize);
      for (std::size_t i = 0; i < population.equated.size(); ++i) {
        EXPECT_NEAR(c.statistics.meanEquated[i], population.equated[i], 1e-9) << candidateText(c.candidate) << i;
        // The accumulator's sums of squares leave about sqrt(epsilon) x the score of an SD of 0.
        EXPECT_NEAR(c.statistics.sdEquated[i], 0.0, 1e-5) << candidateText(c.candidate) << i;
        // conversionCounts holds gridSize counts per X score, row after row, so row i starts at i
        // * grid.
        const auto row = std::span(c.statistics.conversionCounts).subspan(i * grid, grid);
        EXPECT_EQ(*std::max_element(row.begin(), row.end()), 70) << candidateText(c.candidate) << i;
      }
    }
  }
}

// With kOtherDesign, linear is refused at every entry point. designProblem names the design;
// runComparison returns badInput with the candidate text prefixed to that message; runReplications
// and equatePopulation also return badInput.
TEST(DesignSeam, MethodsAreRefusedUnderADesignTheyDoNotDeclare) {
  const Population population = testutil::exampleFormsPopulation();
  const PopulationItselfDesign design(population, kOtherDesign);
  const Candidate linear{kLinear, 0.0};
  EXPECT_EQ(designProblem(linear, design), "linear does not equate under the population-itself design");
  EXPECT_EQ(designProblem(linear, RandomGroupsDesign(population)), "");

  ComparisonSettings settings;
  settings.replications = 5;
  settings.scale = kScale;
  ComparisonResult result;
  const Outcome compared = runComparison(design, std::vector<Candidate>{linear}, settings, result);
  EXPECT_EQ(compared.status, Status::badInput);
  EXPECT_EQ(compared.message, "linear: linear does not equate under the population-itself design");

  // The accumulator is sized for the population's X scores on kScale's conversion grid, as
  // runComparison would size it.
  ScoreAccumulator accumulator(population.xCount, kScale, conversionGridSize(kScale, population.xCount));
  CandidateTrack track{linear, &accumulator, 0, {}};
  ReplicationSettings loop;
  loop.replications = 5;
  loop.scale = kScale;
  EXPECT_EQ(runReplications(design, std::span(&track, 1), loop).status, Status::badInput);
  // replications() staying 0 shows the refusal came before any replication reached the
  // accumulator.
  EXPECT_EQ(accumulator.replications(), 0);
  EquatingWorkspace workspace;
  EquatedConversion conversion;
  EXPECT_EQ(equatePopulation(design, linear, kScale, workspace, conversion).status, Status::badInput);
}

// Whatever the generator and the threads, the loop accumulates the same replications in the same
// order: the statistics, the failures and the paired judging agree to the last bit. At two
// examinees a form, linear equating fails whenever X's sample has no spread.
TEST(ReplicationLoop, SameNumbersForAnyCountOfThreads) {
  // Two examinees per form. The assertions below require linear to fail on some, but not all, of
  // the 333 replications, so the thread comparison also covers failed replications.
  const Population population = withSampleSizes(testutil::exampleFormsPopulation(), 2, 2);
  const std::vector<Candidate> candidates = {{kLinear, 0.0}, {kMeanEqu, 0.0}, {kPostSmooth, 0.3}, {kIdentityMethod}};
  for (const GeneratorKind generator : kGeneratorKinds) {
    std::vector<ComparisonResult> results;
    for (const int threads : {1, 2, 3}) {
      ComparisonSettings settings;
      settings.replications = 333;
      settings.scale = kScale;
      settings.generator = generator;
      settings.threads = threads;
      // emplace_back hands runComparison a fresh result for each thread count, kept in the order
      // 1, 2, 3.
      ASSERT_TRUE(runComparison(population, candidates, settings, results.emplace_back()).ok());
    }
    ASSERT_GT(results[0].candidates[0].failures, 0);
    ASSERT_LT(results[0].candidates[0].failures, 333);
    // The runs with 2 and 3 threads are compared with exact equality against the single-thread
    // run, not within a tolerance.
    for (std::size_t t = 1; t < results.size(); ++t) {
      EXPECT_EQ(results[t].bestDifferenceError, results[0].bestDifferenceError);
      EXPECT_EQ(results[t].best, results[0].best);
      for (std::size_t k = 0; k < candidates.size(); ++k) {
        const CandidateComparison& a = results[0].candidates[k];
        const CandidateComparison& b = results[t].candidates[k];
        EXPECT_EQ(a.failures, b.failures);
        EXPECT_EQ(a.statistics.meanEquated, b.statistics.meanEquated);
        EXPECT_EQ(a.statistics.sdErrorUnrounded, b.statistics.sdErrorUnrounded);
        EXPECT_EQ(a.statistics.conversionCounts, b.statistics.conversionCounts);
      }
    }
  }
}

// Every examinee of X has score 1: no linear equating of this population exists.
Population oneScoreOfX(testutil::TempDir& dir) {
  PopulationInput input;
  // Column 1 holds a row index and is not read. Only the second row has X frequency (5), every Y
  // frequency is 3, and the scale scores are 1 to 4.
  EXPECT_GT(readPopulationFile(dir.write("pop.txt", "0 0 3 1\n1 5 3 2\n2 0 3 3\n3 0 3 4\n"), {2, 3, 4}, input), 0);
  Population population;
  EXPECT_TRUE(preparePopulation(input, true, population).ok());
  return population;
}

// Without judging (the planner's way), the criterion is never equated, so one that cannot equate
// the population stops nothing, and the spread is what a judged comparison measures.
TEST(ComparisonWithoutCriterion, NeverEquatesTheCriterion) {
  testutil::TempDir dir;
  const Population population = oneScoreOfX(dir);
  const std::vector<Candidate> candidates = {{kMeanEqu, 0.0}, {kIdentityMethod}};
  ComparisonSettings settings;
  settings.replications = 40;
  // Scale from 1 to 4 in steps of 1, one point for each of the four score rows.
  settings.scale = {1.0, 4.0, 1.0};
  settings.criterion = {kLinear, 0.0};
  ComparisonResult judged, spreadOnly;
  EXPECT_EQ(runComparison(population, candidates, settings, judged).status, Status::methodFailed);

  settings.judged = false;
  ASSERT_TRUE(runComparison(population, candidates, settings, spreadOnly).ok());
  EXPECT_TRUE(spreadOnly.criterionScores.equated.empty());
  EXPECT_EQ(spreadOnly.best, -1);
  settings.judged = true;
  settings.criterion = {kMeanEqu, 0.0};
  ASSERT_TRUE(runComparison(population, candidates, settings, judged).ok());
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    const CandidateComparison& a = spreadOnly.candidates[k];
    const CandidateComparison& b = judged.candidates[k];
    EXPECT_TRUE(a.biasEquated.empty());
    EXPECT_EQ(a.statistics.sdEquated, b.statistics.sdEquated);
    EXPECT_EQ(a.equated.se, b.equated.se);
    EXPECT_EQ(a.unrounded.maxSe, b.unrounded.maxSe);
  }
}

// Three candidates over three replications. The NaN marks candidate 1 as failed in the second row,
// so pairs with candidate 1 use only rows 0 and 2. at(i, j) holds candidate j minus candidate i.
// For (0,1) the differences are 3 and 1, so the mean is 2 and the summed squared deviations are
// 1+1=2. For (0,2) they are 1, 3 and 3. For (1,2) they are -2 and 2.
TEST(PairTable, AddsTheDifferenceOfEveryPairThatBothEquated) {
  PairTable pairs(3);
  const double nan = std::nan("");
  const std::vector<std::vector<double>> rows = {{1.0, 4.0, 2.0}, {2.0, nan, 5.0}, {0.0, 1.0, 3.0}};
  for (const std::vector<double>& row : rows) pairs.add(row);
  EXPECT_EQ(pairs.at(0, 1).count, 2);
  EXPECT_DOUBLE_EQ(pairs.at(0, 1).mean, (3.0 + 1.0) / 2.0);
  EXPECT_DOUBLE_EQ(pairs.at(0, 1).squares, 2.0);  // deviations 1 and -1
  EXPECT_EQ(pairs.at(0, 2).count, 3);
  EXPECT_DOUBLE_EQ(pairs.at(0, 2).mean, (1.0 + 3.0 + 3.0) / 3.0);
  EXPECT_EQ(pairs.at(1, 2).count, 2);
  EXPECT_DOUBLE_EQ(pairs.at(1, 2).mean, (-2.0 + 2.0) / 2.0);
}

}  // namespace
}  // namespace varrow
