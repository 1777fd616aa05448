// Studies drawn with the philox generator: the same bytes for any count of threads, in single
// runs, comparisons and plans; replications drawn in any order; the report naming the generator.
// Run under ThreadSanitizer by test.sh as well.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "engine/study/comparison.h"
#include "engine/output/comparison_report.h"
#include "engine/output/plan_report.h"
#include "engine/study/run_driver.h"
#include "engine/design/random_groups.h"
#include "engine/design/sample_draws.h"
#include "engine/study/accumulator.h"
#include "engine/study/replications.h"
#include "engine/study/sample_size_plan.h"
#include "example_forms.h"
#include "support/forwarding_design.h"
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

// The sizes of the runs' samples: tiny, a plan's rounds (where inversion draws most categories),
// the example's own and large ones (BTRD's), X and Y apart.
const std::pair<int, int> kDrawSizes[] = {{1, 3}, {50, 50}, {200, 210}, {0, 0}, {20000, 15000}};

Population atSizes(const Population& example, std::pair<int, int> sizes) {
  return sizes.first == 0 ? example : withSampleSizes(example, sizes.first, sizes.second);
}

// One replication's counts and proportions, X's then Y's.
struct Drawn {
  std::vector<std::int32_t> xCounts, yCounts;
  std::vector<double> x, y;
  explicit Drawn(const Population& p)
      : xCounts(static_cast<std::size_t>(p.xCount), -1), yCounts(static_cast<std::size_t>(p.yCount), -1),
        x(static_cast<std::size_t>(p.xCount)), y(static_cast<std::size_t>(p.yCount)) {}
  SampleSlots slots() { return {xCounts, yCounts, x, y}; }
  bool operator==(const Drawn&) const = default;
};

// Runs of replications, as the loop draws a block (eight at a time in vector lanes where the
// processor has AVX-512), are each replication drawn alone: whole and partial groups of eight,
// runs that start anywhere, replications past 2^32; by random groups' chains and by the mixed
// sampler the common-item design draws with (its largest categories in lanes, then the rest from
// each stream where its lane left it).
TEST(PhiloxDraws, RunsOfReplicationsAreEachDrawnAlone) {
  const Population example = testutil::exampleFormsPopulation();
  const std::pair<std::int64_t, std::size_t> runs[] = {
      {0, 1}, {5, 8}, {13, 13}, {100, 64}, {(std::int64_t{1} << 32) - 3, 9}};
  for (const std::pair<int, int>& sizes : kDrawSizes) {
    for (const PhiloxSampling sampling : {PhiloxSampling::binomialChain, PhiloxSampling::mixed}) {
      SCOPED_TRACE(sampling == PhiloxSampling::mixed ? "mixed" : "chain");
      const Population population = atSizes(example, sizes);
      ReplicationDraws draws(population, GeneratorKind::philox, 20261216, LegacyStreams::one, sampling);
      for (const auto& [first, length] : runs) {
        std::vector<Drawn> together(length, Drawn(population));
        std::vector<SampleSlots> slots;
        for (Drawn& d : together) slots.push_back(d.slots());
        draws.drawRun(first, slots);
        for (std::size_t i = 0; i < length; ++i) {
          Drawn alone(population);
          draws.draw(first + static_cast<std::int64_t>(i), alone.slots());
          ASSERT_TRUE(together[i] == alone) << sizes.first << " " << first << " + " << i;
        }
      }
    }
  }
}

// The example's philox samples, pinned: an FNV-1a hash of every proportion of replications 0 to 99 at
// each size, drawn through the design as the loop draws them. They were the same before the
// samples were drawn in runs; a change of the sampler or of its streams shows here.
TEST(PhiloxDraws, ExampleSamplesArePinned) {
  const Population example = testutil::exampleFormsPopulation();
  const std::uint64_t pinned[] = {12615785846973744614ULL, 13903446968126858512ULL, 5221079756099188636ULL,
                                  6960044920794142428ULL, 14004283534990892279ULL};
  for (std::size_t s = 0; s < std::size(kDrawSizes); ++s) {
    const Population population = atSizes(example, kDrawSizes[s]);
    const RandomGroupsDesign design(population);
    const std::unique_ptr<DesignDraws> draws = design.newDraws({GeneratorKind::philox, 20261216});
    std::vector<std::unique_ptr<DesignSamples>> samples;
    std::vector<DesignSamples*> run;
    for (int r = 0; r < 100; ++r) run.push_back(samples.emplace_back(design.newSamples()).get());
    draws->drawRun(0, run);
    std::uint64_t hash = 14695981039346656037ULL;
    for (const DesignSamples* sample : run) {
      const EquatingInput input = sample->input();
      for (const std::span<const double> form : {input.x, input.y}) {
        for (const double p : form) {
          hash ^= std::bit_cast<std::uint64_t>(p);
          hash *= 1099511628211ULL;
        }
      }
    }
    EXPECT_EQ(hash, pinned[s]) << kDrawSizes[s].first;
  }
}

// Random groups with every replication drawn alone (DesignDraws' own drawRun), as before runs.
class DrawnAloneDesign final : public testutil::ForwardingDesign {
 public:
  explicit DrawnAloneDesign(const Population& population)
      : ForwardingDesign(std::make_unique<RandomGroupsDesign>(population)) {}
  std::unique_ptr<DesignDraws> newDraws(const DrawSettings& settings) const override {
    return std::make_unique<Alone>(inner().newDraws(settings));
  }
  std::unique_ptr<Design> atSampleSizes(int, int) const override { return nullptr; }

 private:
  struct Alone final : DesignDraws {
    explicit Alone(std::unique_ptr<DesignDraws> d) : inner(std::move(d)) {}
    bool anyOrder() const override { return inner->anyOrder(); }
    void draw(std::int64_t replication, DesignSamples& samples) override { inner->draw(replication, samples); }
    std::unique_ptr<DesignDraws> inner;
  };
};

ScoreStatistics studyOf(const Design& design, const Candidate& candidate, int threads) {
  const ScaleSpec scale{1.0, 36.0, 1.0};
  ScoreAccumulator accumulator(design.xCount(), scale, conversionGridSize(scale, design.xCount()));
  CandidateTrack track{candidate, &accumulator, 0, {}};
  ReplicationSettings settings;
  settings.replications = 150;
  settings.scale = scale;
  settings.threads = threads;
  settings.draws = {GeneratorKind::philox, 20261216};
  EXPECT_TRUE(runReplications(design, std::span(&track, 1), settings).ok());
  return accumulator.finish();
}

// Whole studies, on one thread and on two: a block's replications drawn as one run give the
// statistics of each replication drawn alone, bit for bit.
TEST(PhiloxRuns, StudiesDrawnInRunsAreTheStudiesDrawnAlone) {
  const Population example = testutil::exampleFormsPopulation();
  for (const std::pair<int, int>& sizes : {std::pair{50, 50}, std::pair{20000, 15000}}) {
    const Population population = atSizes(example, sizes);
    const RandomGroupsDesign inRuns(population);
    const DrawnAloneDesign alone(population);
    for (const Candidate& candidate : {Candidate(kMeanEqu, 0.0), Candidate(kPostSmooth, 0.2)}) {
      for (const int threads : {1, 2}) {
        const ScoreStatistics a = studyOf(inRuns, candidate, threads), b = studyOf(alone, candidate, threads);
        const std::string where = std::to_string(sizes.first) + ", method " + std::to_string(candidate.method) +
                                  ", threads " + std::to_string(threads);
        EXPECT_EQ(a.meanEquated, b.meanEquated) << where;
        EXPECT_EQ(a.sdEquated, b.sdEquated) << where;
        EXPECT_EQ(a.sdRounded, b.sdRounded) << where;
        EXPECT_EQ(a.conversionCounts, b.conversionCounts) << where;
      }
    }
  }
}

}  // namespace
}  // namespace varrow
