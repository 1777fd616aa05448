// The derivations of the frequency-estimation and chained equipercentile SEs against a numerical
// one: the multinomial variance of the equivalent's directional derivatives, taken by central
// differences of the equating itself.

#include "methods/common_item/chained_equipercentile_se.h"
#include "methods/common_item/frequency_estimation_se.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "methods/common_item/chained_equipercentile.h"
#include "methods/common_item/frequency_estimation.h"
#include "methods/common_item/joint_table.h"
#include "methods/common_item_fixtures.h"

namespace varrow {
namespace {

std::vector<double> relative(const JointTable& t) {
  double total = 0.0;
  for (const double c : t.cells) total += c;
  std::vector<double> cells(t.cells);
  for (double& c : cells) c /= total;
  return cells;
}

enum class Equating { frequencyEstimation, chained };

void equate(Equating method, JointView p, JointView q, double w1, std::vector<double>& eq) {
  if (method == Equating::frequencyEstimation) {
    equateFrequencyEstimation(p, q, w1, eq);
  } else {
    equateChainedEquipercentile(p, q, eq);
  }
}

// sum over the group's cells k of pi_k D_k^2 / n, D_k the derivative of every equivalent along the
// multinomial direction (e_k - pi), which keeps the total at 1.
void numericalVariance(Equating method, std::vector<double>& group, bool isP, const std::vector<double>& other, std::size_t scoresP,
                       std::size_t scoresQ, std::size_t anchors, double w1, double n, std::vector<double>& variance) {
  const double h = 1e-6;
  std::vector<double> plus(scoresP), minus(scoresP);
  const std::vector<double> base = group;
  for (std::size_t k = 0; k < base.size(); ++k) {
    if (base[k] == 0.0) continue;
    for (const double step : {h, -h}) {
      for (std::size_t c = 0; c < base.size(); ++c) group[c] = (base[c] + step * ((c == k ? 1.0 : 0.0) - base[c]));
      const JointView g{group, isP ? scoresP : scoresQ, anchors};
      const JointView o{other, isP ? scoresQ : scoresP, anchors};
      equate(method, isP ? g : o, isP ? o : g, w1, step > 0.0 ? plus : minus);
    }
    for (std::size_t x = 0; x < scoresP; ++x) {
      const double d = (plus[x] - minus[x]) / (2.0 * h);
      variance[x] += base[k] * d * d / n;
    }
  }
  group = base;
}

struct DerivationCase {
  const char* name;
  Equating method;
  std::uint64_t seed;
  std::size_t scoresP, scoresQ, anchors;
  double w1;
  bool emptyAnchorInP;  // an anchor score P never reached (for fe, its stand-in column serves Q's weight)
};

class CommonItemEquipercentileSeDerivation : public ::testing::TestWithParam<DerivationCase> {};

// Away from the knots of the equating (where the located Y score changes and the derivative
// jumps), the formula is the numerical delta method to the differences' own precision.
TEST_P(CommonItemEquipercentileSeDerivation, EqualsTheNumericalDeltaMethod) {
  const DerivationCase& c = GetParam();
  std::mt19937_64 engine(c.seed);
  JointTable p = testutil::randomTable(engine, c.scoresP, c.anchors, false);
  const JointTable q = testutil::randomTable(engine, c.scoresQ, c.anchors, false);
  if (c.emptyAnchorInP) {
    for (std::size_t x = 0; x < c.scoresP; ++x) p.cells[x * c.anchors + 1] = 0.0;
  }
  std::vector<double> pCells = relative(p), qCells = relative(q);
  const double nP = 700.0, nQ = 400.0;
  std::vector<ScoreSe> se(c.scoresP);
  const JointView pView{pCells, c.scoresP, c.anchors}, qView{qCells, c.scoresQ, c.anchors};
  if (c.method == Equating::frequencyEstimation) {
    ASSERT_TRUE(frequencyEstimationSe(pView, nP, qView, nQ, c.w1, se));
  } else {
    chainedEquipercentileSe(pView, nP, qView, nQ, se);
  }
  std::vector<double> variance(c.scoresP, 0.0);
  numericalVariance(c.method, pCells, true, qCells, c.scoresP, c.scoresQ, c.anchors, c.w1, nP, variance);
  numericalVariance(c.method, qCells, false, pCells, c.scoresP, c.scoresQ, c.anchors, c.w1, nQ, variance);
  for (std::size_t x = 0; x < c.scoresP; ++x)
    EXPECT_NEAR(se[x].se, std::sqrt(variance[x]), 1e-5 * std::sqrt(variance[x])) << "score " << x;
}

constexpr Equating kFe = Equating::frequencyEstimation;
constexpr Equating kChained = Equating::chained;
const DerivationCase kDerivationCases[] = {
    {"FeEqualWeights", kFe, 11, 9, 8, 4, 0.5, false},
    {"FeMostlyP", kFe, 12, 7, 10, 5, 0.8, false},
    {"FeOnlyQ", kFe, 13, 8, 8, 3, 0.0, false},
    {"FeOnlyP", kFe, 14, 8, 8, 3, 1.0, false},
    {"FeStandInColumn", kFe, 15, 9, 9, 4, 0.4, true},
    {"ChainedSameLengths", kChained, 16, 9, 9, 4, 0.5, false},
    {"ChainedLongerY", kChained, 17, 7, 11, 5, 0.5, false},
    {"ChainedEmptyAnchorInP", kChained, 18, 9, 9, 4, 0.5, true},
};
INSTANTIATE_TEST_SUITE_P(Tables, CommonItemEquipercentileSeDerivation, ::testing::ValuesIn(kDerivationCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Doubling both groups halves the variance.
TEST(FrequencyEstimationSe, FallsAsOneOverRootN) {
  std::mt19937_64 engine(21);
  const std::vector<double> p = relative(testutil::randomTable(engine, 10, 4, false));
  const std::vector<double> q = relative(testutil::randomTable(engine, 10, 4, false));
  std::vector<ScoreSe> small(10), large(10);
  ASSERT_TRUE(frequencyEstimationSe({p, 10, 4}, 300.0, {q, 10, 4}, 500.0, 0.5, small));
  ASSERT_TRUE(frequencyEstimationSe({p, 10, 4}, 1200.0, {q, 10, 4}, 2000.0, 0.5, large));
  for (std::size_t x = 0; x < small.size(); ++x) EXPECT_NEAR(large[x].se, small[x].se / 2.0, 1e-12 * small[x].se);
}

}  // namespace
}  // namespace varrow
