/*
 * Checks mean and linear equating, and the score moments they rest on, with small distributions
 * whose moments can be worked by hand. The equate helper prefills its output with -99 and also
 * checks the returned status, so failure cases pass 0 as the expected result.
 */
#include "methods/mean_linear.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace varrow {
namespace {

std::vector<double> equate(const std::vector<double>& fX, const std::vector<double>& fY, short meanOnly,
                           int expectedResult = 1) {
  // -99 marks any entry the call leaves unwritten.
  std::vector<double> eq(fX.size(), -99.0);
  EXPECT_EQ(equateMeanOrLinear(fX, fY, meanOnly, eq), expectedResult);
  return eq;
}

TEST(ScoreMoments, PopulationMomentsWithoutDividingByMass) {
  // Scores are the indices 0, 1, 2: mean 0·0.25 + 1·0.5 + 2·0.25 = 1, variance 0.25·1 + 0.25·1 =
  // 0.5.
  const Moments m = scoreMoments(std::vector<double>{0.25, 0.5, 0.25});
  EXPECT_DOUBLE_EQ(m.mean, 1.0);
  EXPECT_DOUBLE_EQ(m.sd, std::sqrt(0.5));
  // Half the mass: the moments are not rescaled to a total of 1.
  const Moments half = scoreMoments(std::vector<double>{0.0, 0.0, 0.5});
  EXPECT_DOUBLE_EQ(half.mean, 1.0);
  EXPECT_DOUBLE_EQ(half.sd, std::sqrt(0.5));
}

TEST(EquateMeanOrLinear, IdenticalFormsGiveTheIdentity) {
  const std::vector<double> f{0.1, 0.2, 0.4, 0.2, 0.1};
  for (const short meanOnly : {short{0}, short{1}}) {
    const std::vector<double> eq = equate(f, f, meanOnly);
    for (std::size_t x = 0; x < f.size(); ++x) EXPECT_DOUBLE_EQ(eq[x], static_cast<double>(x)) << meanOnly;
  }
}

const std::vector<double> kX{0.25, 0.5, 0.25};  // mean 1, sd 0.70710678
const std::vector<double> kY{0, 0.5, 0, 0.5};   // mean 2, sd 1

TEST(EquateMeanOrLinear, MeanEquatingShiftsByTheMeanDifference) {
  // Mean equating adds 2 − 1 = 1 to each X score.
  EXPECT_EQ(equate(kX, kY, 1), (std::vector<double>{1, 2, 3}));
}

TEST(EquateMeanOrLinear, LinearEquatingScalesByTheSdRatio) {
  // Linear equating gives 2 + (x − 1)/sqrt(0.5), so 2 − sqrt 2, 2 and 2 + sqrt 2.
  const std::vector<double> eq = equate(kX, kY, 0);
  ASSERT_EQ(eq.size(), 3u);
  EXPECT_NEAR(eq[0], 0.58578644, 5e-9);
  EXPECT_NEAR(eq[1], 2.0, 1e-12);
  EXPECT_NEAR(eq[2], 3.41421356, 5e-9);
}

TEST(EquateMeanOrLinear, SpreadlessYGivesSlopeZero) {
  // Y has all its mass on score 2, so its sd is 0 and every X score maps to the Y mean.
  const std::vector<double> eq = equate(kX, {0, 0, 1, 0}, 0);
  for (const double e : eq) EXPECT_DOUBLE_EQ(e, 2.0);
}

TEST(EquateMeanOrLinear, SpreadlessXFailsLinearButNotMean) {
  const std::vector<double> x{0, 1, 0};
  // X has sd 0, so linear equating reports 0, while the mean shift of 1 still works.
  equate(x, kY, 0, 0);
  EXPECT_EQ(equate(x, kY, 1), (std::vector<double>{1, 2, 3}));
}

TEST(EquateMeanOrLinear, OutputHasOneEntryPerXScore) {
  const std::vector<double> eq = equate({0.5, 0.5}, {0.2, 0.2, 0.2, 0.2, 0.2}, 1);
  // Only the Y moments depend on the five Y scores; X has two scores and gets two entries.
  EXPECT_EQ(eq, (std::vector<double>{1.5, 2.5}));
}

}  // namespace
}  // namespace varrow
