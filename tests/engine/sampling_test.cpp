#include "engine/random/sampling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

namespace varrow {
namespace {

std::vector<double> deviates(std::int32_t seed, int count) {
  Generator generator(seed);
  std::vector<double> out(static_cast<std::size_t>(count));
  for (double& u : out) u = generator.uniform();
  return out;
}

// ---- generator -------------------------------------------------------------------------------

TEST(GeneratorUniform, SeedOneStartsWithKnownDeviates) {
  const std::vector<double> u = deviates(1, 3);
  EXPECT_NEAR(u[0], 0.1311885315, 5e-11);
  EXPECT_NEAR(u[1], 0.4984801190, 5e-11);
  EXPECT_NEAR(u[2], 0.4087666936, 5e-11);
}

TEST(GeneratorUniform, SeedsEqualModuloTheModulusGiveOneSequence) {
  const std::vector<double> reference = deviates(-1, 2000);
  EXPECT_EQ(deviates(2147483646, 2000), reference);
  EXPECT_EQ(deviates(-2147483647 - 1, 2000), reference);
}

TEST(GeneratorUniform, SeedThatCannotDriveTheGeneratorActsAsOne) {
  const std::vector<double> reference = deviates(1, 2000);
  for (const std::int32_t seed : {0, 2147483647, -2147483647}) {
    EXPECT_EQ(deviates(seed, 2000), reference) << seed;
  }
}

TEST(GeneratorUniform, StaysInsideTheOpenUnitInterval) {
  for (const std::int32_t seed : {1, 42, -99, 2147483646, -2147483647 - 1}) {
    for (const double u : deviates(seed, 20000)) {
      ASSERT_GE(u, 4.656612875245797e-10) << seed;
      ASSERT_LE(u, 0.9999999995343387) << seed;
    }
  }
}

TEST(GeneratorUniform, IsAMultipleOfTheReciprocalModulus) {
  for (const double u : deviates(7, 500)) {
    const double y = std::round(u * 2147483647.0);
    EXPECT_EQ(u, y * (1.0 / 2147483647.0));
  }
}

// The minimal standard generator from 1 reaches 1043618065 at its 10000th step; seeding takes
// 195 of them (97 discarded, 97 for the table, one for the first index).
TEST(GeneratorNext, TenThousandthValueFromOne) {
  Generator generator(1);
  std::int32_t s = 0;
  for (int step = 196; step <= 10000; ++step) s = generator.next();
  EXPECT_EQ(s, 1043618065);
}

TEST(GeneratorNext, EachStepMultipliesBy16807ModuloTheModulus) {
  Generator generator(1);
  std::int64_t s = generator.next();
  for (int step = 0; step < 1000; ++step) {
    const std::int64_t next = generator.next();
    EXPECT_EQ(next, (16807 * s) % 2147483647);
    s = next;
  }
}

// ---- cumulative proportions and the index table ----------------------------------------------

TEST(BuildCumulative, QuarterQuarterHalfExample) {
  std::vector<double> f{0, 0.25, 0.25, 0.5};
  std::vector<std::int32_t> table(11, -1);
  buildCumulative(10.0, f, table);
  EXPECT_EQ(f, (std::vector<double>{0, 0.25, 0.5, 1.0}));
  EXPECT_EQ(table, (std::vector<std::int32_t>{0, 1, 1, 2, 2, 2, 3, 3, 3, 3, 3}));
}

TEST(BuildCumulative, LastProportionIsExactlyOne) {
  for (std::vector<double> f : {std::vector<double>{0.1, 0.2, 0.3, 0.3999999}, std::vector<double>{0.5, 0.50000001},
                                std::vector<double>{0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1}}) {
    std::vector<std::int32_t> table(11, -1);
    buildCumulative(10.0, f, table);
    EXPECT_EQ(f.back(), 1.0);
    EXPECT_EQ(table.front(), 0);
    EXPECT_EQ(table.back(), static_cast<std::int32_t>(f.size() - 1));
    for (std::size_t b = 1; b < table.size(); ++b) EXPECT_GE(table[b], table[b - 1]);
  }
}

// ---- drawing ---------------------------------------------------------------------------------

struct Distribution {
  std::vector<double> cum;
  std::vector<std::int32_t> table;
};

Distribution prepare(std::vector<double> f) {
  Distribution d{std::move(f), std::vector<std::int32_t>(11)};
  buildCumulative(10.0, d.cum, d.table);
  return d;
}

std::vector<std::int32_t> draw(std::int32_t seed, int N, const Distribution& d, bool withTable = true) {
  Generator generator(seed);
  std::vector<std::int32_t> counts(d.cum.size(), 99);
  drawMultinomialSample(generator, N, 10.0, d.cum, withTable ? std::span<const std::int32_t>(d.table) : std::span<const std::int32_t>(),
                        counts);
  return counts;
}

// Plain reference: the smallest category whose cumulative proportion reaches the deviate.
std::vector<std::int32_t> drawByLinearSearch(std::int32_t seed, int N, const std::vector<double>& cum) {
  Generator generator(seed);
  std::vector<std::int32_t> counts(cum.size(), 0);
  for (int i = 0; i < N; ++i) {
    const double u = generator.uniform();
    std::size_t j = 0;
    while (cum[j] < u) ++j;
    ++counts[j];
  }
  return counts;
}

// The procedure as first written: every deviate from the generator's uniform(), the scan started
// from the caller's table. Whatever the sampler does to be quick must give these counts.
std::vector<std::int32_t> drawByTableScan(std::int32_t seed, int N, const std::vector<double>& cum,
                                          const std::vector<std::int32_t>& table) {
  Generator generator(seed);
  std::vector<std::int32_t> counts(cum.size(), 0);
  const std::size_t last = cum.size() - 1;
  for (int i = 0; i < N; ++i) {
    const double u = generator.uniform();
    auto j = static_cast<std::size_t>(table[static_cast<std::size_t>(u * 10.0)]);
    while (j < last && u > cum[j]) ++j;
    ++counts[j];
  }
  return counts;
}

// Random score distributions: sizes from one category to many, empty categories, categories
// too small to move the running sum, and sample sizes that give the sampler small and large
// search tables.
std::vector<double> randomDistribution(std::mt19937& random) {
  std::uniform_int_distribution<int> sizes(1, 150);
  std::uniform_real_distribution<double> weights(0.0, 1.0);
  std::discrete_distribution<int> kind({70, 20, 5, 5});  // ordinary, empty, negligible, spike
  std::vector<double> f(static_cast<std::size_t>(sizes(random)));
  for (double& p : f) {
    switch (kind(random)) {
      case 0: p = weights(random); break;
      case 1: p = 0.0; break;
      case 2: p = 1e-18 * weights(random); break;
      default: p = 50.0 * weights(random); break;
    }
  }
  if (std::accumulate(f.begin(), f.end(), 0.0) == 0.0) f.back() = 1.0;
  const double total = std::accumulate(f.begin(), f.end(), 0.0);
  for (double& p : f) p /= total;
  return f;
}

TEST(DrawMultinomialSample, MatchesLinearSearchOnRandomDistributions) {
  std::mt19937 random(20240611u);
  const int sampleSizes[] = {1, 7, 500, 3000, 40000};
  for (int trial = 0; trial < 400; ++trial) {
    const Distribution d = prepare(randomDistribution(random));
    const int N = sampleSizes[trial % 5];
    const std::int32_t seed = static_cast<std::int32_t>(random() % 2147483646u) + 1;
    const std::vector<std::int32_t> expected = drawByLinearSearch(seed, N, d.cum);
    ASSERT_EQ(draw(seed, N, d), expected) << "trial " << trial << ", " << d.cum.size() << " categories, N " << N;
    ASSERT_EQ(draw(seed, N, d, false), expected) << "trial " << trial << " without table";
    ASSERT_EQ(drawByTableScan(seed, N, d.cum, d.table), expected) << "trial " << trial;
  }
}

// Cumulative proportions that sit exactly on the edges of many search buckets (multiples of
// 1/4096 and coarser), repeated values, and deviates that land on them.
TEST(DrawMultinomialSample, MatchesLinearSearchOnBucketEdges) {
  std::mt19937 random(77u);
  for (int trial = 0; trial < 100; ++trial) {
    std::uniform_int_distribution<int> steps(0, 3);
    std::vector<double> f(40);
    for (double& p : f) p = static_cast<double>(steps(random)) / 4096.0;
    f.back() = 1.0 - std::accumulate(f.begin(), f.end() - 1, 0.0);
    const Distribution d = prepare(f);
    const std::int32_t seed = static_cast<std::int32_t>(random() % 2147483646u) + 1;
    ASSERT_EQ(draw(seed, 5000, d), drawByLinearSearch(seed, 5000, d.cum)) << "trial " << trial;
  }
  // Every deviate of a sequence made into a category end of its own.
  const std::vector<double> u = deviates(99, 64);
  std::vector<double> cum(u);
  std::sort(cum.begin(), cum.end());
  cum.push_back(1.0);
  std::vector<std::int32_t> table(11);
  std::vector<double> f(cum.size());
  std::adjacent_difference(cum.begin(), cum.end(), f.begin());
  buildCumulative(10.0, f, table);
  const Distribution d{f, table};
  const std::vector<std::int32_t> counts = draw(99, 64, d);
  EXPECT_EQ(counts, drawByLinearSearch(99, 64, d.cum));
}

// Proportions the driver never hands over still give the procedure's counts: a top below 1,
// a negative share, a value that is not a number.
TEST(DrawMultinomialSample, MatchesTheTableScanOnIrregularProportions) {
  struct Case {
    const char* name;
    std::vector<double> cum;
  };
  const std::vector<Case> cases = {
      {"top below one", {0.1, 0.4, 0.7, 0.9}},
      {"going down", {0.2, 0.6, 0.5, 0.8, 1.0}},
      {"not a number", {0.1, std::nan(""), 0.7, 1.0}},
      {"one category", {1.0}},
  };
  for (const Case& c : cases) {
    std::vector<std::int32_t> table(11, 0);
    // The table as buildCumulative would fill it from these proportions.
    std::size_t next = 0;
    for (std::size_t j = 0; j < c.cum.size(); ++j) {
      const double reached = std::trunc(10.0 * c.cum[j]);
      while (next <= 10 && static_cast<double>(next) <= reached) table[next++] = static_cast<std::int32_t>(j);
    }
    while (next <= 10) table[next++] = static_cast<std::int32_t>(c.cum.size() - 1);
    const Distribution d{c.cum, table};
    for (const std::int32_t seed : {3, 1234567}) {
      EXPECT_EQ(draw(seed, 3000, d), drawByTableScan(seed, 3000, c.cum, table)) << c.name;
    }
  }
}

// Sampling takes its deviates from the one generator: what follows a sample continues the
// same sequence, so X and Y samples and later replications see the deviates they always did.
TEST(DrawMultinomialSample, LeavesTheGeneratorWhereTheDeviatesEnd) {
  const Distribution d = prepare({0.1, 0.2, 0.3, 0.4});
  const std::vector<double> sequence = deviates(31337, 4000);
  Generator generator(31337);
  std::vector<std::int32_t> counts(4);
  drawMultinomialSample(generator, 1500, 10.0, d.cum, d.table, counts);
  drawMultinomialSample(generator, 2400, 10.0, d.cum, d.table, counts);
  std::vector<double> rest;
  for (int i = 0; i < 100; ++i) rest.push_back(generator.uniform());
  EXPECT_EQ(rest, std::vector<double>(sequence.begin() + 3900, sequence.end()));
}

TEST(DrawMultinomialSample, DeviateOnABoundaryGoesToTheCategoryEndingThere) {
  const double u = Generator(1).uniform();
  EXPECT_EQ(draw(1, 1, prepare({u, 1.0 - u})), (std::vector<std::int32_t>{1, 0}));
  EXPECT_EQ(draw(1, 1, prepare({std::nextafter(u, 0.0), 1.0 - u})), (std::vector<std::int32_t>{0, 1}));
}

TEST(DrawMultinomialSample, CountsSumToSampleSizeAndSkipEmptyCategories) {
  const Distribution d = prepare({0, 0.25, 0.25, 0.5});
  for (const int N : {1, 7, 1000, 30000}) {
    const std::vector<std::int32_t> counts = draw(12345, N, d);
    EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), 0), N);
    EXPECT_EQ(counts[0], 0);
  }
}

TEST(DrawMultinomialSample, AllMassInOneCategory) {
  EXPECT_EQ(draw(5, 250, prepare({0, 0, 1, 0})), (std::vector<std::int32_t>{0, 0, 250, 0}));
}

TEST(DrawMultinomialSample, NoDrawsLeavesZeroCounts) {
  EXPECT_EQ(draw(5, 0, prepare({0.5, 0.5})), (std::vector<std::int32_t>{0, 0}));
}

TEST(DrawMultinomialSample, SameSeedSameSamplesInEveryReplication) {
  const Distribution x = prepare({0.1, 0.2, 0.3, 0.4});
  const Distribution y = prepare({0.4, 0.3, 0.2, 0.1, 0.0});
  const auto run = [&] {
    Generator generator(2024);
    std::vector<std::int32_t> all;
    std::vector<std::int32_t> cx(4), cy(5);
    for (int r = 0; r < 20; ++r) {
      drawMultinomialSample(generator, 100, 10.0, x.cum, x.table, cx);
      drawMultinomialSample(generator, 80, 10.0, y.cum, y.table, cy);
      all.insert(all.end(), cx.begin(), cx.end());
      all.insert(all.end(), cy.begin(), cy.end());
    }
    return all;
  };
  EXPECT_EQ(run(), run());
}

}  // namespace
}  // namespace varrow

namespace varrow {
namespace {

// The documented free functions are a generator of their own: they give a Generator's sequence
// for the same seed, and a study's generator neither moves them nor is moved by them.
TEST(Generator, FreeFunctionsAreAGeneratorOfTheirOwn) {
  seedRandom(4242);
  Generator own(4242);
  const Generator untouched(4242);
  for (int k = 0; k < 1000; ++k) EXPECT_EQ(uniformRandom(), own.uniform());
  EXPECT_EQ(lcgNext(), own.next());
  seedRandom(4242);
  Generator other(4242);
  const std::vector<double> cum = {0.1, 0.35, 0.6, 0.9, 1.0};
  std::vector<std::int32_t> fromFree(5), fromOwn(5);
  drawMultinomialSample(3000, 10.0, cum, {}, fromFree);
  drawMultinomialSample(other, 3000, 10.0, cum, {}, fromOwn);
  EXPECT_EQ(fromFree, fromOwn);
  EXPECT_EQ(uniformRandom(), other.uniform());
  EXPECT_EQ(untouched, Generator(4242));
}

// Two studies' generators of one seed share no state: drawing from one leaves the other where
// it was, and each then gives the sequence from the seed.
TEST(Generator, GeneratorsOfOneSeedRunApart) {
  Generator own(4242);
  Generator other(4242);
  const std::vector<double> sequence = deviates(4242, 1001);
  for (int k = 0; k < 1000; ++k) EXPECT_EQ(own.uniform(), sequence[static_cast<std::size_t>(k)]);
  EXPECT_EQ(other, Generator(4242));
  const std::vector<double> cum = {0.1, 0.35, 0.6, 0.9, 1.0};
  std::vector<std::int32_t> fromOwn(5), fromOther(5);
  Generator again(4242);
  drawMultinomialSample(again, 3000, 10.0, cum, {}, fromOwn);
  drawMultinomialSample(other, 3000, 10.0, cum, {}, fromOther);
  EXPECT_EQ(fromOwn, fromOther);
  EXPECT_EQ(again, other);
  EXPECT_EQ(own.uniform(), sequence[1000]);
  EXPECT_EQ(Generator(), Generator(1));
}

}  // namespace
}  // namespace varrow
