// The tuned methods against their plain first versions (reference_methods.h) on random inputs:
// every result must agree to the last bit, since the reports print it.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "methods/dvector.h"
#include "methods/equipercentile.h"
#include "methods/log_linear.h"
#include "methods/postsmooth.h"
#include "methods/reference_methods.h"
#include "methods/spline.h"

namespace varrow {
namespace {

// Equal bit patterns, so that a NaN matches only the same NaN and 0 does not match -0.
::testing::AssertionResult sameBits(std::span<const double> tuned, std::span<const double> plain) {
  // Sizes are compared first, so the loop never reads past the shorter span.
  if (tuned.size() != plain.size()) return ::testing::AssertionFailure() << "lengths differ";
  for (std::size_t i = 0; i < tuned.size(); ++i) {
    if (std::bit_cast<std::uint64_t>(tuned[i]) != std::bit_cast<std::uint64_t>(plain[i])) {
      return ::testing::AssertionFailure() << "entry " << i << ": " << tuned[i] << " against " << plain[i];
    }
  }
  return ::testing::AssertionSuccess();
}

// Copies v[lo..hi] into a plain vector so sameBits can compare it.
std::vector<double> entries(const DVector& v, int lo, int hi) {
  std::vector<double> out;
  for (int i = lo; i <= hi; ++i) out.push_back(v[i]);
  return out;
}

// Relative frequencies of a sample of N from a random score distribution over n points: a
// smooth hump, sometimes lopsided or with empty stretches, as samples from real forms are.
std::vector<double> randomSample(std::mt19937& random, int n, int N) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // The hump's centre lies anywhere in [0, n − 1], and its width runs from 0.5 to 0.5 + n/3.
  const double centre = unit(random) * (n - 1);
  const double spread = 0.5 + unit(random) * n / 3.0;
  std::vector<double> shape(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    const double d = (k - centre) / spread;
    // About one point in ten is zeroed, which gives the empty stretches.
    shape[static_cast<std::size_t>(k)] = std::exp(-0.5 * d * d) * (unit(random) < 0.1 ? 0.0 : 1.0);
  }
  // The rounded centre is a valid index, and its extra weight keeps the weights from summing to 0,
  // so discrete_distribution always has a score to draw.
  shape[static_cast<std::size_t>(std::lround(centre))] += 1e-3;
  std::discrete_distribution<int> score(shape.begin(), shape.end());
  std::vector<double> g(static_cast<std::size_t>(n), 0.0);
  for (int i = 0; i < N; ++i) g[static_cast<std::size_t>(score(random))] += 1.0;
  // Counts become relative frequencies that sum to 1 up to rounding.
  for (double& v : g) v /= N;
  return g;
}

// ---- smoothing spline ------------------------------------------------------------------------

struct SplinePoints {
  int lo, hi;
  DVector x, y, dy;
};

// Lower bounds run from −3 to 5 with one to 45 points, so negative indices and single-point fits
// occur. Without unit spacing, x grows by 0.25 to 2.25 per point, and about one standard error in
// ten is 0.
SplinePoints randomPoints(std::mt19937& random, bool unitSpacing) {
  std::uniform_int_distribution<int> offsets(-3, 5);
  std::uniform_int_distribution<int> lengths(1, 45);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int lo = offsets(random);
  const int hi = lo + lengths(random) - 1;
  SplinePoints p{lo, hi, dvector(lo, hi), dvector(lo, hi), dvector(lo, hi)};
  double x = unit(random) * 10.0;
  for (int i = lo; i <= hi; ++i) {
    p.x[i] = unitSpacing ? i : x;
    x += 0.25 + 2.0 * unit(random);
    p.y[i] = 0.8 * i + 3.0 * unit(random);
    p.dy[i] = unit(random) < 0.1 ? 0.0 : 0.05 + unit(random);
  }
  return p;
}

TEST(TunedKernels, SmoothingSplineMatchesThePlainFit) {
  std::mt19937 random(4711u);
  // These range from an interpolating fit at 0 to a very loose one at 1e6.
  const double parameters[] = {0.0, 0.01, 0.2, 1.0, 7.5, 1e6};
  for (int trial = 0; trial < 300; ++trial) {
    // Every third trial uses uneven spacing.
    const SplinePoints p = randomPoints(random, trial % 3 != 0);
    const double S = parameters[trial % 6];
    DVector a = dvector(p.lo, p.hi), b = dvector(p.lo, p.hi), c = dvector(p.lo, p.hi), d = dvector(p.lo, p.hi);
    DVector ra = dvector(p.lo, p.hi), rb = dvector(p.lo, p.hi), rc = dvector(p.lo, p.hi), rd = dvector(p.lo, p.hi);
    // Both sets start at 0, so entries a fit leaves alone still compare equal.
    for (int i = p.lo; i <= p.hi; ++i) a[i] = b[i] = c[i] = d[i] = ra[i] = rb[i] = rc[i] = rd[i] = 0.0;
    fitSmoothingSpline(p.lo, p.hi, p.x, p.y, p.dy, S, a, b, c, d);
    reference::fitSmoothingSpline(p.lo, p.hi, p.x, p.y, p.dy, S, ra, rb, rc, rd);
    const std::string where = "trial " + std::to_string(trial) + ", S " + std::to_string(S);
    ASSERT_TRUE(sameBits(entries(a, p.lo, p.hi), entries(ra, p.lo, p.hi))) << where;
    ASSERT_TRUE(sameBits(entries(b, p.lo, p.hi), entries(rb, p.lo, p.hi))) << where;
    ASSERT_TRUE(sameBits(entries(c, p.lo, p.hi), entries(rc, p.lo, p.hi))) << where;
    ASSERT_TRUE(sameBits(entries(d, p.lo, p.hi), entries(rd, p.lo, p.hi))) << where;
  }
}

// Two fits made side by side give what each gives alone, whatever their lengths.
TEST(TunedKernels, TwoSplinesSideBySideMatchEachAlone) {
  std::mt19937 random(1729u);
  const double parameters[] = {0.0, 0.05, 0.3, 2.0};
  for (int trial = 0; trial < 200; ++trial) {
    const SplinePoints p = randomPoints(random, trial % 4 != 0);
    const SplinePoints q = randomPoints(random, trial % 5 != 0);
    const double Sp = parameters[trial % 4];
    // Sp changes every trial and Sq every four, so all 16 pairings occur.
    const double Sq = parameters[(trial / 4) % 4];
    const auto fresh = [](const SplinePoints& pts) {
      std::vector<DVector> v;
      for (int k = 0; k < 4; ++k) {
        v.push_back(dvector(pts.lo, pts.hi));
        for (int i = pts.lo; i <= pts.hi; ++i) v.back()[i] = 0.0;
      }
      return v;
    };
    // Each of the four fits gets its own zeroed coefficient vectors.
    std::vector<DVector> alone1 = fresh(p), alone2 = fresh(q), both1 = fresh(p), both2 = fresh(q);
    fitSmoothingSpline(p.lo, p.hi, p.x, p.y, p.dy, Sp, alone1[0], alone1[1], alone1[2], alone1[3]);
    fitSmoothingSpline(q.lo, q.hi, q.x, q.y, q.dy, Sq, alone2[0], alone2[1], alone2[2], alone2[3]);
    // Each fit in the paired call gets its own workspace.
    SplineWorkspace w1(p.lo, p.hi), w2(q.lo, q.hi);
    // The two fits run together in one call, and each must match its own single fit bit for bit.
    fitSmoothingSplines({p.lo, p.hi, p.x, p.y, p.dy, Sp, both1[0], both1[1], both1[2], both1[3], w1},
                        {q.lo, q.hi, q.x, q.y, q.dy, Sq, both2[0], both2[1], both2[2], both2[3], w2});
    for (int k = 0; k < 4; ++k) {
      ASSERT_TRUE(sameBits(entries(both1[k], p.lo, p.hi), entries(alone1[k], p.lo, p.hi))) << "trial " << trial;
      ASSERT_TRUE(sameBits(entries(both2[k], q.lo, q.hi), entries(alone2[k], q.lo, q.hi))) << "trial " << trial;
    }
  }
}

// ---- the methods -----------------------------------------------------------------------------

struct SamplePair {
  std::vector<double> x, y;
  double NX, NY;
};

// Each form is sampled with N of 40, 300 or 3000.
SamplePair randomPair(std::mt19937& random, int minPoints) {
  std::uniform_int_distribution<int> points(minPoints, 60);
  const int sizes[] = {40, 300, 3000};
  std::uniform_int_distribution<int> pick(0, 2);
  const int nX = points(random);
  // Half the time Y takes X's number of points.
  const int nY = random() % 2 == 0 ? nX : points(random);
  const int NX = sizes[pick(random)];
  const int NY = sizes[pick(random)];
  return {randomSample(random, nX, NX), randomSample(random, nY, NY), static_cast<double>(NX),
          static_cast<double>(NY)};
}

TEST(TunedKernels, PostsmoothingMatchesThePlainMethod) {
  std::mt19937 random(2718u);
  const std::vector<double> S{0.0, 0.05, 0.2, 1.0};
  int equated = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const SamplePair s = randomPair(random, 2);
    const int hiX = static_cast<int>(s.x.size()) - 1;
    const int hiY = static_cast<int>(s.y.size()) - 1;
    // -7 marks unwritten entries; plain starts as a copy, so both sides begin alike.
    std::vector<std::vector<double>> tuned(S.size(), std::vector<double>(s.x.size(), -7.0));
    std::vector<std::vector<double>> plain = tuned;
    std::vector<std::span<double>> tunedOut(tuned.begin(), tuned.end());
    std::vector<std::span<double>> plainOut(plain.begin(), plain.end());
    // A call with other data of the same sizes first: storage kept from it must not matter.
    if (trial % 2 == 0) {
      const std::vector<double> otherX = randomSample(random, hiX + 1, 100);
      const std::vector<double> otherY = randomSample(random, hiY + 1, 100);
      std::vector<std::vector<double>> other = tuned;
      std::vector<std::span<double>> otherOut(other.begin(), other.end());
      // Neither the status nor the outputs of this call are checked.
      equatePostsmoothed(0, hiX, 0, hiY, 100.0, 100.0, otherX, otherY, otherOut, S, 0.005);
    }
    // Both sides get identical inputs; the statuses must agree before the outputs are compared.
    const std::int16_t result = equatePostsmoothed(0, hiX, 0, hiY, s.NX, s.NY, s.x, s.y, tunedOut, S, 0.005);
    const std::int16_t expected =
        reference::equatePostsmoothed(0, hiX, 0, hiY, s.NX, s.NY, s.x, s.y, plainOut, S, 0.005);
    ASSERT_EQ(result, expected) << "trial " << trial;
    for (std::size_t k = 0; k < S.size(); ++k) {
      ASSERT_TRUE(sameBits(tuned[k], plain[k])) << "trial " << trial << ", S " << S[k];
    }
    if (result == 0) ++equated;
  }
  // The comparison means something only where the method gets to equate.
  EXPECT_GT(equated, 250);
}

TEST(TunedKernels, PresmoothingMatchesThePlainMethod) {
  std::mt19937 random(1618u);
  std::uniform_int_distribution<int> degrees(1, 10);
  int equated = 0;
  for (int trial = 0; trial < 300; ++trial) {
    // Each form has at least 4 points.
    const SamplePair s = randomPair(random, 4);
    const int degreeX = degrees(random);
    // Degrees up to 10 may exceed a form's point count minus one; reference::equatePresmoothed
    // lowers them to that.
    const int degreeY = random() % 2 == 0 ? degreeX : degrees(random);
    std::vector<double> tuned(s.x.size(), -7.0);
    std::vector<double> plain(s.x.size(), -7.0);
    const int result = equatePresmoothed(s.NX, s.NY, s.x, s.y, degreeX, degreeY, tuned);
    const int expected = reference::equatePresmoothed(s.NX, s.NY, s.x, s.y, degreeX, degreeY, plain);
    const std::string where =
        "trial " + std::to_string(trial) + ", degrees " + std::to_string(degreeX) + " " + std::to_string(degreeY);
    ASSERT_EQ(result, expected) << where;
    ASSERT_TRUE(sameBits(tuned, plain)) << where;
    // The status is 1 after equating and 0 otherwise, so the sum counts the equated trials.
    equated += result;
  }
  EXPECT_GT(equated, 200);
}

TEST(TunedKernels, LogLinearFitMatchesThePlainFit) {
  std::mt19937 random(1414u);
  std::uniform_int_distribution<int> degrees(1, 12);
  std::uniform_int_distribution<int> points(3, 60);
  for (int trial = 0; trial < 300; ++trial) {
    const int n = points(random);
    const double N = trial % 2 == 0 ? 200.0 : 3000.0;
    std::vector<double> observed = randomSample(random, n, static_cast<int>(N));
    // The sample's relative frequencies are turned back into counts of N.
    for (double& v : observed) v *= N;
    std::vector<double> scores(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) scores[static_cast<std::size_t>(k)] = k;
    const int degree = degrees(random);
    std::vector<double> fitted(scores.size(), -7.0), plainFitted(scores.size(), -7.0);
    // Two extra entries beyond n, also set to -7, make any write past the coefficients in use show
    // up.
    std::vector<double> coefficients(scores.size() + 2, -7.0), plainCoefficients(scores.size() + 2, -7.0);
    double deviance = -7.0, plainDeviance = -7.0;
    // The flags start opposite, so matching values show that both were written.
    bool counts = false, plainCounts = true;
    const auto report = fitLogLinear(degree, scores, observed, fitted, deviance, coefficients, &counts);
    const auto expected =
        reference::fitLogLinear(degree, scores, observed, plainFitted, plainDeviance, plainCoefficients, &plainCounts);
    const std::string where = "trial " + std::to_string(trial) + ", degree " + std::to_string(degree);
    ASSERT_EQ(report, expected) << where;
    ASSERT_EQ(counts, plainCounts) << where;
    // One-element spans let the deviance go through the same bit comparison.
    ASSERT_TRUE(sameBits(std::span<const double>(&deviance, 1), std::span<const double>(&plainDeviance, 1))) << where;
    ASSERT_TRUE(sameBits(fitted, plainFitted)) << where;
    ASSERT_TRUE(sameBits(coefficients, plainCoefficients)) << where;
  }
}

TEST(TunedKernels, EquipercentileMatchesThePlainMethod) {
  std::mt19937 random(1732u);
  for (int trial = 0; trial < 300; ++trial) {
    // A minimum of one point lets single-score forms through.
    const SamplePair s = randomPair(random, 1);
    std::vector<double> tuned(s.x.size(), -7.0);
    std::vector<double> plain(s.x.size(), -7.0);
    // The return values must agree as well as the outputs.
    ASSERT_EQ(equateEquipercentile(s.x, s.y, tuned), reference::equateEquipercentile(s.x, s.y, plain));
    ASSERT_TRUE(sameBits(tuned, plain)) << "trial " << trial;
  }
}

}  // namespace
}  // namespace varrow
