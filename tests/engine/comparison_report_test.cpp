#include "engine/output/comparison_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace varrow {
namespace {

// X: 10, 20, 30, 40 examinees at scores 0..3, so mean 2 and variance 1; Y the mirror image,
// mean 1 and variance 1. Scale scores are the raw score plus one.
constexpr const char* kMirrored = "0 10 40 1\n1 20 30 2\n2 30 20 3\n3 40 10 4\n";

Population populationFrom(const std::string& text, std::int32_t replications = 2) {
  testutil::TempDir dir;
  RunParameters p;
  p.columns = {2, 3, 4};
  p.replications = replications;
  p.seed = 4321;
  p.scale = {1.0, 4.0, 1.0};
  Population population;
  EXPECT_TRUE(loadComparisonPopulation(dir.write("pop.txt", text), p, population).ok());
  return population;
}

std::string printed(const ComparisonResult& r, bool csv, std::span<const AnalyticErrors> analytic = {});

ComparisonSettings settingsFor(std::int32_t replications, Candidate criterion) {
  ComparisonSettings s;
  s.replications = replications;
  s.seed = 4321;
  s.scale = {1.0, 4.0, 1.0};
  s.criterion = criterion;
  return s;
}

// Against the population's mean equating, e(x) = x - 2 + 1: not equating is off by exactly one
// point everywhere, and sample mean equating is unbiased with the closed-form standard error of
// a difference of two sample means, sqrt(1/100 + 1/100), the same at every score.
TEST(ComparisonAgainstCriterion, MeanEquatingMatchesItsClosedForm) {
  const Population population = populationFrom(kMirrored);
  const std::vector<Candidate> candidates = {{kMeanEqu, 0.0}, {kIdentityMethod, 0.0}};
  constexpr std::int32_t kReplications = 4000;
  ComparisonResult r;
  ASSERT_TRUE(runComparison(population, candidates, settingsFor(kReplications, {kMeanEqu, 0.0}), r).ok());

  for (std::size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(r.criterionScores.equated[i], double(i) - 1.0);
  EXPECT_DOUBLE_EQ(r.identityRmse, 1.0);

  const CandidateComparison& identity = r.candidates[1];
  EXPECT_DOUBLE_EQ(identity.equated.se, 0.0);
  EXPECT_DOUBLE_EQ(identity.equated.bias, 1.0);
  EXPECT_DOUBLE_EQ(identity.equated.rmse, 1.0);
  EXPECT_FALSE(r.beatsIdentity(identity));

  const CandidateComparison& mean = r.candidates[0];
  const double se = std::sqrt(2.0 / 100.0);
  // The Monte-Carlo error of an SD from R near-normal draws is about se / sqrt(2R), of a mean
  // se / sqrt(R); four of them bound each check.
  const double sdTolerance = 4.0 * se / std::sqrt(2.0 * kReplications);
  const double meanTolerance = 4.0 * se / std::sqrt(double(kReplications));
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(mean.statistics.sdEquated[i], se, sdTolerance) << i;
    EXPECT_NEAR(mean.biasEquated[i], 0.0, meanTolerance) << i;
    EXPECT_NEAR(mean.statistics.sdErrorEquated[i], se / std::sqrt(2.0 * kReplications), 0.2 * sdTolerance) << i;
    EXPECT_DOUBLE_EQ(mean.rmseEquated[i], std::hypot(mean.statistics.sdEquated[i], mean.biasEquated[i]));
  }
  EXPECT_NEAR(mean.equated.se, se, sdTolerance);
  EXPECT_NEAR(mean.equated.bias, 0.0, meanTolerance);
  EXPECT_NEAR(mean.equated.maxSe, se, sdTolerance);
  EXPECT_TRUE(r.beatsIdentity(mean));
  EXPECT_EQ(r.best, 0);
  EXPECT_EQ(r.secondBest, 1);
  EXPECT_FALSE(r.bestWithinNoise);
}

// Sample mean equating is unbiased for the population's, so the weighted bias it shows is noise
// alone: its square averages the noise floor's square, se^2 / (R - 1), over independent seeds. The
// square of a mean's error is chi-square with one degree of freedom times the floor's square, so
// the average of K of them has a standard deviation of sqrt(2 / K).
TEST(ComparisonAgainstCriterion, AnUnbiasedMethodsBiasIsItsNoiseFloor) {
  const Population population = populationFrom(kMirrored);
  const std::vector<Candidate> candidates = {{kMeanEqu, 0.0}};
  constexpr int kSeeds = 80;
  constexpr std::int32_t kReplications = 200;
  double ratio = 0.0;
  for (int seed = 1; seed <= kSeeds; ++seed) {
    ComparisonSettings s = settingsFor(kReplications, {kMeanEqu, 0.0});
    s.seed = seed;
    ComparisonResult r;
    ASSERT_TRUE(runComparison(population, candidates, s, r).ok());
    const WeightedSummary& e = r.candidates[0].equated;
    ASSERT_DOUBLE_EQ(e.biasNoise, e.se / std::sqrt(kReplications - 1.0));
    ratio += (e.bias / e.biasNoise) * (e.bias / e.biasNoise) / kSeeds;
  }
  EXPECT_NEAR(ratio, 1.0, 3.0 * std::sqrt(2.0 / kSeeds));
}

// The same method twice: nothing tells them apart (the commands merge such duplicates first).
TEST(ComparisonAgainstCriterion, TwoIdenticalCandidatesAreWithinNoise) {
  const Population population = populationFrom(kMirrored);
  const std::vector<Candidate> candidates = {{kMeanEqu, 0.0}, {kMeanEqu, 0.0}};
  ComparisonResult r;
  ASSERT_TRUE(runComparison(population, candidates, settingsFor(50, {kMeanEqu, 0.0}), r).ok());
  EXPECT_TRUE(r.bestWithinNoise);
  EXPECT_NE(printed(r, false).find("Best two within Monte-Carlo error:\tyes\t(mean, mean)"), std::string::npos);
}

// Two forms with one distribution: the unsmoothed equipercentile criterion is the identity, so
// not equating has no error at all and nothing can beat it.
TEST(ComparisonAgainstCriterion, SameFormsMakeTheIdentityTheCriterion) {
  const Population population = populationFrom("0 10 10 1\n1 20 20 2\n2 30 30 3\n3 40 40 4\n");
  const std::vector<Candidate> candidates = {{kUnsmoothed, 0.0}, {kIdentityMethod, 0.0}};
  ComparisonResult r;
  ASSERT_TRUE(runComparison(population, candidates, settingsFor(200, {kUnsmoothed, 0.0}), r).ok());
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(r.criterionScores.equated[i], double(i), 1e-12) << i;
  EXPECT_NEAR(r.identityRmse, 0.0, 1e-12);
  EXPECT_NEAR(r.candidates[1].equated.rmse, 0.0, 1e-12);
  EXPECT_FALSE(r.beatsIdentity(r.candidates[0]));
  EXPECT_EQ(r.best, 1);
}

std::string printed(const ComparisonResult& r, bool csv, std::span<const AnalyticErrors> analytic) {
  std::FILE* file = std::tmpfile();
  const ComparisonHeader header{"pop.txt", RunParameters{}, 100.0, 100.0, ""};
  EXPECT_TRUE(csv ? printComparisonCsv(file, r, analytic) : printComparisonSummary(file, header, r, analytic));
  std::rewind(file);
  std::string text;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
  std::fclose(file);
  return text;
}

// The identity's row on the mirrored forms, where every number is known exactly.
TEST(ComparisonFiles, PrintTheHandCheckedNumbers) {
  const Population population = populationFrom(kMirrored);
  const std::vector<Candidate> candidates = {{kIdentityMethod, 0.0}};
  ComparisonResult r;
  ASSERT_TRUE(runComparison(population, candidates, settingsFor(10, {kMeanEqu, 0.0}), r).ok());
  const std::string summary = printed(r, false);
  EXPECT_NE(summary.find("\nCriterion:\tmean\n\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("\nidentity\t\t0.00000000\t1.00000000\t0.00000000\t1.00000000\t"), std::string::npos)
      << summary;
  EXPECT_NE(summary.find("\tno\t0\t\n"), std::string::npos) << summary;
  // One candidate has no runner-up to be within noise of.
  EXPECT_EQ(summary.find("Best two"), std::string::npos);

  const std::string csv = printed(r, true);
  EXPECT_NE(csv.find("\nidentity,,2,0.29999999999999999,1,2,0,0,1,1,"), std::string::npos) << csv;
}

// The analytic columns and the ratio table: mean equating's error is sqrt(1/100 + 1/100) at every
// score and holds everywhere; postsmoothing has none; unsmoothed equipercentile equating of 100
// examinees on four scores is marked everywhere (too few at each score); the identity's is 0, so
// it has no ratio. Without analytic errors the files are those of before, line for line.
TEST(ComparisonFiles, AnalyticCellsAndRatiosShowWhereTheyHold) {
  const Population population = populationFrom(kMirrored);
  const std::vector<Candidate> candidates = {{kMeanEqu, 0.0}, {kPostSmooth, 0.3}, {kUnsmoothed, 0.0},
                                             {kIdentityMethod, 0.0}};
  ComparisonResult r;
  ASSERT_TRUE(runComparison(population, candidates, settingsFor(200, {kMeanEqu, 0.0}), r).ok());
  const std::vector<AnalyticErrors> analytic = candidatesAnalyticErrors(population, candidates, {1.0, 4.0, 1.0});
  ASSERT_EQ(analytic.size(), 4u);
  EXPECT_TRUE(analytic[1].raw.empty());
  for (const char holds : analytic[2].holds) EXPECT_EQ(holds, 0);

  const std::string csv = printed(r, true, analytic);
  const std::string plainCsv = printed(r, true);
  EXPECT_EQ(csv.substr(0, csv.find('\n')), plainCsv.substr(0, plainCsv.find('\n')) + kCsvAnalyticColumns);
  // Each row is the row of before with the two cells added.
  std::size_t at = csv.find('\n') + 1, plainAt = plainCsv.find('\n') + 1;
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    for (std::size_t i = 0; i < 4; ++i) {
      const std::size_t end = csv.find('\n', at), plainEnd = plainCsv.find('\n', plainAt);
      const std::string row = csv.substr(at, end - at), plainRow = plainCsv.substr(plainAt, plainEnd - plainAt);
      ASSERT_EQ(row.rfind(plainRow, 0), 0u) << row;
      const std::string added = row.substr(plainRow.size());
      if (k == 0) {
        // The scale's slope is 1 throughout.
        const std::size_t comma = added.find(',', 1);
        EXPECT_NEAR(std::stod(added.substr(1, comma - 1)), std::sqrt(0.02), 1e-16) << "mean, score " << i;
        EXPECT_EQ(added.substr(comma + 1), added.substr(1, comma - 1)) << "mean, score " << i;
      } else {
        EXPECT_EQ(added, k == 3 ? ",0,0" : ",,") << "candidate " << k << ", score " << i;
      }
      at = end + 1;
      plainAt = plainEnd + 1;
    }
  }

  const std::string summary = printed(r, false, analytic);
  const std::string plainSummary = printed(r, false);
  ASSERT_EQ(summary.rfind(plainSummary, 0), 0u) << "the summary of before comes first, unchanged";
  double bootstrap = 0.0;
  for (std::size_t i = 0; i < 4; ++i) bootstrap += r.weights[i] * std::pow(r.candidates[0].statistics.sdEquated[i], 2);
  char meanRow[96];
  std::snprintf(meanRow, sizeof meanRow, "mean\t\t%.8f\t%.8f\t1.00000000\n", std::sqrt(bootstrap / 0.02),
                std::sqrt(bootstrap / 0.02));
  EXPECT_EQ(summary.substr(plainSummary.size()),
            std::string("\nBootstrap against analytic standard errors, over the scores where the formula holds:\n") +
                kSummaryAnalyticColumns + "\n" + meanRow + "post\t0.3\t\t\t\nnone\t\t\t\t0.00000000\n" +
                "identity\t\t\t\t1.00000000\n");
}

}  // namespace
}  // namespace varrow
