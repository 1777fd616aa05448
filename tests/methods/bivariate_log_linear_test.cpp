/*
 * Tests fitBivariateLogLinear on score-by-anchor tables. A converged fit must reproduce each
 * observed cross moment whose term its degrees include, and keep the zero cells of an internal
 * anchor while every other cell stays positive. A table that follows the model exactly must come
 * back unchanged. Degrees out of range must be refused without writing fitted or deviance.
 * crossMoment computes the moments and internalTable builds random internal-anchor tables.
 */
#include "methods/common_item/bivariate_log_linear.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "methods/common_item/joint_table.h"
#include "methods/common_item_fixtures.h"

namespace varrow {
namespace {

// Sum of g(x, v) * x^i * v^j over every cell; std::pow(0, 0) is 1, so i = j = 0 gives the table
// total and score 0 counts in the zero-order moments.
double crossMoment(JointView g, int i, int j) {
  double sum = 0.0;
  for (std::size_t x = 0; x < g.scores; ++x) {
    for (std::size_t v = 0; v < g.anchors; ++v) {
      sum += g.at(x, v) * std::pow(static_cast<double>(x), i) * std::pow(static_cast<double>(v), j);
    }
  }
  return sum;
}

// A table of an internal anchor: total 0..20, anchor 0..8, never above the total.
JointTable internalTable(std::uint64_t seed) {
  std::mt19937_64 engine(seed);
  // 21 total scores (0..20) by 9 anchor scores (0..8).
  JointTable t = testutil::randomTable(engine, 21, 9, true);
  for (std::size_t x = 0; x < t.scores; ++x) {
    // Zeroes every cell whose anchor exceeds the total: row x = 3 keeps v = 0..3 and clears v =
    // 4..8.
    for (std::size_t v = x + 1; v < t.anchors; ++v) t.cells[x * t.anchors + v] = 0.0;
  }
  return t;
}

struct DegreeCase {
  const char* name;
  // Brace order is score, anchor, crossScore, crossAnchor, the same order the refusal message
  // prints.
  BivariateDegrees degrees;
  AnchorKind anchor;
};

void PrintTo(const DegreeCase& c, std::ostream* os) { *os << c.name; }

class BivariateFit : public testing::TestWithParam<DegreeCase> {};

// A converged maximum-likelihood fit matches every moment its design spans.
TEST_P(BivariateFit, KeepsTheMomentsItsDesignSpans) {
  const DegreeCase& c = GetParam();
  const JointTable observed = internalTable(77);
  std::vector<double> fitted(observed.cells.size(), -1.0);
  double deviance = -1.0;
  const std::int16_t report = fitBivariateLogLinear(observed.view(), c.anchor, c.degrees, fitted, deviance);
  // A positive report means converged; 0 means refused, as the range test shows.
  ASSERT_GT(report, 0);
  EXPECT_GE(deviance, 0.0);
  const JointView f{fitted, observed.scores, observed.anchors};
  EXPECT_NEAR(crossMoment(f, 0, 0), crossMoment(observed.view(), 0, 0), 1e-6 * crossMoment(observed.view(), 0, 0));
  const auto expectKept = [&](int i, int j) {
    const double want = crossMoment(observed.view(), i, j);
    EXPECT_NEAR(crossMoment(f, i, j), want, 1e-6 * want) << "moment " << i << ", " << j;
  };
  for (int i = 1; i <= c.degrees.score; ++i) expectKept(i, 0);
  for (int j = 1; j <= c.degrees.anchor; ++j) expectKept(0, j);
  // Cross terms span every pair 1..crossScore by 1..crossAnchor: {6, 4, 2, 2} checks xv, xv^2,
  // x^2v and x^2v^2.
  for (int i = 1; i <= c.degrees.crossScore; ++i) {
    for (int j = 1; j <= c.degrees.crossAnchor; ++j) expectKept(i, j);
  }
  for (std::size_t x = 0; x < observed.scores; ++x) {
    for (std::size_t v = 0; v < observed.anchors; ++v) {
      // Internal anchors must keep their impossible cells at exactly 0, while every other fitted
      // cell, being an exponential of the linear predictor, stays strictly positive.
      if (c.anchor == AnchorKind::internal && v > x) {
        EXPECT_EQ(f.at(x, v), 0.0);
      } else {
        EXPECT_GT(f.at(x, v), 0.0);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BivariateFit,
                         testing::Values(DegreeCase{"ThreeThreeOneOne", {3, 3, 1, 1}, AnchorKind::internal},
                                         DegreeCase{"SixFourTwoTwo", {6, 4, 2, 2}, AnchorKind::internal},
                                         DegreeCase{"NoCrossTerm", {2, 2, 0, 0}, AnchorKind::internal},
                                         DegreeCase{"ExternalFillsEveryCell", {4, 3, 1, 1}, AnchorKind::external}),
                         [](const testing::TestParamInfo<DegreeCase>& info) { return info.param.name; });

// Counts that follow the model exactly come back as they are.
TEST(BivariateFitOfAModelTable, ReproducesIt) {
  JointTable t{std::vector<double>(15 * 6), 15, 6};
  for (std::size_t x = 0; x < 15; ++x) {
    for (std::size_t v = 0; v < 6; ++v) {
      const double a = static_cast<double>(x);
      const double b = static_cast<double>(v);
      // A quadratic in each score plus one a*b term: exactly the span of degrees {2, 2, 1, 1}.
      t.cells[x * 6 + v] = std::exp(2.0 + 0.3 * a - 0.02 * a * a + 0.1 * b - 0.15 * b * b + 0.04 * a * b);
    }
  }
  std::vector<double> fitted(t.cells.size());
  double deviance = -1.0;
  // The starting values are already the answer, so G2 may come out a rounding error below 0,
  // which the univariate rule reports as not converged (-1); the counts are what matters.
  ASSERT_NE(fitBivariateLogLinear(t.view(), AnchorKind::external, {2, 2, 1, 1}, fitted, deviance), 0);
  EXPECT_NEAR(deviance, 0.0, 1e-9);
  for (std::size_t k = 0; k < fitted.size(); ++k) EXPECT_NEAR(fitted[k], t.cells[k], 1e-7 * t.cells[k]) << k;
}

TEST(BivariateFitDegrees, OutsideTheirRangesAreRefused) {
  const JointTable observed = internalTable(3);
  // Zero score or anchor degree, degrees of 21 and 9 that equal the counts of total and anchor
  // scores, cross degrees of 3 against main degrees of 2, and a negative cross degree.
  const BivariateDegrees refused[] = {{0, 2, 0, 0}, {2, 0, 0, 0}, {21, 2, 1, 1}, {3, 9, 1, 1},
                                      {2, 2, 3, 1}, {2, 2, 1, 3}, {2, 2, -1, 1}};
  for (const BivariateDegrees& d : refused) {
    std::vector<double> fitted(observed.cells.size(), -1.0);
    double deviance = -1.0;
    EXPECT_EQ(fitBivariateLogLinear(observed.view(), AnchorKind::internal, d, fitted, deviance), 0)
        << d.score << " " << d.anchor << " " << d.crossScore << " " << d.crossAnchor;
    // A refusal must leave the caller's buffers untouched.
    EXPECT_EQ(fitted, std::vector<double>(observed.cells.size(), -1.0));
    EXPECT_EQ(deviance, -1.0);
  }
  // As many parameters as cells: 2 x 2 cells of an external anchor, 1 + 1 + 1 + 1 parameters.
  const JointTable tiny{{1, 2, 3, 4}, 2, 2};
  std::vector<double> fitted(4, -1.0);
  double deviance = -1.0;
  EXPECT_EQ(fitBivariateLogLinear(tiny.view(), AnchorKind::external, {1, 1, 1, 1}, fitted, deviance), 0);
}

}  // namespace
}  // namespace varrow
