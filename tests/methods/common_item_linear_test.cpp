/*
 * Checks the common-item linear methods on the shared fixture tables. A joint table goes through
 * groupMoments to a GroupMoments, commonItemLine turns two of these into an EquatingLine, and
 * applyLine writes that line into a vector of equivalents. Braun-Holland is the exception: it
 * takes the tables themselves. The tests compare hand-computed lines, special cases where a method
 * must reduce to a simpler one, and inputs that make a line undefined, where the call must return
 * false.
 */
#include "methods/common_item/linear.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "methods/common_item/frequency_estimation.h"
#include "methods/common_item/joint_table.h"
#include "methods/mean_linear.h"
#include "methods/common_item_fixtures.h"

namespace varrow {
namespace {

using testutil::smallP;
using testutil::smallQ;

// smallP totals 22 with row totals 3, 5, 6, 5, 3, so mean X is 44 / 22 = 2. Sum x² is 122, so varX
// is 122 / 22 - 4 = 34 / 22. The moments therefore divide by the table total, not by the total
// minus one.
TEST(GroupMoments, AreThePopulationMomentsOfTheTable) {
  const GroupMoments m = groupMoments(smallP().view());
  EXPECT_NEAR(m.meanX, 2.0, 1e-15);
  EXPECT_NEAR(m.meanV, 1.0, 1e-15);
  EXPECT_NEAR(m.varX, 34.0 / 22.0, 1e-15);
  EXPECT_NEAR(m.varV, 12.0 / 22.0, 1e-15);
  EXPECT_NEAR(m.covXV, 14.0 / 22.0, 1e-15);
}

// name serves both as PrintTo's output and as the generated test name. intercept and slope are the
// expected line, checked to 1e-13.
struct LineCase {
  std::string name;
  CommonItemLinear method;
  AnchorKind anchor;
  double w1;
  double intercept;
  double slope;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class CommonItemLineTable : public testing::TestWithParam<LineCase> {};

// The expected lines were computed apart from this code, in exact fractions from the formulas
// of linear.h, on smallP and smallQ (anchor means 1 and 20/21, so every d term counts).
TEST_P(CommonItemLineTable, GivesTheHandComputedLine) {
  const LineCase& c = GetParam();
  // The -99 start makes a line the call never wrote fail the comparison.
  EquatingLine line{-99.0, -99.0};
  ASSERT_TRUE(commonItemLine(c.method, groupMoments(smallP().view()), groupMoments(smallQ().view()), c.w1, c.anchor,
                             line));
  EXPECT_NEAR(line.intercept, c.intercept, 1e-13);
  EXPECT_NEAR(line.slope, c.slope, 1e-13);
}

constexpr auto kIn = AnchorKind::internal;
constexpr auto kEx = AnchorKind::external;
using M = CommonItemLinear;

// Several pairs share their numbers on purpose. Tucker gives the same line with either anchor
// kind, levineTrue the same at w1 0.5 and 0, and chained the same across weights and anchor kinds.
// So these methods must ignore those inputs, and the mean methods must keep slope 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommonItemLineTable,
    testing::Values(
        LineCase{"TuckerHalf", M::tucker, kIn, 0.5, 0.29088388995078374, 0.9986035319609182},
        LineCase{"TuckerW1Point3", M::tucker, kIn, 0.3, 0.2915586004979458, 0.999377681233958},
        LineCase{"TuckerW1One", M::tucker, kIn, 1.0, 0.28897297011420964, 0.9968178627689821},
        LineCase{"TuckerW1Zero", M::tucker, kIn, 0.0, 0.2924736265466923, 1.0006054002249665},
        LineCase{"TuckerIgnoresAnchorKind", M::tucker, kEx, 0.5, 0.29088388995078374, 0.9986035319609182},
        LineCase{"TuckerMeanHalf", M::tuckerMean, kIn, 0.5, 0.2881297446514838, 1.0},
        LineCase{"TuckerMeanW1One", M::tuckerMean, kIn, 1.0, 0.2826086956521739, 1.0},
        LineCase{"LevineInternalHalf", M::levineObserved, kIn, 0.5, 0.26914392566548084, 1.0518748214774971},
        LineCase{"LevineInternalW1Point3", M::levineObserved, kIn, 0.3, 0.2734970940755179, 1.04686486470645},
        LineCase{"LevineInternalW1One", M::levineObserved, kIn, 1.0, 0.26049757366015847, 1.0627744689838743},
        LineCase{"LevineInternalW1Zero", M::levineObserved, kIn, 0.0, 0.28113042304542946, 1.0385336744127143},
        LineCase{"LevineExternalHalf", M::levineObserved, kEx, 0.5, 0.2923763504701882, 1.0188745489337592},
        LineCase{"LevineExternalW1Zero", M::levineObserved, kEx, 0.0, 0.2931242294350793, 1.0171974815406577},
        LineCase{"LevineTrueInternal", M::levineTrue, kIn, 0.5, -0.17264021887824899, 1.279343365253078},
        LineCase{"LevineTrueInternalNoWeight", M::levineTrue, kIn, 0.0, -0.17264021887824899, 1.279343365253078},
        LineCase{"LevineTrueExternal", M::levineTrue, kEx, 0.3, 0.18295880149812735, 1.074812734082397},
        LineCase{"Chained", M::chained, kIn, 0.5, 0.2943394939856019, 1.0124544131065487},
        LineCase{"ChainedNoWeight", M::chained, kEx, 0.0, 0.2943394939856019, 1.0124544131065487},
        LineCase{"ChainedMean", M::chainedMean, kIn, 0.7, 0.2857142857142857, 1.0}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

TEST(BraunHolland, IsLinearFromTheFrequencyEstimationMoments) {
  // Two weights check that the Braun-Holland line moves with w1.
  for (const auto& [w1, intercept, slope] : {std::tuple{0.5, 0.30062396810127745, 0.9957692263441117},
                                             std::tuple{0.3, 0.3013957873388502, 0.9956313008161413}}) {
    EquatingLine line{-99.0, -99.0};
    ASSERT_TRUE(braunHollandLine(smallP().view(), smallQ().view(), w1, line));
    EXPECT_NEAR(line.intercept, intercept, 1e-13) << w1;
    EXPECT_NEAR(line.slope, slope, 1e-13) << w1;
  }
}

// With w1 = 1 the synthetic population is P: X keeps P's moments and Y gets Q's moments moved
// by the regression (Tucker) on the anchor differences d and e, with no w1 w2 d^2 term.
TEST(TuckerLine, AtWeightOneHasPsMomentsOnTheXSide) {
  const GroupMoments p = groupMoments(smallP().view());
  const GroupMoments q = groupMoments(smallQ().view());
  // g2 is Q's regression slope of total on anchor, and d is the gap between the anchor means.
  // Together they shift Q's mean and variance to the synthetic population.
  const double g2 = q.covXV / q.varV;
  const double d = p.meanV - q.meanV;
  const double meanY = q.meanX + g2 * d;
  const double sdY = std::sqrt(q.varX + g2 * g2 * (p.varV - q.varV));
  EquatingLine line;
  ASSERT_TRUE(commonItemLine(M::tucker, p, q, 1.0, kIn, line));
  // At w1 = 1 the slope is the synthetic Y spread over P's own X spread. The line must also carry
  // P's mean X to the adjusted Y mean.
  EXPECT_NEAR(line.slope, sdY / std::sqrt(p.varX), 1e-14);
  EXPECT_NEAR(line.intercept + line.slope * p.meanX, meanY, 1e-14);
  // And with w1 = 0 it is Q: Y keeps Q's moments.
  const double g1 = p.covXV / p.varV;
  // At w1 = 0 it is X that is adjusted, by P's regression slope g1, while Y keeps Q's moments.
  const double meanX = p.meanX - g1 * d;
  const double sdX = std::sqrt(p.varX - g1 * g1 * (p.varV - q.varV));
  ASSERT_TRUE(commonItemLine(M::tucker, p, q, 0.0, kIn, line));
  EXPECT_NEAR(line.slope, std::sqrt(q.varX) / sdX, 1e-14);
  EXPECT_NEAR(line.intercept + line.slope * meanX, q.meanX, 1e-14);
}

// Equivalent groups (the same anchor-score distribution, forms and conditionals still
// different): every method that models observed scores is the random-groups linear equating of
// the marginals, whatever w1.
TEST(CommonItemLine, EquivalentGroupsGiveTheRandomGroupsLinearEquating) {
  // Trials vary anchors from 2 to 6 and P's scores from 6 upward, and make the odd trials sparse.
  // Q always has 9 scores with P's anchor distribution.
  std::mt19937_64 engine(20261217);
  for (int trial = 0; trial < 20; ++trial) {
    const std::size_t anchors = 2 + static_cast<std::size_t>(trial % 5);
    const JointTable p = testutil::randomTable(engine, 6 + static_cast<std::size_t>(trial), anchors, trial % 2 == 1);
    const JointTable q = testutil::sameAnchorDistribution(engine, p, 9);
    std::vector<double> f1(p.scores);
    std::vector<double> g2(q.scores);
    scoreMarginal(p.view(), f1);
    scoreMarginal(q.view(), g2);
    std::vector<double> expected(p.scores);
    // Flag 0 gives the expected equivalents for the full linear methods. Flag 1, used below, gives
    // them for the mean methods.
    ASSERT_EQ(equateMeanOrLinear(f1, g2, 0, expected), 1);
    // w1 runs through 0, 0.25, 0.5, 0.75 and 1, including both ends.
    const double w1 = 0.25 * (trial % 5);
    std::vector<double> eq(p.scores);
    const auto check = [&](const char* what) {
      for (std::size_t x = 0; x < eq.size(); ++x) EXPECT_NEAR(eq[x], expected[x], 1e-10) << what << " trial " << trial;
    };
    for (const M method : {M::tucker, M::levineObserved, M::chained}) {
      for (const AnchorKind anchor : {kIn, kEx}) {
        EquatingLine line;
        ASSERT_TRUE(commonItemLine(method, groupMoments(p.view()), groupMoments(q.view()), w1, anchor, line));
        applyLine(line, eq);
        check("line");
      }
    }
    EquatingLine line;
    ASSERT_TRUE(braunHollandLine(p.view(), q.view(), w1, line));
    applyLine(line, eq);
    check("Braun-Holland");
    // expected is recomputed before the mean methods, and line is reused from Braun-Holland.
    ASSERT_EQ(equateMeanOrLinear(f1, g2, 1, expected), 1);
    for (const M method : {M::tuckerMean, M::chainedMean}) {
      ASSERT_TRUE(commonItemLine(method, groupMoments(p.view()), groupMoments(q.view()), w1, kIn, line));
      applyLine(line, eq);
      check("mean");
    }
  }
}

// Levine's two methods share their gammas. With equal anchor means both lines carry P's mean
// X score to Q's mean Y score, so they cross there; their slopes still differ in general (true
// scores against observed spreads). They coincide when Q's table is P's with the total doubled
// (then the internal gammas scale the way the standard deviations do).
TEST(LevineLines, CrossAtTheMeanWhenTheAnchorMeansAreEqual) {
  const JointTable p = smallP();
  // smallQSameAnchor has P's column totals 6, 10, 6, so the anchor means are equal and the
  // crossing point is exactly at P's mean X.
  const JointTable q = testutil::smallQSameAnchor();
  const GroupMoments mp = groupMoments(p.view());
  const GroupMoments mq = groupMoments(q.view());
  ASSERT_NEAR(mp.meanV, mq.meanV, 1e-15);
  for (const AnchorKind anchor : {kIn, kEx}) {
    EquatingLine observed;
    EquatingLine truth;
    ASSERT_TRUE(commonItemLine(M::levineObserved, mp, mq, 0.4, anchor, observed));
    ASSERT_TRUE(commonItemLine(M::levineTrue, mp, mq, 0.4, anchor, truth));
    EXPECT_NEAR(observed.intercept + observed.slope * mp.meanX, mq.meanX, 1e-13);
    EXPECT_NEAR(truth.intercept + truth.slope * mp.meanX, mq.meanX, 1e-13);
    // The 1e-3 gap shows the two Levine methods are still different lines, not one line computed
    // twice.
    EXPECT_GT(std::fabs(observed.slope - truth.slope), 1e-3);
  }
  // Row x of P goes to row 2x, so P's row 4 lands in row 8 and every odd row is empty. Q's total
  // is then twice P's with the anchor unchanged.
  JointTable doubled{std::vector<double>(9 * 3, 0.0), 9, 3};
  for (std::size_t x = 0; x < p.scores; ++x) {
    for (std::size_t v = 0; v < 3; ++v) doubled.cells[2 * x * 3 + v] = p.cells[x * 3 + v];
  }
  EquatingLine observed;
  EquatingLine truth;
  ASSERT_TRUE(commonItemLine(M::levineObserved, mp, groupMoments(doubled.view()), 0.4, kIn, observed));
  ASSERT_TRUE(commonItemLine(M::levineTrue, mp, groupMoments(doubled.view()), 0.4, kIn, truth));
  // Both Levine slopes come out exactly 2 and their intercepts agree, so here the lines coincide.
  EXPECT_NEAR(observed.slope, 2.0, 1e-13);
  EXPECT_NEAR(truth.slope, 2.0, 1e-13);
  EXPECT_NEAR(observed.intercept, truth.intercept, 1e-13);
}

TEST(CommonItemLine, IsUndefinedWithoutSpreadOrAssociation) {
  GroupMoments p = groupMoments(smallP().view());
  const GroupMoments q = groupMoments(smallQ().view());
  EquatingLine line{-7.0, -7.0};
  // A zero anchor variance with zero covariance leaves the regression and Levine gammas without a
  // denominator, so the three methods must return false.
  GroupMoments flatAnchor = p;
  flatAnchor.varV = 0.0;
  flatAnchor.covXV = 0.0;
  EXPECT_FALSE(commonItemLine(M::tucker, flatAnchor, q, 0.5, kIn, line));
  EXPECT_FALSE(commonItemLine(M::levineObserved, flatAnchor, q, 0.5, kIn, line));
  EXPECT_FALSE(commonItemLine(M::chained, flatAnchor, q, 0.5, kIn, line));
  GroupMoments unrelated = p;
  // A negative covariance makes levineTrue return false, and only levineTrue is checked on it.
  unrelated.covXV = -0.1;
  EXPECT_FALSE(commonItemLine(M::levineTrue, unrelated, q, 0.5, kIn, line));
  // External anchor, a total with no spread: both Levine gammas would be 0 / positive.
  GroupMoments spreadOnlyInTheAnchor = p;
  spreadOnlyInTheAnchor.varX = 0.0;
  spreadOnlyInTheAnchor.covXV = 0.0;
  EXPECT_FALSE(commonItemLine(M::levineTrue, spreadOnlyInTheAnchor, q, 0.5, kEx, line));
  EXPECT_FALSE(commonItemLine(M::levineObserved, spreadOnlyInTheAnchor, q, 0.5, kEx, line));
  // A zero total variance gives Tucker and chained no X spread to divide by.
  GroupMoments flatX = p;
  flatX.varX = 0.0;
  flatX.covXV = 0.0;
  EXPECT_FALSE(commonItemLine(M::tucker, flatX, q, 0.5, kIn, line));
  EXPECT_FALSE(commonItemLine(M::chained, flatX, q, 0.5, kIn, line));
  // After every failed call the line still holds -7, so a false return leaves the output
  // unwritten.
  EXPECT_EQ(line.intercept, -7.0);
  EXPECT_EQ(line.slope, -7.0);
}

}  // namespace
}  // namespace varrow
