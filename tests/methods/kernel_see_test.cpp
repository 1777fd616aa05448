#include "methods/kernel/kernel_see.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "methods/kernel/kernel_equating.h"
#include "methods/kernel_fixtures.h"
#include "methods/log_linear.h"
#include "support/philox_multinomial.h"

namespace varrow {
namespace {

using kernel_fixtures::kCountsX;
using kernel_fixtures::kCountsY;
using kernel_fixtures::normalised;

// A log-linear fit's probabilities: a population for which the model of that degree holds.
std::vector<double> fittedPopulation(const std::vector<double>& counts, int degree) {
  std::vector<double> scores(counts.size()), m(counts.size()), beta(counts.size());
  std::iota(scores.begin(), scores.end(), 0.0);
  double deviance = 0.0;
  EXPECT_GT(fitLogLinear(degree, scores, counts, m, deviance, beta), 0);
  return normalised(m);
}

TEST(LogLinearCMatrix, SaturatedModelGivesTheMultinomialCovariance) {
  const std::vector<double> r{0.1, 0.25, 0.3, 0.2, 0.15};
  const double N = 400.0;
  std::vector<double> c(r.size() * 4);
  ASSERT_TRUE(logLinearCMatrix(r, 4, N, c));
  for (std::size_t j = 0; j < r.size(); ++j) {
    for (std::size_t k = 0; k < r.size(); ++k) {
      double product = 0.0;
      for (std::size_t t = 0; t < 4; ++t) product += c[t * r.size() + j] * c[t * r.size() + k];
      const double expected = ((j == k ? r[j] : 0.0) - r[j] * r[k]) / N;
      EXPECT_NEAR(product, expected, 1e-15) << j << ", " << k;
    }
  }
}

// The fit keeps the total and the first D moments: a change of the probabilities along C moves
// no more than the fit can, so every column sums to 0 and C C^T has rank D.
TEST(LogLinearCMatrix, ColumnsKeepTheTotalAndAreOrthogonalInTheMetricOfR) {
  const std::vector<double> r = fittedPopulation(kCountsX, 4);
  const double N = 3000.0;
  std::vector<double> c(r.size() * 4);
  ASSERT_TRUE(logLinearCMatrix(r, 4, N, c));
  for (std::size_t t = 0; t < 4; ++t) {
    double total = 0.0;
    for (std::size_t j = 0; j < r.size(); ++j) total += c[t * r.size() + j];
    EXPECT_NEAR(total, 0.0, 1e-15) << t;
    for (std::size_t u = 0; u < 4; ++u) {
      double inner = 0.0;
      for (std::size_t j = 0; j < r.size(); ++j) inner += c[t * r.size() + j] * c[u * r.size() + j] / r[j];
      EXPECT_NEAR(inner * N, t == u ? 1.0 : 0.0, 1e-12) << t << ", " << u;
    }
  }
  std::vector<double> wrong(r.size() * 4);
  EXPECT_FALSE(logLinearCMatrix(r, 0, N, wrong));
  EXPECT_FALSE(logLinearCMatrix(r, static_cast<int>(r.size()), N, wrong));
}

// The delta method against the bootstrap at a large sample: the standard deviation over R
// replications has a relative Monte-Carlo error of about 1 / sqrt(2 R) = 1.8% at R = 1500; the
// test allows 4 of them and the delta method's own error, of order 1 / N. At the larger
// bandwidth the continuization's mean and variance carry much of the derivative.
class KernelEquatingSee : public testing::TestWithParam<double> {};

TEST_P(KernelEquatingSee, MatchesTheBootstrapAtALargeSample) {
  constexpr int kDegree = 3;
  constexpr int kSize = 8000;
  constexpr int kReplications = 1500;
  const double kH = GetParam();
  const std::vector<double> rX = fittedPopulation(kCountsX, kDegree);
  const std::vector<double> rY = fittedPopulation(kCountsY, kDegree);
  std::vector<double> see(rX.size());
  ASSERT_TRUE(kernelEquatingSee(rX, rY, kDegree, kDegree, kSize, kSize, kH, kH, see));

  const testutil::PhiloxMultinomial fromX(rX, 20261217);
  const testutil::PhiloxMultinomial fromY(rY, 20261217);
  KernelSettings settings;
  settings.degreeX = settings.degreeY = kDegree;
  settings.hX = settings.hY = kH;
  KernelWorkspace workspace;
  std::vector<double> gX(rX.size()), gY(rY.size()), eq(rX.size()), sum(rX.size(), 0.0), squares(rX.size(), 0.0);
  for (int rep = 0; rep < kReplications; ++rep) {
    fromX.sample(0, static_cast<std::uint32_t>(rep), kSize, gX);
    fromY.sample(1, static_cast<std::uint32_t>(rep), kSize, gY);
    for (double& g : gX) g /= kSize;
    for (double& g : gY) g /= kSize;
    ASSERT_EQ(equateKernel(kSize, kSize, gX, gY, settings, eq, workspace), 1);
    for (std::size_t i = 0; i < eq.size(); ++i) {
      sum[i] += eq[i];
      squares[i] += eq[i] * eq[i];
    }
  }
  for (std::size_t i = 0; i < eq.size(); ++i) {
    const double mean = sum[i] / kReplications;
    const double sd = std::sqrt((squares[i] / kReplications - mean * mean) * kReplications / (kReplications - 1.0));
    EXPECT_NEAR(sd / see[i], 1.0, 0.075) << "score " << i << ": bootstrap " << sd << ", delta method " << see[i];
  }
}

// Samples drawn from a distribution the model reproduces: the covariance under it of the functions
// sqrt(N) C / r is the identity, so naming the population changes nothing. Drawn from the raw
// example forms instead, which degree 3 fits loosely in the tails, the SEE changes there.
TEST(KernelEquatingSeeFromAPopulation, IsTheModelsWhenTheModelHolds) {
  constexpr int kDegree = 3;
  const std::vector<double> rX = fittedPopulation(kCountsX, kDegree);
  const std::vector<double> rY = fittedPopulation(kCountsY, kDegree);
  std::vector<double> model(rX.size()), fromFit(rX.size()), fromRaw(rX.size());
  ASSERT_TRUE(kernelEquatingSee(rX, rY, kDegree, kDegree, 3000, 4000, 0.6, 0.6, model));
  ASSERT_TRUE(kernelEquatingSee(rX, rY, kDegree, kDegree, 3000, 4000, 0.6, 0.6, fromFit, rX, rY));
  for (std::size_t i = 0; i < rX.size(); ++i) EXPECT_NEAR(fromFit[i] / model[i], 1.0, 1e-10) << "score " << i;
  ASSERT_TRUE(kernelEquatingSee(rX, rY, kDegree, kDegree, 3000, 4000, 0.6, 0.6, fromRaw, normalised(kCountsX),
                                normalised(kCountsY)));
  double largest = 0.0;
  for (std::size_t i = 0; i < rX.size(); ++i) largest = std::max(largest, std::fabs(fromRaw[i] / model[i] - 1.0));
  EXPECT_GT(largest, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Bandwidths, KernelEquatingSee, testing::Values(0.6, 4.0),
                         [](const testing::TestParamInfo<double>& info) { return info.index == 0 ? "h0_6" : "h4"; });

}  // namespace
}  // namespace varrow
