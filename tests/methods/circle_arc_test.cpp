/*
 * Tests circle-arc equating through a low, middle and high point in two forms. As the reference
 * here shows, kSimplified fits the circle to the points after the end-point line is taken out and
 * then adds the line back, while kSymmetric fits the points as they are. The arc must pass through
 * its three points, agree with referenceArc between the ends, and follow the end-point line
 * outside them. It must also match a hand-computed circle and, in the symmetric form only, invert
 * when X and Y are exchanged. Undefined configurations must return 0 and leave the equivalents
 * untouched. randomGroupsCircleArcPoints builds the points from two score distributions.
 */
#include "methods/small_sample/circle_arc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace varrow {
namespace {

// A plain second implementation: the circle's centre from the two perpendicular bisectors in
// absolute coordinates, and the half of the circle that holds the middle point.
double referenceArc(const CircleArcPoints& p, CircleArcForm form, double x) {
  // Slope of the line through the two end points.
  const double slope = (p.yHigh - p.yLow) / (p.xHigh - p.xLow);
  const auto line = [&](double at) { return p.yLow + slope * (at - p.xLow); };
  const bool simplified = form == CircleArcForm::kSimplified;
  const double y1 = simplified ? 0.0 : p.yLow;
  // In the simplified form the residual from that line is zero at both ends, so only the middle
  // point keeps a height.
  const double y2 = simplified ? p.yMiddle - line(p.xMiddle) : p.yMiddle;
  const double y3 = simplified ? 0.0 : p.yHigh;
  const double x1 = p.xLow, x2 = p.xMiddle, x3 = p.xHigh;
  // (x - cx)^2 + (y - cy)^2 = r^2 at each point; differences give two linear equations.
  const double a11 = 2 * (x2 - x1), a12 = 2 * (y2 - y1), b1 = x2 * x2 - x1 * x1 + y2 * y2 - y1 * y1;
  const double a21 = 2 * (x3 - x1), a22 = 2 * (y3 - y1), b2 = x3 * x3 - x1 * x1 + y3 * y3 - y1 * y1;
  // Cramer's rule; det is 0 for collinear points, which this reference is never asked to handle.
  const double det = a11 * a22 - a12 * a21;
  const double cx = (b1 * a22 - a12 * b2) / det;
  const double cy = (a11 * b2 - a21 * b1) / det;
  const double r2 = (x1 - cx) * (x1 - cx) + (y1 - cy) * (y1 - cy);
  // Chooses the upper or the lower semicircle, whichever holds the middle point.
  const double sign = y2 > cy ? 1.0 : -1.0;
  const double y = cy + sign * std::sqrt(r2 - (x - cx) * (x - cx));
  return simplified ? line(x) + y : y;
}

struct ArcCase {
  std::string name;
  CircleArcPoints points;
};

void PrintTo(const ArcCase& c, std::ostream* os) { *os << c.name; }

// Fields are xLow, yLow, xMiddle, yMiddle, xHigh, yHigh; for example, the first case's middle
// (18.2, 20.1) lies above the line y = x through the ends.
const ArcCase kArcCases[] = {
    {"MiddleAboveLine", {0, 0, 18.2, 20.1, 40, 40}},
    {"MiddleBelowLine", {0, 0, 23.5, 21.0, 40, 40}},
    {"ChanceScoreAndShorterY", {8, 6, 17.4, 16.9, 40, 36}},
    {"SteepEnds", {0, 0, 5.5, 12.0, 20, 30}},
    {"MiddleNearLowEnd", {0, 0, 0.75, 3.0, 10, 10}},
};

class CircleArcThroughPoints : public testing::TestWithParam<ArcCase> {};

TEST_P(CircleArcThroughPoints, PassesThroughItsThreePointsInBothForms) {
  const CircleArcPoints& p = GetParam().points;
  for (const CircleArcForm form : {CircleArcForm::kSimplified, CircleArcForm::kSymmetric}) {
    CircleArc arc;
    ASSERT_TRUE(fitCircleArc(p, form, arc));
    // Tolerances scale with the size of the y values.
    const double scale = std::fabs(p.yHigh) + std::fabs(p.yLow) + 1.0;
    EXPECT_NEAR(arc.at(p.xLow), p.yLow, 1e-14 * scale);
    EXPECT_NEAR(arc.at(p.xMiddle), p.yMiddle, 1e-13 * scale);
    EXPECT_NEAR(arc.at(p.xHigh), p.yHigh, 1e-14 * scale);
  }
}

TEST_P(CircleArcThroughPoints, AgreesWithAPlainImplementationBetweenTheEnds) {
  const CircleArcPoints& p = GetParam().points;
  for (const CircleArcForm form : {CircleArcForm::kSimplified, CircleArcForm::kSymmetric}) {
    CircleArc arc;
    // The plain version has no rule for arcs that leave the function's domain.
    if (!fitCircleArc(p, form, arc)) continue;
    // Steps of 0.25 are exact in binary, so x lands on xHigh itself with no drift.
    for (double x = p.xLow; x <= p.xHigh; x += 0.25)
      EXPECT_NEAR(arc.at(x), referenceArc(p, form, x), 1e-11) << "x " << x << " form " << static_cast<int>(form);
  }
}

TEST_P(CircleArcThroughPoints, SymmetricFormInvertsWhenXAndYAreExchanged) {
  const CircleArcPoints& p = GetParam().points;
  // Exchanging the coordinates of every point mirrors the arc across y = x, so the symmetric arc
  // fitted to it should be the inverse function.
  const CircleArcPoints swapped{p.yLow, p.xLow, p.yMiddle, p.xMiddle, p.yHigh, p.xHigh};
  CircleArc forward, backward;
  if (!fitCircleArc(p, CircleArcForm::kSymmetric, forward)) GTEST_SKIP() << "arc not a function of X";
  ASSERT_TRUE(fitCircleArc(swapped, CircleArcForm::kSymmetric, backward));
  for (double x = p.xLow; x <= p.xHigh; x += 0.125) EXPECT_NEAR(backward.at(forward.at(x)), x, 1e-10) << "x " << x;
}

INSTANTIATE_TEST_SUITE_P(Cases, CircleArcThroughPoints, testing::ValuesIn(kArcCases),
                         [](const testing::TestParamInfo<ArcCase>& info) { return info.param.name; });

// Ends (0, 0) and (10, 10), middle (5, 6): after the line is removed the circle passes through
// (0, 0), (5, 1) and (10, 0), so its centre is (5, -12) and its radius 13.
TEST(CircleArc, SimplifiedFormMatchesTheHandComputedCircle) {
  std::vector<double> eq(11, -99.0);
  // Returns 1 on success and fills the equivalents for scores 0..10.
  ASSERT_EQ(equateCircleArc({0, 0, 5, 6, 10, 10}, CircleArcForm::kSimplified, eq), 1);
  for (int x = 0; x <= 10; ++x) {
    // Line y = x plus the circle's upper half -12 + sqrt(169 - (x - 5)^2); at x = 5 this is 5 - 12
    // + 13 = 6.
    const double expected = x - 12.0 + std::sqrt(169.0 - (x - 5.0) * (x - 5.0));
    EXPECT_NEAR(eq[x], expected, 1e-14) << x;
  }
  // At x = 1: 1 - 12 + sqrt(153) = 1.369316876852982.
  EXPECT_NEAR(eq[1], 1.369316876852982, 1e-14);
  EXPECT_EQ(eq[5], 6.0);
}

TEST(CircleArc, SimplifiedFormIsNotSymmetric) {
  // Unequal slopes of the end-point line and its mirror: removing the line is not symmetric.
  const CircleArcPoints p{0, 0, 5.5, 12.0, 20, 30};
  const CircleArcPoints swapped{0, 0, 12.0, 5.5, 30, 20};
  CircleArc forward, backward;
  ASSERT_TRUE(fitCircleArc(p, CircleArcForm::kSimplified, forward));
  ASSERT_TRUE(fitCircleArc(swapped, CircleArcForm::kSimplified, backward));
  double largest = 0.0;
  // Largest error of the round trip X to Y and back.
  for (double x = 0; x <= 20; x += 0.5) largest = std::max(largest, std::fabs(backward.at(forward.at(x)) - x));
  EXPECT_GT(largest, 0.1);
}

TEST(CircleArc, CollinearPointsGiveTheStraightLineAndNearlyCollinearApproachIt) {
  for (const CircleArcForm form : {CircleArcForm::kSimplified, CircleArcForm::kSymmetric}) {
    for (const double offset : {0.0, 1e-13, -1e-9, 1e-6}) {
      // The line through (2, 1) and (38, 37) passes through (20, 19).
      std::vector<double> eq(41, -99.0);
      ASSERT_EQ(equateCircleArc({2, 1, 20, 19 + offset, 38, 37}, form, eq), 1);
      // Tolerance grows with the offset: the arc may leave the line by about the middle point's
      // own displacement.
      for (int x = 0; x <= 40; ++x) EXPECT_NEAR(eq[x], x - 1.0, 2.0 * std::fabs(offset) + 1e-13) << x;
    }
  }
}

TEST(CircleArc, FollowsTheEndPointLineOutsideTheEnds) {
  const CircleArcPoints p{2, 1, 5, 6, 8, 9};
  for (const CircleArcForm form : {CircleArcForm::kSimplified, CircleArcForm::kSymmetric}) {
    std::vector<double> eq(11, -99.0);
    ASSERT_EQ(equateCircleArc(p, form, eq), 1);
    // The line through (2, 1) and (8, 9) has slope 8/6, and the checks include both ends
    // themselves.
    for (const int x : {0, 1, 2, 8, 9, 10}) EXPECT_NEAR(eq[x], 1.0 + (x - 2.0) * 8.0 / 6.0, 1e-14) << x;
  }
}

struct UndefinedCase {
  std::string name;
  CircleArcPoints points;
  CircleArcForm form;
};

void PrintTo(const UndefinedCase& c, std::ostream* os) { *os << c.name; }

class CircleArcUndefined : public testing::TestWithParam<UndefinedCase> {};

TEST_P(CircleArcUndefined, FailsAndLeavesTheEquivalentsUntouched) {
  std::vector<double> eq(11, -99.0);
  // Returns 0 for failure, and every slot must keep its -99 sentinel.
  EXPECT_EQ(equateCircleArc(GetParam().points, GetParam().form, eq), 0);
  for (const double e : eq) EXPECT_EQ(e, -99.0);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, CircleArcUndefined,
    testing::Values(UndefinedCase{"MiddleLeftOfEnds", {0, 0, -1, 2, 10, 10}, CircleArcForm::kSimplified},
                    UndefinedCase{"MiddleOnTheHighEnd", {0, 0, 10, 9, 10, 10}, CircleArcForm::kSymmetric},
                    UndefinedCase{"EndsReversed", {10, 10, 5, 5, 0, 0}, CircleArcForm::kSimplified},
                    UndefinedCase{"NotANumber", {0, 0, 5, kNaN, 10, 10}, CircleArcForm::kSymmetric},
                    // The circle through (0, 0), (1, 5), (10, 0) has its centre at height 1.6:
                    // the middle lies above it, the ends below.
                    UndefinedCase{"PointsOnBothHalves", {0, 0, 1, 5, 10, 0}, CircleArcForm::kSymmetric},
                    // The same circle once the (flat) end-point line is taken out.
                    UndefinedCase{"ResidualBeyondTheSemicircle", {0, 0, 1, 5, 10, 0}, CircleArcForm::kSimplified}),
    [](const testing::TestParamInfo<UndefinedCase>& info) { return info.param.name; });

TEST(RandomGroupsCircleArcPoints, MiddleFromTheMeansEndsAtTheScoreRange) {
  // Scores 0..2 with mean 0.25*0 + 0.5*1 + 0.25*2 = 1.
  const std::vector<double> fX{0.25, 0.5, 0.25};     // mean 1
  const std::vector<double> fY{0.0, 0.5, 0.0, 0.5};  // mean 2
  const CircleArcPoints p = randomGroupsCircleArcPoints(fX, fY);
  EXPECT_EQ(p.xLow, 0.0);
  EXPECT_EQ(p.yLow, 0.0);
  EXPECT_DOUBLE_EQ(p.xMiddle, 1.0);
  EXPECT_DOUBLE_EQ(p.yMiddle, 2.0);
  EXPECT_EQ(p.xHigh, 2.0);
  // The end points are (0, 0) and the highest scores (2, 3), one less than each distribution's
  // length.
  EXPECT_EQ(p.yHigh, 3.0);
}

}  // namespace
}  // namespace varrow
