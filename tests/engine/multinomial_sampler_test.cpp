#include "engine/random/multinomial_sampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "engine/random/philox_stream.h"

namespace varrow {
namespace {

// Zeros at the start, inside and at the end, which no count may ever reach.
const std::vector<double> kShape = {0.0, 0.05, 0.2, 0.0, 0.3, 0.25, 0.15, 0.05, 0.0};

// 300 categories falling off geometrically with zeros between: most are small, the alias table's
// columns are not filled by them (a power of two of columns), and the ratio of largest to smallest
// is about 400.
std::vector<double> longShape() {
  std::vector<double> p(320, 0.0);
  for (std::size_t k = 0; k < 300; ++k) p[k + (k / 30)] = std::exp(-0.02 * static_cast<double>(k));
  return p;
}

std::vector<double> normalised(std::vector<double> p) {
  const double total = std::accumulate(p.begin(), p.end(), 0.0);
  for (double& v : p) v /= total;
  return p;
}

struct MomentCase {
  const char* name;
  std::vector<double> shape;
  std::int32_t planned;  // the size the sampler is prepared for
  std::int32_t n;        // the size drawn
};

class SamplerMoments : public testing::TestWithParam<MomentCase> {};

// Over S samples: each category's mean count against n p and its variance against n p (1 - p), and
// Pearson's X^2 over the positive categories, whose mean is exactly K - 1 and whose variance is
// 2 (K - 1) + (sum 1 / p_k - K^2 - 2 K + 2) / n for a multinomial. Each check allows 4.5
// Monte-Carlo standard errors (about one failure in 10^5; the seeds are fixed).
TEST_P(SamplerMoments, MatchTheMultinomialsMeanVarianceAndChiSquare) {
  const MomentCase& c = GetParam();
  const std::vector<double> p = normalised(c.shape);
  const MultinomialSampler sampler(c.shape, c.planned);
  constexpr int kSamples = 20000;
  const double n = c.n;
  const std::size_t K = p.size();
  std::vector<double> sum(K, 0.0), squares(K, 0.0);
  std::vector<std::int32_t> counts(K);
  double chiSum = 0.0;
  for (int s = 0; s < kSamples; ++s) {
    PhiloxStream stream(99, static_cast<std::uint64_t>(s), 0);
    sampler.draw(stream, c.n, counts);
    ASSERT_EQ(std::accumulate(counts.begin(), counts.end(), std::int64_t{0}), c.n);
    double chi = 0.0;
    for (std::size_t k = 0; k < K; ++k) {
      if (p[k] == 0.0) {
        ASSERT_EQ(counts[k], 0) << k;
        continue;
      }
      const double d = counts[k] - n * p[k];
      sum[k] += counts[k];
      squares[k] += d * d;
      chi += d * d / (n * p[k]);
    }
    chiSum += chi;
  }
  double inverseSum = 0.0, positive = 0.0;
  for (std::size_t k = 0; k < K; ++k) {
    if (p[k] == 0.0) continue;
    positive += 1.0;
    inverseSum += 1.0 / p[k];
    const double variance = n * p[k] * (1.0 - p[k]);
    EXPECT_NEAR(sum[k] / kSamples, n * p[k], 4.5 * std::sqrt(variance / kSamples)) << c.name << " " << k;
    // The binomial's fourth central moment is v (1 + 3 (n - 2) p q) with v = n p q.
    const double fourth = variance * (1.0 + 3.0 * (n - 2.0) * p[k] * (1.0 - p[k]));
    EXPECT_NEAR(squares[k] / kSamples, variance, 4.5 * std::sqrt((fourth - variance * variance) / kSamples))
        << c.name << " " << k;
  }
  const double chiVariance = 2.0 * (positive - 1.0) + (inverseSum - positive * positive - 2.0 * positive + 2.0) / n;
  EXPECT_NEAR(chiSum / kSamples, positive - 1.0, 4.5 * std::sqrt(chiVariance / kSamples)) << c.name;
}

// Binomials alone (prepared for a size that makes every category large), single examinees alone
// (prepared for a size that makes every category small), both, and a size drawn far above the one
// prepared for, which goes on by binomials after the large categories.
INSTANTIATE_TEST_SUITE_P(
    Routes, SamplerMoments,
    testing::Values(MomentCase{"binomials_only", kShape, 100000, 300}, MomentCase{"one_by_one_only", kShape, 30, 150},
                    MomentCase{"both", kShape, 300, 300}, MomentCase{"above_the_planned_size", kShape, 300, 20000},
                    MomentCase{"long_one_by_one", longShape(), 500, 1500},
                    MomentCase{"long_both", longShape(), 20000, 20000}),
    [](const testing::TestParamInfo<MomentCase>& info) { return std::string(info.param.name); });

// The routes the cases above rely on are the ones taken.
TEST(MultinomialSampler, ChainLengthFollowsThePlannedSize) {
  EXPECT_EQ(MultinomialSampler(kShape, 100000).chainLength(), 6u);  // every positive category
  EXPECT_EQ(MultinomialSampler(kShape, 30).chainLength(), 0u);
  const std::size_t both = MultinomialSampler(kShape, 300).chainLength();
  EXPECT_GT(both, 0u);
  EXPECT_LT(both, 6u);
  const std::size_t longBoth = MultinomialSampler(longShape(), 20000).chainLength();
  EXPECT_GT(longBoth, 0u);
  EXPECT_LT(longBoth, 300u);
}

// The alias table alone, through many examinees: the pooled counts of S samples of n are one
// multinomial of S n, so Pearson's X^2 against the proportions has K - 1 degrees of freedom d; the
// bound d + 5 sqrt(2 d) leaves about one failure in 10^4. An alias table that moved probability
// between categories, or let a padding column's category be drawn, fails it.
TEST(MultinomialSampler, PlacesSingleExamineesAtTheirProportions) {
  const std::vector<double> shape = longShape();
  const std::vector<double> p = normalised(shape);
  const MultinomialSampler sampler(shape, 500);
  ASSERT_EQ(sampler.chainLength(), 0u);
  std::vector<double> pooled(p.size(), 0.0);
  std::vector<std::int32_t> counts(p.size());
  constexpr int kSamples = 2000;
  constexpr std::int32_t kN = 1000;
  for (int s = 0; s < kSamples; ++s) {
    PhiloxStream stream(12, static_cast<std::uint64_t>(s), 1);
    sampler.draw(stream, kN, counts);
    for (std::size_t k = 0; k < p.size(); ++k) pooled[k] += counts[k];
  }
  double chi = 0.0, freedom = -1.0;
  for (std::size_t k = 0; k < p.size(); ++k) {
    if (p[k] == 0.0) {
      EXPECT_EQ(pooled[k], 0.0) << k;
      continue;
    }
    const double expected = static_cast<double>(kSamples) * kN * p[k];
    chi += (pooled[k] - expected) * (pooled[k] - expected) / expected;
    freedom += 1.0;
  }
  EXPECT_LT(chi, freedom + 5.0 * std::sqrt(2.0 * freedom));
}

// One examinee lands in one positive category at its rate: over 20000 draws a category of
// proportion p has SE sqrt(20000 p (1 - p)).
TEST(MultinomialSampler, SingleExamineeLandsInOnePositiveCategoryAtItsRate) {
  constexpr int kDraws = 20000;
  const MultinomialSampler sampler(kShape, 1);
  std::vector<int> landed(kShape.size(), 0);
  std::vector<std::int32_t> counts(kShape.size());
  for (int s = 0; s < kDraws; ++s) {
    PhiloxStream stream(4, static_cast<std::uint64_t>(s), 1);
    sampler.draw(stream, 1, counts);
    ASSERT_EQ(std::accumulate(counts.begin(), counts.end(), 0), 1);
    for (std::size_t k = 0; k < counts.size(); ++k) landed[k] += counts[k];
  }
  for (std::size_t k = 0; k < kShape.size(); ++k) {
    if (kShape[k] == 0.0) {
      EXPECT_EQ(landed[k], 0) << k;
    } else {
      EXPECT_NEAR(landed[k], kDraws * kShape[k], 4.5 * std::sqrt(kDraws * kShape[k] * (1.0 - kShape[k]))) << k;
    }
  }
}

TEST(MultinomialSampler, EmptySamplesAndSingleCategories) {
  PhiloxStream stream(3, 0, 0);
  std::vector<std::int32_t> counts(kShape.size(), -1);
  for (const std::int32_t planned : {0, 300, 100000}) {
    MultinomialSampler(kShape, planned).draw(stream, 0, counts);
    EXPECT_EQ(counts, std::vector<std::int32_t>(kShape.size(), 0)) << planned;
  }
  const std::vector<double> one = {0.0, 0.3, 0.0};
  for (const std::int32_t n : {0, 1, 7, 2147483647}) {
    std::vector<std::int32_t> three(3, -1);
    MultinomialSampler(one, 5).draw(stream, n, three);
    EXPECT_EQ(three, (std::vector<std::int32_t>{0, n, 0})) << n;
  }
}

// A sample of 2^31 - 1 from a sampler prepared for 100 costs O(K): the count left after the large
// categories is far above what single examinees may take, so binomials go on. 200 such samples of
// 41 categories finish at once; each count stays within 6 SDs of N p.
TEST(MultinomialSampler, LargestSampleFromASamplerPreparedForFewTakesBinomials) {
  std::vector<double> p(41);
  for (std::size_t k = 0; k < p.size(); ++k) p[k] = std::exp(-0.5 * std::pow((static_cast<double>(k) - 22.0) / 6.0, 2));
  p = normalised(p);
  const MultinomialSampler sampler(p, 100);
  constexpr std::int32_t kLargest = 2147483647;
  std::vector<std::int32_t> counts(p.size());
  for (std::uint64_t s = 0; s < 200; ++s) {
    PhiloxStream stream(6, s, 0);
    sampler.draw(stream, kLargest, counts);
    ASSERT_EQ(std::accumulate(counts.begin(), counts.end(), std::int64_t{0}), kLargest);
    for (std::size_t k = 0; k < p.size(); ++k) {
      const double mean = kLargest * p[k];
      ASSERT_NEAR(counts[k], mean, 6.0 * std::sqrt(mean * (1.0 - p[k])) + 1.0) << s << " " << k;
    }
  }
}

// Two samples drawn side by side give each one's counts alone, on every route; the streams are
// left at the same place too.
TEST(MultinomialSampler, PairGivesTheCountsOfEachAlone) {
  const std::vector<double> shape = longShape();
  const std::vector<double> shorter = {0.2, 0.5, 0.3};
  for (const std::int32_t n : {0, 1, 40, 3000, 1000000}) {
    const MultinomialSampler a(shape, n), b(shorter, 50);
    PhiloxStream sa(8, 2, 0), sb(8, 2, 1), aloneA(8, 2, 0), aloneB(8, 2, 1);
    std::vector<std::int32_t> first(shape.size()), second(shorter.size());
    std::vector<std::int32_t> firstAlone(shape.size()), secondAlone(shorter.size());
    MultinomialSampler::drawPair({&a, &sa, n, first}, {&b, &sb, n + 7, second});
    a.draw(aloneA, n, firstAlone);
    b.draw(aloneB, n + 7, secondAlone);
    EXPECT_EQ(first, firstAlone) << n;
    EXPECT_EQ(second, secondAlone) << n;
    EXPECT_EQ(sa.bits32(), aloneA.bits32()) << n;
    EXPECT_EQ(sb.bits32(), aloneB.bits32()) << n;
  }
}

// Whole samples pinned, one on each route: a change of the order, the split, the alias table or
// the stream changes every philox sample and must show here first.
TEST(MultinomialSampler, GivesThePinnedSamplesOnAFixedStream) {
  struct Case {
    std::int32_t planned, n;
    std::vector<std::int32_t> expected;
  };
  const Case cases[] = {
      {100000, 300, {0, 13, 60, 0, 92, 78, 43, 14, 0}},
      {30, 150, {0, 13, 29, 0, 41, 32, 28, 7, 0}},
      {300, 300, {0, 14, 60, 0, 92, 78, 43, 13, 0}},
      {30, 300, {0, 13, 60, 0, 92, 78, 43, 14, 0}},  // too many for one at a time: binomials
  };
  for (const Case& c : cases) {
    PhiloxStream stream(20261216, 3, 1);
    std::vector<std::int32_t> counts(kShape.size());
    MultinomialSampler(kShape, c.planned).draw(stream, c.n, counts);
    EXPECT_EQ(counts, c.expected) << c.planned << " " << c.n;
  }
}

// Single examinees placed after part of a block was used, across the eight-block groups, the
// whole blocks after them and the outputs left: the counts, and where the stream is left, are
// pinned (as first released) and the same whether the blocks are computed by vectors or not.
TEST(MultinomialSampler, SingleExamineesTakeThePinnedOutputsOnEitherPath) {
  struct Case {
    int used;  // outputs taken from the stream first
    std::int32_t n;
    std::vector<std::int32_t> expected;
    std::uint32_t next;  // the stream's next output afterwards
  };
  const Case cases[] = {
      {1, 37, {0, 1, 7, 0, 5, 16, 6, 2, 0}, 3476603135u},
      {1, 190, {0, 5, 40, 0, 51, 49, 38, 7, 0}, 580226886u},
      {3, 37, {0, 1, 8, 0, 6, 15, 5, 2, 0}, 125398556u},
      {3, 190, {0, 5, 41, 0, 51, 49, 37, 7, 0}, 3446827376u},
  };
  const MultinomialSampler sampler(kShape, 30);
  ASSERT_EQ(sampler.chainLength(), 0u);
  for (const bool wide : {false, true}) {
    for (const Case& c : cases) {
      PhiloxStream stream(20261216, 5, 0);
      stream.useWide(wide);
      for (int k = 0; k < c.used; ++k) stream.bits32();
      std::vector<std::int32_t> counts(kShape.size());
      sampler.draw(stream, c.n, counts);
      EXPECT_EQ(counts, c.expected) << wide << " " << c.used << " " << c.n;
      EXPECT_EQ(stream.bits32(), c.next) << wide << " " << c.used << " " << c.n;
    }
  }
}

// The same on a long table at every size up to a few groups of eight blocks and from every point
// of a block: the two paths draw the same samples.
TEST(MultinomialSampler, VectorBlocksGiveTheSameSamplesAsSingleBlocks) {
  const std::vector<double> shape = longShape();
  const MultinomialSampler sampler(shape, 500);
  ASSERT_EQ(sampler.chainLength(), 0u);
  std::vector<std::int32_t> wideCounts(shape.size()), plainCounts(shape.size());
  for (std::int32_t n = 0; n <= 140; ++n) {
    for (int used = 0; used < 4; ++used) {
      PhiloxStream wide(31, static_cast<std::uint64_t>(n), 0), plain(31, static_cast<std::uint64_t>(n), 0);
      wide.useWide(true);
      plain.useWide(false);
      for (int k = 0; k < used; ++k) EXPECT_EQ(wide.bits32(), plain.bits32());
      sampler.draw(wide, n, wideCounts);
      sampler.draw(plain, n, plainCounts);
      ASSERT_EQ(wideCounts, plainCounts) << n << " " << used;
      ASSERT_EQ(wide.bits32(), plain.bits32()) << n << " " << used;
    }
  }
}

}  // namespace
}  // namespace varrow
