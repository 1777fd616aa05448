/*
 * Tests postsmoothed equipercentile equating end to end and through its detail helpers. Counts
 * (relative frequency times N) go through scoreSummary, which adds 1e-9 per score and fills rel,
 * cum and pr. unsmoothedWithErrors then gives each direction's equivalents, standard errors and
 * fitted range cut at prCut. smoothAndAverage fits a spline per direction, extends it with
 * straight tails, and averages the X-to-Y curve with the inverse of the Y-to-X curve. The equate
 * helper prefills one output per smoothing parameter with -99, so failing calls can be shown to
 * write nothing.
 */
#include "methods/postsmooth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "methods/postsmooth_detail.h"

namespace varrow {
namespace {

// The coefficient is carried forward as C(n, k+1) = C(n, k)(n − k)/(k + 1): for n = 10 it runs 1,
// 10, 45, so no factorial is formed.
std::vector<double> binomial(int n, double p) {
  std::vector<double> f(static_cast<std::size_t>(n) + 1);
  double choose = 1.0;
  for (int k = 0; k <= n; ++k) {
    f[static_cast<std::size_t>(k)] = choose * std::pow(p, k) * std::pow(1.0 - p, n - k);
    choose = choose * (n - k) / (k + 1);
  }
  return f;
}

// Calls the method with one output array per smoothing parameter.
struct Postsmoothed {
  // Stays -1 only if the call is never made.
  std::int16_t status = -1;
  std::vector<std::vector<double>> outputs;
};

Postsmoothed equate(const std::vector<double>& gX, const std::vector<double>& gY, double NX, double NY,
                    const std::vector<double>& S, double prCut = 0.005) {
  Postsmoothed result;
  result.outputs.assign(S.size(), std::vector<double>(gX.size(), -99.0));
  // The spans point into the inner vectors, which must not be resized after this.
  std::vector<std::span<double>> views(result.outputs.begin(), result.outputs.end());
  // Both score ranges run from 0 to size − 1.
  result.status = equatePostsmoothed(0, static_cast<int>(gX.size()) - 1, 0, static_cast<int>(gY.size()) - 1, NX, NY,
                                     gX, gY, views, S, prCut);
  return result;
}

// Both directions of the binomial(10, 0.45) to binomial(10, 0.55) example, 1000 per form.
class BinomialPair : public ::testing::Test {
 protected:
  // Each form holds 1000 examinees, and both directions use the 0.005 margin.
  BinomialPair() : gX(binomial(10, 0.45)), gY(binomial(10, 0.55)), x(10), y(10), xToY(10), yToX(10) {
    for (int i = 0; i <= 10; ++i) {
      x.count[i] = 1000.0 * gX[static_cast<std::size_t>(i)];
      y.count[i] = 1000.0 * gY[static_cast<std::size_t>(i)];
    }
    // scoreSummary must run first, since unsmoothedWithErrors reads rel, cum and pr.
    scoreSummary(x);
    scoreSummary(y);
    unsmoothedWithErrors(x, y, 0.005, xToY);
    unsmoothedWithErrors(y, x, 0.005, yToX);
  }
  std::vector<double> gX, gY;
  FormSummary x, y;
  DirectionResult xToY, yToX;
};

// low is the first score with pr above 0.005, top the number of highest scores with pr at least
// 0.995, and high = hi − top. For binomial(10, 0.45), P(0) ≈ 0.0025 gives pr[0] ≈ 0.0013, so low =
// 1. P(10) ≈ 0.0003 and P(9) ≈ 0.004 give pr[9] ≈ 0.998 while pr[8] ≈ 0.984, so top = 2 and high =
// 8.
TEST_F(BinomialPair, FittedRangesKeepScoresBetweenHalfAndNinetyNineAndAHalfPercent) {
  EXPECT_EQ(xToY.low, 1);
  EXPECT_EQ(xToY.high, 8);
  EXPECT_EQ(xToY.top, 2);
  EXPECT_EQ(yToX.low, 2);
  EXPECT_EQ(yToX.high, 9);
  EXPECT_EQ(yToX.top, 1);
}

TEST_F(BinomialPair, UnsmoothedEquivalentsAndStandardErrors) {
  EXPECT_NEAR(xToY.equivalent[4], 5.028382, 5e-7);
  EXPECT_NEAR(xToY.standardError[4], 0.087081, 5e-7);
  EXPECT_NEAR(xToY.equivalent[5], 6.027866, 5e-7);
  EXPECT_NEAR(xToY.standardError[5], 0.085061, 5e-7);
}

TEST_F(BinomialPair, SeveralParametersInOneCallMatchTheKnownResults) {
  // outputs[k] belongs to S[k]. At S = 0 the spline keeps the unsmoothed equivalents, so that
  // output sits close to the values checked above.
  const Postsmoothed r = equate(gX, gY, 1000.0, 1000.0, {0.1, 0.0});
  ASSERT_EQ(r.status, 0);
  EXPECT_NEAR(r.outputs[0][0], 0.319714, 5e-7);
  EXPECT_NEAR(r.outputs[0][4], 5.006334, 5e-7);
  EXPECT_NEAR(r.outputs[0][5], 6.006307, 5e-7);
  EXPECT_NEAR(r.outputs[0][10], 10.195015, 5e-7);
  EXPECT_NEAR(r.outputs[1][4], 5.028283, 5e-7);
  EXPECT_NEAR(r.outputs[1][5], 6.027970, 5e-7);
}

// EXPECT_EQ on vectors compares exactly, so work shared across the parameters of one call must
// carry nothing from one parameter to the next.
TEST_F(BinomialPair, EachParameterGivesTheSameResultAloneAsInAList) {
  const Postsmoothed both = equate(gX, gY, 1000.0, 1000.0, {0.1, 0.0, 2.0});
  ASSERT_EQ(both.status, 0);
  for (std::size_t k = 0; k < 3; ++k) {
    const Postsmoothed alone = equate(gX, gY, 1000.0, 1000.0, {std::vector<double>{0.1, 0.0, 2.0}[k]});
    ASSERT_EQ(alone.status, 0);
    EXPECT_EQ(alone.outputs[0], both.outputs[k]) << "parameter " << k;
  }
}

TEST_F(BinomialPair, ZeroParameterInterpolatesAndTailsHeadForTheHalfScoreCorners) {
  // Sized for hiX = hiY = 10; smoothAndAverage fills xToY, a, b, c and d here.
  PostsmoothWork work(10, 10);
  std::vector<double> out(11);
  // With S = 0 the spline passes through its points, so the fitted ranges keep the unsmoothed
  // equivalents bit for bit.
  smoothAndAverage(xToY, yToX, 0.0, work, out);
  for (int i = xToY.low; i <= xToY.high; ++i) EXPECT_EQ(work.xToY[i], xToY.equivalent[i]) << "X score " << i;
  for (int j = yToX.low; j <= yToX.high; ++j) EXPECT_EQ(work.a[j], yToX.equivalent[j]) << "Y score " << j;
  // X to Y: the scores below the range lie on the line from (-0.5, -0.5) through (1, a(1)),
  // those above on the line from (8, a(8)) to (10.5, 10.5).
  const double lowSlope = (work.xToY[1] + 0.5) / 1.5;
  EXPECT_NEAR(work.xToY[0], -0.5 + lowSlope * 0.5, 1e-12);
  // The upper tail slope is (hiY + 0.5 − a(high)) / (top + 0.5), here (10.5 − a(8)) / 2.5.
  const double highSlope = (10.5 - work.xToY[8]) / 2.5;
  EXPECT_NEAR(work.xToY[9], work.xToY[8] + highSlope, 1e-12);
  EXPECT_NEAR(work.xToY[10], work.xToY[8] + 2.0 * highSlope, 1e-12);
  // Y to X: two scores below, one above.
  const double lowSlopeY = (work.a[2] + 0.5) / 2.5;
  EXPECT_NEAR(work.a[1], work.a[2] - lowSlopeY, 1e-12);
  EXPECT_NEAR(work.a[0], work.a[2] - 2.0 * lowSlopeY, 1e-12);
  EXPECT_NEAR(work.a[10], work.a[9] + (10.5 - work.a[9]) / 1.5, 1e-12);
}

TEST_F(BinomialPair, ResultAveragesTheSmoothedEquivalentAndTheInverse) {
  PostsmoothWork work(10, 10);
  std::vector<double> out(11);
  // The inverse's Y position is (F − 1) + t; the result is its mean with the smoothed X-to-Y
  // value.
  smoothAndAverage(xToY, yToX, 0.1, work, out);
  for (int i = 0; i <= 10; ++i) {
    const CurvePosition inverse = invertSmoothedCurve(i, 10, yToX.low, yToX.high, work.a, work.b, work.c, work.d);
    EXPECT_EQ(out[static_cast<std::size_t>(i)], (work.xToY[i] + (inverse.F - 1) + inverse.t) * 0.5);
    // Inside the fitted Y range the inverse lands where the Y-to-X spline reaches the X score.
    const int j = inverse.F - 1;
    const double t = inverse.t;
    // F − 1 is the segment start j, so F in (low, high] puts the segment inside the fitted spline.
    if (yToX.low < inverse.F && inverse.F <= yToX.high) {
      EXPECT_NEAR(work.a[j] + work.b[j] * t + work.c[j] * t * t + work.d[j] * t * t * t, i, 1e-9) << "X score " << i;
    } else {
      // On the straight tails the chord is the curve.
      EXPECT_EQ(t, (i - work.a[j]) / (work.a[j + 1] - work.a[j])) << "X score " << i;
    }
  }
}

TEST(Postsmoothing, IdenticalDistributionsGiveTheIdentityForEveryParameter) {
  // Score 1 is empty; the 1e-9 raise keeps its rel above 0.
  const std::vector<double> g = {0.02, 0.0, 0.08, 0.15, 0.25, 0.2, 0.12, 0.1, 0.05, 0.03};
  // With identical forms each direction is the inverse of the other, so every parameter, up to S =
  // 50, must average to the identity.
  const Postsmoothed r = equate(g, g, 500.0, 500.0, {0.0, 0.1, 1.0, 50.0});
  ASSERT_EQ(r.status, 0);
  for (const auto& out : r.outputs) {
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], static_cast<double>(i), 1e-9) << "score " << i;
  }
}

TEST(Postsmoothing, ConcentratedDistributionFitsOneScoreAndStaysFinite) {
  std::vector<double> gX(8, 0.0);
  // All of X sits on score 3, so pr is near 0 below it and near 1 above, and the fitted X-to-Y
  // range shrinks to that one score.
  gX[3] = 1.0;
  const std::vector<double> gY = binomial(7, 0.5);
  FormSummary x(7);
  for (int i = 0; i <= 7; ++i) x.count[i] = 200.0 * gX[static_cast<std::size_t>(i)];
  scoreSummary(x);
  FormSummary y(7);
  for (int i = 0; i <= 7; ++i) y.count[i] = 200.0 * gY[static_cast<std::size_t>(i)];
  scoreSummary(y);
  DirectionResult xToY(7);
  unsmoothedWithErrors(x, y, 0.005, xToY);
  EXPECT_EQ(xToY.low, 3);
  EXPECT_EQ(xToY.high, 3);

  const Postsmoothed r = equate(gX, gY, 200.0, 200.0, {0.0, 0.5});
  ASSERT_EQ(r.status, 0);
  for (const auto& out : r.outputs) {
    for (double v : out) EXPECT_TRUE(std::isfinite(v));
  }
}

TEST(Postsmoothing, SingleXScoreIsEquated) {
  // One X score (hiX = 0) is accepted; the Y side needs at least two scores for the inverse's
  // chord.
  const Postsmoothed r = equate({1.0}, binomial(4, 0.5), 100.0, 100.0, {0.2});
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(std::isfinite(r.outputs[0][0]));
}

TEST(Postsmoothing, EmptyScoresTakePartThroughTheSmallRaise) {
  FormSummary form(3);
  // Counts 0, 5, 0, 5 each gain 1e-9, so the total is 10 + 4e-9 and the empty scores get a tiny
  // positive rel.
  const double counts[] = {0.0, 5.0, 0.0, 5.0};
  for (int i = 0; i <= 3; ++i) form.count[i] = counts[i];
  scoreSummary(form);
  EXPECT_DOUBLE_EQ(form.total, 10.0 + 4e-9);
  EXPECT_GT(form.rel[0], 0.0);
  EXPECT_LT(form.pr[0], form.pr[1]);
  EXPECT_LT(form.pr[1], form.pr[2]);
  EXPECT_LT(form.pr[2], form.pr[3]);
  // Exact equality holds the summary to this order of additions: cum[i] = rel[i] + cum[i − 1] and
  // pr[i] = rel[i]·0.5 + cum[i − 1].
  EXPECT_EQ(form.cum[0], form.rel[0]);
  EXPECT_EQ(form.cum[2], form.rel[2] + form.cum[1]);
  EXPECT_EQ(form.pr[3], form.rel[3] * 0.5 + form.cum[2]);
}

// A form summary given directly, so that percentile ranks can meet cumulative proportions.
FormSummary summaryOf(const std::vector<double>& rel, double total) {
  // Built without the 1e-9 raise, and with the total set directly.
  FormSummary f(static_cast<int>(rel.size()) - 1);
  double cum = 0.0;
  for (int i = 0; i <= f.hi; ++i) {
    f.rel[i] = rel[static_cast<std::size_t>(i)];
    f.pr[i] = cum + f.rel[i] * 0.5;
    cum += f.rel[i];
    f.cum[i] = cum;
  }
  f.total = total;
  return f;
}

TEST(UnsmoothedWithErrors, RankOnACumulativeProportionTakesTheLowerScore) {
  // to has cum 0.25, 0.5, 1. P = 0.25 stays on score 0: −0.5 + 0.25/0.25 = 0.5. P = 0.5 stops at k
  // = 1 because cum[1] ≥ P: 1 − 0.5 + (0.5 − 0.25)/0.25 = 1.5. Each standard error takes rel and
  // cum of that same score.
  const FormSummary to = summaryOf({0.25, 0.25, 0.5}, 400.0);
  FormSummary from = summaryOf({0.5, 0.5}, 100.0);
  from.pr[0] = 0.25;  // equal to cum(0)
  from.pr[1] = 0.5;   // equal to cum(1)
  DirectionResult out(1);
  unsmoothedWithErrors(from, to, 0.005, out);
  EXPECT_DOUBLE_EQ(out.equivalent[0], 0.5);
  EXPECT_DOUBLE_EQ(out.equivalent[1], 1.5);
  EXPECT_EQ(out.standardError[0], equipercentileStandardError(0.25, 0.25, 0.25, 100.0, 400.0));
  EXPECT_EQ(out.standardError[1], equipercentileStandardError(0.5, 0.25, 0.5, 100.0, 400.0));
}

struct StandardErrorCase {
  const char* name;
  // P is the percentile rank, g and G the relative and cumulative proportion of the matched score,
  // and N1 and N2 the totals of the two forms.
  double P, g, G, N1, N2;
  double expected;
};

class StandardError : public ::testing::TestWithParam<StandardErrorCase> {};

TEST_P(StandardError, MatchesTheHandComputedValue) {
  const StandardErrorCase c = GetParam();
  EXPECT_NEAR(equipercentileStandardError(c.P, c.g, c.G, c.N1, c.N2), c.expected, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StandardError,
    ::testing::Values(
        // (0.01 + 0.005) 0.25 / 0.04 - 0.1 * 0.1 / (200 * 0.008) = 0.0875
        StandardErrorCase{"Interior", 0.5, 0.2, 0.6, 100.0, 200.0, 0.29580398915498080},
        // P below 1e-9 becomes 1 / (2 N1) = 0.005 and nothing is subtracted:
        // (0.01 + 0.01) 0.005 * 0.995 / 0.25
        StandardErrorCase{"RankNearZero", 1e-12, 0.5, 0.5, 100.0, 100.0, 0.019949937343260},
        // g below 1e-9 becomes 1 / (2 N2) = 0.0025 and nothing is subtracted:
        // (0.005 + 0.005) 0.25 / 0.0025^2 = 400
        StandardErrorCase{"EmptyScoreOnTheOtherForm", 0.5, 1e-12, 0.5, 200.0, 200.0, 20.0},
        // No subtraction and a variance below 1e-9 is set to 0.
        StandardErrorCase{"TinyVarianceIsZero", 1e-10, 1.0, 1.0, 1e9, 1e9, 0.0},
        // Where P meets a cumulative proportion rounded above 1 the difference would be a hair
        // below 0.
        StandardErrorCase{"RankOfOneAgainstRoundedCumulative", 1.0, 0.0008553269137857387, 1.0000000000000002, 1e9,
                          1e9, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InvertCubicPiece, FindsTheRootOfACubic) {
  // t + t^3 = 2 at t = 1.
  EXPECT_NEAR(invertCubicPiece(0.0, 1.0, 0.0, 1.0, 2.0, 0.5), 1.0, 1e-9);
}

// Newton steps stop once a step changes t by less than 1e-5.
TEST(InvertCubicPiece, StopsOnceAStepFallsBelowTheTolerance) {
  // (t - 1)^2 (t + 1) = 0: at the double root Newton only halves the error each step, so the
  // stopping rule shows in the result: about 1e-5 away, short of what 22 steps would reach.
  const double t = invertCubicPiece(1.0, -1.0, -1.0, 1.0, 0.0, 2.0);
  EXPECT_NEAR(t, 1.0, 2e-5);
  EXPECT_GT(std::fabs(t - 1.0), 2e-6);
}

TEST(InvertCubicPiece, FlatDerivativeLeavesTheStartingValue) {
  // With b, c and d all 0 the derivative is 0, so t stays at 0.25 and the first step already
  // counts as settled.
  EXPECT_EQ(invertCubicPiece(1.0, 0.0, 0.0, 0.0, 3.0, 0.25), 0.25);
}

TEST(InvertCubicPiece, StopsAfterTwentyTwoSteps) {
  // Newton on t^3 - 2t + 2 = 0 from 0 alternates 1, 0, 1, 0, ...; the 22nd value is 0.
  EXPECT_EQ(invertCubicPiece(2.0, -2.0, 0.0, 1.0, 0.0, 0.0), 0.0);
  // From 1 the same cycle runs 0, 1, 0, …, and the 22nd value is 1, so in both calls the step
  // limit, not convergence, ends the loop.
  EXPECT_EQ(invertCubicPiece(2.0, -2.0, 0.0, 1.0, 0.0, 1.0), 1.0);
}

// A smoothed Y-to-X curve over Y scores 0..4 with a straight (unfitted) range.
struct CurveCase {
  const char* name;
  // Smoothed Y-to-X values at Y scores 0..4; E is the X score to invert, and F and t are the
  // expected segment end and position.
  std::vector<double> a;
  double E;
  int F;
  double t;
};

class InvertSmoothedCurve : public ::testing::TestWithParam<CurveCase> {};

TEST_P(InvertSmoothedCurve, LocatesTheSegmentAndPosition) {
  const CurveCase c = GetParam();
  const int hiY = static_cast<int>(c.a.size()) - 1;
  // b, cc and d are never filled; only the cubic step would read them.
  DVector a = dvector(0, hiY), b = dvector(0, hiY), cc = dvector(0, hiY), d = dvector(0, hiY);
  for (int j = 0; j <= hiY; ++j) a[j] = c.a[static_cast<std::size_t>(j)];
  // An empty fitted range (low above high) keeps the chords exact.
  const CurvePosition p = invertSmoothedCurve(c.E, hiY, hiY, 0, a, b, cc, d);
  EXPECT_EQ(p.F, c.F);
  EXPECT_DOUBLE_EQ(p.t, c.t);
}

// Interior: E = 3 first meets a[3] = 4 ≥ 3, so F = 3 and t = (3 − 2)/(4 − 2) = 0.5. Below: E = 0 ≤
// a[0] extends the first chord to t = (0 − 0.5)/1 = −0.5. Above: E = 4 ≥ a[4] gives t = (4 −
// 3)/0.5 = 2. A flat end chord returns 0 at the bottom and 1 at the top.
INSTANTIATE_TEST_SUITE_P(
    Cases, InvertSmoothedCurve,
    ::testing::Values(CurveCase{"Interior", {-0.5, 1.0, 2.0, 4.0, 5.0}, 3.0, 3, 0.5},
                      CurveCase{"OnAKnot", {-0.5, 1.0, 2.0, 4.0, 5.0}, 2.0, 2, 1.0},
                      CurveCase{"BelowExtendsFirstChord", {0.5, 1.5, 2.0, 4.0, 5.0}, 0.0, 1, -0.5},
                      CurveCase{"AboveExtendsLastChord", {-0.5, 1.0, 2.0, 3.0, 3.5}, 4.0, 4, 2.0},
                      CurveCase{"FlatFirstChordGivesScoreZero", {2.0, 2.0, 3.0, 4.0, 5.0}, 1.0, 1, 0.0},
                      CurveCase{"FlatLastChordGivesTopScore", {-0.5, 1.0, 2.0, 3.0, 3.0}, 4.0, 4, 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

// Each case returns 1 before writing. One Y score leaves no chord for the inverse, a NaN or
// infinite parameter fails the finiteness check, and prCut 0.45 leaves the fitted range empty.
TEST(Postsmoothing, FailsWithoutWritingWhenTheCallCannotBeServed) {
  const std::vector<double> gX = binomial(10, 0.45);
  const std::vector<double> gY = binomial(10, 0.55);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<double> gY;
    std::vector<double> S;
    double prCut;
  };
  const Case cases[] = {
      {"SingleYScore", {1.0}, {0.1}, 0.005},
      {"NotANumberParameter", gY, {0.1, nan}, 0.005},
      {"InfiniteParameter", gY, {inf}, 0.005},
      {"NoScoreInsideTheMargins", gY, {0.1}, 0.45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each call gets fresh -99 outputs from the helper.
    const Postsmoothed r = equate(gX, c.gY, 1000.0, 1000.0, c.S, c.prCut);
    EXPECT_EQ(r.status, 1);
    for (const auto& out : r.outputs) {
      for (double v : out) EXPECT_EQ(v, -99.0);
    }
  }
}

// One output for two parameters, or an output shorter than hiX + 1, is refused before any output
// is written.
TEST(Postsmoothing, FailsWhenOutputsAreMissingOrShort) {
  const std::vector<double> g = binomial(6, 0.5);
  const std::vector<double> S = {0.1, 0.2};
  std::vector<double> one(7, -99.0);
  std::vector<double> shortOne(6, -99.0);
  const std::span<double> tooFew[] = {one};
  EXPECT_EQ(equatePostsmoothed(0, 6, 0, 6, 100.0, 100.0, g, g, tooFew, S, 0.005), 1);
  const std::span<double> tooShort[] = {one, shortOne};
  EXPECT_EQ(equatePostsmoothed(0, 6, 0, 6, 100.0, 100.0, g, g, tooShort, S, 0.005), 1);
  for (double v : one) EXPECT_EQ(v, -99.0);
}

TEST(PostsmoothingDeathTest, LowerBoundOtherThanZeroIsRejected) {
  const std::vector<double> g = binomial(6, 0.5);
  std::vector<double> out(7, -99.0);
  const std::span<double> outputs[] = {out};
  const double S[] = {0.1};
  // With checks on, a lower bound other than 0 stops the process with the check message; without
  // checks the call returns 1 and writes nothing.
  if (VARROW_CHECKS_ENABLED) {
    EXPECT_DEATH(equatePostsmoothed(1, 6, 0, 6, 100.0, 100.0, g, g, outputs, S, 0.005), "check failed");
  } else {
    EXPECT_EQ(equatePostsmoothed(1, 6, 0, 6, 100.0, 100.0, g, g, outputs, S, 0.005), 1);
    EXPECT_EQ(equatePostsmoothed(0, 6, 2, 6, 100.0, 100.0, g, g, outputs, S, 0.005), 1);
    for (double v : out) EXPECT_EQ(v, -99.0);
  }
}

}  // namespace
}  // namespace varrow
