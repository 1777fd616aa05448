// Runs at chosen sample sizes: the draws, and the report's sizes, follow the sizes asked for.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/example_forms.h"
#include "engine/design/population_input.h"
#include "engine/study/run_driver.h"
#include "support/temp_dir.h"

namespace varrow {
namespace {

constexpr const char* kForms = testutil::kExampleForms;

RunParameters meanRun(std::int32_t replications) {
  RunParameters p;
  p.replications = replications;
  p.seed = 20261216;
  p.method = kMeanEqu;
  p.columns = {2, 3, 4};
  p.scale = {1.0, 36.0, 1.0};
  return p;
}

// Mean equating moves every score by the difference of the sample means, whose SD over
// multinomial samples is exactly sqrt(varX / NX + varY / NY); the Monte-Carlo SE of an SD from R
// replications of a near-normal statistic is SD / sqrt(2R).
TEST(SampleSizes, MeanEquatingErrorFollowsTheSizesDrawn) {
  testutil::TempDir dir;
  constexpr std::int32_t kReplications = 2000;
  for (const auto& [nx, ny] : {std::pair{150, 600}, std::pair{900, 300}}) {
    RunResults results;
    RunObserver observer;
    observer.results = &results;
    RunOptions options;
    options.sampleSizes = {{nx, ny}};
    ASSERT_TRUE(runStudy(meanRun(kReplications), kForms, dir.file("report.txt"), observer, options).ok());
    const double theory =
        std::sqrt(testutil::scoreVariance(results.xWeights) / nx + testutil::scoreVariance(results.yWeights) / ny);
    const double tolerance = 4.0 * theory / std::sqrt(2.0 * kReplications);
    EXPECT_NEAR(results.sdEquated[20], theory, tolerance) << nx << ", " << ny;
    EXPECT_EQ(results.xSampleSize, nx);
    EXPECT_EQ(results.ySampleSize, ny);
    const std::string line = "Sample sizes (new, old):\t" + std::to_string(nx) + ".000000\t" + std::to_string(ny) + ".000000\n";
    EXPECT_NE(testutil::readText(dir.file("report.txt")).find(line), std::string::npos) << line;
  }
}

// Asking for the sizes the frequency totals give changes nothing in the report.
TEST(SampleSizes, TheTotalsAsSizesGiveTheSameBytesAsNoOption) {
  testutil::TempDir dir;
  PopulationInput input;
  ASSERT_GT(readPopulationFile(kForms, {2, 3, 4}, input), 0);
  Population population;
  ASSERT_TRUE(preparePopulation(input, true, population).ok());
  ASSERT_EQ(population.xTotal, population.xSampleSize);
  ASSERT_EQ(population.yTotal, population.ySampleSize);
  for (const std::int32_t replications : {0, 200}) {
    RunOptions options;
    options.sampleSizes = {{population.xSampleSize, population.ySampleSize}};
    ASSERT_TRUE(runStudy(meanRun(replications), kForms, dir.file("plain.txt")).ok());
    ASSERT_TRUE(runStudy(meanRun(replications), kForms, dir.file("sized.txt"), {}, options).ok());
    EXPECT_EQ(testutil::readText(dir.file("plain.txt")), testutil::readText(dir.file("sized.txt")));
  }
}

TEST(SampleSizes, SizesBelowOneAreRefusedWithNothingWritten) {
  testutil::TempDir dir;
  for (const auto& [nx, ny] : {std::pair{0, 10}, std::pair{10, 0}, std::pair{-5, 10}}) {
    RunOptions options;
    options.sampleSizes = {{nx, ny}};
    const Outcome outcome = runStudy(meanRun(10), kForms, dir.file("report.txt"), {}, options);
    EXPECT_EQ(outcome.status, Status::badInput);
    EXPECT_EQ(outcome.message, kInvalidSampleSizesError);
    EXPECT_EQ(dir.entryCount(), 0u);
  }
}

// A population pass draws nothing: mean equating ignores the sizes, the report prints them.
TEST(SampleSizes, PopulationPassPrintsTheSizesAndMeanEquatingIgnoresThem) {
  testutil::TempDir dir;
  RunResults plain, sized;
  RunObserver observer;
  observer.results = &plain;
  ASSERT_TRUE(runStudy(meanRun(0), kForms, dir.file("plain.txt"), observer).ok());
  observer.results = &sized;
  RunOptions options;
  options.sampleSizes = {{40, 70}};
  ASSERT_TRUE(runStudy(meanRun(0), kForms, dir.file("sized.txt"), observer, options).ok());
  EXPECT_EQ(plain.populationEquated, sized.populationEquated);
  EXPECT_NE(testutil::readText(dir.file("sized.txt")).find("Sample sizes (new, old):\t40.000000\t70.000000\n"),
            std::string::npos);
}

}  // namespace
}  // namespace varrow
