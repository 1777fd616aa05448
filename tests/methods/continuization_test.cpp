#include "methods/kernel/continuization.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "methods/kernel_fixtures.h"

namespace varrow {
namespace {

using kernel_fixtures::PlainKernel;

struct Prepared {
  std::vector<double> r, cumulative;
  ScoreDistribution scores;
  explicit Prepared(std::vector<double> probabilities) : r(std::move(probabilities)), cumulative(r.size()) {
    scores = prepareScoreDistribution(r, cumulative);
  }
};

// r = (0.2, 0.5, 0.3): mean 1.1, variance 0.49; h^2 = 3 * 0.49 gives a = 1/2. Expected values
// from a separate computation of the three terms in double precision.
TEST(Continuization, MatchesHandComputedTerms) {
  const Prepared p({0.2, 0.5, 0.3});
  EXPECT_DOUBLE_EQ(p.scores.mean, 1.1);
  EXPECT_DOUBLE_EQ(p.scores.variance, 0.49);
  EXPECT_DOUBLE_EQ(p.cumulative[1], 0.7);
  Continuized c;
  ASSERT_TRUE(continuize(p.scores, std::sqrt(3.0 * 0.49), c));
  EXPECT_NEAR(c.a, 0.5, 1e-15);
  struct Point {
    double x, cdf, density, derivative;
  };
  const Point points[] = {{-0.5, 0.011075258332997927, 0.0425385657529395, 0.1403413183499557},
                          {1.1, 0.4986919433148868, 0.5650179428953725, 0.008393796054776106},
                          {2.25, 0.9503234252223549, 0.15032802812149282, -0.35647090852457747}};
  for (const Point& q : points) {
    EXPECT_NEAR(continuizedCdf(c, q.x), q.cdf, 1e-15) << q.x;
    EXPECT_NEAR(continuizedDensity(c, q.x), q.density, 1e-15) << q.x;
    EXPECT_NEAR(continuizedDensityDerivative(c, q.x), q.derivative, 1e-15) << q.x;
  }
}

class ContinuizationByBandwidth : public testing::TestWithParam<double> {};

TEST_P(ContinuizationByBandwidth, AgreesWithPlainSumsOverEveryScore) {
  const double h = GetParam();
  const Prepared p(kernel_fixtures::smoothed(kernel_fixtures::kCountsX));
  Continuized c;
  ASSERT_TRUE(continuize(p.scores, h, c));
  const PlainKernel plain(p.r, h);
  for (double x = -6.0; x <= 46.0; x += 0.37) {
    // The cut-off terms are below 1.2e-19 each.
    EXPECT_NEAR(continuizedCdf(c, x), plain.cdf(x), 1e-15) << x;
    const double density = plain.density(x);
    EXPECT_NEAR(continuizedDensity(c, x), density, 1e-13 * density + 1e-17) << x;
    // Each cut-off term of the derivative is below 9 phi(9) / (a h)^2 < 1e-17 / (a h)^2.
    EXPECT_NEAR(continuizedDensityDerivative(c, x), plain.derivative(x),
                1e-13 * density / c.spread + 1e-15 / (c.spread * c.spread))
        << x;
  }
  std::vector<double> atScores(p.r.size());
  continuizedDensityAtScores(c, atScores);
  for (std::size_t i = 0; i < atScores.size(); ++i) {
    const double density = plain.density(static_cast<double>(i));
    EXPECT_NEAR(atScores[i], density, 1e-13 * density + 1e-17) << i;
  }
}

// The continuized distribution keeps the mean and the variance for every bandwidth: checked by
// integrating its density numerically (Simpson's rule on a grid fine against the kernel).
TEST_P(ContinuizationByBandwidth, KeepsTheMeanAndVariance) {
  const double h = GetParam();
  const Prepared p(kernel_fixtures::smoothed(kernel_fixtures::kCountsY));
  Continuized c;
  ASSERT_TRUE(continuize(p.scores, h, c));
  const double sd = std::sqrt(p.scores.variance);
  const double lo = std::min(-12.0 * c.spread, p.scores.mean - 12.0 * sd);
  const double hi = std::max(40.0 + 12.0 * c.spread, p.scores.mean + 12.0 * sd);
  const int steps = 2 * static_cast<int>(std::ceil((hi - lo) / std::min(0.01, c.spread / 20.0) / 2.0));
  const double width = (hi - lo) / steps;
  double mass = 0.0, first = 0.0, second = 0.0;
  for (int k = 0; k <= steps; ++k) {
    const double x = lo + width * k;
    const double weight = (k == 0 || k == steps) ? 1.0 : (k % 2 == 1 ? 4.0 : 2.0);
    const double f = continuizedDensity(c, x) * weight;
    mass += f;
    first += f * x;
    second += f * (x - p.scores.mean) * (x - p.scores.mean);
  }
  mass *= width / 3.0;
  first *= width / 3.0;
  second *= width / 3.0;
  EXPECT_NEAR(mass, 1.0, 1e-10);
  EXPECT_NEAR(first, p.scores.mean, 1e-9);
  EXPECT_NEAR(second, p.scores.variance, 1e-8 * p.scores.variance);
}

TEST_P(ContinuizationByBandwidth, QuantileInvertsTheDistributionFunction) {
  const double h = GetParam();
  const Prepared p(kernel_fixtures::smoothed(kernel_fixtures::kCountsX));
  Continuized c;
  ASSERT_TRUE(continuize(p.scores, h, c));
  const PlainKernel plain(p.r, h);
  for (const double prob : {1e-9, 1e-3, 0.3, 0.5, 0.97, 1.0 - 1e-9}) {
    // Starting points near and very far from the answer.
    for (const double start : {20.0, -1000.0, 1000.0, 0.0}) {
      double y = std::numeric_limits<double>::quiet_NaN();
      ASSERT_TRUE(continuizedQuantile(c, prob, start, y)) << prob << " from " << start;
      // Near 1 the sums' rounding (a few 1e-16) moves y by that over the density.
      const double expected = plain.quantile(prob);
      EXPECT_NEAR(y, expected, 1e-9 + 1e-15 / plain.density(expected)) << prob << " from " << start;
    }
  }
}

// Far from the scores the tails must keep their relative precision (a rank of 1e-30 is not 0,
// one of 1 - 1e-30 is not 1), and the quantile must find them on either side.
TEST_P(ContinuizationByBandwidth, TailsKeepTheirRelativePrecision) {
  const double h = GetParam();
  const Prepared p(kernel_fixtures::smoothed(kernel_fixtures::kCountsX));
  Continuized c;
  ASSERT_TRUE(continuize(p.scores, h, c));
  const PlainKernel plain(p.r, h);
  // The window's cut-off costs under 1.2e-19; below 1e-10 every term is summed.
  const auto tolerance = [](double v) { return 1e-12 * v + (v < 1e-10 ? 0.0 : 2e-19); };
  for (const double x : {-30.0, -8.0, -2.0, 0.0, 40.0, 42.0, 48.0, 70.0}) {
    EXPECT_NEAR(continuizedCdf(c, x), plain.cdf(x), tolerance(plain.cdf(x))) << x;
    EXPECT_NEAR(continuizedSurvival(c, x), plain.survival(x), tolerance(plain.survival(x))) << x;
  }
  for (const bool upper : {false, true}) {
    for (const double tail : {1e-12, 1e-30, 1e-200}) {
      for (const double start : {20.0, -1000.0, 1000.0}) {
        double y = std::numeric_limits<double>::quiet_NaN();
        ASSERT_TRUE(continuizedQuantile(c, TailProbability{tail, upper}, start, y)) << tail << " from " << start;
        EXPECT_NEAR(upper ? plain.survival(y) : plain.cdf(y), tail, 1e-8 * tail) << tail << " from " << start;
      }
    }
  }
}

constexpr double kBandwidths[] = {0.05, 0.3, 0.6, 1.5, 10.0, 1000.0};
const char* const kBandwidthNames[] = {"h0_05", "h0_3", "h0_6", "h1_5", "h10", "h1000"};

INSTANTIATE_TEST_SUITE_P(Bandwidths, ContinuizationByBandwidth, testing::ValuesIn(kBandwidths),
                         [](const testing::TestParamInfo<double>& info) { return kBandwidthNames[info.index]; });

TEST(Continuization, LargeBandwidthGivesTheNormalWithTheSameMoments) {
  const Prepared p(kernel_fixtures::smoothed(kernel_fixtures::kCountsX));
  Continuized c;
  ASSERT_TRUE(continuize(p.scores, 1000.0, c));
  const double sd = std::sqrt(p.scores.variance);
  for (double x = 0.0; x <= 40.0; x += 0.5) {
    const double u = (x - p.scores.mean) / sd;
    // The discrete part's share of the spread is a = sd / h, its skewness enters as a^3.
    EXPECT_NEAR(continuizedCdf(c, x), kernel_fixtures::normalCdf(u), 1e-6) << x;
  }
}

TEST(Continuization, RejectsBandwidthsAndDistributionsThatCannotContinuize) {
  const Prepared p({0.2, 0.5, 0.3});
  const Prepared flat({0.0, 1.0, 0.0});
  Continuized c;
  c.h = -7.0;
  for (const double h : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    EXPECT_FALSE(continuize(p.scores, h, c)) << h;
  EXPECT_FALSE(continuize(flat.scores, 1.0, c));
  EXPECT_EQ(c.h, -7.0);
}

TEST(Continuization, QuantileRejectsProbabilitiesOutsideTheOpenInterval) {
  const Prepared p({0.2, 0.5, 0.3});
  Continuized c;
  ASSERT_TRUE(continuize(p.scores, 0.6, c));
  double y = -7.0;
  for (const double prob : {0.0, 1.0, -0.1, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_FALSE(continuizedQuantile(c, prob, 1.0, y)) << prob;
  EXPECT_EQ(y, -7.0);
}

}  // namespace
}  // namespace varrow
