/*
 * Tests the random-groups kernel equating against independent references: the identity for equal
 * distributions, the fixtures' plain sums, the linear limit at large bandwidths, and a closed form
 * at small ones. It also checks the log-linear presmoothing. Further cases cover ranks too thin
 * for doubles, refused settings that must leave the output untouched, a warm workspace that
 * allocates nothing, and equal bits across threads. Each case builds distributions from the shared
 * fixtures, runs equateKernel or equateKernelDistributions, and compares the equivalents score by
 * score.
 */
#include "methods/kernel/kernel_equating.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "methods/equipercentile.h"
#include "methods/failing_allocation.h"
#include "methods/kernel_fixtures.h"
#include "methods/mean_linear.h"

namespace varrow {
namespace {

using kernel_fixtures::kCountsX;
using kernel_fixtures::kCountsY;
using kernel_fixtures::normalised;
using kernel_fixtures::smoothed;

// Only the two bandwidths change, and every other setting keeps its default.
KernelSettings givenBandwidths(double hX, double hY) {
  KernelSettings s;
  s.hX = hX;
  s.hY = hY;
  return s;
}

// eq starts at -99 so that a score the equating fails to write stands out, and the call must
// report 1.
std::vector<double> equateDistributions(const std::vector<double>& rX, const std::vector<double>& rY,
                                        const KernelSettings& settings, KernelBandwidths* used = nullptr) {
  KernelWorkspace workspace;
  std::vector<double> eq(rX.size(), -99.0);
  EXPECT_EQ(equateKernelDistributions(rX, rY, settings, eq, workspace, used), 1);
  return eq;
}

TEST(KernelEquating, IdenticalDistributionsGiveTheIdentity) {
  const std::vector<double> r = smoothed(kCountsX);
  // The default settings give the searched bandwidths, which must return the identity as well.
  for (const KernelSettings& s : {givenBandwidths(0.6, 0.6), givenBandwidths(3.0, 3.0), KernelSettings{}}) {
    const std::vector<double> eq = equateDistributions(r, r, s);
    for (std::size_t i = 0; i < eq.size(); ++i) EXPECT_NEAR(eq[i], static_cast<double>(i), 1e-9) << i;
  }
}

TEST(KernelEquating, AgreesWithPlainSumsAndBisection) {
  const std::vector<double> rX = smoothed(kCountsX);
  const std::vector<double> rY = smoothed(kCountsY);
  KernelBandwidths chosen;
  const std::vector<double> searched = equateDistributions(rX, rY, KernelSettings{}, &chosen);
  // The last pair is the one the search chose, so the searched equating is checked against the
  // plain sums too.
  const std::pair<double, double> bandwidths[] = {{0.6, 0.8}, {0.25, 2.0}, {chosen.hX, chosen.hY}};
  for (const auto& [hX, hY] : bandwidths) {
    const std::vector<double> eq = equateDistributions(rX, rY, givenBandwidths(hX, hY));
    const std::vector<double> plain = kernel_fixtures::plainKernelEquating(rX, rY, hX, hY);
    for (std::size_t i = 0; i < eq.size(); ++i) EXPECT_NEAR(eq[i], plain[i], 1e-9) << i << " at " << hX << ", " << hY;
  }
  // Exact equality: rerunning with the chosen bandwidths given must repeat the searched result bit
  // for bit, so the search leaves nothing behind that changes the equivalents.
  EXPECT_EQ(searched, equateDistributions(rX, rY, givenBandwidths(chosen.hX, chosen.hY)));
}

// As h grows, the continuized distributions tend to normal ones with the same two moments, so
// the equating tends to the linear one; the gap shrinks like (sigma / h)^3.
TEST(KernelEquating, LargeBandwidthsTendToTheLinearEquating) {
  const std::vector<double> rX = smoothed(kCountsX);
  const std::vector<double> rY = smoothed(kCountsY);
  std::vector<double> linear(rX.size());
  ASSERT_EQ(equateMeanOrLinear(rX, rY, 0, linear), 1);
  double gapAt100 = 0.0;
  double gapAt1000 = 0.0;
  for (const auto& [h, gap] : {std::pair<double, double*>{100.0, &gapAt100}, {1000.0, &gapAt1000}}) {
    const std::vector<double> eq = equateDistributions(rX, rY, givenBandwidths(h, h));
    for (std::size_t i = 0; i < eq.size(); ++i) *gap = std::max(*gap, std::fabs(eq[i] - linear[i]));
  }
  // If the gap shrinks like (sigma / h)^3, a tenfold h cuts it a thousandfold, and asking only a
  // hundredfold leaves margin for rounding.
  EXPECT_LT(gapAt1000, 2e-6);
  EXPECT_GT(gapAt100, 100.0 * gapAt1000);
}

// As h shrinks, F_hX at score i tends to R_X(i - 1) + r_X(i) Phi(u_i) and, inside Y score k's
// probability band, G_hY is R_Y(k - 1) + s_k Phi((y - a k - (1 - a) mu) / (a h)) up to terms
// 1/h standard deviations away. Inverting that closed form gives the equivalents.
TEST(KernelEquating, SmallBandwidthsApproachTheDiscreteEquipercentileEquating) {
  const std::vector<double> rX = smoothed(kCountsX);
  const std::vector<double> rY = smoothed(kCountsY);
  const double h = 0.05;
  const std::vector<double> eq = equateDistributions(rX, rY, givenBandwidths(h, h));
  const kernel_fixtures::PlainKernel x(rX, h);
  const kernel_fixtures::PlainKernel y(rY, h);
  std::vector<double> cumulativeY(rY.size());
  std::partial_sum(rY.begin(), rY.end(), cumulativeY.begin());
  std::vector<double> fX = rX, fY = rY, uniform(rX.size());
  // These are the discrete equipercentile equivalents; each kernel equivalent must lie within one
  // score of them.
  equipercentileEquate(0.0, 1.0, fX, fY, 0.0, uniform);
  int checked = 0;
  for (std::size_t i = 0; i < rX.size(); ++i) {
    const double below = i == 0 ? 0.0 : std::accumulate(rX.begin(), rX.begin() + static_cast<long>(i), 0.0);
    // p is F_hX at score i in the small-h form: the probability below i plus r_X(i) Phi(u_i).
    const double p = below + rX[i] * kernel_fixtures::normalCdf(x.u(i, static_cast<double>(i)));
    // k is the first Y score whose cumulative probability exceeds p, and q is how far p lies
    // through k's band. For example, with cumulatives 0.1 and 0.4 and p = 0.25, k = 1 and q =
    // (0.25 - 0.1) / 0.3 = 0.5.
    const auto k = static_cast<std::size_t>(std::upper_bound(cumulativeY.begin(), cumulativeY.end(), p) -
                                            cumulativeY.begin());
    const double q = (p - (k == 0 ? 0.0 : cumulativeY[k - 1])) / rY[k];
    EXPECT_NEAR(eq[i], static_cast<double>(k), 0.5) << i;
    EXPECT_NEAR(eq[i], uniform[i], 1.0) << i;
    // Away from a band's edges the neighbours' terms are 1/h - 3 = 17 standard deviations off.
    if (q < 0.01 || q > 0.99) continue;
    // This bisects Phi to get its inverse at q; 200 halvings of the width 20 go far below double
    // spacing.
    double lo = -10.0, hi = 10.0;
    for (int step = 0; step < 200; ++step) {
      const double mid = 0.5 * (lo + hi);
      (kernel_fixtures::normalCdf(mid) < q ? lo : hi) = mid;
    }
    // Setting G_hY(y) = p in the closed form gives y = a k + (1 - a) mu + a h Phi^-1(q).
    const double closedForm = y.a * static_cast<double>(k) + (1.0 - y.a) * y.mean + y.a * h * 0.5 * (lo + hi);
    EXPECT_NEAR(eq[i], closedForm, 1e-9) << i;
    ++checked;
  }
  // At least 21 scores must lie away from a band edge, so the closed form is really exercised.
  EXPECT_GT(checked, 20);
}

// The log-linear fit of fitLogLinear, divided by its total.
std::vector<double> fitted(const std::vector<double>& g, double N, int degree) {
  // The scores are 0 to n - 1 and the observed counts are N times the proportions; the fit must
  // report success.
  std::vector<double> scores(g.size()), observed(g.size()), m(g.size()), beta(g.size());
  std::iota(scores.begin(), scores.end(), 0.0);
  for (std::size_t i = 0; i < g.size(); ++i) observed[i] = N * g[i];
  double deviance = 0.0;
  EXPECT_GT(fitLogLinear(degree, scores, observed, m, deviance, beta), 0);
  return normalised(m);
}

// Presmoothing is the log-linear fit of fitLogLinear, divided by its total.
TEST(KernelEquating, PresmoothsWithTheLogLinearFit) {
  const std::vector<double> gX = normalised(kCountsX);
  const std::vector<double> gY = normalised(kCountsY);
  const double NX = 3000.0, NY = 3100.0;
  KernelSettings settings;
  settings.degreeX = 4;
  settings.degreeY = 6;
  KernelWorkspace workspace;
  std::vector<double> eq(gX.size());
  KernelBandwidths used;
  ASSERT_EQ(equateKernel(NX, NY, gX, gY, settings, eq, workspace, &used), 1);
  KernelBandwidths again;
  // The same settings applied to the separately fitted distributions must choose the same
  // bandwidths exactly and give equivalents to within 1e-12.
  const std::vector<double> expected = equateDistributions(fitted(gX, NX, 4), fitted(gY, NY, 6), settings, &again);
  EXPECT_EQ(used.hX, again.hX);
  EXPECT_EQ(used.hY, again.hY);
  for (std::size_t i = 0; i < eq.size(); ++i) EXPECT_NEAR(eq[i], expected[i], 1e-12) << i;
}

// Two samples of 50 from the example's populations whose degree-6 fits leave the upper tail of X
// so thin that ranks of the top scores rounded to 1 when summed as F: the equating failed. Each
// rank, taken on its smaller side by the plain sums, must reach its equivalent.
TEST(KernelEquating, SmallSampleWithExtremeTailsEquatesEveryScore) {
  // There are 41 scores each for X and Y, and each sample totals 50.
  const std::vector<double> countsX{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 2, 1, 0, 1, 0, 2, 2, 2, 3,
                                    8, 2, 2, 3, 3, 4, 4, 4, 2, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<double> countsY{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 1, 0, 1, 1, 2, 1, 3,
                                    2, 1, 3, 2, 3, 2, 4, 3, 1, 2, 1, 3, 2, 4, 0, 2, 1, 0, 0, 0};
  const std::vector<double> gX = normalised(countsX);
  const std::vector<double> gY = normalised(countsY);
  KernelWorkspace workspace;
  std::vector<double> eq(gX.size());
  KernelBandwidths used;
  ASSERT_EQ(equateKernel(50.0, 50.0, gX, gY, KernelSettings{}, eq, workspace, &used), 1);
  const kernel_fixtures::PlainKernel x(fitted(gX, 50.0, 6), used.hX);
  const kernel_fixtures::PlainKernel y(fitted(gY, 50.0, 6), used.hY);
  double thinnest = 1.0;
  for (std::size_t i = 0; i < eq.size(); ++i) {
    ASSERT_TRUE(std::isfinite(eq[i])) << i;
    if (i > 0) {
      EXPECT_GT(eq[i], eq[i - 1]) << i;
    }
    const double score = static_cast<double>(i);
    // The rank is taken on its smaller side: the survival above the median, the distribution
    // function below it.
    const bool upper = x.cdf(score) > 0.5;
    const double rank = upper ? x.survival(score) : x.cdf(score);
    thinnest = std::min(thinnest, rank);
    // The fit's own rounding (its total, its coefficients) is all that separates the two.
    EXPECT_NEAR(upper ? y.survival(eq[i]) : y.cdf(eq[i]), rank, 1e-6 * rank) << i;
  }
  // A rank below 1e-17 is lost if 1 minus it is stored, since 1 - 1e-17 rounds to 1, so this
  // sample does reach the case described above.
  EXPECT_LT(thinnest, 1e-17);
}

// Where a rank underflows the doubles (X score 0, 40 kernel deviations below the first score
// with probability), the equivalent is G^-1 of the smallest normal double: finite, and below the
// next score's.
TEST(KernelEquating, RankBeyondTheDoublesTakesTheSmallestRanksEquivalent) {
  const std::vector<double> rX{0.0, 0.0, 0.3, 0.4, 0.3};
  const std::vector<double> rY{0.2, 0.3, 0.3, 0.2, 0.0};
  const double h = 0.05;
  const std::vector<double> eq = equateDistributions(rX, rY, givenBandwidths(h, h));
  // This checks the premise: X's distribution function at score 0 is exactly 0 in doubles.
  ASSERT_EQ(kernel_fixtures::PlainKernel(rX, h).cdf(0.0), 0.0);
  const kernel_fixtures::PlainKernel y(rY, h);
  const double smallest = std::numeric_limits<double>::min();
  // The tolerance is relative, since an absolute one would accept anything at this scale.
  EXPECT_NEAR(y.cdf(eq[0]), smallest, 1e-6 * smallest);
  for (std::size_t i = 1; i < eq.size(); ++i) {
    ASSERT_TRUE(std::isfinite(eq[i])) << i;
    EXPECT_GT(eq[i], eq[i - 1]) << i;
  }
}

struct FailureCase {
  std::string name;
  std::vector<double> gX;
  KernelSettings settings;
};

// GoogleTest prints a parameter through this overload, so failures show the case name rather than
// its bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Only X's degree is set, so Y keeps the default.
KernelSettings withDegree(int degree) {
  KernelSettings s;
  s.degreeX = degree;
  return s;
}

KernelSettings withSearch(double hMin, double hMax) {
  KernelSettings s;
  s.search.hMin = hMin;
  s.search.hMax = hMax;
  return s;
}

class KernelEquatingFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(KernelEquatingFailure, ReturnsZeroAndLeavesTheEquivalentsUntouched) {
  const FailureCase& c = GetParam();
  const std::vector<double> gY = normalised(kCountsY);
  KernelWorkspace workspace;
  // eq is prefilled with -99 and compared whole afterwards, so a partial write on the failing path
  // would show.
  std::vector<double> eq(c.gX.size(), -99.0);
  EXPECT_EQ(equateKernel(3000.0, 3000.0, c.gX, gY, c.settings, eq, workspace), 0);
  EXPECT_EQ(eq, std::vector<double>(c.gX.size(), -99.0));
}

// Three X scores with degree 2 or 9, degree 0 on the example, a negative, NaN or infinite
// bandwidth, and a search range with hMin above hMax must all be refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, KernelEquatingFailure,
    testing::Values(FailureCase{"DegreeZero", normalised(kCountsX), withDegree(0)},
                    FailureCase{"SaturatedDegree", {0.2, 0.5, 0.3}, withDegree(2)},
                    FailureCase{"DegreeAboveSaturated", {0.2, 0.5, 0.3}, withDegree(9)},
                    FailureCase{"NegativeBandwidth", normalised(kCountsX), givenBandwidths(-0.5, 0.6)},
                    FailureCase{"NotANumberBandwidth", normalised(kCountsX),
                                givenBandwidths(0.6, std::numeric_limits<double>::quiet_NaN())},
                    FailureCase{"InfiniteBandwidth", normalised(kCountsX),
                                givenBandwidths(std::numeric_limits<double>::infinity(), 0.6)},
                    FailureCase{"InvalidSearch", normalised(kCountsX), withSearch(1.0, 0.5)}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

#if VARROW_ALLOCATION_FAILURES
// A warm workspace: a replication loop allocates nothing.
TEST(KernelEquating, WarmWorkspaceAllocatesNothing) {
  const std::vector<double> gX = normalised(kCountsX);
  const std::vector<double> gY = normalised(kCountsY);
  KernelWorkspace workspace;
  std::vector<double> first(gX.size()), eq(gX.size());
  // The first call sizes the workspace, so the second can reuse it.
  ASSERT_EQ(equateKernel(3000.0, 3000.0, gX, gY, KernelSettings{}, first, workspace), 1);
  // The guard makes the very next operator new throw, so any allocation in the second call would
  // either fail it or set triggered.
  testing_support::FailNthAllocation guard(1);
  ASSERT_EQ(equateKernel(3000.0, 3000.0, gX, gY, KernelSettings{}, eq, workspace), 1);
  EXPECT_FALSE(guard.triggered());
  // Reusing the workspace must not change the equivalents by even a bit.
  EXPECT_EQ(eq, first);
}
#endif

TEST(KernelEquating, GivesTheSameBitsInEveryThread) {
  const std::vector<double> gX = normalised(kernel_fixtures::kJagged);
  // Y is X reversed, so the two tails differ.
  const std::vector<double> gY(gX.rbegin(), gX.rend());
  // Each run has its own workspace, so the threads share only the read-only inputs.
  const auto run = [&]() {
    KernelWorkspace workspace;
    std::vector<double> eq(gX.size());
    KernelSettings settings;
    settings.degreeX = 3;
    settings.degreeY = 5;
    EXPECT_EQ(equateKernel(80.0, 75.0, gX, gY, settings, eq, workspace), 1);
    return eq;
  };
  const std::vector<double> serial = run();
  std::vector<double> inThread[2];
  // Both threads run at once, and exact equality with the serial result shows that concurrent runs
  // do not change each other's bits.
  std::thread a([&] { inThread[0] = run(); });
  std::thread b([&] { inThread[1] = run(); });
  a.join();
  b.join();
  EXPECT_EQ(inThread[0], serial);
  EXPECT_EQ(inThread[1], serial);
}

}  // namespace
}  // namespace varrow
