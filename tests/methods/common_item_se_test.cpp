// The delta-method standard errors of the common-item lines against a bootstrap: multinomial
// samples of the joint cells, drawn with a counter-based generator, equated many times.

#include "methods/common_item/linear_se.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

#include "methods/common_item/joint_table.h"
#include "methods/common_item/linear.h"
#include "methods/common_item_fixtures.h"
#include "support/philox_multinomial.h"

namespace varrow {
namespace {

// The cells of a joint table as proportions, for the sampler.
std::vector<double> cellProportions(const JointTable& t) {
  const double total = jointTotal(t.view());
  std::vector<double> p(t.cells.size());
  for (std::size_t c = 0; c < p.size(); ++c) p[c] = t.cells[c] / total;
  return p;
}

// Skewed, associated populations: a total score 0..20 and an anchor 0..7, built so that the
// two groups differ in their anchor distribution and the forms differ in shape.
JointTable population(std::uint64_t seed, double tilt) {
  std::mt19937_64 engine(seed);
  JointTable t = testutil::randomTable(engine, 21, 8, false);
  for (std::size_t x = 0; x < t.scores; ++x) {
    for (std::size_t v = 0; v < t.anchors; ++v) t.cells[x * 8 + v] *= std::exp(tilt * static_cast<double>(v));
  }
  return t;
}

struct SeCase {
  CommonItemLinear method;
  AnchorKind anchor;
  const char* name;
};

// With R replications the bootstrap SD has a relative standard error near 1 / sqrt(2R) (the
// equated scores are close to normal at these sample sizes); the delta method's own error is
// of order 1/N. Four Monte-Carlo standard errors allow for the several scores checked at once.
TEST(CommonItemLinearSe, AgreesWithTheBootstrapAtLargeSamples) {
  const JointTable p = population(11, 0.15);
  const JointTable q = population(12, -0.1);
  constexpr std::size_t kP = 3000;
  constexpr std::size_t kQ = 4000;
  constexpr int kReplications = 2000;
  const double w1 = static_cast<double>(kP) / static_cast<double>(kP + kQ);
  const double tolerance = 4.0 / std::sqrt(2.0 * kReplications);
  const SeCase cases[] = {{CommonItemLinear::tucker, AnchorKind::internal, "Tucker"},
                          {CommonItemLinear::chained, AnchorKind::internal, "chained"},
                          {CommonItemLinear::levineObserved, AnchorKind::external, "Levine external"},
                          {CommonItemLinear::levineTrue, AnchorKind::internal, "Levine true internal"},
                          {CommonItemLinear::tuckerMean, AnchorKind::internal, "Tucker mean"}};
  const std::vector<std::size_t> scores{0, 5, 10, 15, 20};
  constexpr std::size_t kCases = std::size(cases);
  // Every method equates the same bootstrap samples.
  std::vector<std::vector<double>> sum(kCases, std::vector<double>(scores.size(), 0.0));
  std::vector<std::vector<double>> sumSquares = sum;
  const testutil::PhiloxMultinomial fromP(cellProportions(p), 1001);
  const testutil::PhiloxMultinomial fromQ(cellProportions(q), 2002);
  JointTable sampleP{std::vector<double>(p.cells.size()), p.scores, p.anchors};
  JointTable sampleQ{std::vector<double>(q.cells.size()), q.scores, q.anchors};
  for (int r = 0; r < kReplications; ++r) {
    fromP.sample(0, static_cast<std::uint32_t>(r), kP, sampleP.cells);
    fromQ.sample(0, static_cast<std::uint32_t>(r), kQ, sampleQ.cells);
    const GroupMoments mp = groupMoments(sampleP.view());
    const GroupMoments mq = groupMoments(sampleQ.view());
    for (std::size_t c = 0; c < kCases; ++c) {
      EquatingLine line;
      ASSERT_TRUE(commonItemLine(cases[c].method, mp, mq, w1, cases[c].anchor, line));
      for (std::size_t k = 0; k < scores.size(); ++k) {
        const double e = line.intercept + line.slope * static_cast<double>(scores[k]);
        sum[c][k] += e;
        sumSquares[c][k] += e * e;
      }
    }
  }
  for (std::size_t c = 0; c < kCases; ++c) {
    std::vector<double> se(21);
    ASSERT_TRUE(commonItemLinearSe(cases[c].method, p.view(), kP, q.view(), kQ, w1, cases[c].anchor, se));
    for (std::size_t k = 0; k < scores.size(); ++k) {
      const double mean = sum[c][k] / kReplications;
      const double sd = std::sqrt((sumSquares[c][k] - kReplications * mean * mean) / (kReplications - 1));
      EXPECT_NEAR(se[scores[k]] / sd, 1.0, tolerance) << cases[c].name << " at X score " << scores[k];
    }
  }
}

// The SE shrinks as one over the root of the sample sizes, and a group's share vanishes as its
// sample grows without bound.
TEST(CommonItemLinearSe, ScalesWithTheSampleSizes) {
  const JointTable p = population(11, 0.15);
  const JointTable q = population(12, -0.1);
  std::vector<double> small(21);
  std::vector<double> large(21);
  std::vector<double> onlyP(21);
  std::vector<double> onlyQ(21);
  for (const CommonItemLinear method : {CommonItemLinear::tucker, CommonItemLinear::chained}) {
    ASSERT_TRUE(commonItemLinearSe(method, p.view(), 100, q.view(), 200, 0.5, AnchorKind::internal, small));
    ASSERT_TRUE(commonItemLinearSe(method, p.view(), 400, q.view(), 800, 0.5, AnchorKind::internal, large));
    ASSERT_TRUE(commonItemLinearSe(method, p.view(), 100, q.view(), 1e300, 0.5, AnchorKind::internal, onlyP));
    ASSERT_TRUE(commonItemLinearSe(method, p.view(), 1e300, q.view(), 200, 0.5, AnchorKind::internal, onlyQ));
    for (std::size_t x = 0; x < 21; ++x) {
      EXPECT_NEAR(large[x], small[x] / 2.0, 1e-12 * small[x]);
      EXPECT_NEAR(small[x] * small[x], onlyP[x] * onlyP[x] + onlyQ[x] * onlyQ[x], 1e-12 * small[x] * small[x]);
    }
  }
}

TEST(CommonItemLinearSe, FailsWhereTheLineIsUndefined) {
  const JointTable p{{1, 0, 2, 0, 1, 0}, 3, 2};  // nobody above anchor score 0
  std::vector<double> se(3, -5.0);
  EXPECT_FALSE(
      commonItemLinearSe(CommonItemLinear::tucker, p.view(), 10, p.view(), 10, 0.5, AnchorKind::internal, se));
  EXPECT_EQ(se, std::vector<double>(3, -5.0));
}

}  // namespace
}  // namespace varrow
