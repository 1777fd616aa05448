/*
 * Tests the kernel bandwidth search: the PEN1 and PEN2 penalties, the single search
 * chooseBandwidth and the paired search chooseBandwidths. Prepared turns a probability vector into
 * the score distribution once, and every call then takes those scores plus a writable buffer the
 * length of r. PEN1 is checked against a direct sum over PlainKernel densities, and PEN2 against
 * hand-reasoned counts. The search result is checked against a dense scan of PEN1. The paired
 * search must match two separate searches bit for bit on each KernelCode. Invalid settings and a
 * distribution with no spread must return false and leave the output unwritten.
 */
#include "methods/kernel/bandwidth.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "methods/kernel_fixtures.h"

namespace varrow {
namespace {

using kernel_fixtures::PlainKernel;

// Bundles r with the cumulative buffer that prepareScoreDistribution fills and the scratch buffer
// that penalty1 and chooseBandwidth write into. Fields initialise in declaration order, so r is
// moved in before cumulative and scratch are sized from it; if r were declared after them, they
// would be sized from an empty vector.
struct Prepared {
  std::vector<double> r, cumulative, scratch;
  ScoreDistribution scores;
  explicit Prepared(std::vector<double> probabilities)
      : r(std::move(probabilities)), cumulative(r.size()), scratch(r.size()) {
    scores = prepareScoreDistribution(r, cumulative);
  }
};

// Reference PEN1: for each score j, the squared gap between r_j and PlainKernel's continuized
// density at the integer j, summed over all scores.
double plainPenalty1(const std::vector<double>& r, double h) {
  const PlainKernel plain(r, h);
  double sum = 0.0;
  for (std::size_t j = 0; j < r.size(); ++j) {
    const double d = r[j] - plain.density(static_cast<double>(j));
    sum += d * d;
  }
  return sum;
}

TEST(Penalty1, AgreesWithPlainSums) {
  Prepared p(kernel_fixtures::smoothed(kernel_fixtures::kCountsX));
  for (const double h : {0.1, 0.33, 0.7, 2.0, 9.0}) {
    const double expected = plainPenalty1(p.r, h);
    // The tolerance is relative, 1e-11 of the expected sum, because PEN1 changes by orders of
    // magnitude between h = 0.1 and h = 9; the streamed h labels any failure.
    EXPECT_NEAR(penalty1(p.scores, h, p.scratch), expected, 1e-11 * expected) << h;
  }
}

// r = (0.45, 0.1, 0.45): at h = 0.5 the density falls into score 1 and rises out of it; at
// h = 0.3 the narrow kernel gives score 1 a peak of its own; from h = 1 on it is one hump.
TEST(Penalty2, CountsTheScoresWhereTheDensityIsUShaped) {
  const Prepared p({0.45, 0.1, 0.45});
  const std::pair<double, double> cases[] = {{0.3, 0.0}, {0.5, 1.0}, {1.0, 0.0}, {3.0, 0.0}};
  // PEN2 is a count of scores returned as a double, so exact equality is expected: only h = 0.5
  // has the U shape at score 1.
  for (const auto& [h, expected] : cases) EXPECT_EQ(penalty2(p.scores, h), expected) << h;
}

struct SearchCase {
  std::string name;
  std::vector<double> r;
};

// gtest prints a parameter through PrintTo in failure messages; printing just the name avoids
// dumping the whole probability vector.
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

class BandwidthSearchOn : public testing::TestWithParam<SearchCase> {};

// A dense scan of PEN1 over the whole interval is the plain answer the search must reach.
TEST_P(BandwidthSearchOn, ReachesTheDenseScanMinimumOfPen1) {
  Prepared p(GetParam().r);
  // Default settings; the scan below spans the same hMin to hMax.
  const BandwidthSearch search;
  BandwidthChoice choice;
  ASSERT_TRUE(chooseBandwidth(p.scores, search, p.scratch, choice));
  constexpr int kScan = 4000;
  double scanBest = std::numeric_limits<double>::infinity();
  double scanH = 0.0;
  for (int k = 0; k <= kScan; ++k) {
    // Geometric spacing: h_k = hMin * (hMax / hMin)^(k / 4000), so consecutive points are equally
    // spaced in log h, from exactly hMin at k = 0 to hMax at k = kScan.
    const double h = search.hMin * std::pow(search.hMax / search.hMin, static_cast<double>(k) / kScan);
    const double value = penalty1(p.scores, h, p.scratch);
    // Strict less-than keeps the smallest h among equal minima.
    if (value < scanBest) {
      scanBest = value;
      scanH = h;
    }
  }
  // The search stops within its tolerance of 1e-3 in log h, the scan's spacing is 1.2e-3; the
  // grid alone would be up to 0.29 off.
  EXPECT_LE(choice.penalty, scanBest * (1.0 + 1e-4));
  EXPECT_NEAR(std::log(choice.h), std::log(scanH), 3e-3) << choice.h << " against " << scanH;
  // The reported penalty must be PEN1 recomputed at the chosen h, not a value left over from an
  // interpolation step.
  EXPECT_DOUBLE_EQ(choice.penalty, penalty1(p.scores, choice.h, p.scratch));
  EXPECT_GE(choice.h, search.hMin);
  EXPECT_LE(choice.h, search.hMax);
  // The grid is evaluated once and refinement adds at most kMaxRefinements further evaluations.
  EXPECT_LE(choice.evaluations, search.gridPoints + kMaxRefinements);
}

TEST_P(BandwidthSearchOn, GivesTheSameBitsOnEveryCallAndThread) {
  const Prepared p(GetParam().r);
  const auto choose = [&]() {
    // Each call gets its own scratch buffer so the threads never write to shared memory; p.scores
    // is only read.
    std::vector<double> scratch(p.r.size());
    BandwidthChoice choice;
    EXPECT_TRUE(chooseBandwidth(p.scores, BandwidthSearch{}, scratch, choice));
    return choice;
  };
  const BandwidthChoice first = choose();
  BandwidthChoice inThread[2];
  std::thread a([&] { inThread[0] = choose(); });
  std::thread b([&] { inThread[1] = choose(); });
  // Both joins come before inThread is read, so the threads' writes are visible to the comparisons
  // below.
  a.join();
  b.join();
  // Exact equality on doubles: the search must not depend on timing or thread, down to the last
  // bit.
  for (const BandwidthChoice& c : {choose(), inThread[0], inThread[1]}) {
    EXPECT_EQ(c.h, first.h);
    EXPECT_EQ(c.penalty, first.penalty);
    EXPECT_EQ(c.evaluations, first.evaluations);
  }
}

// The lambda turns each case name into the test name, so names must stay letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Distributions, BandwidthSearchOn,
    testing::Values(SearchCase{"ExampleX", kernel_fixtures::smoothed(kernel_fixtures::kCountsX)},
                    SearchCase{"ExampleY", kernel_fixtures::smoothed(kernel_fixtures::kCountsY)},
                    SearchCase{"RoughSample", kernel_fixtures::normalised(kernel_fixtures::kJagged)},
                    SearchCase{"Skewed", kernel_fixtures::normalised({1, 9, 20, 25, 19, 12, 7, 4, 2, 1, 0.5})}),
    [](const testing::TestParamInfo<SearchCase>& info) { return info.param.name; });

TEST(BandwidthSearch, StaysInsideItsInterval) {
  Prepared p(kernel_fixtures::smoothed(kernel_fixtures::kCountsX));
  BandwidthChoice choice;
  // The example's PEN1 minimum lies near h = 0.6: intervals on either side end at their bound.
  ASSERT_TRUE(chooseBandwidth(p.scores, BandwidthSearch{2.0, 5.0}, p.scratch, choice));
  // Allowed error is 2e-3 relative, about twice the search's 1e-3 tolerance in log h.
  EXPECT_NEAR(choice.h, 2.0, 2.0 * 2e-3);
  ASSERT_TRUE(chooseBandwidth(p.scores, BandwidthSearch{0.05, 0.2}, p.scratch, choice));
  EXPECT_NEAR(choice.h, 0.2, 0.2 * 2e-3);
  // A one-point interval needs no grid: exactly one evaluation, and h is returned unchanged.
  ASSERT_TRUE(chooseBandwidth(p.scores, BandwidthSearch{0.7, 0.7}, p.scratch, choice));
  EXPECT_EQ(choice.h, 0.7);
  EXPECT_EQ(choice.evaluations, 1);
}

TEST(BandwidthSearch, Pen2WeightAvoidsUShapedDensities) {
  Prepared p(kernel_fixtures::normalised(kernel_fixtures::kJagged));
  BandwidthChoice plain;
  BandwidthChoice weighted;
  ASSERT_TRUE(chooseBandwidth(p.scores, BandwidthSearch{}, p.scratch, plain));
  BandwidthSearch search;
  // Adding PEN2 with weight 1 lets the search trade a little PEN1 for a density with no U-shaped
  // scores.
  search.pen2Weight = 1.0;
  ASSERT_TRUE(chooseBandwidth(p.scores, search, p.scratch, weighted));
  // The rough sample's PEN1 alone settles where the density dips into its empty scores.
  EXPECT_GT(penalty2(p.scores, plain.h), 0.0);
  EXPECT_EQ(penalty2(p.scores, weighted.h), 0.0);
  EXPECT_GT(weighted.h, plain.h);
  // Even with PEN2 weighted in, choice.penalty reports PEN1 alone.
  EXPECT_DOUBLE_EQ(weighted.penalty, penalty1(p.scores, weighted.h, p.scratch));
}

TEST(BandwidthSearch, RejectsInvalidSettingsAndSpreadlessDistributions) {
  Prepared p(kernel_fixtures::smoothed(kernel_fixtures::kCountsX));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Positional fields, first two hMin and hMax: zero hMin, hMin above hMax, infinite hMax, a third
  // field of 1, a fourth of 0, a negative fifth, and a NaN hMin (NaN fails every comparison, so it
  // must be rejected explicitly).
  const BandwidthSearch invalid[] = {{0.0, 10.0}, {2.0, 1.0}, {0.1, std::numeric_limits<double>::infinity()},
                                     {0.1, 10.0, 1},  {0.1, 10.0, 13, 0.0},   {0.1, 10.0, 13, 1e-4, -1.0},
                                     {nan, 10.0}};
  for (const BandwidthSearch& s : invalid) {
    // Sentinel values reveal any write on failure; h is the field checked.
    BandwidthChoice choice{-7.0, -7.0, -7};
    EXPECT_FALSE(chooseBandwidth(p.scores, s, p.scratch, choice));
    EXPECT_EQ(choice.h, -7.0);
  }
  // All probability on score 1 gives no spread to continuize, so the search refuses.
  Prepared flat({0.0, 1.0, 0.0});
  BandwidthChoice choice{-7.0, -7.0, -7};
  EXPECT_FALSE(chooseBandwidth(flat.scores, BandwidthSearch{}, flat.scratch, choice));
  EXPECT_EQ(choice.h, -7.0);
}

struct PairCase {
  std::string name;
  std::vector<double> rX, rY;
  BandwidthSearch search;
};

void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

BandwidthSearch withWeight(double weight) {
  BandwidthSearch s;
  s.pen2Weight = weight;
  return s;
}

class BandwidthPairOn : public testing::TestWithParam<PairCase> {};

// The two searches taken together must choose, evaluation for evaluation, what each chooses
// alone, on every instruction code: searches of different lengths, grids whose best point is at
// an end, PEN2 added, and one side that cannot be continuized.
TEST_P(BandwidthPairOn, ChoosesWhatEachSearchChoosesAlone) {
  const PairCase& c = GetParam();
  Prepared x(c.rX), y(c.rY);
  // The pair must match each single search under every instruction code, not just the default one.
  for (const KernelCode code : {KernelCode::portable, KernelCode::avx2, KernelCode::avx512}) {
    BandwidthSearch search = c.search;
    search.code = code;
    // Different sentinels for the pair and the single searches mean that, if neither side were
    // written, the comparisons would still fail.
    BandwidthChoice aloneX{-7.0, -7.0, -7}, aloneY{-7.0, -7.0, -7}, pairX{-8.0, -8.0, -8}, pairY{-8.0, -8.0, -8};
    const bool okX = chooseBandwidth(x.scores, search, x.scratch, aloneX);
    const bool okY = chooseBandwidth(y.scores, search, y.scratch, aloneY);
    // chooseBandwidths takes one density buffer per distribution, each sized to its own r, in
    // place of a shared scratch buffer.
    std::vector<double> densityX(c.rX.size()), densityY(c.rY.size());
    const bool ok = chooseBandwidths(x.scores, y.scores, search, densityX, densityY, pairX, pairY);
    const std::string where = "code " + std::to_string(static_cast<int>(code));
    // The pair succeeds exactly when both single searches do; the SpreadlessX and SpreadlessY
    // cases make it fail from either side.
    ASSERT_EQ(ok, okX && okY) << where;
    if (!ok) continue;
    // Comparing bit patterns is stricter than ==: it tells -0.0 from 0.0 and accepts a NaN only if
    // it has the identical bits.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(pairX.h), std::bit_cast<std::uint64_t>(aloneX.h)) << where;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(pairY.h), std::bit_cast<std::uint64_t>(aloneY.h)) << where;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(pairX.penalty), std::bit_cast<std::uint64_t>(aloneX.penalty)) << where;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(pairY.penalty), std::bit_cast<std::uint64_t>(aloneY.penalty)) << where;
    EXPECT_EQ(pairX.evaluations, aloneX.evaluations) << where;
    EXPECT_EQ(pairY.evaluations, aloneY.evaluations) << where;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Distributions, BandwidthPairOn,
    testing::Values(
        PairCase{"Example", kernel_fixtures::smoothed(kernel_fixtures::kCountsX),
                 kernel_fixtures::smoothed(kernel_fixtures::kCountsY), BandwidthSearch{}},
        PairCase{"RoughAgainstSkewed", kernel_fixtures::normalised(kernel_fixtures::kJagged),
                 kernel_fixtures::normalised({1, 9, 20, 25, 19, 12, 7, 4, 2, 1, 0.5}), BandwidthSearch{}},
        PairCase{"SkewedAgainstExampleWithPen2", kernel_fixtures::normalised({1, 9, 20, 25, 19, 12, 7, 4, 2, 1, 0.5}),
                 kernel_fixtures::smoothed(kernel_fixtures::kCountsX), withWeight(1.0)},
        PairCase{"BestAtTheUpperEnd", kernel_fixtures::smoothed(kernel_fixtures::kCountsX),
                 kernel_fixtures::normalised(kernel_fixtures::kJagged), BandwidthSearch{0.05, 0.2}},
        PairCase{"BestAtTheLowerEnd", kernel_fixtures::smoothed(kernel_fixtures::kCountsY),
                 kernel_fixtures::smoothed(kernel_fixtures::kCountsX), BandwidthSearch{2.0, 5.0}},
        PairCase{"OnePoint", kernel_fixtures::smoothed(kernel_fixtures::kCountsX),
                 kernel_fixtures::normalised({3, 1, 4, 1, 5}), BandwidthSearch{0.7, 0.7}},
        PairCase{"SpreadlessY", kernel_fixtures::smoothed(kernel_fixtures::kCountsX), {0.0, 1.0, 0.0},
                 BandwidthSearch{}},
        PairCase{"SpreadlessX", {0.0, 1.0, 0.0}, kernel_fixtures::smoothed(kernel_fixtures::kCountsY),
                 BandwidthSearch{}}),
    [](const testing::TestParamInfo<PairCase>& info) { return info.param.name; });

}  // namespace
}  // namespace varrow
