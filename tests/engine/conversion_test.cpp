/*
 * Checks how equated raw scores become scale scores. A conversion column is read as a
 * piecewise-linear function, addressed by a first score, a last score and a step, and its end
 * segments are extended beyond that range. The value is then rounded or truncated onto a scale
 * given by minimum, maximum and increment. Parameterized suites trace single values through
 * interpolateConversion, roundScaleScore and truncateScaleScore. The convertToScale tests check
 * that one call fills the unrounded vector by interpolation and the rounded vector by the chosen
 * mode.
 */
#include "engine/equating/conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace varrow {
namespace {

// ---- unrounded scale scores ------------------------------------------------------------------

struct InterpolationCase {
  const char* name;
  double equated;
  double expected;
};

class InterpolateConversionTest : public ::testing::TestWithParam<InterpolationCase> {};

// Form Y's conversion column 10, 12, 15, 19 for raw scores 0..3.
TEST_P(InterpolateConversionTest, FollowsTheSegments) {
  // The segment slopes are 2, 3 and 4, one for each unit step of the raw score.
  const std::vector<double> column{10, 12, 15, 19};
  const double e = GetParam().equated;
  double out = 0.0;
  // As called here: one score, a column of 4 ordinates, first score 0, last score 3, step 1.
  interpolateConversion(1, 4, &e, column.data(), 0.0, 3.0, 1.0, &out);
  EXPECT_DOUBLE_EQ(out, GetParam().expected);
}

// Traced cases: 1.5 lies on the segment of slope 3, giving 12 + 0.5·3 = 13.5. 3.5 extends the last
// slope 4: 19 + 2 = 21. -0.5 extends the first slope 2: 10 − 1 = 9, and -10 gives 10 − 20 = -10.
// 2.25 gives 15 + 0.25·4 = 16.
INSTANTIATE_TEST_SUITE_P(
    Column10To19, InterpolateConversionTest,
    ::testing::Values(InterpolationCase{"Midpoint", 1.5, 13.5}, InterpolationCase{"FirstRawScore", 0.0, 10.0},
                      InterpolationCase{"LastRawScoreOnLastSegment", 3.0, 19.0},
                      InterpolationCase{"InnerRawScore", 2.0, 15.0},
                      InterpolationCase{"AboveExtendsLastSegment", 3.5, 21.0},
                      InterpolationCase{"BelowExtendsFirstSegment", -0.5, 9.0},
                      InterpolationCase{"FarBelow", -10.0, -10.0}, InterpolationCase{"Quarter", 2.25, 16.0}),
    [](const ::testing::TestParamInfo<InterpolationCase>& info) { return std::string(info.param.name); });

// The sum is formed as slope * e plus the segment's intercept; measuring from the segment's left
// end instead differs in the last bit for these scores.
TEST(InterpolateConversion, EvaluatesSlopeTimesScorePlusIntercept) {
  // Both scores lie on the last segment, 15.7 to 19.1. The expected values are hex-float literals,
  // so the comparison is exact to the last bit.
  const std::vector<double> column{10.0, 12.3, 15.7, 19.1};
  const std::vector<double> equated{2.512, 2.604};
  std::vector<double> out(2);
  interpolateConversion(2, 4, equated.data(), column.data(), 0.0, 3.0, 1.0, out.data());
  EXPECT_EQ(out[0], 0x1.170d844d013aap+4);
  EXPECT_EQ(out[1], 0x1.1c0ebedfa43fep+4);
}

// With first 10 and step 2 the ordinates sit at 10, 12 and 14. 11 gives 3 and 13 gives 5.5. 9
// extends slope 2 per unit to 1 − 2 = -1, and 16 extends slope 0.5 per unit to 6 + 1 = 7.
TEST(InterpolateConversion, UsesFirstAndStepOfTheTable) {
  // Ordinates at 10, 12, 14.
  const std::vector<double> table{1, 5, 6};
  const std::vector<double> x{11, 13, 9, 16};
  std::vector<double> out(4);
  interpolateConversion(4, 3, x.data(), table.data(), 10.0, 14.0, 2.0, out.data());
  EXPECT_EQ(out, (std::vector<double>{3, 5.5, -1, 7}));
}

// ---- rounded scale scores --------------------------------------------------------------------

struct RoundCase {
  const char* name;
  double value, min, max, inc;
  int mode;
  double expected;
};

class ScaleRoundingTest : public ::testing::TestWithParam<RoundCase> {};

TEST_P(ScaleRoundingTest, MapsOntoTheScale) {
  const RoundCase& c = GetParam();
  // Mode 0 selects rounding; any other mode selects truncation.
  const double result = c.mode == 0 ? roundScaleScore(c.value, c.min, c.max, c.inc)
                                    : truncateScaleScore(c.value, c.min, c.max, c.inc);
  EXPECT_EQ(result, c.expected);
  // The sign-bit check separates -0.0 from +0.0, so truncating -0.3 must give a plain +0.
  EXPECT_EQ(std::signbit(result), std::signbit(c.expected));
}

// Halves round upward, also for negatives (-1.5 gives -1). Multiples count from zero, not from the
// minimum: 3.4 with minimum 0.5 gives 3. A minimum or maximum that is not a multiple is still
// returned when clamped. Rounding may land half an increment above the maximum (9.7 gives 10 with
// maximum 9.8). NaN gives the minimum. With increment 2, 151 gives 152 and 149 gives 150.
INSTANTIATE_TEST_SUITE_P(
    Scales, ScaleRoundingTest,
    ::testing::Values(RoundCase{"HalfGoesUp", 57.5, 0, 100, 1, 0, 58}, RoundCase{"BelowHalf", 57.4, 0, 100, 1, 0, 57},
                      RoundCase{"AtMax", 100, 0, 100, 1, 0, 100}, RoundCase{"AboveMax", 250, 0, 100, 1, 0, 100},
                      RoundCase{"AtMin", 0, 0, 100, 1, 0, 0}, RoundCase{"BelowMin", -4, 0, 100, 1, 0, 0},
                      RoundCase{"JustAboveMin", 0.3, 0, 100, 1, 0, 0},
                      RoundCase{"NegativeRoundsToNearest", -1.2, -10, 10, 1, 0, -1},
                      RoundCase{"NegativeHalfGoesUp", -1.5, -10, 10, 1, 0, -1},
                      RoundCase{"NegativeBeyondHalf", -1.7, -10, 10, 1, 0, -2},
                      RoundCase{"IncrementTwo", 151, 100, 200, 2, 0, 152},
                      RoundCase{"IncrementTwoHalfway", 149, 100, 200, 2, 0, 150},
                      RoundCase{"MultiplesCountFromZero", 3.4, 0.5, 10.5, 1, 0, 3},
                      RoundCase{"MinNotAMultiple", 0.5, 0.5, 10.5, 1, 0, 0.5},
                      RoundCase{"MaxNotAMultiple", 10.5, 0.5, 10.5, 1, 0, 10.5},
                      RoundCase{"MayPassMaxByHalfAnIncrement", 9.7, 0, 9.8, 1, 0, 10},
                      RoundCase{"NotANumberGivesMin", std::numeric_limits<double>::quiet_NaN(), 1, 36, 1, 0, 1},
                      RoundCase{"TruncationDropsFraction", 57.9, 0, 100, 1, 1, 57},
                      RoundCase{"TruncationTowardZero", -1.7, -10, 10, 1, 1, -1},
                      RoundCase{"TruncationGivesPlainZero", -0.3, -10, 10, 1, 1, 0},
                      RoundCase{"TruncationClampsAtMax", 100, 0, 100, 1, 1, 100},
                      RoundCase{"TruncationClampsAtMin", -1, 0, 100, 1, 1, 0}),
    [](const ::testing::TestParamInfo<RoundCase>& info) { return std::string(info.param.name); });

// ---- convertToScale --------------------------------------------------------------------------

TEST(ConvertToScale, FillsUnroundedThenRounded) {
  const std::vector<double> column{10, 12, 15, 19};
  const std::vector<double> equated{1.5, 3.5, -0.5, 2.9, 0.0};
  std::vector<double> unrounded(5), rounded(5);
  // Scale minimum 9.5, maximum 20, increment 1.
  const ScaleSpec scale{9.5, 20.0, 1.0};

  convertToScale(scale, 0, equated, column, unrounded, rounded);
  EXPECT_DOUBLE_EQ(unrounded[0], 13.5);
  EXPECT_DOUBLE_EQ(unrounded[1], 21.0);
  EXPECT_DOUBLE_EQ(unrounded[2], 9.0);
  // 2.9 lies on the segment 15 to 19: 15 + 0.9·4 = 18.6.
  EXPECT_DOUBLE_EQ(unrounded[3], 18.6);
  EXPECT_DOUBLE_EQ(unrounded[4], 10.0);
  // Rounded values: 13.5 goes up to 14, 21 is clamped to 20, 9.0 is raised to the minimum 9.5,
  // 18.6 gives 19, and 10 stays.
  EXPECT_EQ(rounded, (std::vector<double>{14, 20, 9.5, 19, 10}));

  // Truncation changes only the in-range fractions: 13.5 gives 13 and 18.6 gives 18. The clamped
  // values are the same as under rounding.
  convertToScale(scale, 1, equated, column, unrounded, rounded);
  EXPECT_EQ(rounded, (std::vector<double>{13, 20, 9.5, 18, 10}));
}

// Two ordinates make a single segment of slope 2, extended both ways: -1 gives 98 and 3 gives 106.
TEST(ConvertToScale, TwoPointColumnIsOneLine) {
  const std::vector<double> column{100, 102};
  const std::vector<double> equated{-1, 0, 0.25, 1, 3};
  std::vector<double> unrounded(5), rounded(5);
  // The scale 0 to 1000 is wide enough that nothing is clamped. Only 100.5 moves, rounding up to
  // 101.
  convertToScale({0, 1000, 1}, 0, equated, column, unrounded, rounded);
  EXPECT_EQ(unrounded, (std::vector<double>{98, 100, 100.5, 102, 106}));
  EXPECT_EQ(rounded, (std::vector<double>{98, 100, 101, 102, 106}));
}

}  // namespace
}  // namespace varrow
