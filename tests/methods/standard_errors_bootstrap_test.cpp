// The analytic standard errors against a bootstrap of large samples, drawn with a multinomial
// sampler of the tests' own (support/philox_multinomial.h), on two populations.
//
// Monte-Carlo precision: the standard deviation of R near-normal replications has a relative
// standard error of 1 / sqrt(2 (R - 1)): 1.0% for the 5000 replications of a plain build, 2.2% for
// the 1000 of the sanitizer builds. Each score's ratio bootstrap / analytic must lie within four
// of those of 1, plus 1% for the first-order formulas' own error at these sample sizes; the mean
// ratio over the scores checked, whose errors are strongly correlated from score to score (it is
// little more precise than one score's), within three and a half of them plus the same 1%.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "example_distributions.h"
#include "methods/equipercentile.h"
#include "methods/log_linear.h"
#include "methods/mean_linear.h"
#include "methods/standard_errors/equipercentile_se.h"
#include "methods/standard_errors/linear_se.h"
#include "methods/standard_errors/presmoothed_se.h"
#include "support/build_speed.h"
#include "support/philox_multinomial.h"

namespace varrow {
namespace {

constexpr std::uint32_t kReplications = testutil::kBootstrapReplications;
constexpr std::uint32_t kSampleSize = 10000;
constexpr int kDegree = 6;
const double kMonteCarlo = 1.0 / std::sqrt(2.0 * (kReplications - 1));
constexpr double kFormulaError = 0.01;

enum class Method { kMean, kLinear, kEquipercentile, kPresmoothed };

struct BootstrapCase {
  const char* name;
  Method method;
  testutil::FormPair (*forms)();
};

std::vector<ScoreSe> analyticSe(Method method, const testutil::FormPair& f, double N) {
  std::vector<ScoreSe> se(f.x.size());
  switch (method) {
    case Method::kMean: meanEquatingSe(f.x, f.y, N, N, se); break;
    case Method::kLinear: EXPECT_TRUE(linearEquatingSe(f.x, f.y, N, N, se)); break;
    case Method::kEquipercentile: equipercentileSe(f.x, f.y, N, N, se); break;
    case Method::kPresmoothed: EXPECT_TRUE(presmoothedEquipercentileSe(f.x, f.y, N, N, kDegree, kDegree, se)); break;
  }
  return se;
}

// The method as a run applies it to one replication's relative frequencies.
bool equate(Method method, std::span<const double> gX, std::span<const double> gY, double N, std::span<double> eq,
            PresmoothWorkspace& workspace) {
  switch (method) {
    case Method::kMean: return equateMeanOrLinear(gX, gY, 1, eq) == 1;
    case Method::kLinear: return equateMeanOrLinear(gX, gY, 0, eq) == 1;
    case Method::kEquipercentile: return equateEquipercentile(gX, gY, eq) == 1;
    case Method::kPresmoothed: return equatePresmoothed(N, N, gX, gY, kDegree, kDegree, eq, workspace) == 1;
  }
  return false;
}

// The standard deviation over the replications of each X score's equivalent.
std::vector<double> bootstrapSe(Method method, const testutil::FormPair& f) {
  const testutil::PhiloxMultinomial drawX(f.x, 20261217u), drawY(f.y, 20261218u);
  const std::size_t nX = f.x.size();
  std::vector<double> gX(nX), gY(f.y.size()), eq(nX), mean(nX, 0.0), squares(nX, 0.0);
  PresmoothWorkspace workspace;
  for (std::uint32_t r = 0; r < kReplications; ++r) {
    drawX.sample(0, r, kSampleSize, gX);
    drawY.sample(1, r, kSampleSize, gY);
    for (double& g : gX) g /= kSampleSize;
    for (double& g : gY) g /= kSampleSize;
    EXPECT_TRUE(equate(method, gX, gY, kSampleSize, eq, workspace));
    // Welford's updates: the spread is small beside the equivalents themselves.
    for (std::size_t i = 0; i < nX; ++i) {
      const double d = eq[i] - mean[i];
      mean[i] += d / (r + 1.0);
      squares[i] += d * (eq[i] - mean[i]);
    }
  }
  for (double& s : squares) s = std::sqrt(s / (kReplications - 1.0));
  return squares;
}

class AnalyticAgainstBootstrap : public ::testing::TestWithParam<BootstrapCase> {};

TEST_P(AnalyticAgainstBootstrap, AgreesWhereTheDeltaMethodHolds) {
  const BootstrapCase& c = GetParam();
  const testutil::FormPair forms = c.forms();
  const std::vector<ScoreSe> analytic = analyticSe(c.method, forms, kSampleSize);
  const std::vector<double> bootstrap = bootstrapSe(c.method, forms);
  double sum = 0.0, lowest = 1e300, highest = 0.0;
  int checked = 0;
  for (std::size_t i = 0; i < analytic.size(); ++i) {
    if (!analytic[i].deltaHolds) continue;
    const double ratio = bootstrap[i] / analytic[i].se;
    EXPECT_NEAR(ratio, 1.0, 4.0 * kMonteCarlo + kFormulaError) << "score " << i;
    sum += ratio;
    lowest = std::fmin(lowest, ratio);
    highest = std::fmax(highest, ratio);
    ++checked;
  }
  ASSERT_GT(checked, 0);
  const double meanRatio = sum / checked;
  EXPECT_NEAR(meanRatio, 1.0, 3.5 * kMonteCarlo + kFormulaError);
  RecordProperty("scores_checked", checked);
  RecordProperty("mean_ratio", std::to_string(meanRatio));
  RecordProperty("lowest_ratio", std::to_string(lowest));
  RecordProperty("highest_ratio", std::to_string(highest));
}

INSTANTIATE_TEST_SUITE_P(
    LargeSamples, AnalyticAgainstBootstrap,
    ::testing::Values(BootstrapCase{"MeanExampleForms", Method::kMean, testutil::exampleForms40},
                      BootstrapCase{"MeanSkewedAndFlat", Method::kMean, testutil::skewedAndFlatForms},
                      BootstrapCase{"LinearExampleForms", Method::kLinear, testutil::exampleForms40},
                      BootstrapCase{"LinearSkewedAndFlat", Method::kLinear, testutil::skewedAndFlatForms},
                      BootstrapCase{"EquipercentileExampleForms", Method::kEquipercentile, testutil::exampleForms40},
                      BootstrapCase{"EquipercentileSkewedAndFlat", Method::kEquipercentile,
                                    testutil::skewedAndFlatForms},
                      BootstrapCase{"PresmoothedExampleForms", Method::kPresmoothed, testutil::exampleForms40},
                      BootstrapCase{"PresmoothedSkewedAndFlat", Method::kPresmoothed,
                                    testutil::skewedAndFlatForms}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varrow
