// The analytic standard errors on fixtures small enough to work by hand, and against the delta
// method taken numerically on the methods' own equating functions.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "example_distributions.h"
#include "methods/equipercentile.h"
#include "methods/log_linear.h"
#include "methods/postsmooth_detail.h"
#include "methods/standard_errors/equipercentile_se.h"
#include "methods/standard_errors/linear_se.h"
#include "methods/standard_errors/presmoothed_se.h"

namespace varrow {
namespace {

using testutil::FormPair;

TEST(MeanEquatingSe, IsTheSpreadOfTheDifferenceOfTwoMeans) {
  // Var X = 1.7 - 1.1^2 = 0.49, Var Y = 1.25 - 0.75^2 = 0.6875: sqrt(0.49 / 100 + 0.6875 / 50).
  const std::vector<double> x{0.2, 0.5, 0.3}, y{0.5, 0.25, 0.25};
  std::vector<ScoreSe> se(3);
  meanEquatingSe(x, y, 100.0, 50.0, se);
  for (const ScoreSe& s : se) {
    EXPECT_NEAR(s.se, 0.13656500283747663, 1e-14);
    EXPECT_TRUE(s.deltaHolds);
  }
}

// X = (1/4, 1/2, 1/4): mean 1, variance 1/2, skewness 0, kurtosis 2. Y puts 3/4 on 0 and 1/4 on
// 3: variance 27/16, skewness 2/sqrt(3), kurtosis 7/3. With 100 examinees each and z = (x - 1) /
// sqrt(1/2), Var = (27/16) [ (1 + z^2/4) + (1 + 2z/sqrt(3) + z^2/3) ] / 100. At x = 0 Y's skewness
// nearly cancels its part; the normal-theory form would give 0.2250 there.
TEST(LinearEquatingSe, KeepsEachPopulationsSkewnessAndKurtosis) {
  const std::vector<double> x{0.25, 0.5, 0.25}, y{0.75, 0.0, 0.0, 0.25};
  std::vector<ScoreSe> se(3);
  ASSERT_TRUE(linearEquatingSe(x, y, 100.0, 100.0, se));
  const double expected[3] = {0.16087492158098865, 0.18371173070873836, 0.2845949043927364};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(se[i].se, expected[i], 1e-14) << i;
    EXPECT_TRUE(se[i].deltaHolds);
  }
}

TEST(LinearEquatingSe, FailsWithoutSpreadOnX) {
  const std::vector<double> x{0.0, 1.0, 0.0}, y{0.25, 0.5, 0.25};
  std::vector<ScoreSe> se(3, ScoreSe{-1.0, false});
  EXPECT_FALSE(linearEquatingSe(x, y, 100.0, 100.0, se));
  EXPECT_EQ(se[0].se, -1.0);
}

// X = (.2, .5, .3), Y = (.3, .4, .3), 100 examinees each. At x = 1: P = .45 falls in Y score 1
// (G* = .3, g = .4); the X term is .45 * .55 - .5/4 = .1225 and the Y term .2475 - .25 * .15 / .4
// = .15375, so Var = .27625 / 100 / .16. At x = 0: (.04 + .09 - .2 * .1 / .3) / 100 / .09. At
// x = 2: (.0525 + .0525) / 100 / .09.
TEST(EquipercentileSe, GivesTheHandComputedValuesForTheDiscreteRanks) {
  const std::vector<double> x{0.2, 0.5, 0.3}, y{0.3, 0.4, 0.3};
  std::vector<ScoreSe> se(3);
  equipercentileSe(x, y, 100.0, 100.0, se);
  const double expected[3] = {0.08388704928078611, 0.13139872526017898, 0.10801234497346433};
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(se[i].se, expected[i], 1e-14) << i;
}

struct MarkingCase {
  const char* name;
  std::vector<double> x, y;
  double N;
  std::vector<bool> holds;
};

class EquipercentileMarking : public ::testing::TestWithParam<MarkingCase> {};

TEST_P(EquipercentileMarking, MarksScoresWhereTheLinearisationFails) {
  const MarkingCase& c = GetParam();
  std::vector<ScoreSe> se(c.x.size());
  equipercentileSe(c.x, c.y, c.N, c.N, se);
  for (std::size_t i = 0; i < se.size(); ++i) EXPECT_EQ(se[i].deltaHolds, c.holds[i]) << "score " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EquipercentileMarking,
    ::testing::Values(
        // Ranks .1, .45, .85 lie 15 to 30 spreads from the steps at .3 and .7 and from the ends.
        MarkingCase{"FarFromStepsInLargeSamples", {0.2, 0.5, 0.3}, {0.3, 0.4, 0.3}, 10000.0, {true, true, true}},
        // 30 to 40 expected examinees per Y score: relative errors of g above 0.1.
        MarkingCase{"FewExamineesPerScore", {0.2, 0.5, 0.3}, {0.3, 0.4, 0.3}, 100.0, {false, false, false}},
        // Ranks .25 and .75 sit on the steps where the Y frequency goes from .25 to .5 and back.
        MarkingCase{"RanksOnStepsBetweenUnequalFrequencies", {0.5, 0.5}, {0.25, 0.5, 0.25}, 10000.0, {false, false}},
        // The same ranks on steps between equal frequencies: no change of slope.
        MarkingCase{"RanksOnStepsBetweenEqualFrequencies", {0.5, 0.5}, {0.25, 0.25, 0.25, 0.25}, 10000.0,
                    {true, true}},
        // An empty X score's rank is a thousandth of a millionth: its spread reaches below 0.
        MarkingCase{"EmptyScoreAtTheBottom", {0.0, 0.5, 0.5}, {0.0, 0.5, 0.5}, 10000.0, {false, true, true}}),
    [](const auto& info) { return std::string(info.param.name); });

// The delta method done numerically: central differences of an equating function with respect
// to each proportion with p > 0, and (J' (diag p - p p') J) / N for each form.
using EquateFunction = std::function<void(std::span<const double>, std::span<const double>, std::span<double>)>;

std::vector<double> numericalDeltaSe(const EquateFunction& equate, const FormPair& forms, double NX, double NY,
                                     double h) {
  const std::size_t nX = forms.x.size();
  std::vector<double> plus(nX), minus(nX);
  std::vector<std::vector<double>> jacobianX(forms.x.size()), jacobianY(forms.y.size());
  auto differences = [&](const std::vector<double>& p, bool isX, std::vector<std::vector<double>>& jacobian) {
    for (std::size_t k = 0; k < p.size(); ++k) {
      jacobian[k].assign(nX, 0.0);
      if (p[k] == 0.0) continue;
      std::vector<double> up(p), down(p);
      up[k] += h;
      down[k] -= h;
      equate(isX ? up : forms.x, isX ? forms.y : up, plus);
      equate(isX ? down : forms.x, isX ? forms.y : down, minus);
      for (std::size_t i = 0; i < nX; ++i) jacobian[k][i] = (plus[i] - minus[i]) / (2.0 * h);
    }
  };
  differences(forms.x, true, jacobianX);
  differences(forms.y, false, jacobianY);
  auto variance = [&](const std::vector<double>& p, const std::vector<std::vector<double>>& J, std::size_t i) {
    double square = 0.0, mean = 0.0;
    for (std::size_t k = 0; k < p.size(); ++k) {
      square += p[k] * J[k][i] * J[k][i];
      mean += p[k] * J[k][i];
    }
    return square - mean * mean;
  };
  std::vector<double> se(nX);
  for (std::size_t i = 0; i < nX; ++i)
    se[i] = std::sqrt(variance(forms.x, jacobianX, i) / NX + variance(forms.y, jacobianY, i) / NY);
  return se;
}

TEST(EquipercentileSe, IsTheDeltaMethodOfTheEquatingFunctionOnTheExampleForms) {
  const FormPair forms = testutil::exampleForms40();
  std::vector<ScoreSe> se(forms.x.size());
  equipercentileSe(forms.x, forms.y, 3000.0, 3000.0, se);
  const std::vector<double> numerical = numericalDeltaSe(
      [](auto fX, auto fY, auto eq) { ASSERT_EQ(equateEquipercentile(fX, fY, eq), 1); }, forms, 3000.0, 3000.0,
      1e-7);
  // The empty scores 0 and 1 of X have no derivative to take; every other score is compared.
  for (std::size_t i = 2; i < se.size(); ++i) EXPECT_NEAR(se[i].se / numerical[i], 1.0, 1e-5) << "score " << i;
}

struct PresmoothedCase {
  const char* name;
  FormPair forms;
  double N;
  int degree;
};

class PresmoothedSe : public ::testing::TestWithParam<PresmoothedCase> {};

TEST_P(PresmoothedSe, IsTheDeltaMethodOfThePresmoothedEquating) {
  const PresmoothedCase& c = GetParam();
  std::vector<ScoreSe> se(c.forms.x.size());
  ASSERT_TRUE(presmoothedEquipercentileSe(c.forms.x, c.forms.y, c.N, c.N, c.degree, c.degree, se));
  const std::vector<double> numerical = numericalDeltaSe(
      [&](auto fX, auto fY, auto eq) { ASSERT_EQ(equatePresmoothed(c.N, c.N, fX, fY, c.degree, c.degree, eq), 1); },
      c.forms, c.N, c.N, 1e-5);
  for (std::size_t i = 0; i < se.size(); ++i) EXPECT_NEAR(se[i].se / numerical[i], 1.0, 1e-4) << "score " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, PresmoothedSe,
    ::testing::Values(
        // Bimodal X, which no quadratic log-linear model reproduces: the general covariance matters.
        PresmoothedCase{"FiveScoresDegreeTwo", {{0.1, 0.3, 0.2, 0.3, 0.1}, {0.05, 0.15, 0.3, 0.35, 0.15}}, 1000.0, 2},
        PresmoothedCase{"ExampleFormsDegreeSix", testutil::exampleForms40(), 3000.0, 6}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PresmoothedSe, FailsWhereTheMethodFails) {
  const std::vector<double> f{0.25, 0.25, 0.5};
  std::vector<ScoreSe> se(3);
  EXPECT_FALSE(presmoothedEquipercentileSe(f, f, 100.0, 100.0, 0, 1, se));
  EXPECT_FALSE(presmoothedEquipercentileSe(f, f, 100.0, 100.0, 2, 2, se));
}

// The reference curve and the postsmoothing's fit weights are one formula: the same bits.
TEST(LordEquipercentileErrors, AreThePostsmoothingFitWeights) {
  std::vector<FormPair> cases{testutil::exampleForms40(), testutil::skewedAndFlatForms(),
                              {{0.0, 0.5, 0.0, 0.5}, {0.25, 0.25, 0.5}}};
  std::mt19937 bits(7);
  for (int r = 0; r < 5; ++r) {
    FormPair random;
    for (int i = 0; i < 12; ++i) random.x.push_back(static_cast<double>(bits() % 50));
    for (int i = 0; i < 9; ++i) random.y.push_back(static_cast<double>(bits() % 50));
    cases.push_back(random);
  }
  for (const FormPair& forms : cases) {
    const std::vector<double> reference = lordEquipercentileErrors(forms.x, forms.y, 1234.0, 987.0);
    const int hiX = static_cast<int>(forms.x.size()) - 1, hiY = static_cast<int>(forms.y.size()) - 1;
    FormSummary x(hiX), y(hiY);
    for (int i = 0; i <= hiX; ++i) x.count[i] = 1234.0 * forms.x[static_cast<std::size_t>(i)];
    for (int j = 0; j <= hiY; ++j) y.count[j] = 987.0 * forms.y[static_cast<std::size_t>(j)];
    scoreSummary(x);
    scoreSummary(y);
    DirectionResult weights(hiX);
    unsmoothedWithErrors(x, y, 0.005, weights);
    ASSERT_EQ(reference.size(), forms.x.size());
    for (int i = 0; i <= hiX; ++i) EXPECT_EQ(reference[static_cast<std::size_t>(i)], weights.standardError[i]) << i;
  }
  EXPECT_TRUE(lordEquipercentileErrors({}, std::vector<double>{1.0}, 10.0, 10.0).empty());
}

}  // namespace
}  // namespace varrow
