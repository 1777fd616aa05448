// The analytic standard errors as the method table gives them: small fixtures worked by hand, the
// rows without a formula, and each row against a bootstrap of large samples.

#include "engine/equating/analytic_errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "engine/equating/candidates.h"
#include "methods/standard_errors/linear_se.h"

namespace varrow {
namespace {

Candidate parsed(const std::string& text) {
  std::vector<Candidate> candidates;
  EXPECT_EQ(parseCandidates(text, candidates), "") << text;
  EXPECT_EQ(candidates.size(), 1u) << text;
  return candidates.empty() ? Candidate() : candidates.front();
}

Population populationOf(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& scale) {
  Population p;
  p.xCount = static_cast<int>(x.size());
  p.yCount = static_cast<int>(y.size());
  p.xProportions = x;
  p.yProportions = y;
  p.yScale = scale;
  return p;
}

// Five scores each; X has mean 2 and variance 1.2. The conversion's slopes are 1, 2, 3, 4.
const std::vector<double> kX = {0.1, 0.2, 0.4, 0.2, 0.1};
const std::vector<double> kSameMeanY = {0.2, 0.2, 0.2, 0.2, 0.2};   // mean 2, variance 2
const std::vector<double> kHalfAboveY = {0.1, 0.1, 0.2, 0.4, 0.2};  // mean 2.5, variance 1.45
const std::vector<double> kBentScale = {0.0, 1.0, 3.0, 6.0, 10.0};

struct HandCase {
  const char* name;
  const char* candidate;
  const std::vector<double>* y;
  std::vector<double> raw, unrounded;
};

// Mean equating at samples of 100: se = sqrt(1.2 / 100 + var Y / 100) at every score. Against
// Y's mean 2 each equivalent is a knot of the conversion (slopes a, b either side: the factor
// sqrt((a^2 + b^2) / 2 - (b - a)^2 / (2 pi)), the end knots taking their one segment); against
// 2.5 each lies inside segment x. The synthetic candidate scales its base's by w; the identity
// does not vary.
const HandCase kHandCases[] = {
    {"MeanOnKnots", "mean", &kSameMeanY,
     {0.17888543819998318, 0.17888543819998318, 0.17888543819998318, 0.17888543819998318, 0.17888543819998318},
     {0.17888543819998318, 0.2736915084927907, 0.45045204164379066, 0.6284162965909297, 0.7155417527999327}},
    {"MeanInsideSegments", "mean", &kHalfAboveY,
     {0.16278820596099705, 0.16278820596099705, 0.16278820596099705, 0.16278820596099705, 0.16278820596099705},
     {0.16278820596099705, 0.3255764119219941, 0.4883646178829911, 0.6511528238439882, 0.6511528238439882}},
    {"SyntheticQuarterOfMean", "synthetic:w=0.25,base=mean", &kHalfAboveY,
     {0.04069705149024926, 0.04069705149024926, 0.04069705149024926, 0.04069705149024926, 0.04069705149024926},
     {0.04069705149024926, 0.08139410298049853, 0.12209115447074778, 0.16278820596099705, 0.16278820596099705}},
    {"Identity", "identity", &kHalfAboveY, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
    {"SyntheticOnTheIdentity", "synthetic:w=0.5,base=identity", &kHalfAboveY, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
};

class AnalyticByHand : public ::testing::TestWithParam<HandCase> {};

TEST_P(AnalyticByHand, GivesTheHandComputedErrors) {
  const HandCase& c = GetParam();
  const Population p = populationOf(kX, *c.y, kBentScale);
  const Candidate candidate = parsed(c.candidate);
  ASSERT_TRUE(hasAnalyticErrors(candidate));
  AnalyticErrors errors;
  ASSERT_TRUE(analyticErrors(p, candidate, {}, 100.0, 100.0, errors).ok());
  ASSERT_EQ(errors.raw.size(), kX.size());
  for (std::size_t i = 0; i < kX.size(); ++i) {
    EXPECT_NEAR(errors.raw[i], c.raw[i], 1e-15) << "score " << i;
    EXPECT_NEAR(errors.unrounded[i], c.unrounded[i], 1e-15) << "score " << i;
    EXPECT_EQ(errors.holds[i], 1) << "score " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(SmallForms, AnalyticByHand, ::testing::ValuesIn(kHandCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Methods without a formula, and populations a formula cannot take, fail and leave nothing.
TEST(AnalyticErrors, MethodsWithoutOneAndPopulationsWithoutOneFail) {
  const Population p = populationOf(kX, kHalfAboveY, kBentScale);
  for (const char* none : {"post:0.3", "circle-arc", "circle-arc-symmetric", "synthetic:w=0.5,base=post:0.3"}) {
    EXPECT_FALSE(hasAnalyticErrors(parsed(none))) << none;
    AnalyticErrors errors{{1.0}, {1.0}, {1}};
    EXPECT_EQ(analyticErrors(p, parsed(none), {}, 100.0, 100.0, errors).status, Status::methodFailed) << none;
    EXPECT_TRUE(errors.raw.empty() && errors.unrounded.empty() && errors.holds.empty()) << none;
  }
  const Population flatX = populationOf({0.0, 0.0, 1.0, 0.0, 0.0}, kHalfAboveY, kBentScale);
  // Degree 4 on five scores is the saturated model, which presmoothing refuses.
  const std::pair<const Population*, const char*> refused[] = {
      {&flatX, "linear"}, {&flatX, "synthetic:w=0.5,base=linear"}, {&p, "pre:4"}, {&p, "kernel:degree=4"}};
  for (const auto& [population, text] : refused) {
    EXPECT_TRUE(hasAnalyticErrors(parsed(text))) << text;
    AnalyticErrors errors;
    EXPECT_EQ(analyticErrors(*population, parsed(text), {}, 100.0, 100.0, errors).status, Status::methodFailed)
        << text;
    EXPECT_TRUE(errors.raw.empty()) << text;
  }
}

// A degree-4 log-linear population is its own presmoothing, and the fit keeps each sample's mean
// and variance; as the bandwidth grows the kernel equating tends to the linear equating of the
// samples, so its SEE tends to the linear formula with the population's skewness and kurtosis.
TEST(AnalyticErrors, KernelAtALargeBandwidthHasTheLinearError) {
  std::vector<double> x(21), y(21);
  for (std::size_t j = 0; j < x.size(); ++j) {
    const double u = (static_cast<double>(j) - 8.0) / 5.0;
    const double v = (static_cast<double>(j) - 11.0) / 6.0;
    x[j] = std::exp(-u * u / 2.0 + 0.1 * u * u * u - 0.05 * u * u * u * u);
    y[j] = std::exp(-v * v / 2.0 - 0.08 * v * v * v - 0.02 * v * v * v * v);
  }
  double totalX = 0.0, totalY = 0.0;
  for (std::size_t j = 0; j < x.size(); ++j) totalX += x[j], totalY += y[j];
  for (std::size_t j = 0; j < x.size(); ++j) x[j] /= totalX, y[j] /= totalY;
  std::vector<double> scale(y.size());
  for (std::size_t j = 0; j < scale.size(); ++j) scale[j] = 2.0 * static_cast<double>(j);
  const Population p = populationOf(x, y, scale);
  AnalyticErrors kernel;
  ASSERT_TRUE(analyticErrors(p, parsed("kernel:degree=4,bandwidth=2000"), {}, 3000.0, 5000.0, kernel).ok());
  std::vector<ScoreSe> linear(x.size());
  ASSERT_TRUE(linearEquatingSe(x, y, 3000.0, 5000.0, linear));
  for (std::size_t i = 0; i < x.size(); ++i) {
    EXPECT_NEAR(kernel.raw[i] / linear[i].se, 1.0, 1e-4) << "score " << i;
    EXPECT_NEAR(kernel.unrounded[i], 2.0 * kernel.raw[i], 1e-12) << "score " << i;
  }
}

TEST(WeightedAnalyticError, IsTheWeightedRootMeanSquareWhereTheFormulaHolds) {
  const double weights[] = {0.1, 0.3, 0.2, 0.4};
  const double se[] = {5.0, 1.0, 2.0, 100.0};
  const char holds[] = {1, 1, 1, 0};
  // sqrt((0.1 * 25 + 0.3 * 1 + 0.2 * 4) / 0.6) = sqrt(3.6 / 0.6)
  EXPECT_NEAR(weightedAnalyticError(weights, se, holds), std::sqrt(6.0), 1e-15);
  const char nowhere[] = {0, 0, 0, 0};
  EXPECT_EQ(weightedAnalyticError(weights, se, nowhere), 0.0);
}

}  // namespace
}  // namespace varrow
