// The AVX2 and AVX-512 lanes against the portable code: every continuized quantity, every
// penalty and every equating must come out in the same bits. A code this processor lacks falls
// back to the fastest it has, so on any machine every comparison still runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <numeric>
#include <cstdint>
#include <string>
#include <vector>

#include "methods/kernel/bandwidth.h"
#include "methods/kernel/continuization.h"
#include "methods/kernel/kernel_equating.h"
#include "methods/kernel_fixtures.h"

namespace varrow {
namespace {

using kernel_fixtures::normalised;
using kernel_fixtures::smoothed;

// Equal bits, so that -0 against +0 or two NaNs of different payloads would show.
void expectSameBits(double portable, double lanes, const std::string& where) {
  EXPECT_EQ(std::bit_cast<std::uint64_t>(portable), std::bit_cast<std::uint64_t>(lanes))
      << where << ": " << portable << " against " << lanes;
}

// The codes compared with portable, each named in the failures.
struct LaneCode {
  KernelCode code;
  const char* name;
};
constexpr LaneCode kLaneCodes[] = {{KernelCode::avx2, "avx2"}, {KernelCode::avx512, "avx512"}};

TEST(KernelCode, FallsBackToTheFastestCodeThisProcessorHas) {
  const KernelCode fastest = fastestKernelCode();
  const std::vector<double> r{0.2, 0.5, 0.3};
  std::vector<double> cumulative(r.size());
  const ScoreDistribution scores = prepareScoreDistribution(r, cumulative);
  for (const KernelCode code : {KernelCode::portable, KernelCode::avx2, KernelCode::avx512}) {
    Continuized c;
    ASSERT_TRUE(continuize(scores, 0.6, c, code));
    EXPECT_EQ(c.code, std::min(code, fastest)) << static_cast<int>(code);
  }
}

// A deterministic sample of size from the counts' distribution (a multiplicative congruential
// stream over the running sums); the small ones leave empty scores inside and at the ends.
std::vector<double> drawnSample(const std::vector<double>& counts, int size, std::uint64_t seed) {
  const std::vector<double> p = normalised(counts);
  std::vector<double> sample(p.size(), 0.0);
  std::uint64_t state = seed * 2 + 1;
  for (int k = 0; k < size; ++k) {
    state *= 6364136223846793005ULL;
    const double u = static_cast<double>(state >> 11) * 0x1.0p-53;
    double running = 0.0;
    std::size_t i = 0;
    while (i + 1 < p.size() && u >= (running += p[i])) ++i;
    sample[i] += 1.0;
  }
  return sample;
}

// Probabilities of n scores shaped as a binomial(n - 1, 0.3) with a bump: a longer test.
std::vector<double> longDistribution(std::size_t n) {
  std::vector<double> w(n);
  double b = 1.0;
  for (std::size_t i = 0; i < n; ++i) {
    w[i] = b + (i % 7 == 3 ? 0.02 : 0.0);
    b *= 0.3 / 0.7 * static_cast<double>(n - 1 - i) / static_cast<double>(i + 1);
  }
  return normalised(w);
}

struct DistributionCase {
  std::string name;
  std::vector<double> r;
};

std::vector<DistributionCase> distributionCases() {
  return {
      {"exampleX", smoothed(kernel_fixtures::kCountsX)},
      {"exampleY", smoothed(kernel_fixtures::kCountsY)},
      {"jaggedWithEmptyScores", normalised(kernel_fixtures::kJagged)},
      {"sampleOf50", normalised(drawnSample(kernel_fixtures::kCountsX, 50, 7))},
      {"threeScores", {0.2, 0.5, 0.3}},
      {"twoScores", {0.6, 0.4}},
      {"fiveScoresOneEnd", {0.0, 0.0, 0.3, 0.4, 0.3}},
      {"longOf121", longDistribution(121)},
      // The lanes' groups and their rests: eight, four and three scores for AVX2; a masked group
      // of sixteen (15, and 9 after 32 in the example's 41) or of eight (after 16 in these 24)
      // for AVX-512.
      {"fifteenScores", longDistribution(15)},
      {"twentyFourScores", longDistribution(24)},
  };
}

constexpr double kCodeBandwidths[] = {0.1, 0.17, 0.33, 0.6, 0.65, 1.0, 1.7, 3.3, 5.6, 10.0};

struct Prepared {
  std::vector<double> r, cumulative;
  ScoreDistribution scores;
  explicit Prepared(std::vector<double> probabilities) : r(std::move(probabilities)), cumulative(r.size()) {
    scores = prepareScoreDistribution(r, cumulative);
  }
};

class KernelCodeOn : public testing::TestWithParam<DistributionCase> {};

TEST_P(KernelCodeOn, DensityAtScoresAndPenaltiesAreTheSameBits) {
  const Prepared p(GetParam().r);
  std::vector<double> portable(p.r.size()), lanes(p.r.size());
  for (const LaneCode lane : kLaneCodes) {
    for (const double h : kCodeBandwidths) {
      Continuized cp, cl;
      ASSERT_TRUE(continuize(p.scores, h, cp, KernelCode::portable));
      ASSERT_TRUE(continuize(p.scores, h, cl, lane.code));
      EXPECT_EQ(cp.code, KernelCode::portable);
      EXPECT_EQ(cl.code, std::min(lane.code, fastestKernelCode()));
      continuizedDensityAtScores(cp, portable);
      continuizedDensityAtScores(cl, lanes);
      const std::string at = std::string(lane.name) + " h " + std::to_string(h);
      for (std::size_t i = 0; i < portable.size(); ++i)
        expectSameBits(portable[i], lanes[i], at + " score " + std::to_string(i));
      expectSameBits(penalty1(p.scores, h, portable, KernelCode::portable), penalty1(p.scores, h, lanes, lane.code),
                     "PEN1 at " + at);
    }
  }
}

// The sums at points between and far beyond the scores (where a term leaves the normal table
// and where a tail is summed again in full), and quantiles from the middle to 1e-300.
TEST_P(KernelCodeOn, DistributionDensityAndQuantilesAreTheSameBits) {
  const Prepared p(GetParam().r);
  const double n = static_cast<double>(p.r.size());
  for (const LaneCode lane : kLaneCodes) {
    for (const double h : kCodeBandwidths) {
      Continuized cp, cl;
      ASSERT_TRUE(continuize(p.scores, h, cp, KernelCode::portable));
      ASSERT_TRUE(continuize(p.scores, h, cl, lane.code));
      const std::string at = std::string(lane.name) + " h " + std::to_string(h);
      for (double x = -12.0 - 3.0 * h; x <= n + 12.0 + 3.0 * h; x += 0.173) {
        const std::string where = at + " x " + std::to_string(x);
        expectSameBits(continuizedCdf(cp, x), continuizedCdf(cl, x), where + " cdf");
        expectSameBits(continuizedSurvival(cp, x), continuizedSurvival(cl, x), where + " survival");
        const TailProbability rp = continuizedRank(cp, x);
        const TailProbability rl = continuizedRank(cl, x);
        expectSameBits(rp.value, rl.value, where + " rank");
        EXPECT_EQ(rp.upper, rl.upper) << where;
      }
      for (const bool upper : {false, true}) {
        for (const double tail : {0.5, 0.2, 1e-3, 1e-9, 1e-12, 1e-30, 1e-300}) {
          double yp = 0.0, yl = 0.0;
          const bool okP = continuizedQuantile(cp, TailProbability{tail, upper}, p.scores.mean, yp);
          const bool okL = continuizedQuantile(cl, TailProbability{tail, upper}, p.scores.mean, yl);
          EXPECT_EQ(okP, okL) << at << " " << tail;
          expectSameBits(yp, yl, at + " quantile " + std::to_string(tail));
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Distributions, KernelCodeOn, testing::ValuesIn(distributionCases()),
                         [](const testing::TestParamInfo<DistributionCase>& info) { return info.param.name; });

struct SampleCase {
  std::string name;
  std::vector<double> countsX, countsY;
};

std::vector<SampleCase> sampleCases() {
  return {
      {"example", kernel_fixtures::kCountsX, kernel_fixtures::kCountsY},
      {"samplesOf50", drawnSample(kernel_fixtures::kCountsX, 50, 1), drawnSample(kernel_fixtures::kCountsY, 50, 2)},
      {"otherSamplesOf50", drawnSample(kernel_fixtures::kCountsX, 50, 3), drawnSample(kernel_fixtures::kCountsY, 50, 4)},
      {"samplesOf300", drawnSample(kernel_fixtures::kCountsX, 300, 5), drawnSample(kernel_fixtures::kCountsY, 300, 6)},
  };
}

class KernelCodeEquating : public testing::TestWithParam<SampleCase> {};

// The whole equating, presmoothing and bandwidth search included, at degrees 2 to 8, with the
// bandwidths searched and given.
TEST_P(KernelCodeEquating, ChoosesTheSameBandwidthsAndEquivalents) {
  const SampleCase& s = GetParam();
  const std::vector<double> gX = normalised(s.countsX);
  const std::vector<double> gY = normalised(s.countsY);
  const double NX = std::accumulate(s.countsX.begin(), s.countsX.end(), 0.0);
  const double NY = std::accumulate(s.countsY.begin(), s.countsY.end(), 0.0);
  KernelWorkspace workspace;
  for (const LaneCode lane : kLaneCodes) {
    for (int degree = 2; degree <= 8; ++degree) {
      for (const double h : {0.0, 0.1, 0.6, 3.3, 10.0}) {
        KernelSettings settings;
        settings.degreeX = degree;
        settings.degreeY = degree;
        settings.hX = h;
        settings.hY = h;
        std::vector<double> portable(gX.size(), -1.0), lanes(gX.size(), -2.0);
        KernelBandwidths usedP, usedL;
        settings.search.code = KernelCode::portable;
        const int okP = equateKernel(NX, NY, gX, gY, settings, portable, workspace, &usedP);
        settings.search.code = lane.code;
        const int okL = equateKernel(NX, NY, gX, gY, settings, lanes, workspace, &usedL);
        const std::string where =
            std::string(lane.name) + " degree " + std::to_string(degree) + " h " + std::to_string(h);
        ASSERT_EQ(okP, 1) << where;
        ASSERT_EQ(okL, 1) << where;
        expectSameBits(usedP.hX, usedL.hX, where + " hX");
        expectSameBits(usedP.hY, usedL.hY, where + " hY");
        EXPECT_EQ(usedP.evaluations, usedL.evaluations) << where;
        for (std::size_t i = 0; i < portable.size(); ++i)
          expectSameBits(portable[i], lanes[i], where + " score " + std::to_string(i));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, KernelCodeEquating, testing::ValuesIn(sampleCases()),
                         [](const testing::TestParamInfo<SampleCase>& info) { return info.param.name; });

}  // namespace
}  // namespace varrow
