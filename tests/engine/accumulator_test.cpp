#include "engine/study/accumulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/random/generator.h"

namespace varrow {
namespace {

// Standard normal deviates from the generator (Box-Muller), so the test needs nothing else.
class Normals {
 public:
  explicit Normals(std::int32_t seed) : generator_(seed) {}
  double next() {
    const double u = generator_.uniform();
    const double v = generator_.uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
  }

 private:
  Generator generator_;
};

// For n normal values, the standard deviation's own standard error is close to sigma / sqrt(2n)
// (its fourth central moment is 3 sigma^4); for uniform values on (0, 1), (m4 - m2^2) / (4 m2 n)
// with m2 = 1/12 and m4 = 1/80. Shifting every value leaves both unchanged, however large the shift.
TEST(ScoreAccumulator, MonteCarloErrorOfTheStandardDeviationFollowsTheLargeSampleFormula) {
  const int n = 20000;
  const ScaleSpec scale{0.0, 100.0, 1.0};
  ScoreAccumulator normal(2, scale, conversionGridSize(scale, 2), true);
  ScoreAccumulator uniform(1, scale, conversionGridSize(scale, 1), true);
  Normals normals(12345);
  Generator generator(777);
  for (int r = 0; r < n; ++r) {
    const double z = normals.next();
    const double values[2] = {2.0 * z, 1.0e6 + 0.5 * z};
    normal.add({values, values, values});
    const double u = generator.uniform();
    uniform.add({std::span(&u, 1), std::span(&u, 1), std::span(&u, 1)});
  }
  const ScoreStatistics s = normal.finish();
  // The error estimate itself varies by about its size times sqrt(2 / n) times a small factor;
  // 5% is several of those.
  EXPECT_NEAR(s.sdErrorEquated[0], 2.0 / std::sqrt(2.0 * n), 0.05 * 2.0 / std::sqrt(2.0 * n));
  EXPECT_NEAR(s.sdErrorEquated[1], 0.5 / std::sqrt(2.0 * n), 0.05 * 0.5 / std::sqrt(2.0 * n));
  const double m2 = 1.0 / 12.0;
  const double m4 = 1.0 / 80.0;
  const double expected = std::sqrt((m4 - m2 * m2) / (4.0 * m2 * n));
  EXPECT_NEAR(uniform.finish().sdErrorEquated[0], expected, 0.03 * expected);
}

// The standard deviation really does scatter by its stated error: over independent batches, the
// spread of the batch SDs matches the mean of their stated errors.
TEST(ScoreAccumulator, StatedErrorMatchesTheScatterOfRepeatedEstimates) {
  const ScaleSpec scale{0.0, 10.0, 1.0};
  Normals normals(99);
  const int batches = 400;
  const int n = 200;
  double sum = 0.0, sumOfSquares = 0.0, stated = 0.0;
  for (int b = 0; b < batches; ++b) {
    ScoreAccumulator a(1, scale, conversionGridSize(scale, 1), true);
    for (int r = 0; r < n; ++r) {
      const double v = 3.0 + normals.next();
      a.add({std::span(&v, 1), std::span(&v, 1), std::span(&v, 1)});
    }
    const ScoreStatistics s = a.finish();
    sum += s.sdEquated[0];
    sumOfSquares += s.sdEquated[0] * s.sdEquated[0];
    stated += s.sdErrorEquated[0];
  }
  const double mean = sum / batches;
  const double scatter = std::sqrt(sumOfSquares / batches - mean * mean);
  // The scatter of 400 batch SDs is itself known to about 1 / sqrt(2 * 400) = 3.5%.
  EXPECT_NEAR(scatter, stated / batches, 0.12 * scatter);
}

TEST(ScoreAccumulator, WithoutPrecisionMeansAndDeviationsAreThoseOfThePlainSums) {
  const ScaleSpec scale{1.0, 3.0, 1.0};
  ScoreAccumulator plain(1, scale, conversionGridSize(scale, 1));
  ScoreAccumulator precise(1, scale, conversionGridSize(scale, 1), true);
  for (const double v : {1.0, 2.0, 2.0, 3.0}) {
    plain.add({std::span(&v, 1), std::span(&v, 1), std::span(&v, 1)});
    precise.add({std::span(&v, 1), std::span(&v, 1), std::span(&v, 1)});
  }
  const ScoreStatistics a = plain.finish();
  const ScoreStatistics b = precise.finish();
  EXPECT_EQ(a.meanEquated, std::vector<double>{2.0});
  EXPECT_EQ(a.sdEquated, std::vector<double>{std::sqrt(0.5)});
  EXPECT_EQ(a.sdEquated, b.sdEquated);
  EXPECT_TRUE(a.sdErrorEquated.empty());
  EXPECT_EQ(a.conversionCounts, (std::vector<std::int32_t>{1, 2, 1}));
}

// A plan keeps the score it judges alone: that score's mean, SD and the SD's error must be those
// of an accumulator keeping all three, bit for bit, and the scores it does not keep are never read.
TEST(ScoreAccumulator, KeepingOneScoreGivesItsStatisticsBitForBit) {
  const ScaleSpec scale{0.0, 40.0, 1.0};
  constexpr int kScores = 3;
  for (const KeptScores kept : {KeptScores::equated, KeptScores::unrounded}) {
    SCOPED_TRACE(kept == KeptScores::equated ? "equated" : "unrounded");
    ScoreAccumulator all(kScores, scale, conversionGridSize(scale, kScores), true);
    ScoreAccumulator one(kScores, scale, conversionGridSize(scale, kScores), true, kept);
    EXPECT_EQ(one.needsScale(), kept == KeptScores::unrounded);
    Normals normals(4711);
    for (int r = 0; r < 500; ++r) {
      std::vector<double> equated(kScores), unrounded(kScores), rounded(kScores);
      for (int i = 0; i < kScores; ++i) {
        equated[i] = 10.0 * i + normals.next();
        unrounded[i] = 20.0 + 3.0 * normals.next();
        rounded[i] = std::round(unrounded[i]);
      }
      all.add({equated, unrounded, rounded});
      const std::span<const double> none;
      one.add(kept == KeptScores::equated ? EquatedScores{equated, none, none}
                                          : EquatedScores{none, unrounded, none});
    }
    const ScoreStatistics a = all.finish();
    const ScoreStatistics b = one.finish();
    EXPECT_EQ(b.replications, a.replications);
    if (kept == KeptScores::equated) {
      EXPECT_EQ(b.meanEquated, a.meanEquated);
      EXPECT_EQ(b.sdEquated, a.sdEquated);
      EXPECT_EQ(b.sdErrorEquated, a.sdErrorEquated);
      EXPECT_TRUE(b.sdUnrounded.empty());
    } else {
      EXPECT_EQ(b.meanUnrounded, a.meanUnrounded);
      EXPECT_EQ(b.sdUnrounded, a.sdUnrounded);
      EXPECT_EQ(b.sdErrorUnrounded, a.sdErrorUnrounded);
      EXPECT_TRUE(b.sdEquated.empty());
    }
    EXPECT_TRUE(b.sdRounded.empty());
    EXPECT_TRUE(b.conversionCounts.empty());
    EXPECT_EQ(b.gridSize, 0);
  }
}

}  // namespace
}  // namespace varrow
