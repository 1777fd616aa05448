/*
 * Tests the log-linear presmoothing code from the bottom up: the vector helpers, the Cholesky
 * factor and solve, the orthonormal polynomial design, weighted least squares, one fit update and
 * the convergence rule, the whole fit, and presmoothed equating that passes fitted counts to the
 * equipercentile core. The fixtures are two smooth count tables over scores 0..40 and a jagged
 * small sample. Plain helpers give scores, totals, proportions and raw moments, so each
 * expectation rests on arithmetic that is separate from the code under test. The method's results
 * are checked three ways: by redoing its steps by hand, against pinned reference values, and by
 * confirming that each failure returns 0 and leaves eq unwritten. When allocation failures are
 * compiled in, the last tests fail storage requests one by one and check that a warm workspace
 * asks for none.
 */
#include "methods/log_linear.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "methods/equipercentile.h"
#include "methods/failing_allocation.h"

namespace varrow {
namespace {

// Two smooth, different score distributions over 0..40 (beta-binomial shapes, about 3000 each).
const std::vector<double> kCountsX{0,   0,   0,   1,   2,   4,   6,   9,   13,  18,  24,  31,  39,  49,
                                   59,  70,  81,  93,  105, 117, 128, 138, 147, 154, 160, 163, 164, 162,
                                   158, 151, 141, 129, 116, 100, 84,  67,  50,  34,  21,  10,  3};
const std::vector<double> kCountsY{0,   0,   1,   2,   4,   7,   11,  16,  23,  30,  38,  48,  58,  69,
                                   81,  92,  104, 115, 125, 134, 142, 148, 153, 155, 155, 154, 149, 143,
                                   134, 124, 112, 99,  85,  70,  56,  43,  30,  20,  11,  5,   2};
// A rough small sample with empty scores inside and at both ends.
const std::vector<double> kJagged{0, 3, 0, 5, 2, 8, 0, 12, 9, 15, 11, 7, 0, 4, 2, 1, 0};

// Scores 0..n-1 as doubles, the score scale used by every fit and design in this file.
std::vector<double> scoresFor(std::size_t n) {
  std::vector<double> s(n);
  std::iota(s.begin(), s.end(), 0.0);
  return s;
}

double total(const std::vector<double>& f) { return std::accumulate(f.begin(), f.end(), 0.0); }

// Divides by the total, so the entries sum to 1 for any non-zero total.
std::vector<double> proportions(const std::vector<double>& counts) {
  const double sum = total(counts);
  std::vector<double> g(counts.size());
  for (std::size_t i = 0; i < g.size(); ++i) g[i] = counts[i] / sum;
  return g;
}

// Sum of x^order times f[x]; std::pow(0.0, 0) is 1, so order 0 gives the total, score 0 included.
double rawMoment(const std::vector<double>& f, int order) {
  double sum = 0.0;
  for (std::size_t x = 0; x < f.size(); ++x) sum += std::pow(static_cast<double>(x), order) * f[x];
  return sum;
}

// ---------------------------------------------------------------------------------------------
// Vector helpers and Cholesky

TEST(VectorHelpers, UseOnlyTheFirstEntries) {
  const std::vector<double> a{1, 2, 3};
  const std::vector<double> b{4, 5, 6, 1000};
  // The length comes from the first argument: 1*4 + 2*5 + 3*6 = 32, so b's fourth entry, 1000, is
  // never read.
  EXPECT_EQ(dotProduct(a, b), 32.0);
  EXPECT_EQ(dotProduct(std::span<const double>(a).first(0), b), 0.0);

  std::vector<double> y{1, 1, 1, 7};
  // Only the first three entries change: 1 - 2*4 = -7, 1 - 2*5 = -9, 1 - 2*6 = -11; the 7 beyond
  // the span stays.
  addScaled(std::span<double>(y).first(3), -2.0, b);
  EXPECT_EQ(y, (std::vector<double>{-7, -9, -11, 7}));
}

// A = L L^T with L = [2 0 0; 1 3 0; 1 1 2]; A (1, -1, 2) = (6, 0, 10).
class CholeskyHandSolved : public testing::Test {
 protected:
  static constexpr double kUpper = 99.0;  // never read, never written
  // Row-major, lower triangle 4; 2 10; 2 4 6, which is L L^T: 1 + 9 = 10 and 1 + 1 + 4 = 6.
  std::vector<double> a{4, kUpper, kUpper, 2, 10, kUpper, 2, 4, 6};
};

TEST_F(CholeskyHandSolved, FactorsTheLowerTriangleOnly) {
  // A return of 0 means every pivot was positive; the factor overwrites the lower triangle in
  // place.
  ASSERT_EQ(choleskyDecompose(a, 3), 0);
  const std::vector<double> expected{2, kUpper, kUpper, 1, 3, kUpper, 1, 1, 2};
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_DOUBLE_EQ(a[i], expected[i]) << "entry " << i;
}

TEST_F(CholeskyHandSolved, SolvesInPlace) {
  ASSERT_EQ(choleskyDecompose(a, 3), 0);
  std::vector<double> b{6, 0, 10};
  // Takes the factor just computed and overwrites b with x solving L L^T x = b; A (1, -1, 2) =
  // (4-2+4, 2-10+8, 2-4+12).
  choleskySolve(a, b);
  EXPECT_NEAR(b[0], 1.0, 1e-15);
  EXPECT_NEAR(b[1], -1.0, 1e-15);
  EXPECT_NEAR(b[2], 2.0, 1e-15);
}

// One matrix with its order p and the expected return, either 0 or the one-based index of the
// failing pivot.
struct PivotCase {
  std::string name;
  std::vector<double> matrix;  // row-major, lower triangle used
  std::size_t p;
  int expected;
};

void PrintTo(const PivotCase& c, std::ostream* os) { *os << c.name; }

class CholeskyPivot : public testing::TestWithParam<PivotCase> {};

TEST_P(CholeskyPivot, ReportsTheFirstNonPositivePivotOneBased) {
  std::vector<double> a = GetParam().matrix;
  EXPECT_EQ(choleskyDecompose(a, GetParam().p), GetParam().expected);
}

// SecondZeroSingular gives 4 - 2*2 = 0 at the second pivot, and ThirdNegative gives 6 replaced by
// 1, so 1 - 1 - 1 = -1 at the third. NaNPivot shows that a NaN pivot counts as not positive.
INSTANTIATE_TEST_SUITE_P(
    Cases, CholeskyPivot,
    testing::Values(PivotCase{"PositiveDefinite", {4, 0, 0, 2, 10, 0, 2, 4, 6}, 3, 0},
                    PivotCase{"FirstNegative", {-1, 0, 0, 1}, 2, 1},
                    PivotCase{"SecondZeroSingular", {1, 0, 2, 4}, 2, 2},
                    PivotCase{"ThirdNegative", {4, 0, 0, 2, 10, 0, 2, 4, 1}, 3, 3},
                    PivotCase{"ZeroMatrix", {0, 0, 0, 0}, 2, 1},
                    PivotCase{"NaNPivot", {1, 0, std::numeric_limits<double>::quiet_NaN(), 1}, 2, 2}),
    [](const testing::TestParamInfo<PivotCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Design

TEST(BuildOrthogonalDesign, ColumnsAreOrthonormalPolynomials) {
  const std::size_t n = 41;
  const int degree = 6;
  const std::vector<double> x = scoresFor(n);
  std::vector<double> columns;
  // Columns come one after another, n entries each, degree + 1 of them, the constant first.
  ASSERT_EQ(buildOrthogonalDesign(degree, x, columns), 0);
  ASSERT_EQ(columns.size(), (degree + 1) * n);
  const std::span<const double> all(columns);
  for (int j = 0; j <= degree; ++j) {
    for (int l = 0; l <= j; ++l) {
      const double inner = dotProduct(all.subspan(j * n, n), all.subspan(l * n, n));
      EXPECT_NEAR(inner, j == l ? 1.0 : 0.0, 1e-12) << "columns " << j << ", " << l;
    }
  }
  // Degree 0 and 1 are the scaled constant and the centred score.
  EXPECT_NEAR(columns[0], 1.0 / std::sqrt(41.0), 1e-15);
  // Centred scores run -20..20, so their sum of squares is 2 * (1^2 + ... + 20^2) = 2 * 20*21*41/6
  // = 5740.
  const double norm1 = std::sqrt(2.0 * 20.0 * 21.0 * 41.0 / 6.0);
  EXPECT_NEAR(columns[n + 0], -20.0 / norm1, 1e-15);
  EXPECT_NEAR(columns[n + 40], 20.0 / norm1, 1e-15);
}

TEST(BuildOrthogonalDesign, RefusesDegreesOutsideOneToNMinusOne) {
  const std::vector<double> x = scoresFor(5);
  // Accepted degrees are 1..n-1, so 0, -1, 5 and 9 fail for n = 5; a failure returns 1 and clears
  // even a non-empty columns vector.
  for (const int degree : {0, -1, 5, 9}) {
    std::vector<double> columns(3, 1.0);
    EXPECT_EQ(buildOrthogonalDesign(degree, x, columns), 1) << "degree " << degree;
    EXPECT_TRUE(columns.empty()) << "degree " << degree;
  }
  std::vector<double> columns;
  EXPECT_EQ(buildOrthogonalDesign(4, x, columns), 0);
}

// ---------------------------------------------------------------------------------------------
// Weighted least squares

TEST(SolveWeightedLeastSquares, RecoversAnExactLineWhateverTheWeights) {
  // Column-major design: the data are exactly 2 + 3x, so any positive weights give back beta = (2,
  // 3).
  const std::vector<double> design{1, 1, 1, 1, 0, 1, 2, 3};  // ones, then the score
  const std::vector<double> z{2, 5, 8, 11};
  const std::vector<double> w{0.5, 3, 0.25, 7};
  std::vector<double> beta(2);
  ASSERT_EQ(solveWeightedLeastSquares(design, z, w, beta), 1);
  EXPECT_NEAR(beta[0], 2.0, 1e-12);
  EXPECT_NEAR(beta[1], 3.0, 1e-12);
}

TEST(SolveWeightedLeastSquares, InterceptOnlyGivesTheWeightedMean) {
  const std::vector<double> design{1, 1, 1};
  const std::vector<double> z{1, 2, 4};
  const std::vector<double> w{1, 2, 1};
  std::vector<double> beta(1);
  // This overload takes caller scratch, here sized 1 + 3 for the one coefficient and the three
  // scores.
  std::vector<double> scratch(1 + 3);
  ASSERT_EQ(solveWeightedLeastSquares(design, z, w, beta, scratch), 1);
  // (1*1 + 2*2 + 1*4) / (1 + 2 + 1) = 9/4.
  EXPECT_DOUBLE_EQ(beta[0], 9.0 / 4.0);
}

TEST(SolveWeightedLeastSquares, FailsOnASingularNormalMatrix) {
  const std::vector<double> design{1, 1, 1, 0, 1, 2};
  const std::vector<double> z{1, 2, 3};
  std::vector<double> beta(2);
  // Zero weights make the normal matrix zero, and the solver reports that as 0.
  EXPECT_EQ(solveWeightedLeastSquares(design, z, std::vector<double>{0, 0, 0}, beta), 0);
  // All weight on one score cannot fix a slope.
  EXPECT_EQ(solveWeightedLeastSquares(design, z, std::vector<double>{0, 4, 0}, beta), 0);
}

// ---------------------------------------------------------------------------------------------
// One update and the convergence rule

class UpdateFit : public testing::Test {
 protected:
  // Two columns of three: ones, then the centred scores -1, 0, 1.
  std::vector<double> design{1, 1, 1, -1, 0, 1};
  std::vector<double> observed{1, 2, 4};
  std::vector<double> fitted = std::vector<double>(3, -1.0);
  std::vector<double> beta{std::log(2.0), 0.0};
  std::vector<double> eta = std::vector<double>(3, -1.0);
  // The tests assign to beta and observed after this line and read fitted afterwards, so they rely
  // on fit seeing these very vectors.
  LogLinearFit fit{design, observed, fitted, beta};
};

TEST_F(UpdateFit, GivesPredictorCountsAndDeviance) {
  beta = {std::log(2.0), 0.5};
  // Expected: eta = design times beta, fitted = exp(eta), and a deviance of twice the sum of y
  // log(y/m) - (y - m).
  updateLogLinearFit(fit, eta);
  for (std::size_t k = 0; k < 3; ++k) {
    const double e = std::log(2.0) + 0.5 * design[3 + k];
    EXPECT_DOUBLE_EQ(eta[k], e);
    EXPECT_DOUBLE_EQ(fitted[k], std::exp(e));
  }
  double g2 = 0.0;
  for (std::size_t k = 0; k < 3; ++k) g2 += observed[k] * std::log(observed[k] / fitted[k]) - (observed[k] - fitted[k]);
  EXPECT_NEAR(fit.deviance, 2.0 * g2, 1e-14);
}

TEST_F(UpdateFit, EmptyScoreContributesItsFittedCount) {
  observed = {0, 2, 4};
  // With beta = (log 2, 0) every predictor is log 2. The zero observation adds only m = 2, since
  // its y log(y/m) term counts as 0.
  updateLogLinearFit(fit, eta);
  // Every fitted count is 2.
  EXPECT_NEAR(fit.deviance, 2.0 * (2.0 + 0.0 + (4.0 * std::log(2.0) - 2.0)), 1e-14);
}

TEST_F(UpdateFit, PredictorAtOrBelowMinus700GivesExactlyZero) {
  beta = {-700.0, 0.0};
  // At -700 every fitted count is exactly 0; the observed counts sum to 7, so the deviance is -14.
  updateLogLinearFit(fit, eta);
  for (const double m : fitted) EXPECT_EQ(m, 0.0);
  EXPECT_EQ(fit.deviance, -14.0);  // 2 * sum(m - y)

  // Half a unit above the cut-off, exp gives tiny but positive counts.
  beta = {-699.5, 0.0};
  updateLogLinearFit(fit, eta);
  for (const double m : fitted) EXPECT_GT(m, 0.0);
}

struct ConvergenceCase {
  std::string name;
  double previousDeviance;
  double deviance;
  std::vector<double> previousBeta;
  std::vector<double> beta;
  bool converged;
  // When true, the rule copies the current deviance and coefficients into the previous ones.
  bool recorded;  // whether the deviance and coefficients were taken over
};

void PrintTo(const ConvergenceCase& c, std::ostream* os) { *os << c.name; }

class ConvergenceRule : public testing::TestWithParam<ConvergenceCase> {};

TEST_P(ConvergenceRule, DecidesAndRecords) {
  const ConvergenceCase& c = GetParam();
  std::vector<double> beta = c.beta;
  LogLinearFit fit{{}, {}, {}, beta, c.deviance};
  double previousDeviance = c.previousDeviance;
  std::vector<double> previousBeta = c.previousBeta;
  // The rule updates previousDeviance and previousBeta in place, so both are compared after the
  // call.
  EXPECT_EQ(logLinearConverged(fit, previousDeviance, previousBeta) != 0, c.converged);
  EXPECT_EQ(previousDeviance, c.recorded ? c.deviance : c.previousDeviance);
  EXPECT_EQ(previousBeta, c.recorded ? c.beta : c.previousBeta);
}

// A deviance change below 0.001 converges at once and records nothing, while a change of exactly
// 0.001 goes on to the coefficients. The relative steps 5e-7 and 9.5e-7 pass and 5e-6 fails, which
// puts the coefficient limit between those values. A coefficient near zero is measured against a
// floor, so the step of 1e-15 gives a relative 2.25e-6, ten times the tiny case, and fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConvergenceRule,
    testing::Values(
        ConvergenceCase{"DevianceSettledRecordsNothing", 10.0, 10.0009, {1.0, 2.0}, {1.5, 2.5}, true, false},
        ConvergenceCase{"DevianceMovedCoefficientsSettled", 10.0, 9.0, {1.0, -2.0}, {1.0000005, -2.0000019}, true,
                        true},
        ConvergenceCase{"DevianceMovedCoefficientMoved", 10.0, 9.0, {1.0, -2.0}, {1.0, -2.00001}, false, true},
        ConvergenceCase{"DevianceChangeOfExactlyTheToleranceIsNotSettled", 0.0, 0.001, {1.0}, {1.0}, true, true},
        // 1e-16 against 1e-12 would be a relative 1e-4; against the floor it is 2.25e-7.
        ConvergenceCase{"TinyCoefficientMeasuredAgainstTheFloor", 5.0, 4.0, {1e-12}, {1e-12 + 1e-16}, true, true},
        ConvergenceCase{"ZeroCoefficientMeasuredAgainstTheFloor", 5.0, 4.0, {0.0}, {1e-15}, false, true}),
    [](const testing::TestParamInfo<ConvergenceCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// The fit

struct MomentCase {
  std::string name;
  const std::vector<double>* counts;
  int degree;
  double tolerance;  // relative; the rule stops short of the exact solution, more so for small totals
};

void PrintTo(const MomentCase& c, std::ostream* os) { *os << c.name; }

class ConvergedFit : public testing::TestWithParam<MomentCase> {};

// The fit should match the total and the raw moments 1..degree of the data, up to the convergence
// rule's slack.
TEST_P(ConvergedFit, KeepsTotalAndFirstDegreeMoments) {
  const std::vector<double>& y = *GetParam().counts;
  const int degree = GetParam().degree;
  std::vector<double> fitted(y.size(), -1.0);
  // Twice the score count, room enough for the coefficients at any degree tried here.
  std::vector<double> coefficients(2 * y.size());
  double deviance = -1.0;
  bool countsFitted = false;
  // A positive report means convergence; countsFitted says whether fitted now holds fitted counts.
  const int report = fitLogLinear(degree, scoresFor(y.size()), y, fitted, deviance, coefficients, &countsFitted);
  ASSERT_GT(report, 0);
  EXPECT_TRUE(countsFitted);
  EXPECT_GE(deviance, 0.0);
  for (int r = 0; r <= degree; ++r) {
    const double want = rawMoment(y, r);
    EXPECT_NEAR(rawMoment(fitted, r), want, GetParam().tolerance * want) << "moment " << r;
  }
  for (const double m : fitted) EXPECT_GT(m, 0.0);
  EXPECT_GT(deviance, 0.1);  // a smoothing, not a copy
}

INSTANTIATE_TEST_SUITE_P(Cases, ConvergedFit,
                         testing::Values(MomentCase{"SmoothX1", &kCountsX, 1, 1e-6},
                                         MomentCase{"SmoothX2", &kCountsX, 2, 1e-6},
                                         MomentCase{"SmoothX3", &kCountsX, 3, 1e-6},
                                         MomentCase{"SmoothX6", &kCountsX, 6, 1e-6},
                                         MomentCase{"SmoothY4", &kCountsY, 4, 1e-6},
                                         MomentCase{"SmoothY6", &kCountsY, 6, 1e-6},
                                         MomentCase{"Jagged2", &kJagged, 2, 1e-4},
                                         MomentCase{"Jagged4", &kJagged, 4, 1e-4}),
                         [](const testing::TestParamInfo<MomentCase>& info) { return info.param.name; });

// Degree 3 with four scores is degree n-1, the saturated model: the design would accept it, but
// the fit returns 0, copies y and reports a zero deviance.
TEST(FitLogLinear, SaturatedModelReportsZeroAndCopiesTheCounts) {
  const std::vector<double> y{3, 0, 5, 2};
  std::vector<double> fitted(4, -1.0);
  std::vector<double> coefficients(8);
  double deviance = -1.0;
  bool countsFitted = true;
  EXPECT_EQ(fitLogLinear(3, scoresFor(4), y, fitted, deviance, coefficients, &countsFitted), 0);
  EXPECT_EQ(fitted, y);
  EXPECT_EQ(deviance, 0.0);
  EXPECT_FALSE(countsFitted);
}

// No write at all: fitted and deviance keep their -1 sentinels.
TEST(FitLogLinear, DegreeBelowOneReportsZeroAndWritesNothing) {
  const std::vector<double> y{3, 1, 5, 2};
  for (const int degree : {0, -2}) {
    std::vector<double> fitted(4, -1.0);
    std::vector<double> coefficients(8);
    double deviance = -1.0;
    EXPECT_EQ(fitLogLinear(degree, scoresFor(4), y, fitted, deviance, coefficients), 0);
    EXPECT_EQ(fitted, std::vector<double>(4, -1.0));
    EXPECT_EQ(deviance, -1.0);
  }
}

TEST(FitLogLinear, FailedStartingStepLeavesNoCounts) {
  // Counts this small have log counts below -700 and so no weight: the normal matrix is zero.
  const std::vector<double> y(6, 1e-306);
  std::vector<double> fitted(6, -1.0);
  std::vector<double> coefficients(12);
  double deviance = 0.0;
  bool countsFitted = true;
  // A failed first step reports -1, sets the deviance to NaN, clears countsFitted and leaves
  // fitted untouched.
  EXPECT_EQ(fitLogLinear(2, scoresFor(6), y, fitted, deviance, coefficients, &countsFitted), -1);
  EXPECT_FALSE(countsFitted);
  EXPECT_TRUE(std::isnan(deviance));
  EXPECT_EQ(fitted, std::vector<double>(6, -1.0));
}

TEST(FitLogLinear, ExactFitWithRoundingBelowZeroReportsMinusIterations) {
  // A flat distribution is fitted exactly after one iteration; rounding leaves G2 a hair below 0.
  const std::vector<double> y(4, 5.0);
  std::vector<double> fitted(4);
  std::vector<double> coefficients(8);
  double deviance = 0.0;
  bool countsFitted = false;
  // One iteration gives -1. Here countsFitted is true, which is what tells this case apart from
  // the failed start above, where the report is also -1.
  EXPECT_EQ(fitLogLinear(1, scoresFor(4), y, fitted, deviance, coefficients, &countsFitted), -1);
  EXPECT_TRUE(countsFitted);
  EXPECT_LT(deviance, 0.0);
  for (const double m : fitted) EXPECT_NEAR(m, 5.0, 1e-12);
}

// ---------------------------------------------------------------------------------------------
// The method

TEST(EquatePresmoothed, EquatesTheFittedCountsWithTheCore) {
  const std::vector<double> gX = proportions(kCountsX);
  const std::vector<double> gY = proportions(kCountsY);
  const double NX = total(kCountsX);
  const double NY = total(kCountsY);
  std::vector<double> eq(41);
  // Arguments are the two totals, the two proportion vectors, degree 3 for X and degree 5 for Y; 1
  // means success.
  ASSERT_EQ(equatePresmoothed(NX, NY, gX, gY, 3, 5, eq), 1);

  const std::vector<double> scores = scoresFor(41);
  std::vector<double> observed(41), fittedX(41), fittedY(41), coefficients(82);
  double deviance = 0.0;
  // Counts are rebuilt as N times g, as the method itself must do before fitting.
  for (std::size_t i = 0; i < 41; ++i) observed[i] = NX * gX[i];
  ASSERT_GT(fitLogLinear(3, scores, observed, fittedX, deviance, coefficients), 0);
  for (std::size_t i = 0; i < 41; ++i) observed[i] = NY * gY[i];
  ASSERT_GT(fitLogLinear(5, scores, observed, fittedY, deviance, coefficients), 0);

  // Unnormalised, as the method hands them over, and normalised: the same equating.
  std::vector<double> asCounts(41);
  std::vector<double> x = fittedX;
  std::vector<double> y = fittedY;
  equipercentileEquate(0.0, 1.0, x, y, 1e-6, asCounts);
  // Exact equality: the method hands the unnormalised fitted counts to the core with the same
  // further arguments.
  EXPECT_EQ(eq, asCounts);

  std::vector<double> asProportions(41);
  x = proportions(fittedX);
  y = proportions(fittedY);
  equipercentileEquate(0.0, 1.0, x, y, 1e-6, asProportions);
  // Rescaling a distribution leaves its percentile ranks alone, so only rounding separates the two
  // runs.
  for (std::size_t i = 0; i < 41; ++i) EXPECT_NEAR(asProportions[i], eq[i], 1e-12) << "X score " << i;
}

struct ReferenceCase {
  int degree;
  std::vector<double> atScores;  // equivalents at X = 0, 10, 20, 30, 40
};

void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << "degree " << c.degree; }

class PresmoothedReference : public testing::TestWithParam<ReferenceCase> {};

// Reference values from a separate straightforward rendering of the same arithmetic; they pin the
// results for any later rework of the fit.
TEST_P(PresmoothedReference, MatchesTheReferenceEquivalents) {
  std::vector<double> eq(41);
  ASSERT_EQ(equatePresmoothed(total(kCountsX), total(kCountsY), proportions(kCountsX), proportions(kCountsY),
                              GetParam().degree, GetParam().degree, eq),
            1);
  // Scores 0, 10, 20, 30 and 40 are checked to 1e-11.
  for (std::size_t k = 0; k < 5; ++k) EXPECT_NEAR(eq[10 * k], GetParam().atScores[k], 1e-11) << "X score " << 10 * k;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PresmoothedReference,
    testing::Values(ReferenceCase{2,
                                  {-0.30366691562736409, 8.1217185320768444, 18.186359736726544, 28.34807766672828,
                                   39.640716076413746}},
                    ReferenceCase{3,
                                  {-0.18917740423161561, 8.3528408855884404, 18.109515287619196, 28.377736824745927,
                                   39.706115696967544}},
                    ReferenceCase{6,
                                  {-0.39137771361682855, 8.5314120526881378, 18.079703541996501, 28.367203415284028,
                                   39.581431503616777}}),
    [](const testing::TestParamInfo<ReferenceCase>& info) { return "Degree" + std::to_string(info.param.degree); });

struct FailureCase {
  std::string name;
  std::size_t nX;
  std::size_t nY;
  int degreeX;
  int degreeY;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class PresmoothedFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(PresmoothedFailure, ReturnsZeroAndLeavesEqAlone) {
  const FailureCase& c = GetParam();
  // X is flat and Y rises as 1..nY, so only the degrees and sizes decide success.
  const std::vector<double> gX(c.nX, 1.0 / static_cast<double>(c.nX));
  std::vector<double> gY(c.nY);
  for (std::size_t i = 0; i < c.nY; ++i) gY[i] = static_cast<double>(i + 1);
  gY = proportions(gY);
  std::vector<double> eq(c.nX, -99.0);
  EXPECT_EQ(equatePresmoothed(500.0, 700.0, gX, gY, c.degreeX, c.degreeY, eq), 0);
  EXPECT_EQ(eq, std::vector<double>(c.nX, -99.0));
}

// Degree n-1 or above counts as saturated and fails, INT_MAX included. With five Y scores, degree
// 6 is past 4, and a single-score form has no unsaturated degree at all.
INSTANTIATE_TEST_SUITE_P(Cases, PresmoothedFailure,
                         testing::Values(FailureCase{"DegreeZero", 10, 12, 0, 0},
                                         FailureCase{"NegativeDegreeY", 10, 12, 2, -3},
                                         FailureCase{"SaturatedX", 10, 12, 9, 2},
                                         FailureCase{"SaturatedY", 10, 12, 2, 11},
                                         FailureCase{"HugeDegreeClampedToSaturated", 10, 12, INT_MAX, INT_MAX},
                                         FailureCase{"YClampedToSaturated", 10, 5, 3, 6},
                                         FailureCase{"SinglePointForm", 1, 12, 1, 2}),
                         [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(EquatePresmoothed, HighestUnsaturatedDegreeStillEquates) {
  const std::vector<double> gX = proportions(kJagged);
  const std::vector<double> gY = proportions({2, 4, 7, 9, 6, 3, 1});
  std::vector<double> eq(kJagged.size(), -99.0);
  // Degree 5 on seven Y scores is n-2, the highest unsaturated one; the Y counts 2+4+7+9+6+3+1
  // give the 32 passed as NY.
  ASSERT_EQ(equatePresmoothed(total(kJagged), 32.0, gX, gY, 3, 5, eq), 1);
  for (const double e : eq) {
    // Equivalents stay within the Y scores 0..6, widened by half a unit at each end.
    EXPECT_GE(e, -0.5);
    EXPECT_LE(e, 6.5);
  }
}

TEST(EquatePresmoothed, FitWithoutCountsFailsTheMethod) {
  const std::vector<double> g(8, 0.125);
  std::vector<double> eq(8, -99.0);
  // A total of 1e-304 makes every rebuilt count tiny, so that fit ends with no counts, as in the
  // failed-start test, on either form.
  EXPECT_EQ(equatePresmoothed(1e-304, 1000.0, g, g, 2, 2, eq), 0);
  EXPECT_EQ(equatePresmoothed(1000.0, 1e-304, g, g, 2, 2, eq), 0);
  EXPECT_EQ(eq, std::vector<double>(8, -99.0));
}

TEST(EquatePresmoothed, NegativeReportWithCountsStillEquates) {
  // Both flat fits report -1 (G2 rounds below 0) yet hold proper counts.
  const std::vector<double> g(4, 0.25);
  std::vector<double> eq(4, -99.0);
  ASSERT_EQ(equatePresmoothed(20.0, 20.0, g, g, 1, 1, eq), 1);
  // Identical flat X and Y, so each score equates to itself.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(eq[i], static_cast<double>(i), 1e-9);
}

#if VARROW_ALLOCATION_FAILURES
// Fails every storage request of a presmoothing call in turn, the call made by run (directly
// or in a fresh thread): each must give the failure result and leave eq alone, until a call
// that asks for no more storage than was failed completes as usual.
void expectEachFailedAllocationFailsCleanly(int degreeX, int degreeY,
                                            const std::function<void(const std::function<void()>&)>& run) {
  const std::vector<double> gX = proportions(kCountsX);
  const std::vector<double> gY = proportions(kCountsY);
  std::vector<double> expected(41);
  // The reference result of a run without failures.
  ASSERT_EQ(equatePresmoothed(3001.0, 2948.0, gX, gY, degreeX, degreeY, expected), 1);
  bool reachedTheEnd = false;
  // The cap of 100 requests bounds the loop; the check after it asserts the end was reached first.
  for (int n = 1; n < 100 && !reachedTheEnd; ++n) {
    std::vector<double> eq(41, -99.0);
    int result = 0;
    bool triggered = false;
    run([&] {
      testing_support::FailNthAllocation failing(n);
      result = equatePresmoothed(3001.0, 2948.0, gX, gY, degreeX, degreeY, eq);
      // Whether the call got as far as the nth request while the guard was in scope.
      triggered = failing.triggered();
    });
    // A failed request must give 0 with eq untouched. A run that never reached request n finished
    // with fewer requests, so it must match the reference, and the loop stops.
    if (triggered) {
      EXPECT_EQ(result, 0) << "allocation " << n;
      EXPECT_EQ(eq, std::vector<double>(41, -99.0)) << "allocation " << n;
    } else {
      reachedTheEnd = true;
      EXPECT_EQ(result, 1);
      EXPECT_EQ(eq, expected);
    }
  }
  EXPECT_TRUE(reachedTheEnd);
}

TEST(EquatePresmoothed, AnyFailedAllocationFailsTheMethodCleanly) {
  // Runs on the test thread, where earlier calls may already hold storage, so fewer requests can
  // come up.
  expectEachFailedAllocationFailsCleanly(4, 4, [](const std::function<void()>& call) { call(); });
}

// The designs are kept from call to call in each thread, so the storage they take is asked for
// only by a thread's first call; in a fresh thread every request of that call must fail cleanly too.
TEST(EquatePresmoothed, FirstCallOfAThreadFailsCleanlyOnAnyAllocation) {
  // Degrees 4 and 3 give two designs, each built from nothing in the new thread.
  expectEachFailedAllocationFailsCleanly(4, 3, [](const std::function<void()>& call) {
    std::thread fresh(call);
    fresh.join();
  });
}

// A replication loop on one workspace allocates nothing after its first call, with two designs kept.
TEST(EquatePresmoothed, WarmWorkspaceAllocatesNothing) {
  const std::vector<double> gX = proportions(kCountsX);
  const std::vector<double> gY = proportions(kCountsY);
  PresmoothWorkspace workspace;
  std::vector<double> first(41), eq(41, -99.0);
  ASSERT_EQ(equatePresmoothed(3001.0, 2948.0, gX, gY, 4, 3, first, workspace), 1);
  // Fails the first request from here on, so any allocation by the second call would show up as
  // triggered.
  testing_support::FailNthAllocation guard(1);
  ASSERT_EQ(equatePresmoothed(3001.0, 2948.0, gX, gY, 4, 3, eq, workspace), 1);
  EXPECT_FALSE(guard.triggered());
  // The warm call must give the same result as the cold one, bit for bit.
  EXPECT_EQ(eq, first);
}
#endif

}  // namespace
}  // namespace varrow
