#include "engine/random/binomial_sampling.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "engine/random/philox_stream.h"

namespace varrow {
namespace {

// ---- the stream --------------------------------------------------------------------------------

// The published known answers of Philox4x32-10 (Random123's test vectors).
TEST(PhiloxStream, BijectionGivesThePublishedKnownAnswers) {
  struct Case {
    r123::Philox4x32::ctr_type counter;
    r123::Philox4x32::key_type key;
    std::array<std::uint32_t, 4> expected;
  };
  const Case cases[] = {
      {{{0, 0, 0, 0}}, {{0, 0}}, {0x6627e8d5, 0xe169c58d, 0xbc57ac4c, 0x9b00dbd8}},
      {{{0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff}}, {{0xffffffff, 0xffffffff}},
       {0x408f276d, 0x41c83b0e, 0xa20bc7c6, 0x6d5451fd}},
      {{{0x243f6a88, 0x85a308d3, 0x13198a2e, 0x03707344}}, {{0xa4093822, 0x299f31d0}},
       {0xd16cfe09, 0x94fdcceb, 0x5001e420, 0x24126ea1}},
  };
  for (const Case& c : cases) {
    const r123::Philox4x32::ctr_type out = PhiloxStream::block(c.counter, c.key);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.expected[i]) << i;
  }
}

// The stream is the bijection of its counters in turn: block n of stream (seed, r, form) is
// Philox(counter (n, r low, r high, 0), key (seed, form)), two outputs to a value.
TEST(PhiloxStream, ValuesAreTheBlocksOfItsCountersUnderItsKey) {
  const std::uint64_t replication = 0x123456789ULL;
  PhiloxStream stream(77, replication, 1);
  for (std::uint32_t n = 0; n < 3; ++n) {
    const r123::Philox4x32::ctr_type out = PhiloxStream::block({{n, 0x23456789, 0x1, 0}}, {{77, 1}});
    for (std::size_t half = 0; half < 2; ++half) {
      const std::uint64_t expected = ((std::uint64_t{out[2 * half]} << 32) | out[2 * half + 1]) >> 11;
      EXPECT_EQ(stream(), expected) << n << " " << half;
    }
  }
}

// The binomials' deviates take one output each, (output + 1/2) 2^-32; a 53-bit value after an odd
// number of them skips the block's last output rather than straddle two blocks.
TEST(PhiloxStream, ThirtyTwoBitDeviatesTakeOneOutputEach) {
  const r123::Philox4x32::ctr_type first = PhiloxStream::block({{0, 9, 0, 0}}, {{77, 0}});
  const r123::Philox4x32::ctr_type second = PhiloxStream::block({{1, 9, 0, 0}}, {{77, 0}});
  PhiloxStream stream(77, 9, 0);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(stream.openUniform32(), (first[i] + 0.5) * 0x1p-32) << i;
  EXPECT_EQ(stream(), ((std::uint64_t{second[0]} << 32) | second[1]) >> 11);
  EXPECT_EQ(stream.openUniform32(), (second[2] + 0.5) * 0x1p-32);
}

// The lanes of engine/random/binomial_lanes.h read a stream's outputs sixteen blocks at a time:
// what bits32() gives a fresh stream, batch after batch, replications past 2^32 included.
TEST(PhiloxStream, StreamBlocksAreTheOutputsOfAFreshStreamInTurn) {
  for (const std::uint64_t replication : {std::uint64_t{0}, std::uint64_t{77}, (std::uint64_t{1} << 32) + 5}) {
    for (const std::uint32_t form : {0u, 1u}) {
      PhiloxStream stream(20261217, replication, form);
      for (std::uint32_t batch = 0; batch < 3; ++batch) {
        PhiloxStream::SixteenBlocks blocks{};
        PhiloxStream::streamBlocks(20261217, replication, form, 16 * batch, blocks);
        for (std::size_t j = 0; j < 64; ++j) {
          ASSERT_EQ(blocks[16 * (j % 4) + j / 4], stream.bits32())
              << replication << " " << form << " " << batch << " " << j;
        }
      }
    }
  }
}

// Eight and sixteen blocks at once, by vectors and one at a time, against the scalar bijection of each
// counter: the published answers in lane 0, a lowest word that wraps within the eight, and random
// counters and keys (from another stream).
TEST(PhiloxStream, BlocksAtOnceAreTheBijectionOfEachCounterOnEveryPath) {
  struct Case {
    r123::Philox4x32::ctr_type counter;
    r123::Philox4x32::key_type key;
  };
  std::vector<Case> cases = {
      {{{0, 0, 0, 0}}, {{0, 0}}},
      {{{0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff}}, {{0xffffffff, 0xffffffff}}},
      {{{0x243f6a88, 0x85a308d3, 0x13198a2e, 0x03707344}}, {{0xa4093822, 0x299f31d0}}},
      {{{0xfffffffb, 7, 0, 0}}, {{20261217, 1}}},
  };
  PhiloxStream source(1234, 0, 0);
  for (int i = 0; i < 200; ++i) {
    Case c;
    for (std::size_t w = 0; w < 4; ++w) c.counter[w] = source.bits32();
    for (std::size_t w = 0; w < 2; ++w) c.key[w] = source.bits32();
    cases.push_back(c);
  }
  EXPECT_EQ(PhiloxStream::block(cases[0].counter, cases[0].key)[0], 0x6627e8d5u);
  for (const bool wide : {false, true}) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      PhiloxStream::EightBlocks eight{};
      PhiloxStream::eightBlocks(cases[i].counter, cases[i].key, wide, eight);
      PhiloxStream::SixteenBlocks sixteen{};
      PhiloxStream::sixteenBlocks(cases[i].counter, cases[i].key, wide, sixteen);
      r123::Philox4x32::ctr_type counter = cases[i].counter;
      for (std::size_t b = 0; b < 16; ++b, ++counter[0]) {
        const r123::Philox4x32::ctr_type expected = PhiloxStream::block(counter, cases[i].key);
        for (std::size_t w = 0; w < 4; ++w) {
          if (b < 8) {
            ASSERT_EQ(eight[8 * w + b], expected[w]) << wide << " " << i << " " << b << " " << w;
          }
          ASSERT_EQ(sixteen[16 * w + b], expected[w]) << "sixteen " << wide << " " << i << " " << b << " " << w;
        }
      }
    }
  }
}

// Every kind of read, in a random order over many blocks (past several batches of sixteen, with
// whole blocks and eights of them taken between), from a stream computing ahead and from one
// that does not.
void readEveryWay(bool wide) {
  PhiloxStream plan(99, 3, 0);
  PhiloxStream ahead(20261217, 7, 1), plain(20261217, 7, 1);
  ahead.useWide(wide);
  ahead.computeAhead(true);
  plain.computeAhead(false);
  for (int i = 0; i < 3000; ++i) {
    switch (plan.bits32() % 8) {
      case 0:
        ASSERT_EQ(ahead(), plain()) << i;
        break;
      case 1:
        ASSERT_EQ(ahead.uniform(), plain.uniform()) << i;
        break;
      case 2:
        ASSERT_EQ(ahead.openUniform32(), plain.openUniform32()) << i;
        break;
      case 3:
        ASSERT_EQ(ahead.bits32(), plain.bits32()) << i;
        break;
      case 4:
        if (ahead.atBlockEnd() && plain.atBlockEnd()) {
          ASSERT_EQ(ahead.takeBlock(), plain.takeBlock()) << i;
        }
        break;
      case 5:
        if (ahead.atBlockEnd() && plain.atBlockEnd()) {
          PhiloxStream::EightBlocks a{}, b{};
          ahead.takeEightBlocks(a);
          plain.takeEightBlocks(b);
          ASSERT_EQ(a, b) << i;
        }
        break;
      default:
        ASSERT_EQ(ahead.openUniform32(), plain.openUniform32()) << i;
    }
  }
}

// Blocks computed ahead are a cache: every read gives what it gives without them, whether they
// are computed in vectors or one block at a time.
TEST(PhiloxStream, ComputingAheadLeavesEveryReadAsItWas) {
  for (const bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "vectors" : "one block at a time");
    readEveryWay(wide);
  }
}

// A stream hands out the same outputs by eight blocks as by single ones, and is left where eight
// single blocks leave it, on either path.
TEST(PhiloxStream, EightBlocksMoveTheStreamAsEightSingleBlocks) {
  for (const bool wide : {false, true}) {
    PhiloxStream byEight(20261217, 41, 1), bySingle(20261217, 41, 1);
    byEight.useWide(wide);
    for (int round = 0; round < 3; ++round) {
      PhiloxStream::EightBlocks eight{};
      byEight.takeEightBlocks(eight);
      for (std::size_t b = 0; b < 8; ++b) {
        const r123::Philox4x32::ctr_type single = bySingle.takeBlock();
        for (std::size_t w = 0; w < 4; ++w) ASSERT_EQ(eight[8 * w + b], single[w]) << wide << " " << round << " " << b;
      }
    }
    for (int i = 0; i < 5; ++i) EXPECT_EQ(byEight.bits32(), bySingle.bits32()) << wide << " " << i;
  }
}

TEST(PhiloxStream, UniformsLieInTheHalfOpenUnitIntervalAndAverageOneHalf) {
  PhiloxStream stream(5, 0, 0);
  const int count = 200000;
  double sum = 0.0;
  for (int i = 0; i < count; ++i) {
    const double u = stream.uniform();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    sum += u;
  }
  // The mean of 200000 uniforms has SE sqrt(1 / 12 / 200000) = 0.00065.
  EXPECT_NEAR(sum / count, 0.5, 4.0 * std::sqrt(1.0 / 12.0 / count));
}

// ---- conditional proportions ------------------------------------------------------------------

TEST(ConditionalProportions, DivideEachByWhatIsLeftAndEndWithOne) {
  struct Case {
    const char* name;
    std::vector<double> p, expected;
  };
  const Case cases[] = {
      {"quarters", {0.25, 0.25, 0.5}, {0.25, 1.0 / 3.0, 1.0}},
      {"trailing zeros", {0.5, 0.5, 0.0, 0.0}, {0.5, 1.0, 0.0, 0.0}},
      {"leading and inner zeros", {0.0, 0.4, 0.0, 0.6}, {0.0, 0.4, 0.0, 1.0}},
      {"one category", {1.0}, {1.0}},
      {"unnormalised", {2.0, 6.0}, {0.25, 1.0}},
  };
  for (const Case& c : cases) {
    std::vector<double> q(c.p.size());
    conditionalProportions(c.p, q);
    for (std::size_t k = 0; k < q.size(); ++k) EXPECT_DOUBLE_EQ(q[k], c.expected[k]) << c.name << " " << k;
  }
}

// Rounding may not leave the last positive category short of 1, or examinees would be lost.
TEST(ConditionalProportions, LastPositiveCategoryIsExactlyOneForAwkwardSums) {
  std::vector<double> p(41);
  for (std::size_t k = 0; k < p.size(); ++k) p[k] = 1.0 / (3.0 + static_cast<double>(k) * 0.7);
  p[40] = 0.0;
  std::vector<double> q(p.size());
  conditionalProportions(p, q);
  EXPECT_EQ(q[39], 1.0);
  EXPECT_EQ(q[40], 0.0);
  for (std::size_t k = 0; k < 39; ++k) EXPECT_LT(q[k], 1.0) << k;
}

// ---- binomial variates -------------------------------------------------------------------------

// The variates themselves, pinned: a change of the binomial algorithm, of the stream or of how it
// is turned into uniforms changes every sample drawn with philox, and must show here first. The
// cases reach inversion (mode below 10, with few and with many trials), BTRD near its mode and far
// from it, and the reflection for p above one half of both.
TEST(DrawBinomial, GivesThePinnedVariatesOnAFixedStream) {
  struct Case {
    std::int32_t n;
    double p;
    std::array<std::int32_t, 5> expected;
  };
  const Case cases[] = {
      {10, 0.3, {4, 2, 0, 5, 2}},
      {3000, 0.002, {8, 4, 1, 10, 4}},
      {3000, 0.25, {800, 707, 779, 766, 752}},
      {3000, 0.9, {2711, 2729, 2677, 2689, 2698}},
      {2147483647, 0.4, {858952481, 858974714, 859014511, 858993058, 859014634}},
      {40, 0.5, {18, 15, 24, 19, 23}},
      {100000, 0.3, {29739, 30140, 30000, 30141, 29705}},
      {60, 0.97, {57, 59, 60, 56, 59}},
  };
  for (const Case& c : cases) {
    PhiloxStream stream(20261216, 3, 0);
    std::array<std::int32_t, 5> drawn{};
    for (std::int32_t& x : drawn) x = drawBinomial(stream, c.n, prepareBinomial(c.p));
    EXPECT_EQ(drawn, c.expected) << c.n << " " << c.p;
  }
}

// Pearson's X^2 of many variates against the exact Binomial(n, p) probabilities, cells pooled until
// each expects at least 5. Its mean is the degrees of freedom d and its variance about 2 d; the
// bound of d + 5 sqrt(2 d) leaves about one failure in 10^4 per case (the seed is fixed). The
// cases reach every branch: inversion with n below its step limit and far above it, BTRD near
// its mode (ratios of neighbouring probabilities) and far from it (the squeeze and Stirling's
// formula), p of one half, and both algorithms reflected for p above one half.
struct GoodnessCase {
  const char* name;
  std::int32_t n;
  double p;
};

class BinomialGoodnessOfFit : public testing::TestWithParam<GoodnessCase> {};

double binomialProbability(std::int32_t n, double p, std::int32_t x) {
  const double logChoose = std::lgamma(n + 1.0) - std::lgamma(x + 1.0) - std::lgamma(n - x + 1.0);
  return std::exp(logChoose + x * std::log(p) + (n - x) * std::log1p(-p));
}

TEST_P(BinomialGoodnessOfFit, MatchesTheExactProbabilities) {
  const GoodnessCase c = GetParam();
  constexpr int kDraws = 100000;
  std::vector<int> seen(static_cast<std::size_t>(c.n) + 1, 0);
  PhiloxStream stream(31, 0, 0);
  const BinomialProbability prepared = prepareBinomial(c.p);
  for (int i = 0; i < kDraws; ++i) {
    const std::int32_t x = drawBinomial(stream, c.n, prepared);
    ASSERT_GE(x, 0);
    ASSERT_LE(x, c.n);
    ++seen[static_cast<std::size_t>(x)];
  }
  std::vector<double> expectedCells, seenCells;
  double expected = 0.0, observed = 0.0;
  for (std::int32_t x = 0; x <= c.n; ++x) {
    expected += kDraws * binomialProbability(c.n, c.p, x);
    observed += seen[static_cast<std::size_t>(x)];
    if (expected >= 5.0) {
      expectedCells.push_back(expected);
      seenCells.push_back(observed);
      expected = observed = 0.0;
    }
  }
  expectedCells.back() += expected;
  seenCells.back() += observed;
  double chi = 0.0;
  for (std::size_t k = 0; k < expectedCells.size(); ++k) {
    chi += (seenCells[k] - expectedCells[k]) * (seenCells[k] - expectedCells[k]) / expectedCells[k];
  }
  const double freedom = static_cast<double>(expectedCells.size()) - 1.0;
  EXPECT_LT(chi, freedom + 5.0 * std::sqrt(2.0 * freedom)) << c.name << ", " << expectedCells.size() << " cells";
}

INSTANTIATE_TEST_SUITE_P(
    Branches, BinomialGoodnessOfFit,
    testing::Values(GoodnessCase{"inversion_few_trials", 12, 0.35}, GoodnessCase{"inversion_many_trials", 100000, 0.00008},
                    GoodnessCase{"inversion_reflected", 50, 0.9}, GoodnessCase{"btrd_one_half", 21, 0.5},
                    GoodnessCase{"btrd_near_mode", 60, 0.4}, GoodnessCase{"btrd_far_from_mode", 5000, 0.3},
                    GoodnessCase{"btrd_reflected", 200, 0.93}),
    [](const testing::TestParamInfo<GoodnessCase>& info) { return std::string(info.param.name); });

// What the runs use, two samples drawn side by side, gives the counts of each chain drawn alone,
// one sample after the other; chains of different lengths included.
TEST(MultinomialByBinomials, PairOfPreparedChainsGivesTheCountsOfEachAlone) {
  const std::vector<double> p = {0.01, 0.04, 0.1, 0.2, 0.3, 0.2, 0.1, 0.04, 0.01};
  const std::vector<double> shorter = {0.2, 0.5, 0.3};
  std::vector<double> q(p.size()), qShort(shorter.size());
  conditionalProportions(p, q);
  conditionalProportions(shorter, qShort);
  std::vector<BinomialProbability> chain(q.size()), chainShort(qShort.size());
  prepareChain(q, chain);
  prepareChain(qShort, chainShort);
  for (const std::int32_t n : {0, 1, 40, 3000, 1000000}) {
    PhiloxStream a(8, 2, 0), b(8, 2, 1), aAlone(8, 2, 0), bAlone(8, 2, 1);
    std::vector<std::int32_t> first(q.size()), second(qShort.size());
    drawMultinomialPair({&a, n, chain, first}, {&b, n + 7, chainShort, second});
    std::vector<std::int32_t> firstAlone(q.size()), secondAlone(qShort.size());
    drawMultinomialByBinomials(aAlone, n, chain, firstAlone);
    drawMultinomialByBinomials(bAlone, n + 7, chainShort, secondAlone);
    EXPECT_EQ(first, firstAlone) << n;
    EXPECT_EQ(second, secondAlone) << n;
    EXPECT_EQ(a(), aAlone()) << n;
    EXPECT_EQ(b(), bAlone()) << n;
  }
}

TEST(DrawBinomial, DegenerateProbabilitiesAndSizesNeedNoDeviate) {
  PhiloxStream stream(1, 0, 0);
  EXPECT_EQ(drawBinomial(stream, 0, prepareBinomial(0.5)), 0);
  EXPECT_EQ(drawBinomial(stream, 1000, prepareBinomial(0.0)), 0);
  EXPECT_EQ(drawBinomial(stream, 1000, prepareBinomial(1.0)), 1000);
  EXPECT_EQ(drawBinomial(stream, 2147483647, prepareBinomial(1.0)), 2147483647);
  PhiloxStream fresh(1, 0, 0);
  EXPECT_EQ(stream(), fresh());
}

// ---- multinomial samples -----------------------------------------------------------------------

std::vector<std::int32_t> sampleOf(PhiloxStream& stream, std::int32_t n, const std::vector<double>& p) {
  std::vector<double> q(p.size());
  conditionalProportions(p, q);
  std::vector<BinomialProbability> chain(p.size());
  prepareChain(q, chain);
  std::vector<std::int32_t> counts(p.size(), -1);
  drawMultinomialByBinomials(stream, n, chain, counts);
  return counts;
}

// Proportions with zeros at the start, inside and at the end, which no count may ever reach.
const std::vector<double> kShape = {0.0, 0.05, 0.2, 0.0, 0.3, 0.25, 0.15, 0.05, 0.0};

struct MomentCase {
  const char* name;
  std::int32_t n;
};

class MultinomialMoments : public testing::TestWithParam<MomentCase> {};

// Over S samples: each category's mean count against N p and its variance against N p (1 - p),
// and Pearson's X^2 = sum (n_k - N p_k)^2 / (N p_k) over the positive categories, whose mean is
// exactly K - 1 and whose variance is 2 (K - 1) + (sum 1 / p_k - K^2 - 2 K + 2) / N for a
// multinomial. Every check allows 4.5 Monte-Carlo standard errors (one failure in about 10^5 for
// each; the seed is fixed, so a pass is a pass for good).
TEST_P(MultinomialMoments, MatchTheMultinomialsMeanVarianceAndChiSquare) {
  const MomentCase c = GetParam();
  constexpr int kSamples = 20000;
  const double n = c.n;
  const std::size_t K = kShape.size();
  std::vector<double> sum(K, 0.0), sumOfSquares(K, 0.0);
  double chiSum = 0.0;
  for (int s = 0; s < kSamples; ++s) {
    PhiloxStream stream(99, static_cast<std::uint64_t>(s), 0);
    const std::vector<std::int32_t> counts = sampleOf(stream, c.n, kShape);
    ASSERT_EQ(std::accumulate(counts.begin(), counts.end(), std::int64_t{0}), c.n);
    double chi = 0.0;
    for (std::size_t k = 0; k < K; ++k) {
      if (kShape[k] == 0.0) {
        ASSERT_EQ(counts[k], 0) << k;
        continue;
      }
      const double d = counts[k] - n * kShape[k];
      sum[k] += counts[k];
      sumOfSquares[k] += d * d;
      chi += d * d / (n * kShape[k]);
    }
    chiSum += chi;
  }
  double inverseSum = 0.0;
  double positive = 0.0;
  for (std::size_t k = 0; k < K; ++k) {
    const double p = kShape[k];
    if (p == 0.0) continue;
    positive += 1.0;
    inverseSum += 1.0 / p;
    const double variance = n * p * (1.0 - p);
    const double mean = sum[k] / kSamples;
    EXPECT_NEAR(mean, n * p, 4.5 * std::sqrt(variance / kSamples)) << c.name << " category " << k;
    // Around the true mean; the fourth central moment of a binomial is v (1 + 3 (N - 2) p q) with v = N p q.
    const double fourth = variance * (1.0 + 3.0 * (n - 2.0) * p * (1.0 - p));
    const double observed = sumOfSquares[k] / kSamples;
    EXPECT_NEAR(observed, variance, 4.5 * std::sqrt((fourth - variance * variance) / kSamples))
        << c.name << " category " << k;
  }
  const double chiVariance = 2.0 * (positive - 1.0) + (inverseSum - positive * positive - 2.0 * positive + 2.0) / n;
  EXPECT_NEAR(chiSum / kSamples, positive - 1.0, 4.5 * std::sqrt(chiVariance / kSamples)) << c.name;
}

// Sizes for inversion alone (every mean below 11), for both, and for BTRD in the big categories.
INSTANTIATE_TEST_SUITE_P(Sizes, MultinomialMoments,
                         testing::Values(MomentCase{"thirty", 30}, MomentCase{"three_hundred", 300},
                                         MomentCase{"twenty_thousand", 20000}),
                         [](const testing::TestParamInfo<MomentCase>& info) { return std::string(info.param.name); });

// A whole sample pinned, zeros included, so that a change of the chain's order or of its
// conditional proportions shows here too.
TEST(MultinomialByBinomials, GivesThePinnedSampleOnAFixedStream) {
  PhiloxStream stream(20261216, 3, 1);
  EXPECT_EQ(sampleOf(stream, 3000, kShape), (std::vector<std::int32_t>{0, 151, 624, 0, 919, 725, 441, 140, 0}));
}

TEST(MultinomialByBinomials, EmptySampleHasNoCounts) {
  PhiloxStream stream(3, 0, 0);
  EXPECT_EQ(sampleOf(stream, 0, kShape), std::vector<std::int32_t>(kShape.size(), 0));
}

// One examinee lands in one positive category, each as often as its proportion says: over 20000
// draws the count of a category with proportion p has SE sqrt(20000 p (1 - p)).
TEST(MultinomialByBinomials, SingleExamineeLandsInOnePositiveCategoryAtItsRate) {
  constexpr int kDraws = 20000;
  std::vector<int> landed(kShape.size(), 0);
  for (int s = 0; s < kDraws; ++s) {
    PhiloxStream stream(4, static_cast<std::uint64_t>(s), 1);
    const std::vector<std::int32_t> counts = sampleOf(stream, 1, kShape);
    ASSERT_EQ(std::accumulate(counts.begin(), counts.end(), 0), 1);
    for (std::size_t k = 0; k < counts.size(); ++k) landed[k] += counts[k];
  }
  for (std::size_t k = 0; k < kShape.size(); ++k) {
    const double p = kShape[k];
    if (p == 0.0) {
      EXPECT_EQ(landed[k], 0) << k;
    } else {
      EXPECT_NEAR(landed[k], kDraws * p, 4.5 * std::sqrt(kDraws * p * (1.0 - p))) << k;
    }
  }
}

TEST(MultinomialByBinomials, SingleCategoryTakesEveryone) {
  PhiloxStream stream(5, 0, 0);
  for (const std::int32_t n : {0, 1, 7, 2147483647}) {
    EXPECT_EQ(sampleOf(stream, n, {1.0}), std::vector<std::int32_t>{n});
    EXPECT_EQ(sampleOf(stream, n, {0.0, 0.3, 0.0}), (std::vector<std::int32_t>{0, n, 0}));
  }
}

// A sample of 2^31 - 1 costs a binomial per category, as one of 30 does: 200 such samples of 41
// categories finish at once, where one deviate per examinee would take hours. Each count stays
// within 6 SDs of N p.
TEST(MultinomialByBinomials, LargestSampleTakesABinomialPerCategory) {
  std::vector<double> p(41);
  for (std::size_t k = 0; k < p.size(); ++k) p[k] = std::exp(-0.5 * std::pow((static_cast<double>(k) - 22.0) / 6.0, 2));
  const double total = std::accumulate(p.begin(), p.end(), 0.0);
  for (double& v : p) v /= total;
  constexpr std::int32_t kLargest = 2147483647;
  for (std::uint64_t s = 0; s < 200; ++s) {
    PhiloxStream stream(6, s, 0);
    const std::vector<std::int32_t> counts = sampleOf(stream, kLargest, p);
    ASSERT_EQ(std::accumulate(counts.begin(), counts.end(), std::int64_t{0}), kLargest);
    for (std::size_t k = 0; k < p.size(); ++k) {
      const double mean = kLargest * p[k];
      ASSERT_NEAR(counts[k], mean, 6.0 * std::sqrt(mean * (1.0 - p[k])) + 1.0) << s << " " << k;
    }
  }
}

}  // namespace
}  // namespace varrow
