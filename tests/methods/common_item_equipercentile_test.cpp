#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "methods/common_item/chained_equipercentile.h"
#include "methods/common_item/frequency_estimation.h"
#include "methods/common_item/joint_table.h"
#include "methods/equipercentile.h"
#include "methods/common_item_fixtures.h"

namespace varrow {
namespace {

using testutil::smallP;
using testutil::smallQ;

void expectNear(const std::vector<double>& got, const std::vector<double>& want, double tolerance, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << " score " << i;
}

struct SyntheticCase {
  const char* name;
  std::vector<double> p;  // both tables row-major, scores rows by anchors columns
  std::vector<double> q;
  std::size_t scores;
  std::size_t anchors;
  double w1;
  std::vector<double> fs;
  std::vector<double> gs;
};

void PrintTo(const SyntheticCase& c, std::ostream* os) { *os << c.name; }

class FrequencyEstimationTable : public testing::TestWithParam<SyntheticCase> {};

// Expected values in exact fractions, computed apart from this code as
// sum_v f(x | v) (w1 h1(v) + w2 h2(v)), an unreached anchor score taking the conditional
// distribution of the nearest reached one (the lower on a tie).
TEST_P(FrequencyEstimationTable, GivesTheHandComputedSyntheticDistributions) {
  const SyntheticCase& c = GetParam();
  std::vector<double> fs(c.scores, -1.0);
  std::vector<double> gs(c.scores, -1.0);
  frequencyEstimationSynthetic({c.p, c.scores, c.anchors}, {c.q, c.scores, c.anchors}, c.w1, fs, gs);
  expectNear(fs, c.fs, 1e-15, "f_s");
  expectNear(gs, c.gs, 1e-15, "g_s");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrequencyEstimationTable,
    testing::Values(
        SyntheticCase{"Small", smallP().cells, smallQ().cells, 5, 3, 0.5,
                      {0.1396103896103896, 0.2326839826839827, 0.27525252525252525, 0.22077922077922077,
                       0.13167388167388167},
                      {0.09307359307359307, 0.18614718614718614, 0.2837662337662338, 0.23722943722943723,
                       0.19978354978354979}},
        SyntheticCase{"SmallW1Point3", smallP().cells, smallQ().cells, 5, 3, 0.3,
                      {0.1409090909090909, 0.23484848484848486, 0.27626262626262627, 0.21818181818181817,
                       0.1297979797979798},
                      {0.09393939393939393, 0.18787878787878787, 0.28454545454545455, 0.23757575757575758,
                       0.19606060606060607}},
        // P never reached anchor score 1: equally near 0 and 2, it takes 0's conditional.
        SyntheticCase{"TieTakesTheLowerAnchorScore",
                      {2, 0, 0, 1, 0, 1, 0, 0, 3, 0, 0, 1},
                      {1, 1, 0, 1, 2, 0, 0, 1, 1, 0, 1, 2},
                      4, 3, 0.5,
                      {0.35833333333333334, 0.27166666666666667, 0.2775, 0.0925},
                      {0.19375, 0.24375, 0.20416666666666666, 0.35833333333333334}},
        // P never reached anchor scores 2 and 3: both take anchor score 1's conditional.
        SyntheticCase{"UnreachedTopTakesTheNearest",
                      {2, 1, 0, 0, 1, 3, 0, 0, 0, 1, 0, 0},
                      {1, 1, 0, 0, 0, 2, 1, 0, 0, 1, 1, 1},
                      3, 4, 0.3,
                      {0.29333333333333333, 0.5466666666666666, 0.16},
                      {0.334375, 0.35625, 0.309375}}),
    [](const testing::TestParamInfo<SyntheticCase>& info) { return info.param.name; });

// w1 = 1 makes the synthetic population P: f_s is P's own X distribution, to the last bit, even
// where P has no conditional distribution for an anchor score Q reached; w1 = 0 likewise for Q.
TEST(FrequencyEstimation, WeightOneIsPAndWeightZeroIsQ) {
  const JointTable p{{2, 0, 0, 1, 0, 1, 0, 0, 3, 0, 0, 1}, 4, 3};
  const JointTable q{{1, 1, 0, 1, 2, 0, 0, 1, 1, 0, 1, 0}, 4, 3};
  std::vector<double> f1(4);
  std::vector<double> g2(4);
  scoreMarginal(p.view(), f1);
  scoreMarginal(q.view(), g2);
  std::vector<double> fs(4);
  std::vector<double> gs(4);
  frequencyEstimationSynthetic(p.view(), q.view(), 1.0, fs, gs);
  EXPECT_EQ(fs, f1);
  frequencyEstimationSynthetic(p.view(), q.view(), 0.0, fs, gs);
  EXPECT_EQ(gs, g2);
}

// Percentile ranks and their inverse taken by hand on the synthetic distributions above.
TEST(FrequencyEstimation, GivesTheHandComputedEquivalents) {
  std::vector<double> eq(5, -99.0);
  equateFrequencyEstimation(smallP().view(), smallQ().view(), 0.5, eq);
  expectNear(eq, {0.25, 1.375, 2.3129926264937706, 3.3217761557177616, 4.170458649331889}, 1e-13, "w1 0.5");
  equateFrequencyEstimation(smallP().view(), smallQ().view(), 1.0, eq);
  expectNear(eq, {0.25, 1.375, 2.306451612903226, 3.326923076923077, 4.173913043478261}, 1e-13, "w1 1");
}

TEST(ChainedEquipercentile, GivesTheHandComputedEquivalents) {
  std::vector<double> eq(5, -99.0);
  equateChainedEquipercentile(smallP().view(), smallQ().view(), eq);
  expectNear(eq, {0.25, 1.375, 2.3333333333333335, 3.3833333333333333, 4.1875}, 1e-13, "chained");
}

// Equivalent groups: both equipercentile methods are the random-groups equipercentile equating
// of the marginals, with its tolerance and tie rules (sparse tables have empty scores, so the
// uniform share is mixed in), for every w1.
TEST(CommonItemEquipercentile, EquivalentGroupsGiveTheRandomGroupsEquating) {
  std::mt19937_64 engine(977);
  for (int trial = 0; trial < 30; ++trial) {
    const std::size_t anchors = 2 + static_cast<std::size_t>(trial % 6);
    const JointTable p = testutil::randomTable(engine, 5 + static_cast<std::size_t>(trial), anchors, trial % 2 == 0);
    const JointTable q = testutil::sameAnchorDistribution(engine, p, 12, trial % 3 == 0 ? 3 : SIZE_MAX);
    std::vector<double> f1(p.scores);
    std::vector<double> g2(q.scores);
    scoreMarginal(p.view(), f1);
    scoreMarginal(q.view(), g2);
    std::vector<double> expected(p.scores);
    ASSERT_EQ(equateEquipercentile(f1, g2, expected), 1);
    std::vector<double> eq(p.scores);
    equateFrequencyEstimation(p.view(), q.view(), 0.2 * (trial % 6), eq);
    expectNear(eq, expected, 1e-9, "frequency estimation");
    equateChainedEquipercentile(p.view(), q.view(), eq);
    expectNear(eq, expected, 1e-9, "chained");
  }
}

TEST(ChainedEquipercentile, StaysWithinTheYScoresRealLimits) {
  std::mt19937_64 engine(31);
  for (int trial = 0; trial < 20; ++trial) {
    const JointTable p = testutil::randomTable(engine, 8, 4, true);
    const JointTable q = testutil::randomTable(engine, 11, 4, true);
    std::vector<double> eq(p.scores);
    equateChainedEquipercentile(p.view(), q.view(), eq);
    for (std::size_t x = 0; x < eq.size(); ++x) {
      EXPECT_GE(eq[x], -0.5);
      EXPECT_LE(eq[x], 10.5);
      if (x > 0) {
        EXPECT_GE(eq[x], eq[x - 1]) << "trial " << trial;
      }
    }
    equateFrequencyEstimation(p.view(), q.view(), 0.5, eq);
    for (std::size_t x = 1; x < eq.size(); ++x) EXPECT_GE(eq[x], eq[x - 1]) << "trial " << trial;
  }
}

// scoreAtRank is the single-rank form of equivalentsFromCumulative's search, and
// percentileRankAt undoes it on the continuous scale.
TEST(PercentileRanks, MatchTheRandomGroupsSearchAndInvertIt) {
  std::mt19937_64 engine(5);
  for (int trial = 0; trial < 50; ++trial) {
    std::vector<double> f(3 + static_cast<std::size_t>(trial % 7));
    std::vector<double> g(2 + static_cast<std::size_t>(trial % 5));
    for (double& v : f) v = testutil::unitDraw(engine) < 0.3 ? 0.0 : testutil::unitDraw(engine);
    for (double& v : g) v = testutil::unitDraw(engine) < 0.3 ? 0.0 : testutil::unitDraw(engine);
    f[1] += 0.1;
    g.back() += 0.1;
    cumulativeProportions(f, trial % 2 == 0 ? 0.0 : 1e-6);
    cumulativeProportions(g, trial % 2 == 0 ? 0.0 : 1e-6);
    std::vector<double> eq(f.size());
    equivalentsFromCumulative(0.0, 1.0, f, g, eq);
    for (std::size_t i = 0; i < f.size(); ++i) {
      const double rank = i == 0 ? f[0] * 0.5 : f[i - 1] + (f[i] - f[i - 1]) * 0.5;
      EXPECT_EQ(scoreAtRank(g, rank), eq[i]) << "trial " << trial << " score " << i;
      EXPECT_NEAR(percentileRankAt(g, eq[i]), rank, 1e-14) << "trial " << trial << " score " << i;
    }
  }
  const std::vector<double> g{0.25, 0.5, 1.0};
  EXPECT_EQ(percentileRankAt(g, -3.0), 0.0);
  EXPECT_EQ(percentileRankAt(g, 2.5), 1.0);
  EXPECT_DOUBLE_EQ(percentileRankAt(g, 1.0), 0.375);
}

}  // namespace
}  // namespace varrow
