// Kernel equating in the common-item design against its limits: equivalent groups, very large
// and very small bandwidths.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "methods/common_item/chained_equipercentile.h"
#include "methods/common_item/frequency_estimation.h"
#include "methods/common_item/linear.h"
#include "methods/kernel/kernel_common_item.h"
#include "methods/common_item_fixtures.h"

namespace varrow {
namespace {

struct Marginals {
  std::vector<double> x, y;
  Marginals(const JointTable& p, const JointTable& q) : x(p.scores), y(q.scores) {
    scoreMarginal(p.view(), x);
    scoreMarginal(q.view(), y);
  }
};

// P of 21 total scores and 8 anchor scores; Q of 19 total scores with P's anchor distribution.
struct EquivalentGroups {
  std::mt19937_64 engine{20261217};
  JointTable p = testutil::randomTable(engine, 21, 8, false);
  JointTable q = testutil::sameAnchorDistribution(engine, p, 19);
};

// With the same anchor distribution in both groups the synthetic distributions are the groups'
// own marginals at every weight, and the chained anchor steps cancel: both methods give the
// random-groups kernel equating of P's X to Q's Y, at given and at searched bandwidths. The
// tolerance covers the quantile solvers' stopping rule (1e-12 score points a solve, two chained).
TEST(KernelCommonItem, EquivalentGroupsGiveTheRandomGroupsEquating) {
  const EquivalentGroups g;
  const Marginals m(g.p, g.q);
  for (const double h : {0.0, 0.33, 0.8, 3.0}) {
    KernelSettings random;
    random.hX = random.hY = h;
    KernelWorkspace workspace;
    std::vector<double> expected(g.p.scores);
    ASSERT_EQ(equateKernelDistributions(m.x, m.y, random, expected, workspace), 1) << h;
    CommonItemKernelSettings settings;
    settings.h = h;
    for (const double w1 : {0.0, 0.4, 1.0}) {
      std::vector<double> pse(g.p.scores, -1.0);
      ASSERT_EQ(equateKernelPostStratified(g.p.view(), g.q.view(), w1, settings, pse, workspace), 1);
      for (std::size_t i = 0; i < pse.size(); ++i)
        EXPECT_NEAR(pse[i], expected[i], 1e-9) << "PSE h " << h << " w1 " << w1 << " score " << i;
    }
    std::vector<double> chained(g.p.scores, -1.0);
    ChainedBandwidths used;
    ASSERT_EQ(equateKernelChained(g.p.view(), g.q.view(), settings, chained, workspace, &used), 1);
    EXPECT_NEAR(used.hAnchorP, used.hAnchorQ, 1e-9 * used.hAnchorP) << h;
    for (std::size_t i = 0; i < chained.size(); ++i)
      EXPECT_NEAR(chained[i], expected[i], 1e-8) << "chained h " << h << " score " << i;
  }
}

// At h = 10000 every continuized distribution is normal but for its third cumulant, scaled by
// a^3 (a = sigma / h, about 5e-4 here): the equatings are the linear ones of the same
// distributions (Braun-Holland for PSE, chained linear for chained) to far better than 1e-6.
TEST(KernelCommonItem, LargeBandwidthGivesTheLinearEquatings) {
  std::mt19937_64 engine(7);
  const JointTable p = testutil::randomTable(engine, 16, 6, false);
  const JointTable q = testutil::randomTable(engine, 14, 6, false);
  CommonItemKernelSettings settings;
  settings.h = 10000.0;
  KernelWorkspace workspace;
  for (const double w1 : {0.0, 0.5, 0.9}) {
    EquatingLine line;
    ASSERT_TRUE(braunHollandLine(p.view(), q.view(), w1, line));
    std::vector<double> eq(p.scores), expected(p.scores);
    applyLine(line, expected);
    ASSERT_EQ(equateKernelPostStratified(p.view(), q.view(), w1, settings, eq, workspace), 1);
    for (std::size_t i = 0; i < eq.size(); ++i) EXPECT_NEAR(eq[i], expected[i], 1e-6) << "w1 " << w1 << " " << i;
  }
  EquatingLine chainedLine;
  ASSERT_TRUE(commonItemLine(CommonItemLinear::chained, groupMoments(p.view()), groupMoments(q.view()), 0.5,
                             AnchorKind::internal, chainedLine));
  std::vector<double> eq(p.scores), expected(p.scores);
  applyLine(chainedLine, expected);
  ASSERT_EQ(equateKernelChained(p.view(), q.view(), settings, eq, workspace), 1);
  for (std::size_t i = 0; i < eq.size(); ++i) EXPECT_NEAR(eq[i], expected[i], 1e-6) << i;
}

// At h = 0.001 the continuized distribution function at a score is its percentile rank, and its
// inverse rounds to the score whose probability band holds a rank; in the chained equating the
// anchor rank carried into Q is the discrete one as well. So each equivalent is within 1/2 of
// the unsmoothed (frequency estimation, chained equipercentile) one and next to a whole score.
TEST(KernelCommonItem, SmallBandwidthRoundsTheEquipercentileEquatings) {
  std::mt19937_64 engine(11);
  const JointTable p = testutil::randomTable(engine, 18, 7, false);
  const JointTable q = testutil::randomTable(engine, 20, 7, false);
  CommonItemKernelSettings settings;
  settings.h = 0.001;
  KernelWorkspace workspace;
  std::vector<double> kernel(p.scores), discrete(p.scores);
  const auto check = [&](const char* method) {
    for (std::size_t i = 0; i < kernel.size(); ++i) {
      EXPECT_LE(std::abs(kernel[i] - discrete[i]), 0.5 + 1e-2) << method << " score " << i;
      EXPECT_LE(std::abs(kernel[i] - std::round(kernel[i])), 1e-2) << method << " score " << i;
    }
  };
  for (const double w1 : {0.2, 0.7}) {
    ASSERT_EQ(equateKernelPostStratified(p.view(), q.view(), w1, settings, kernel, workspace), 1);
    equateFrequencyEstimation(p.view(), q.view(), w1, discrete);
    check("PSE");
  }
  ASSERT_EQ(equateKernelChained(p.view(), q.view(), settings, kernel, workspace), 1);
  equateChainedEquipercentile(p.view(), q.view(), discrete);
  check("chained");
}

// Settings no continuization takes, and a group whose anchor has no spread, fail with eq as it was.
TEST(KernelCommonItem, RefusesBadBandwidthsAndAnchorsWithoutVariance) {
  const EquivalentGroups g;
  KernelWorkspace workspace;
  std::vector<double> eq(g.p.scores, -7.0);
  for (const double h : {-1.0, std::nan(""), HUGE_VAL}) {
    CommonItemKernelSettings settings;
    settings.h = h;
    EXPECT_EQ(equateKernelPostStratified(g.p.view(), g.q.view(), 0.5, settings, eq, workspace), 0) << h;
    EXPECT_EQ(equateKernelChained(g.p.view(), g.q.view(), settings, eq, workspace), 0) << h;
  }
  JointTable flat{std::vector<double>(g.p.scores * g.p.anchors, 0.0), g.p.scores, g.p.anchors};
  for (std::size_t x = 0; x < flat.scores; ++x) flat.cells[x * flat.anchors + 2] = 1.0 + static_cast<double>(x % 3);
  EXPECT_EQ(equateKernelChained(flat.view(), g.q.view(), {}, eq, workspace), 0);
  for (const double e : eq) EXPECT_EQ(e, -7.0);
}

}  // namespace
}  // namespace varrow
