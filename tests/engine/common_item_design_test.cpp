// The common-item design through the engine: group files read into the prepared population, the
// draws, the population equating and the replication loop, against the kernels and theory.

#include "engine/common_item/common_item_design.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "engine/equating/candidates.h"
#include "engine/study/accumulator.h"
#include "engine/study/replications.h"
#include "methods/common_item/equate.h"
#include "methods/common_item/linear_se.h"
#include "methods/common_item_fixtures.h"
#include "methods/equipercentile.h"
#include "methods/mean_linear.h"
#include "support/temp_dir.h"

namespace varrow {
namespace {

const ScaleSpec kScale{0.0, 40.0, 1.0};

// A joint table as a group file of "score anchor count" lines (empty cells left out).
std::string groupFileText(const JointTable& t) {
  std::ostringstream text;
  for (std::size_t x = 0; x < t.scores; ++x) {
    for (std::size_t v = 0; v < t.anchors; ++v) {
      if (t.view().at(x, v) > 0.0) text << x << ' ' << v << ' ' << t.view().at(x, v) << '\n';
    }
  }
  return text.str();
}

class CommonItemDesignTest : public ::testing::Test {
 protected:
  // Writes both groups' files and prepares the population; the small fixture lists anchor scores
  // above total scores, so its anchor is external.
  void prepare(const JointTable& p, const JointTable& q, double w1 = kProportionalWeight,
               bool forSampling = true) {
    settings.xGroupPath = dir_.write("p.txt", groupFileText(p));
    settings.yGroupPath = dir_.write("q.txt", groupFileText(q));
    settings.w1 = w1;
    settings.anchor = AnchorKind::external;
    ASSERT_TRUE(prepareCommonItem(settings, forSampling, population).ok());
  }

  testutil::TempDir dir_;
  CommonItemRun settings;
  CommonItemPopulation population;
};

// The population pass of each method is the kernel's equating of the files' tables, at the
// proportional weight NP / (NP + NQ) (22 and 21 examinees) and at a given one.
TEST_F(CommonItemDesignTest, PopulationEquatingIsTheKernels) {
  const JointTable p = testutil::smallP(), q = testutil::smallQ();
  for (const double w1 : {kProportionalWeight, 0.25}) {
    prepare(p, q, w1);
    const CommonItemDesign design(population);
    const double expectedW1 = w1 == kProportionalWeight ? 22.0 / 43.0 : w1;
    EXPECT_DOUBLE_EQ(design.w1(), expectedW1);
    const std::pair<int, CommonItemMethod> rows[] = {{kTucker, CommonItemMethod::tucker},
                                                     {kLevine, CommonItemMethod::levineObserved},
                                                     {kBraunHolland, CommonItemMethod::braunHolland},
                                                     {kFrequencyEstimation, CommonItemMethod::frequencyEstimation},
                                                     {kChainedEquipercentile, CommonItemMethod::chainedEquipercentile}};
    for (const auto& [code, kernel] : rows) {
      std::vector<double> expected(p.scores);
      ASSERT_TRUE(equateCommonItem(kernel, p.view(), q.view(), {expectedW1, AnchorKind::external}, expected));
      EquatingWorkspace workspace;
      EquatedConversion conversion;
      ASSERT_TRUE(equatePopulation(design, Candidate(code), kScale, workspace, conversion).ok()) << code;
      for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(conversion.equated[i], expected[i], 1e-12) << code << " score " << i;
    }
  }
}

// A random-groups method is refused under the design, by name.
TEST_F(CommonItemDesignTest, RandomGroupsMethodsAreRefused) {
  prepare(testutil::smallP(), testutil::smallQ());
  const CommonItemDesign design(population);
  EXPECT_EQ(designProblem(Candidate(kLinear), design), "linear does not equate under the common-item design");
  EXPECT_EQ(designProblem(Candidate(kIdentityMethod), design), "");
  // Rows both designs share take the design; a synthetic base must take it too.
  const std::pair<const char*, const char*> cases[] = {
      {"circle-arc", ""},
      {"circle-arc-symmetric", ""},
      {"synthetic:w=0.5,base=tucker", ""},
      {"synthetic:w=0.5,base=linear", "base of synthetic: linear does not equate under the common-item design"},
      {"kernel-pse", ""},
      {"kernel-chained:bandwidth=0.5", ""},
      {"kernel", "kernel does not equate under the common-item design"},
  };
  for (const auto& [text, problem] : cases) {
    std::vector<Candidate> c;
    ASSERT_EQ(parseCandidates(text, c), "") << text;
    EXPECT_EQ(designProblem(c[0], design), problem) << text;
  }
}

// Every replication draws NP examinees from P's cells and NQ from Q's, never from an empty cell,
// and hands the methods the joint tables with their marginals; philox draws the same whatever
// the order.
TEST_F(CommonItemDesignTest, DrawsFillEachGroupsCells) {
  prepare(testutil::smallP(), testutil::smallQ());
  setCommonItemSampleSizes(population, 50, 30);
  const CommonItemDesign design(population);
  for (const GeneratorKind kind : {GeneratorKind::legacy, GeneratorKind::philox}) {
    const auto draws = design.newDraws({kind, 12345, LegacyStreams::one});
    const auto samples = design.newSamples();
    for (std::int64_t r = 0; r < 20; ++r) {
      draws->draw(r, *samples);
      const EquatingInput in = samples->input();
      EXPECT_EQ(in.xSize, 50.0);
      EXPECT_EQ(in.ySize, 30.0);
      const std::pair<JointView, JointView> groups[] = {{in.p, population.p.table.view()},
                                                        {in.q, population.q.table.view()}};
      for (const auto& [sample, table] : groups) {
        EXPECT_NEAR(std::accumulate(sample.cells.begin(), sample.cells.end(), 0.0), 1.0, 1e-12);
        for (std::size_t k = 0; k < sample.cells.size(); ++k) {
          if (table.cells[k] == 0.0) {
            EXPECT_EQ(sample.cells[k], 0.0) << "cell " << k;
          }
        }
      }
      std::vector<double> marginal(population.p.table.scores);
      scoreMarginal(in.p, marginal);
      for (std::size_t i = 0; i < marginal.size(); ++i) EXPECT_DOUBLE_EQ(in.x[i], marginal[i]);
      EXPECT_EQ(in.anchor, AnchorKind::external);
    }
  }
  const auto first = design.newDraws({GeneratorKind::philox, 777, LegacyStreams::one});
  const auto second = design.newDraws({GeneratorKind::philox, 777, LegacyStreams::one});
  const auto a = design.newSamples(), b = design.newSamples();
  second->draw(3, *b);
  first->draw(0, *a);
  first->draw(3, *a);
  EXPECT_TRUE(std::equal(a->input().p.cells.begin(), a->input().p.cells.end(), b->input().p.cells.begin()));
}

// Equivalent groups (Q with P's anchor distribution): the synthetic corrections vanish, so
// through the whole path Tucker is the random-groups linear equating of P's X and Q's Y marginals,
// and frequency estimation and chained equipercentile are their equipercentile equating.
TEST_F(CommonItemDesignTest, EquivalentGroupsGiveTheRandomGroupsEquatingOfTheMarginals) {
  prepare(testutil::smallP(), testutil::smallQSameAnchor(), 0.3);
  const CommonItemDesign design(population);
  std::vector<double> linear(population.xMarginal.size()), equipercentile(population.xMarginal.size());
  ASSERT_NE(equateMeanOrLinear(population.xMarginal, population.yMarginal, 0, linear), 0);
  ASSERT_NE(equateEquipercentile(population.xMarginal, population.yMarginal, equipercentile), 0);
  const std::pair<int, const std::vector<double>*> cases[] = {
      {kTucker, &linear}, {kFrequencyEstimation, &equipercentile}, {kChainedEquipercentile, &equipercentile}};
  for (const auto& [code, expected] : cases) {
    EquatingWorkspace workspace;
    EquatedConversion conversion;
    ASSERT_TRUE(equatePopulation(design, Candidate(code), kScale, workspace, conversion).ok()) << code;
    for (std::size_t i = 0; i < expected->size(); ++i)
      EXPECT_NEAR(conversion.equated[i], (*expected)[i], 1e-9) << code << " score " << i;
  }
}

// The bootstrap SD of Tucker's equated scores agrees with the delta-method SE of the same
// design. 4000 philox replications put the SD's Monte-Carlo error near 1.1%; the check allows four
// of the accumulator's own Monte-Carlo standard errors plus 1% for the delta method's bias at
// these sizes.
TEST(CommonItemBootstrap, TuckerStandardErrorsMatchTheDeltaMethod) {
  CommonItemRun settings;
  settings.xGroupPath = std::string(VARROW_EXAMPLES) + "/neat/xgroup.txt";
  settings.yGroupPath = std::string(VARROW_EXAMPLES) + "/neat/ygroup.txt";
  CommonItemPopulation population;
  ASSERT_TRUE(prepareCommonItem(settings, true, population).ok());
  const CommonItemDesign design(population);
  const int xCount = design.xCount();
  ScoreAccumulator accumulator(xCount, kScale, conversionGridSize(kScale, xCount), true);
  CandidateTrack track{Candidate(kTucker), &accumulator, 0, {}};
  ReplicationSettings loop;
  loop.replications = 4000;
  loop.scale = kScale;
  loop.draws = {GeneratorKind::philox, 20261217, LegacyStreams::one};
  ASSERT_TRUE(runReplications(design, std::span(&track, 1), loop).ok());
  const ScoreStatistics stats = accumulator.finish();

  std::vector<double> se(static_cast<std::size_t>(xCount));
  ASSERT_TRUE(commonItemLinearSe(CommonItemLinear::tucker, population.p.table.view(), design.xSampleSize(),
                                 population.q.table.view(), design.ySampleSize(), design.w1(), AnchorKind::internal,
                                 se));
  for (std::size_t i = 0; i < se.size(); ++i) {
    const double allowed = 4.0 * stats.sdErrorEquated[i] + 0.01 * se[i];
    EXPECT_NEAR(stats.sdEquated[i], se[i], allowed) << "score " << i;
  }
}

// Reading faults name the file: a group file that is missing, a Table file without every Y raw
// score or with a score outside the form.
TEST_F(CommonItemDesignTest, ReadingFaultsNameTheFile) {
  settings.xGroupPath = (dir_.path() / "missing.txt").string();
  settings.yGroupPath = dir_.write("q.txt", groupFileText(testutil::smallQ()));
  Outcome outcome = prepareCommonItem(settings, true, population);
  EXPECT_EQ(outcome.status, Status::badInput);
  EXPECT_NE(outcome.message.find("missing.txt"), std::string::npos) << outcome.message;

  const std::string table = dir_.write("scale.txt", "0 10\n1 12\n\n2 14\n3 15.5\n");
  std::vector<double> scale;
  ASSERT_TRUE(readScaleTable(table, 4, scale).ok());
  EXPECT_EQ(scale, (std::vector<double>{10, 12, 14, 15.5}));
  const std::pair<const char*, const char*> bad[] = {
      {"0 10\n1 12\n2 14\n", "raw score 3 has no scale score"},
      {"0 10\n1 12\n2 14\n3 15\n4 16\n", "line 5: raw score 4 is not one of form Y's 0 to 3"},
      {"0 10\n0 11\n", "line 2: raw score 0 is listed twice"},
      {"0 ten\n", "line 1: a line is a Y raw score and its scale score"},
      {"0 1 2\n", "line 1: a line is a Y raw score and its scale score"},
      {"1.5 3\n", "line 1: raw score 1.5 is not one of form Y's 0 to 3"},
  };
  for (const auto& [text, reason] : bad) {
    outcome = readScaleTable(dir_.write("bad.txt", text), 4, scale);
    EXPECT_EQ(outcome.status, Status::badInput) << text;
    EXPECT_NE(outcome.message.find(reason), std::string::npos) << outcome.message;
    EXPECT_NE(outcome.message.find("bad.txt"), std::string::npos) << outcome.message;
  }
}

}  // namespace
}  // namespace varrow
