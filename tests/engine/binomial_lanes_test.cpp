#include "engine/random/binomial_lanes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/random/binomial_sampling.h"
#include "engine/random/multinomial_sampler.h"
#include "engine/random/philox_stream.h"

namespace varrow {
namespace {

std::vector<BinomialProbability> chainOf(const std::vector<double>& proportions) {
  std::vector<double> conditional(proportions.size());
  conditionalProportions(proportions, conditional);
  std::vector<BinomialProbability> chain(proportions.size());
  prepareChain(conditional, chain);
  return chain;
}

// A bell over count categories (a test's score distribution), with zeros where asked.
std::vector<double> bell(std::size_t count, double centre, double width, std::vector<std::size_t> zeros = {}) {
  std::vector<double> p(count);
  for (std::size_t k = 0; k < count; ++k) {
    const double z = (static_cast<double>(k) - centre) / width;
    p[k] = std::exp(-0.5 * z * z);
  }
  for (const std::size_t z : zeros) p[z] = 0.0;
  return p;
}

// Uneven proportions from a stream, about one in five of them 0.
std::vector<double> ragged(std::size_t count, std::uint32_t seed) {
  PhiloxStream source(seed, 0, 7);
  std::vector<double> p(count);
  for (double& x : p) x = source.bits32() % 5 == 0 ? 0.0 : source.uniform() * source.uniform();
  return p;
}

// The chains of the table: one to 101 categories, zeros at the start, inside and at the end,
// conditional proportions above one half (drawn reflected) early and late.
struct ChainCase {
  const char* name;
  std::vector<BinomialProbability> chain;
};

std::vector<ChainCase> chainCases() {
  std::vector<ChainCase> cases = {
      {"single", chainOf({1.0})},
      {"two", chainOf({0.3, 0.7})},
      {"two_reflected", chainOf({0.8, 0.2})},
      {"eleven_with_zeros", chainOf({0.0, 0.05, 0.2, 0.0, 0.3, 0.25, 0.1, 0.05, 0.05, 0.0, 0.0})},
      {"forty_one", chainOf(bell(41, 27.0, 6.0, {40}))},
      {"forty_one_ragged", chainOf(ragged(41, 5))},
      {"hundred_one_heavy_start", chainOf(bell(101, 2.0, 3.0, {0, 50}))},
      {"hundred_one_ragged", chainOf(ragged(101, 11))},
  };
  // (1 - p)^n understated by a factor e^(-n / 100), so that the inversion's probabilities add to
  // less than 1 (about 0.6 at 50 examinees) and its searches often run out and start again.
  std::vector<BinomialProbability> shortfall = chainOf({0.1, 0.2, 0.05, 0.65});
  for (std::size_t k = 0; k < 3; ++k) shortfall[k].logQ = std::log1p(-shortfall[k].p) - 0.01;
  cases.push_back({"inversion_restarts", shortfall});
  return cases;
}

constexpr std::int32_t kSizes[] = {0, 1, 2, 9, 50, 200, 3000, 20000, 2147483647};

// A group of lanes, replications first .. first + lanes - 1 of one seed and form, and the counts
// the scalar chain gives each on its own stream.
struct Lanes {
  std::uint32_t seed, form;
  std::uint64_t first;
  std::vector<std::vector<std::int32_t>> counts, expected;
  std::vector<std::span<std::int32_t>> spans;

  Lanes(std::uint32_t seed, std::uint64_t first, std::size_t lanes, std::uint32_t form, std::size_t categories)
      : seed(seed), form(form), first(first), counts(lanes, std::vector<std::int32_t>(categories, -1)),
        expected(lanes, std::vector<std::int32_t>(categories, -2)) {
    for (std::vector<std::int32_t>& c : counts) spans.push_back(c);
  }

  LaneGroup group(std::int32_t n, std::span<const BinomialProbability> chain) const {
    return {n, chain, seed, first, form, spans};
  }

  void drawAlone(std::int32_t n, std::span<const BinomialProbability> chain) {
    for (std::size_t i = 0; i < expected.size(); ++i) {
      PhiloxStream stream(seed, first + i, form);
      drawMultinomialByBinomials(stream, n, chain, expected[i]);
    }
  }

  void expectSame(const std::string& where) const {
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(counts[i], expected[i]) << where << ", lane " << i;
  }
};

class BinomialLanes : public testing::TestWithParam<bool> {};

// Every chain, size and number of lanes, for several seeds and runs of replications: each lane
// gives the counts of the scalar chain on its own stream, bit for bit. From 200 examinees on most
// draws are BTRD's, and many deviates leave the hat's box: the table reaches its tails and strips,
// points beyond 0 .. n, acceptance near the mode and far from it; the longest chains read past a
// lane's first sixteen blocks.
TEST_P(BinomialLanes, EachLaneGivesTheScalarChainsCounts) {
  const bool vectors = GetParam();
  for (const ChainCase& c : chainCases()) {
    for (const std::int32_t n : kSizes) {
      for (std::size_t lanes = 1; lanes <= kBinomialLanes; ++lanes) {
        for (const std::uint32_t seed : {1u, 20261217u, 4000000000u}) {
          Lanes s(seed, 8 * seed + lanes, lanes, seed % 2, c.chain.size());
          drawMultinomialLaneGroups(std::array{s.group(n, c.chain)}, vectors);
          s.drawAlone(n, c.chain);
          s.expectSame(std::string(c.name) + ", n " + std::to_string(n) + ", lanes " + std::to_string(lanes) +
                       ", seed " + std::to_string(seed));
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

// Groups drawn at once (as a run's X and Y samples are) give each group's counts alone, whether
// they differ in chain, size, form or number of lanes.
TEST_P(BinomialLanes, GroupsDrawnAtOnceGiveEachGroupsCounts) {
  const bool vectors = GetParam();
  const std::vector<ChainCase> cases = chainCases();
  PhiloxStream pick(77, 0, 0);
  for (int trial = 0; trial < 300; ++trial) {
    const std::size_t count = 1 + pick.bits32() % kLaneGroupsAtOnce;
    std::vector<const ChainCase*> chains;
    std::vector<std::int32_t> sizes;
    std::vector<Lanes> lanes;
    for (std::size_t g = 0; g < count; ++g) {
      chains.push_back(&cases[pick.bits32() % cases.size()]);
      sizes.push_back(kSizes[pick.bits32() % std::size(kSizes)]);
      const std::size_t width = 1 + pick.bits32() % kBinomialLanes;
      const auto first = static_cast<std::uint64_t>(trial) * 16 + 8 * (g / 2);
      lanes.emplace_back(9, first, width, static_cast<std::uint32_t>(g % 2), chains[g]->chain.size());
    }
    std::vector<LaneGroup> groups;
    for (std::size_t g = 0; g < count; ++g) groups.push_back(lanes[g].group(sizes[g], chains[g]->chain));
    drawMultinomialLaneGroups(groups, vectors);
    for (std::size_t g = 0; g < count; ++g) {
      lanes[g].drawAlone(sizes[g], chains[g]->chain);
      lanes[g].expectSame("trial " + std::to_string(trial) + ", group " + std::to_string(g) + ", " + chains[g]->name +
                          " at " + std::to_string(sizes[g]));
    }
    if (HasFatalFailure()) return;
  }
}

// Many replications of the runs' own shapes and sizes, where most categories take inversion
// (a plan's rounds at about 200 a form) or BTRD (20 000 a form).
TEST_P(BinomialLanes, ManyReplicationsOfTheRunsShapesAgreeWithTheScalarChain) {
  const bool vectors = GetParam();
  const std::vector<BinomialProbability> chain = chainOf(bell(41, 24.0, 7.0));
  for (const std::int32_t n : {37, 200, 1655, 20000}) {
    for (std::uint64_t first = 0; first < 4000; first += kBinomialLanes) {
      Lanes s(20261217, first, kBinomialLanes, 0, chain.size());
      drawMultinomialLaneGroups(std::array{s.group(n, chain)}, vectors);
      s.drawAlone(n, chain);
      s.expectSame("n " + std::to_string(n) + ", replications from " + std::to_string(first));
      if (HasFatalFailure()) return;
    }
  }
}

// The common-item sampler draws its largest categories as an open chain in lanes and finishes
// each sample from its stream moved to where the lane left it: the counts must be those of the
// sampler's own draw, for samples whose head is empty, partial or the whole chain, a sample far
// above the size the sampler was prepared for, and one to eight lanes.
TEST_P(BinomialLanes, SamplerFinishedAfterOpenLanesGivesItsOwnDraw) {
  const bool vectors = GetParam();
  struct Case {
    std::vector<double> proportions;
    std::int32_t planned;
    std::vector<std::int32_t> sizes;
  };
  const std::vector<Case> cases = {
      {ragged(187, 3), 1480, {0, 1, 5, 40, 1480, 1600, 60000}},
      {bell(41, 24.0, 7.0), 3000, {3000, 2999, 17}},
      {bell(61, 30.0, 2.0, {29}), 200, {200, 150000}},
      {ragged(13, 9), 20, {20, 3}},
  };
  for (const Case& c : cases) {
    const MultinomialSampler sampler(c.proportions, c.planned);
    const std::size_t head = sampler.headChain().size();
    for (const std::int32_t n : c.sizes) {
      for (const std::size_t lanes : {std::size_t{1}, std::size_t{3}, kBinomialLanes}) {
        const std::uint64_t first = 1000 + 17 * static_cast<std::uint64_t>(n);
        std::vector<std::vector<std::int32_t>> heads(lanes, std::vector<std::int32_t>(head));
        std::vector<std::span<std::int32_t>> spans(heads.begin(), heads.end());
        std::vector<PhiloxStream::Position> ends(lanes);
        const LaneGroup group{n, sampler.headChain(), 77, first, 1, spans, true, ends};
        drawMultinomialLaneGroups(std::array{group}, vectors);
        for (std::size_t i = 0; i < lanes; ++i) {
          PhiloxStream alone(77, first + i, 1);
          std::vector<std::int32_t> expected(sampler.size()), counts(sampler.size());
          sampler.draw(alone, n, expected);
          PhiloxStream resumed(77, first + i, 1);
          resumed.seek(ends[i]);
          sampler.finishDraw(resumed, n, heads[i], counts);
          ASSERT_EQ(counts, expected) << c.proportions.size() << " categories, n " << n << ", lane " << i;
          // The two streams must stand at the same place afterwards too.
          EXPECT_EQ(resumed.bits32(), alone.bits32());
        }
      }
    }
  }
}

// A stream moved to where another was read to goes on with the same outputs, read one at a
// time, as 53-bit values or by blocks.
TEST(PhiloxStreamPosition, SeekingToAStreamsPositionContinuesItsOutputs) {
  for (const int read : {0, 1, 3, 4, 5, 63, 64, 65, 130}) {
    for (const bool ahead : {false, true}) {
      PhiloxStream original(5, 9, 0);
      original.computeAhead(ahead);
      for (int k = 0; k < read; ++k) (void)original.bits32();
      PhiloxStream moved(5, 9, 0);
      moved.computeAhead(!ahead);
      moved.seek(original.position());
      EXPECT_EQ(moved.atBlockEnd(), original.atBlockEnd()) << read;
      for (int k = 0; k < 3; ++k) EXPECT_EQ(moved.bits32(), original.bits32()) << read;
      EXPECT_EQ(moved.uniform(), original.uniform()) << read;
      while (!original.atBlockEnd()) EXPECT_EQ(moved.bits32(), original.bits32()) << read;
      PhiloxStream::EightBlocks a, b;
      original.takeEightBlocks(a);
      moved.takeEightBlocks(b);
      EXPECT_EQ(a, b) << read;
    }
  }
}

// Both paths run wherever the tests do; without AVX-512 the vectors' case runs the scalar code.
INSTANTIATE_TEST_SUITE_P(Paths, BinomialLanes, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "vectors" : "one_by_one");
                         });

}  // namespace
}  // namespace varrow
