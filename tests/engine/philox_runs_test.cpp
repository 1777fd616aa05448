// Studies drawn with the philox generator: the same bytes for any count of threads, in single
// runs, comparisons and plans; replications drawn in any order; the report naming the generator.
// Run under ThreadSanitizer by test.sh as well.

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "engine/study/comparison.h"
#include "engine/output/comparison_report.h"
#include "engine/output/plan_report.h"
#include "engine/study/run_driver.h"
#include "engine/design/sample_draws.h"
#include "engine/study/sample_size_plan.h"
#include "example_forms.h"
#include "support/temp_dir.h"

namespace varrow {
namespace {

RunParameters philoxStudy(std::int16_t method, double parameter, std::int32_t replications) {
  RunParameters p;
  p.replications = replications;
  p.seed = 20261216;
  p.method = method;
  p.smoothingParameter = parameter;
  p.columns = {2, 3, 4};
  p.scale = {1.0, 36.0, 1.0};
  p.generator = GeneratorKind::philox;
  return p;
}

// 150 replications make two full blocks of the loop and a part one.
TEST(PhiloxRuns, ReportIsTheSameOnOneThreadAndOnTwo) {
  testutil::TempDir dir;
  for (const auto& [method, parameter] : {std::pair<std::int16_t, double>{kMeanEqu, 0.0}, {kPostSmooth, 0.2}}) {
    std::vector<std::string> reports;
    for (const int threads : {1, 2}) {
      RunOptions options;
      options.threads = threads;
      const std::string path = dir.file("report" + std::to_string(threads) + ".txt");
      ASSERT_TRUE(runStudy(philoxStudy(method, parameter, 150), testutil::kExampleForms, path, {}, options).ok());
      reports.push_back(testutil::readText(path));
    }
    EXPECT_EQ(reports[0], reports[1]) << method;
  }
}

TEST(PhiloxRuns, ReportNamesTheGeneratorAfterTheSeedAndLegacyDoesNot) {
  testutil::TempDir dir;
  RunParameters p = philoxStudy(kMeanEqu, 0.0, 5);
  ASSERT_TRUE(runStudy(p, testutil::kExampleForms, dir.file("philox.txt")).ok());
  EXPECT_NE(testutil::readText(dir.file("philox.txt")).find("Seed:\t20261216\nGenerator:\tphilox\n"), std::string::npos);
  p.generator = GeneratorKind::legacy;
  ASSERT_TRUE(runStudy(p, testutil::kExampleForms, dir.file("legacy.txt")).ok());
  EXPECT_EQ(testutil::readText(dir.file("legacy.txt")).find("Generator"), std::string::npos);
}

TEST(PhiloxRuns, ComparisonSummaryIsTheSameOnOneThreadAndOnTwo) {
  testutil::TempDir dir;
  const Population population = testutil::exampleFormsPopulation();
  const std::vector<Candidate> candidates = {{kPostSmooth, 0.1}, {kMeanEqu, 0.0}, {kLinear, 0.0}};
  std::vector<std::string> outputs;
  for (const int threads : {1, 2}) {
    ComparisonSettings settings;
    settings.replications = 300;
    settings.seed = 77;
    settings.scale = {1.0, 36.0, 1.0};
    settings.generator = GeneratorKind::philox;
    settings.threads = threads;
    ComparisonResult result;
    ASSERT_TRUE(runComparison(population, candidates, settings, result).ok());
    RunParameters parameters = philoxStudy(kPostSmooth, 0.1, 300);
    parameters.seed = 77;
    const std::string summary = dir.file("summary" + std::to_string(threads) + ".txt");
    const std::string csv = dir.file("comparison" + std::to_string(threads) + ".csv");
    ASSERT_TRUE(writeComparisonSummary(summary, {testutil::kExampleForms, parameters, population.xTotal, population.yTotal, ""},
                                       result).ok());
    ASSERT_TRUE(writeComparisonCsv(csv, result).ok());
    outputs.push_back(testutil::readText(summary) + testutil::readText(csv));
  }
  EXPECT_EQ(outputs[0], outputs[1]);
  EXPECT_NE(outputs[0].find("Generator:\tphilox\n"), std::string::npos);
}

TEST(PhiloxRuns, PlanIsTheSameOnOneThreadAndOnTwo) {
  testutil::TempDir dir;
  const Population population = testutil::exampleFormsPopulation();
  std::vector<std::string> outputs;
  for (const int threads : {1, 2}) {
    PlanSettings settings;
    settings.candidates = {{kMeanEqu, 0.0}, {kLinear, 0.0}};
    settings.replications = 100;
    settings.seed = 5;
    settings.scale = {1.0, 36.0, 1.0};
    settings.sizes = {{100, 100}, {1000, 1000}, {20000, 20000}};
    settings.threads = threads;
    ASSERT_EQ(settings.generator, GeneratorKind::philox);
    PlanResult result;
    ASSERT_TRUE(runPlan(population, settings, result).ok());
    const std::string summary = dir.file("plan" + std::to_string(threads) + ".txt");
    const std::string csv = dir.file("plan" + std::to_string(threads) + ".csv");
    ASSERT_TRUE(writePlanSummary(summary, testutil::kExampleForms, settings, result).ok());
    ASSERT_TRUE(writePlanCsv(csv, result).ok());
    outputs.push_back(testutil::readText(summary) + testutil::readText(csv));
  }
  EXPECT_EQ(outputs[0], outputs[1]);
  EXPECT_NE(outputs[0].find("generator\tphilox\n"), std::string::npos);
}

// Each replication is its own stream: drawn backwards, or alone, it is what it is in order, and
// two replications or two forms are never the same sample.
TEST(PhiloxDraws, ReplicationIsTheSameSampleInAnyOrder) {
  const Population population = withSampleSizes(testutil::exampleFormsPopulation(), 500, 700);
  ReplicationDraws draws(population, GeneratorKind::philox, 9);
  ASSERT_TRUE(draws.anyOrder());
  const auto xN = static_cast<std::size_t>(population.xCount);
  const auto yN = static_cast<std::size_t>(population.yCount);
  const auto drawn = [&](std::int64_t r) {
    std::vector<std::int32_t> xCounts(xN), yCounts(yN);
    std::vector<double> x(xN), y(yN);
    draws.draw(r, {xCounts, yCounts, x, y});
    EXPECT_EQ(std::accumulate(xCounts.begin(), xCounts.end(), 0), 500);
    EXPECT_EQ(std::accumulate(yCounts.begin(), yCounts.end(), 0), 700);
    EXPECT_DOUBLE_EQ(x[3], xCounts[3] / 500.0);
    xCounts.insert(xCounts.end(), yCounts.begin(), yCounts.end());
    return xCounts;
  };
  std::vector<std::vector<std::int32_t>> forwards;
  for (std::int64_t r = 0; r < 5; ++r) forwards.push_back(drawn(r));
  for (std::int64_t r = 4; r >= 0; --r) EXPECT_EQ(drawn(r), forwards[static_cast<std::size_t>(r)]) << r;
  EXPECT_NE(forwards[0], forwards[1]);
  // Both halves of the replication's number count.
  EXPECT_NE(drawn((std::int64_t{1} << 32) + 7), drawn(7));
}

}  // namespace
}  // namespace varrow
