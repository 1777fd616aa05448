/*
 * Tests the smoothing-spline fit by checking the coefficients it writes against properties the fit
 * must satisfy, not against stored numbers. SplineFixture holds the data and the four coefficient
 * vectors, each indexed lo..hi, and presets the coefficients to a sentinel so a test can tell
 * which ones the fit left untouched. The shared checks require every fit to be a natural cubic
 * spline. Other tests check exact interpolation, the deviation bound, the limit of a very large
 * parameter, and the cases of one and two points and of a reused workspace.
 */
#include "methods/spline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace varrow {
namespace {

// Points over lo..hi with the four coefficient vectors of a fit.
struct SplineFixture {
  SplineFixture(int lo, int hi, std::vector<double> xs, std::vector<double> ys, std::vector<double> dys)
      : lo(lo),
        hi(hi),
        x(dvector(lo, hi)),
        y(dvector(lo, hi)),
        dy(dvector(lo, hi)),
        a(dvector(lo, hi)),
        b(dvector(lo, hi)),
        c(dvector(lo, hi)),
        d(dvector(lo, hi)) {
    for (int i = lo; i <= hi; ++i) {
      // k maps index i to a position in the plain input vectors, so each of xs, ys and dys needs
      // hi - lo + 1 entries.
      const auto k = static_cast<std::size_t>(i - lo);
      x[i] = xs[k];
      y[i] = ys[k];
      dy[i] = dys[k];
      // Sentinels show which entries the fit writes.
      a[i] = b[i] = c[i] = d[i] = 1234.5;
    }
  }
  void fit(double S) { fitSmoothingSpline(lo, hi, x, y, dy, S, a, b, c, d); }
  double weightedDeviation() const {
    double sum = 0.0;
    for (int i = lo; i <= hi; ++i) {
      // Points with dy of zero are skipped, so this sum never divides by zero.
      if (dy[i] > 0.0) sum += ((a[i] - y[i]) / dy[i]) * ((a[i] - y[i]) / dy[i]);
    }
    return sum;
  }

  int lo;
  int hi;
  DVector x, y, dy, a, b, c, d;
};

// Eight noisy points on unequal spacing, indexed from 2 to check that indices are values.
SplineFixture noisyPoints() {
  return SplineFixture(2, 9, {0.0, 1.0, 2.5, 3.0, 4.0, 6.0, 6.5, 8.0}, {0.3, 1.9, 1.6, 3.8, 3.1, 5.7, 5.2, 7.9},
                       {0.5, 0.4, 0.6, 0.5, 0.3, 0.5, 0.7, 0.4});
}

// Value, slope and curvature of the piece starting at knot i, at offset h.
double pieceValue(const SplineFixture& f, int i, double h) {
  // Evaluates the piece as a + b*h + c*h^2 + d*h^3; the slope and curvature below are its first
  // and second derivatives.
  return f.a[i] + f.b[i] * h + f.c[i] * h * h + f.d[i] * h * h * h;
}
double pieceSlope(const SplineFixture& f, int i, double h) { return f.b[i] + 2.0 * f.c[i] * h + 3.0 * f.d[i] * h * h; }
double pieceCurvature(const SplineFixture& f, int i, double h) { return 2.0 * f.c[i] + 6.0 * f.d[i] * h; }

// A natural cubic spline: the pieces join with equal value, slope and second derivative, and
// the second derivative is 0 at both ends.
void expectNaturalCubicSpline(const SplineFixture& f) {
  // c is half the second derivative, so c of zero at the first and last knots gives the natural
  // end conditions.
  EXPECT_EQ(f.c[f.lo], 0.0);
  EXPECT_NEAR(f.c[f.hi], 0.0, 1e-12);
  for (int i = f.lo; i < f.hi; ++i) {
    const double h = f.x[i + 1] - f.x[i];
    EXPECT_NEAR(pieceValue(f, i, h), f.a[i + 1], 1e-10) << "value at knot " << i + 1;
    EXPECT_NEAR(pieceCurvature(f, i, h), 2.0 * f.c[i + 1], 1e-10) << "curvature at knot " << i + 1;
    // Slope is not compared at the last knot because the fit leaves b there unwritten; the
    // two-point test expects it to keep the sentinel.
    if (i + 1 < f.hi) {
      EXPECT_NEAR(pieceSlope(f, i, h), f.b[i + 1], 1e-10) << "slope at knot " << i + 1;
    }
  }
}

TEST(SmoothingSpline, ZeroParameterInterpolatesWithNaturalEnds) {
  SplineFixture f = noisyPoints();
  f.fit(0.0);
  // EXPECT_EQ requires the values to be copied exactly, not merely approximated, when S is 0.
  for (int i = f.lo; i <= f.hi; ++i) EXPECT_EQ(f.a[i], f.y[i]) << "point " << i;
  expectNaturalCubicSpline(f);
}

TEST(SmoothingSpline, ZeroErrorsForceInterpolationWhateverTheParameter) {
  // With every dy at zero, weightedDeviation has no terms, and the fit must still pass through
  // each point even though S is 3.
  SplineFixture f(0, 4, {0, 1, 2, 3, 4}, {0.0, 2.0, 1.0, 3.0, 2.5}, {0, 0, 0, 0, 0});
  f.fit(3.0);
  for (int i = f.lo; i <= f.hi; ++i) EXPECT_EQ(f.a[i], f.y[i]) << "point " << i;
  expectNaturalCubicSpline(f);
}

struct ParameterCase {
  const char* name;
  double S;
};

class SmoothingSplineParameter : public ::testing::TestWithParam<ParameterCase> {};

TEST_P(SmoothingSplineParameter, IsTheMinimiserOfCurvatureWithinTheDeviationBound) {
  SplineFixture f = noisyPoints();
  const double S = GetParam().S;
  f.fit(S);
  expectNaturalCubicSpline(f);
  // The jump of the third derivative at each knot is proportional to the weighted residual
  // (a - y) / dy^2, with the same factor at every knot.
  std::vector<double> ratios;
  for (int i = f.lo; i <= f.hi; ++i) {
    // Past the end knots the spline continues as a straight line, so the third derivative there is
    // 0; inside, a piece has third derivative 6d.
    const double before = i > f.lo ? 6.0 * f.d[i - 1] : 0.0;
    const double after = i < f.hi ? 6.0 * f.d[i] : 0.0;
    ratios.push_back((f.a[i] - f.y[i]) / (f.dy[i] * f.dy[i]) / (after - before));
  }
  // Dividing by the first ratio tests that all the ratios are equal without knowing the common
  // factor.
  for (double r : ratios) EXPECT_NEAR(r / ratios.front(), 1.0, 1e-9);
  // The deviation must equal the bound (hi - lo) * S; for the eight points lo is 2 and hi is 9, so
  // S = 0.5 gives 7 * 0.5 = 3.5.
  EXPECT_NEAR(f.weightedDeviation(), (f.hi - f.lo) * S, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Parameters, SmoothingSplineParameter,
                         ::testing::Values(ParameterCase{"Small", 0.1}, ParameterCase{"Half", 0.5},
                                           ParameterCase{"Large", 2.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SmoothingSpline, EndsWithDeviationEqualToTheBoundOverEightPoints) {
  SplineFixture f = noisyPoints();
  f.fit(0.5);
  EXPECT_NEAR(f.weightedDeviation(), 3.5, 1e-12);
}

TEST(SmoothingSpline, VeryLargeParameterApproachesWeightedLeastSquaresLine) {
  SplineFixture f = noisyPoints();
  f.fit(1e6);
  double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int i = f.lo; i <= f.hi; ++i) {
    const double w = 1.0 / (f.dy[i] * f.dy[i]);
    sw += w;
    sx += w * f.x[i];
    sy += w * f.y[i];
    sxx += w * f.x[i] * f.x[i];
    sxy += w * f.x[i] * f.y[i];
  }
  // Weighted least squares with weights 1/dy^2: slope = (Sw*Sxy - Sx*Sy) / (Sw*Sxx - Sx^2) and
  // intercept = (Sy - slope*Sx) / Sw.
  const double slope = (sw * sxy - sx * sy) / (sw * sxx - sx * sx);
  const double intercept = (sy - slope * sx) / sw;
  for (int i = f.lo; i <= f.hi; ++i) EXPECT_NEAR(f.a[i], intercept + slope * f.x[i], 1e-6) << "point " << i;
}

TEST(SmoothingSpline, PointsOnALineAreReturnedUnchanged) {
  for (double S : {0.0, 0.5, 100.0}) {
    SCOPED_TRACE(S);
    // These points lie on y = 1.5x - 1, for example x = -1 gives -2.5, so every parameter must
    // give slope 1.5 and zero curvature.
    SplineFixture f(-1, 5, {-1, 0, 1, 2, 3, 4, 5}, {-2.5, -1.0, 0.5, 2.0, 3.5, 5.0, 6.5}, {0.2, 0.1, 0.3, 0.1, 0.2, 0.4, 0.1});
    f.fit(S);
    for (int i = f.lo; i <= f.hi; ++i) {
      EXPECT_NEAR(f.a[i], f.y[i], 1e-14);
      EXPECT_NEAR(f.c[i], 0.0, 1e-14);
    }
    for (int i = f.lo; i < f.hi; ++i) {
      EXPECT_NEAR(f.b[i], 1.5, 1e-14);
      EXPECT_NEAR(f.d[i], 0.0, 1e-14);
    }
  }
}

TEST(SmoothingSpline, OnePointIsKeptAndWritesOnlyValueAndCurvature) {
  // With a single point only a and c are written; b and d keep the sentinel 1234.5.
  SplineFixture f(3, 3, {3.0}, {7.25}, {0.4});
  f.fit(2.0);
  EXPECT_EQ(f.a[3], 7.25);
  EXPECT_EQ(f.c[3], 0.0);
  EXPECT_EQ(f.b[3], 1234.5);
  EXPECT_EQ(f.d[3], 1234.5);
}

TEST(SmoothingSpline, TwoPointsGiveTheLineThroughThem) {
  for (double S : {0.0, 5.0}) {
    SCOPED_TRACE(S);
    // The line through (0, 1) and (2, 4) has slope (4 - 1) / 2 = 1.5, whatever the value of S.
    SplineFixture f(0, 1, {0.0, 2.0}, {1.0, 4.0}, {0.3, 0.6});
    f.fit(S);
    EXPECT_EQ(f.a[0], 1.0);
    EXPECT_EQ(f.a[1], 4.0);
    EXPECT_EQ(f.b[0], 1.5);
    EXPECT_EQ(f.c[0], 0.0);
    EXPECT_EQ(f.c[1], 0.0);
    EXPECT_EQ(f.d[0], 0.0);
    EXPECT_EQ(f.b[1], 1234.5);
    EXPECT_EQ(f.d[1], 1234.5);
  }
}

TEST(SmoothingSpline, SharedWorkspaceGivesTheSameFitsAsFreshStorage) {
  // The workspace is filled first by a 13-point fit over 0..12 and then reused for the 8 points
  // over 2..9. Exact equality with a fit on fresh storage means values left from the larger fit
  // must not change the result.
  SplineWorkspace work(0, 12);
  SplineFixture wide(0, 12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
                     {0.1, 1.4, 1.7, 3.6, 4.2, 4.8, 6.6, 6.9, 8.3, 9.0, 10.7, 10.9, 12.4},
                     {0.3, 0.2, 0.2, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.2, 0.2, 0.3, 0.9});
  fitSmoothingSpline(wide.lo, wide.hi, wide.x, wide.y, wide.dy, 0.4, wide.a, wide.b, wide.c, wide.d, work);

  SplineFixture fresh = noisyPoints();
  fresh.fit(0.3);
  SplineFixture reused = noisyPoints();
  fitSmoothingSpline(reused.lo, reused.hi, reused.x, reused.y, reused.dy, 0.3, reused.a, reused.b, reused.c, reused.d,
                     work);
  for (int i = fresh.lo; i <= fresh.hi; ++i) {
    EXPECT_EQ(reused.a[i], fresh.a[i]);
    EXPECT_EQ(reused.b[i], fresh.b[i]);
    EXPECT_EQ(reused.c[i], fresh.c[i]);
    EXPECT_EQ(reused.d[i], fresh.d[i]);
  }
}

}  // namespace
}  // namespace varrow
