/*
 * Tests equipercentile equating of a discrete X distribution onto Y's scale.
 * equipercentileEquate(yMin, yInc, x, y, tol, eq) turns both inputs in place into cumulative
 * proportions and writes each X score's equivalent. cumulativeProportions mixes in a uniform share
 * of weight tol when a score is empty, or with weight -tol whenever tol is negative.
 * equateEquipercentile runs the same computation on copies and returns 1, or 0 when it cannot get
 * scratch storage. Table cases pin hand-computed equivalents around empty scores, and a randomized
 * check keeps the equivalents within Y's real limits and non-decreasing.
 */
#include "methods/equipercentile.h"
#include "methods/failing_allocation.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace varrow {
namespace {

struct EquateCase {
  std::string name;
  std::vector<double> fX;
  std::vector<double> fY;
  double tol;
  std::vector<double> expected;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const EquateCase& c, std::ostream* os) { *os << c.name; }

class EquipercentileTable : public testing::TestWithParam<EquateCase> {};

TEST_P(EquipercentileTable, GivesTheHandComputedEquivalents) {
  const EquateCase& c = GetParam();
  std::vector<double> x = c.fX;
  std::vector<double> y = c.fY;
  // The -99 fill shows that every entry gets written.
  std::vector<double> eq(x.size(), -99.0);
  equipercentileEquate(0.0, 1.0, x, y, c.tol, eq);
  ASSERT_EQ(eq.size(), c.expected.size());
  for (std::size_t i = 0; i < eq.size(); ++i) EXPECT_NEAR(eq[i], c.expected[i], 1e-12) << "X score " << i;
}

// SkewedPair traced: X cumulates to 0.2, 0.5, 1.0 and Y to 0.5, 0.8, 1.0. X score 2 has rank 0.5 +
// 0.5/2 = 0.75, which lies above G(0) = 0.5 and below G(1) = 0.8, so it maps to 1 - 0.5 + (0.75 -
// 0.5)/0.3 = 4/3. X score 0 has rank 0.1 and maps to -0.5 + 0.1/0.5 = -0.3.
INSTANTIATE_TEST_SUITE_P(
    Cases, EquipercentileTable,
    testing::Values(
        EquateCase{"IdenticalUniformGivesIdentity", {0.25, 0.25, 0.25, 0.25}, {0.25, 0.25, 0.25, 0.25}, 1e-6,
                   {0, 1, 2, 3}},
        EquateCase{"CountsAreNormalised", {1, 1, 1, 1}, {1, 1, 1, 1}, 1e-6, {0, 1, 2, 3}},
        EquateCase{"SkewedPair", {0.2, 0.3, 0.5}, {0.5, 0.3, 0.2}, 1e-6, {-0.3, 0.2, 4.0 / 3.0}},
        EquateCase{"EmptyYScoreSkippedWithoutMixing", {0.5, 0.5}, {0.5, 0.0, 0.5}, 0.0, {0, 2}},
        EquateCase{"EmptyYScoreMixedIn",
                   {0.5, 0.5},
                   {0.5, 0.0, 0.5},
                   1e-6,
                   {1.6666672220111423e-07, 1.9999998333332778}},
        EquateCase{"EmptyXScoreZeroMapsToLowerLimit", {0.0, 0.5, 0.5}, {0.5, 0.5}, 1e-6, {-0.5, 0, 1}},
        EquateCase{"EmptyXAndYScoreZero", {0.0, 0.5, 0.5}, {0.0, 0.5, 0.5}, 1e-6, {0.5, 1, 2}},
        EquateCase{"EmptyScoreZeroAloneDoesNotMix", {0.5, 0.5}, {0.0, 0.5, 0.5}, 1e-6, {1, 2}},
        EquateCase{"RankEqualToCumulativeIsPassedOver", {0.5, 0.5}, {0.25, 0.75}, 1e-6, {0.5, 1.1666666666666665}},
        // P of X score 1 is 0.5 = G(0) = G(1): the empty Y score 1 is passed over, not located.
        EquateCase{"RankAtAnEmptyYScoreSkipsIt", {0.25, 0.5, 0.25}, {0.5, 0.0, 0.5}, 0.0, {-0.25, 1.5, 2.25}},
        // P reaches 1 at the empty top X score; the top Y score is empty too, so its fraction is 0.
        EquateCase{"EmptyTopScoresGiveFractionZero", {0.5, 0.5, 0.0}, {0.5, 0.5, 0.0}, 0.0, {0, 1, 1.5}},
        // X has no empty score yet becomes (0.65, 0.35); unmixed it would give (0.3, 1.3).
        EquateCase{"NegativeTolMixesAlways", {0.8, 0.2}, {0.5, 0.5}, -0.5, {0.15, 1.15}}),
    [](const testing::TestParamInfo<EquateCase>& info) { return info.param.name; });

// Each equivalent is the unit-scale value of SkewedPair mapped through yMin + yInc * value.
TEST(EquipercentileEquate, HonoursYMinAndYInc) {
  std::vector<double> x{0.2, 0.3, 0.5};
  std::vector<double> y{0.5, 0.3, 0.2};
  std::vector<double> eq(3);
  equipercentileEquate(10.0, 2.0, x, y, 1e-6, eq);
  EXPECT_NEAR(eq[0], 10.0 + 2.0 * -0.3, 1e-12);
  EXPECT_NEAR(eq[1], 10.0 + 2.0 * 0.2, 1e-12);
  EXPECT_NEAR(eq[2], 10.0 + 2.0 * (4.0 / 3.0), 1e-12);
}

// Counts are normalised first, so {2, 3, 5} cumulates to 0.2, 0.5, 1.0. With tol 0 the empty Y
// score is not mixed, leaving Y at 0.5, 0.5, 1.0, and both tops are exactly 1.
TEST(EquipercentileEquate, LeavesCumulativeProportionsInItsInputs) {
  std::vector<double> x{2, 3, 5};
  std::vector<double> y{1, 0, 1};
  std::vector<double> eq(3);
  equipercentileEquate(0.0, 1.0, x, y, 0.0, eq);
  EXPECT_DOUBLE_EQ(x[0], 0.2);
  EXPECT_DOUBLE_EQ(x[1], 0.5);
  EXPECT_EQ(x[2], 1.0);
  EXPECT_DOUBLE_EQ(y[0], 0.5);
  EXPECT_DOUBLE_EQ(y[1], 0.5);
  EXPECT_EQ(y[2], 1.0);
}

// Both inputs contain empty scores; the wrapper must leave its const inputs unchanged and agree
// bit for bit with the core run at tol 1e-6.
TEST(EquateEquipercentile, MatchesTheCoreAndLeavesItsInputsAlone) {
  const std::vector<double> x{0.1, 0.0, 0.4, 0.3, 0.2};
  const std::vector<double> y{0.0, 0.3, 0.3, 0.0, 0.4, 0.0};
  std::vector<double> eq(x.size(), -99.0);
  ASSERT_EQ(equateEquipercentile(x, y, eq), 1);
  EXPECT_EQ(x, (std::vector<double>{0.1, 0.0, 0.4, 0.3, 0.2}));
  EXPECT_EQ(y, (std::vector<double>{0.0, 0.3, 0.3, 0.0, 0.4, 0.0}));

  std::vector<double> cx = x;
  std::vector<double> cy = y;
  std::vector<double> expected(x.size());
  equipercentileEquate(0.0, 1.0, cx, cy, 1e-6, expected);
  EXPECT_EQ(eq, expected);
}

#if VARROW_ALLOCATION_FAILURES
// Failing the first allocation must give 0 and leave eq as it was filled.
TEST(EquateEquipercentile, FailsCleanlyWithoutScratchStorage) {
  const std::vector<double> x{0.2, 0.3, 0.5};
  const std::vector<double> y{0.5, 0.3, 0.2};
  std::vector<double> eq(3, -99.0);
  testing_support::FailNthAllocation failing(1);
  EXPECT_EQ(equateEquipercentile(x, y, eq), 0);
  EXPECT_TRUE(failing.triggered());
  EXPECT_EQ(eq, std::vector<double>(3, -99.0));
}
#endif

TEST(CumulativeProportions, LastEntryIsExactlyOne) {
  // Ten tenths do not add up to 1 in binary; the top must still be exactly 1.
  std::vector<double> f(10, 0.1);
  cumulativeProportions(f, 0.0);
  EXPECT_EQ(f.back(), 1.0);
  for (std::size_t i = 1; i < f.size(); ++i) EXPECT_GT(f[i], f[i - 1]);
  EXPECT_NEAR(f[4], 0.5, 1e-15);
}

// Adding 1e-20 to 0.5 leaves the sum unchanged, so that score counts as empty and each score gains
// tol/3 under weight 1 - tol.
TEST(CumulativeProportions, ScoreTooSmallToChangeTheSumSwitchesMixingOn) {
  std::vector<double> f{0.5, 1e-20, 0.5};
  cumulativeProportions(f, 1e-6);
  EXPECT_EQ(f[0], (1.0 - 1e-6) * 0.5 + 1e-6 / 3.0);
  EXPECT_EQ(f[1], (1.0 - 1e-6) * 1e-20 + 1e-6 / 3.0 + f[0]);
  EXPECT_EQ(f[2], 1.0);
}

// A zero at score 0 alone does not switch mixing on, as in the table case
// EmptyScoreZeroAloneDoesNotMix.
TEST(CumulativeProportions, NoEmptyScoreLeavesTheDistributionUnmixed) {
  std::vector<double> f{0.0, 0.25, 0.75};
  cumulativeProportions(f, 1e-6);
  EXPECT_EQ(f[0], 0.0);
  EXPECT_EQ(f[1], 0.25);
  EXPECT_EQ(f[2], 1.0);
}

// Weight 0.2 over two scores: 0.8 * 1.0 + 0.2/2 = 0.9.
TEST(CumulativeProportions, NegativeTolIsTheMixingWeight) {
  std::vector<double> f{1.0, 0.0};
  cumulativeProportions(f, -0.2);
  EXPECT_DOUBLE_EQ(f[0], 0.8 * 1.0 + 0.1);
  EXPECT_EQ(f[1], 1.0);
}

// A lone score's cumulative proportion is 1 whatever its count.
TEST(CumulativeProportions, SinglePointIsNeverMixed) {
  std::vector<double> f{3.0};
  cumulativeProportions(f, 1e-6);
  EXPECT_EQ(f[0], 1.0);
}

// With the callers' tol of 1e-6 no share is empty, so rounding in the cumulative sums cannot carry
// a rank past the top of Y.
TEST(EquivalentsFromCumulative, AlwaysWithinTheRealLimitsAndNonDecreasing) {
  // A fixed seed keeps the 2000 random rounds the same from run to run.
  std::mt19937 engine(20240521u);
  std::uniform_int_distribution<int> size(1, 12);
  std::uniform_real_distribution<double> mass(0.0, 1.0);
  std::bernoulli_distribution empty(0.3);
  for (int round = 0; round < 2000; ++round) {
    auto draw = [&] {
      std::vector<double> f(static_cast<std::size_t>(size(engine)));
      for (double& v : f) v = empty(engine) ? 0.0 : mass(engine);
      // About 30% of cells are zero, so adding 0.5 to one random cell makes sure the total is
      // never zero.
      f[static_cast<std::size_t>(engine() % f.size())] += 0.5;  // a positive total
      return f;
    };
    std::vector<double> x = draw();
    std::vector<double> y = draw();
    std::vector<double> eq(x.size());
    equipercentileEquate(0.0, 1.0, x, y, 1e-6, eq);
    for (std::size_t i = 0; i < eq.size(); ++i) {
      EXPECT_GE(eq[i], -0.5) << "round " << round;
      // With yMin 0 and yInc 1, Y's real limits run from -0.5 to its top score plus 0.5.
      EXPECT_LE(eq[i], static_cast<double>(y.size()) - 0.5) << "round " << round;
      if (i > 0) {
        EXPECT_GE(eq[i], eq[i - 1]) << "round " << round;
      }
    }
  }
}

}  // namespace
}  // namespace varrow
