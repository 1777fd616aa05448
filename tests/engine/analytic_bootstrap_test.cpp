// Each method row's analytic standard errors against a bootstrap of large samples equated by the
// same row, on two populations: the 40-item example forms, and a right-skewed X with a flat,
// light-tailed Y (kurtosis about 1.9) under a curved conversion. Samples come from the tests' own
// Philox multinomial sampler; replications run in blocks on the task scheduler, and the blocks'
// sums are added in block order, so the numbers do not depend on the threads.
//
// Monte-Carlo precision: the standard deviation of R near-normal replications has a relative
// standard error of 1 / sqrt(2 (R - 1)): 1.0% at the 5000 replications of a plain build, 2.2% at
// the 1000 of the sanitizer builds. The weighted standard error (root mean square over the scores
// where the formula holds, weighted by X's population frequencies) averages errors that are
// strongly correlated from score to score, so it is barely more precise than one score's. It must
// lie within three and a half of those of the formula's, plus 1% for the first-order formulas' own
// error at these sizes; each score within five, plus the same 1%.

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/equating/analytic_errors.h"
#include "engine/equating/candidates.h"
#include "engine/equating/conversion.h"
#include "engine/example_forms.h"
#include "methods/example_distributions.h"
#include "support/build_speed.h"
#include "support/philox_multinomial.h"

namespace varrow {
namespace {

constexpr std::uint32_t kReplications = testutil::kBootstrapReplications;
constexpr std::uint32_t kBlock = 100;
constexpr std::uint32_t kSampleSize = 10000;
const double kMonteCarlo = 1.0 / std::sqrt(2.0 * (kReplications - 1));
constexpr double kFormulaError = 0.01;
constexpr ScaleSpec kScale{1.0, 60.0, 1.0};

Population examplePopulation() { return testutil::exampleFormsPopulation(); }

// Y's scale bends upward: slopes from 1 at the bottom to 2.5 at the top.
Population skewedAndFlatPopulation() {
  const testutil::FormPair forms = testutil::skewedAndFlatForms();
  Population p;
  p.xCount = static_cast<int>(forms.x.size());
  p.yCount = static_cast<int>(forms.y.size());
  p.xProportions = forms.x;
  p.yProportions = forms.y;
  for (int j = 0; j < p.yCount; ++j) p.yScale.push_back(1.0 + j + 0.025 * j * j);
  return p;
}

// Per score, the spread over the replications of the equated raw score and of the unrounded
// scale score.
struct Spread {
  std::vector<double> raw, unrounded;
};

// Sums of deviations from the population's equating, and of their squares, over one block.
struct BlockSums {
  std::vector<double> raw, rawSquares, unrounded, unroundedSquares;
  bool failed = false;
};

void convert(const Population& p, std::span<const double> eq, std::vector<double>& unrounded) {
  std::vector<double> rounded(eq.size());
  unrounded.resize(eq.size());
  convertToScale(kScale, 0, eq, p.yScale, unrounded, rounded);
}

BlockSums bootstrapBlock(const Population& p, const Candidate& c, std::uint32_t block,
                         const std::vector<double>& centreRaw, const std::vector<double>& centreScale) {
  const testutil::PhiloxMultinomial drawX(p.xProportions, 20261217u), drawY(p.yProportions, 20261218u);
  const std::size_t nX = p.xProportions.size();
  BlockSums s{std::vector<double>(nX), std::vector<double>(nX), std::vector<double>(nX), std::vector<double>(nX)};
  std::vector<double> gX(nX), gY(p.yProportions.size()), eq(nX), unrounded;
  EquatingWorkspace workspace;
  for (std::uint32_t r = block * kBlock; r < (block + 1) * kBlock; ++r) {
    drawX.sample(0, r, kSampleSize, gX);
    drawY.sample(1, r, kSampleSize, gY);
    for (double& g : gX) g /= kSampleSize;
    for (double& g : gY) g /= kSampleSize;
    if (!equateCandidate(c, {gX, gY, double(kSampleSize), double(kSampleSize)}, workspace, eq).ok()) {
      s.failed = true;
      continue;
    }
    convert(p, eq, unrounded);
    for (std::size_t i = 0; i < nX; ++i) {
      const double d = eq[i] - centreRaw[i], e = unrounded[i] - centreScale[i];
      s.raw[i] += d;
      s.rawSquares[i] += d * d;
      s.unrounded[i] += e;
      s.unroundedSquares[i] += e * e;
    }
  }
  return s;
}

Spread bootstrapSpread(const Population& p, const Candidate& c) {
  const std::size_t nX = p.xProportions.size();
  std::vector<double> centre(nX), centreScale;
  EquatingWorkspace workspace;
  EXPECT_TRUE(equateCandidate(c, {p.xProportions, p.yProportions, double(kSampleSize), double(kSampleSize)},
                              workspace, centre)
                  .ok());
  convert(p, centre, centreScale);
  std::vector<BlockSums> blocks(kReplications / kBlock);
  tbb::parallel_for(std::size_t{0}, blocks.size(), [&](std::size_t b) {
    blocks[b] = bootstrapBlock(p, c, static_cast<std::uint32_t>(b), centre, centreScale);
  });
  BlockSums total{std::vector<double>(nX), std::vector<double>(nX), std::vector<double>(nX), std::vector<double>(nX)};
  for (const BlockSums& b : blocks) {
    EXPECT_FALSE(b.failed);
    for (std::size_t i = 0; i < nX; ++i) {
      total.raw[i] += b.raw[i];
      total.rawSquares[i] += b.rawSquares[i];
      total.unrounded[i] += b.unrounded[i];
      total.unroundedSquares[i] += b.unroundedSquares[i];
    }
  }
  const double R = kReplications;
  const auto sd = [R](double sum, double squares) {
    return std::sqrt(std::fmax(squares - sum * sum / R, 0.0) / (R - 1.0));
  };
  Spread spread{std::vector<double>(nX), std::vector<double>(nX)};
  for (std::size_t i = 0; i < nX; ++i) {
    spread.raw[i] = sd(total.raw[i], total.rawSquares[i]);
    spread.unrounded[i] = sd(total.unrounded[i], total.unroundedSquares[i]);
  }
  return spread;
}

struct BootstrapCase {
  const char* name;
  const char* candidate;
  Population (*population)();
};

class AnalyticAgainstBootstrap : public ::testing::TestWithParam<BootstrapCase> {};

TEST_P(AnalyticAgainstBootstrap, AgreesWhereTheFormulaHolds) {
  const BootstrapCase& c = GetParam();
  const Population p = c.population();
  std::vector<Candidate> candidates;
  ASSERT_EQ(parseCandidates(c.candidate, candidates), "");
  AnalyticErrors analytic;
  ASSERT_TRUE(analyticErrors(p, candidates[0], kScale, kSampleSize, kSampleSize, analytic).ok());
  const Spread bootstrap = bootstrapSpread(p, candidates[0]);

  const std::pair<const std::vector<double>*, const std::vector<double>*> scales[] = {
      {&bootstrap.raw, &analytic.raw}, {&bootstrap.unrounded, &analytic.unrounded}};
  for (const auto& [sampled, formula] : scales) {
    const bool raw = sampled == &bootstrap.raw;
    int checked = 0;
    for (std::size_t i = 0; i < formula->size(); ++i) {
      if (analytic.holds[i] == 0 || p.xProportions[i] == 0.0) continue;
      EXPECT_NEAR((*sampled)[i] / (*formula)[i], 1.0, 5.0 * kMonteCarlo + kFormulaError)
          << (raw ? "raw" : "unrounded") << ", score " << i;
      ++checked;
    }
    ASSERT_GT(checked, 0);
    const double ratio = weightedAnalyticError(p.xProportions, *sampled, analytic.holds) /
                         weightedAnalyticError(p.xProportions, *formula, analytic.holds);
    EXPECT_NEAR(ratio, 1.0, 3.5 * kMonteCarlo + kFormulaError) << (raw ? "raw" : "unrounded");
    RecordProperty(raw ? "weighted_ratio_raw" : "weighted_ratio_unrounded", std::to_string(ratio));
    RecordProperty(raw ? "scores_checked" : "scores_checked_unrounded", checked);
  }
}

INSTANTIATE_TEST_SUITE_P(
    LargeSamples, AnalyticAgainstBootstrap,
    ::testing::Values(BootstrapCase{"MeanExamples", "mean", examplePopulation},
                      BootstrapCase{"MeanSkewedAndFlat", "mean", skewedAndFlatPopulation},
                      BootstrapCase{"LinearExamples", "linear", examplePopulation},
                      BootstrapCase{"LinearSkewedAndFlat", "linear", skewedAndFlatPopulation},
                      BootstrapCase{"UnsmoothedExamples", "none", examplePopulation},
                      BootstrapCase{"UnsmoothedSkewedAndFlat", "none", skewedAndFlatPopulation},
                      BootstrapCase{"PresmoothedExamples", "pre:6", examplePopulation},
                      BootstrapCase{"PresmoothedSkewedAndFlat", "pre:6", skewedAndFlatPopulation},
                      BootstrapCase{"KernelExamples", "kernel", examplePopulation},
                      BootstrapCase{"KernelSkewedAndFlat", "kernel", skewedAndFlatPopulation},
                      BootstrapCase{"SyntheticExamples", "synthetic:w=0.5,base=none", examplePopulation},
                      BootstrapCase{"SyntheticSkewedAndFlat", "synthetic:w=0.5,base=pre:4",
                                    skewedAndFlatPopulation}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varrow
