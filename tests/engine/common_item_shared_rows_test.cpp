// Circle-arc, synthetic and kernel rows of the method table under the common-item design.

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/equating/candidates.h"
#include "engine/equating/method_table.h"
#include "engine/study/run_parameters.h"
#include "methods/common_item/bivariate_log_linear.h"
#include "methods/common_item/equate.h"
#include "methods/common_item/linear.h"
#include "methods/kernel/kernel_common_item.h"
#include "methods/small_sample/circle_arc.h"
#include "methods/common_item_fixtures.h"

namespace varrow {
namespace {

// Two groups as the design hands them over: relative frequencies, marginals and sizes.
struct DesignInput {
  JointTable p, q;
  std::vector<double> pCells, qCells, x, y;
  EquatingInput input;

  DesignInput(JointTable pTable, JointTable qTable, double w1)
      : p(std::move(pTable)), q(std::move(qTable)), x(p.scores), y(q.scores) {
    pCells = relative(p);
    qCells = relative(q);
    scoreMarginal(p.view(), x);
    scoreMarginal(q.view(), y);
    input = {x, y, jointTotal(p.view()), jointTotal(q.view())};
    input.p = {pCells, p.scores, p.anchors};
    input.q = {qCells, q.scores, q.anchors};
    input.w1 = w1;
  }

  static std::vector<double> relative(const JointTable& t) {
    const double total = std::accumulate(t.cells.begin(), t.cells.end(), 0.0);
    std::vector<double> out(t.cells);
    for (double& c : out) c /= total;
    return out;
  }
};

Candidate parsed(const std::string& text) {
  std::vector<Candidate> c;
  EXPECT_EQ(parseCandidates(text, c), "") << text;
  return c.empty() ? Candidate() : c[0];
}

std::vector<double> equated(const std::string& text, const EquatingInput& input) {
  std::vector<double> eq(input.x.size(), -1.0);
  EquatingWorkspace workspace;
  EXPECT_TRUE(equateMethod(parsed(text), input, workspace, eq).ok()) << text;
  return eq;
}

// Larger groups with an internal anchor: 31 total scores, 11 anchor scores, counts in the
// thousands, Q's anchor lower than P's.
DesignInput groups(double w1) {
  std::mt19937_64 engine(424242);
  JointTable p = testutil::randomTable(engine, 31, 11, false);
  JointTable q = testutil::randomTable(engine, 31, 11, false);
  for (std::size_t x = 0; x < q.scores; ++x)
    for (std::size_t v = 0; v < q.anchors; ++v) q.cells[x * q.anchors + v] *= 1.0 + 0.1 * static_cast<double>(10 - v);
  return DesignInput(std::move(p), std::move(q), w1);
}

// Both forms of the arc go through the score range's ends and through the chained linear
// equating at P's mean of X.
TEST(CommonItemCircleArc, PassesThroughItsThreePoints) {
  const DesignInput d = groups(0.5);
  CircleArcPoints points;
  ASSERT_TRUE(commonItemCircleArcPoints(d.p.view(), d.q.view(), points));
  const GroupMoments mp = groupMoments(d.p.view());
  std::vector<double> chained(d.p.scores);
  ASSERT_TRUE(equateCommonItem(CommonItemMethod::chainedLinear, d.p.view(), d.q.view(), {}, chained));
  const double slope = chained[1] - chained[0];
  EXPECT_DOUBLE_EQ(points.xMiddle, mp.meanX);
  EXPECT_NEAR(points.yMiddle, chained[0] + slope * mp.meanX, 1e-12);
  for (const auto& [word, form] : {std::pair{"circle-arc", CircleArcForm::kSimplified},
                                   std::pair{"circle-arc-symmetric", CircleArcForm::kSymmetric}}) {
    const std::vector<double> eq = equated(word, d.input);
    EXPECT_NEAR(eq.front(), 0.0, 1e-12) << word;
    EXPECT_NEAR(eq.back(), static_cast<double>(d.q.scores - 1), 1e-12) << word;
    CircleArc arc;
    ASSERT_TRUE(fitCircleArc(points, form, arc)) << word;
    EXPECT_NEAR(arc.at(points.xMiddle), points.yMiddle, 1e-12) << word;
    for (std::size_t i = 0; i < eq.size(); ++i) EXPECT_NEAR(eq[i], arc.at(static_cast<double>(i)), 1e-12) << word;
  }
}

// With the same anchor distribution in both groups (equivalent groups) the arc is the random-groups
// arc of P's X and Q's Y marginals; without the joint tables the row is the random-groups one.
TEST(CommonItemCircleArc, EquivalentGroupsGiveTheRandomGroupsArc) {
  std::mt19937_64 engine(99);
  JointTable p = testutil::randomTable(engine, 25, 9, false);
  JointTable q = testutil::sameAnchorDistribution(engine, p, 28);
  const DesignInput d(std::move(p), std::move(q), 0.5);
  EquatingInput marginalsOnly = d.input;
  marginalsOnly.p = {};
  marginalsOnly.q = {};
  for (const char* word : {"circle-arc", "circle-arc-symmetric"}) {
    const std::vector<double> design = equated(word, d.input);
    const std::vector<double> random = equated(word, marginalsOnly);
    for (std::size_t i = 0; i < design.size(); ++i) EXPECT_NEAR(design[i], random[i], 1e-10) << word << " " << i;
  }
}

// w = 1 gives the base exactly, w = 0 the identity exactly, and w between them the mixture,
// with common-item bases of each kind.
TEST(CommonItemSynthetic, WeightsMixTheBaseAndTheIdentity) {
  const DesignInput d = groups(0.3);
  for (const char* base : {"tucker", "levine", "chained", "fe", "circle-arc"}) {
    const std::vector<double> baseEq = equated(base, d.input);
    const std::string prefix = "synthetic:w=";
    const std::vector<double> one = equated(prefix + "1,base=" + base, d.input);
    const std::vector<double> zero = equated(prefix + "0,base=" + base, d.input);
    const std::vector<double> part = equated(prefix + "0.25,base=" + base, d.input);
    for (std::size_t i = 0; i < baseEq.size(); ++i) {
      EXPECT_EQ(one[i], baseEq[i]) << base << " " << i;
      EXPECT_EQ(zero[i], static_cast<double>(i)) << base << " " << i;
      EXPECT_NEAR(part[i], 0.25 * baseEq[i] + 0.75 * static_cast<double>(i), 1e-12) << base << " " << i;
    }
  }
}

// The kernel rows presmooth each group's table as fe-pre does and equate the fitted tables by the
// kernel; their degrees and bandwidth are written as fe-pre's and kernel's.
TEST(CommonItemKernelRows, PresmoothThenEquateByTheKernel) {
  const DesignInput d = groups(0.6);
  BivariateDegrees degrees;
  degrees.score = 4;
  degrees.anchor = 3;
  degrees.crossScore = degrees.crossAnchor = 1;
  std::vector<double> fittedP(d.p.cells.size()), fittedQ(d.q.cells.size());
  double deviance = 0.0;
  ASSERT_GT(fitBivariateLogLinear(d.p.view(), AnchorKind::internal, degrees, fittedP, deviance), 0);
  ASSERT_GT(fitBivariateLogLinear(d.q.view(), AnchorKind::internal, degrees, fittedQ, deviance), 0);
  const JointView p{fittedP, d.p.scores, d.p.anchors};
  const JointView q{fittedQ, d.q.scores, d.q.anchors};
  for (const double h : {0.0, 0.7}) {
    CommonItemKernelSettings settings;
    settings.h = h;
    KernelWorkspace workspace;
    std::vector<double> pse(d.p.scores), chained(d.p.scores);
    ASSERT_EQ(equateKernelPostStratified(p, q, 0.6, settings, pse, workspace), 1);
    ASSERT_EQ(equateKernelChained(p, q, settings, chained, workspace), 1);
    const std::string tail = h > 0.0 ? ",bandwidth=0.7" : "";
    const std::vector<double> pseRow = equated("kernel-pse:score=4" + tail, d.input);
    const std::vector<double> chainedRow = equated("kernel-chained:score=4" + tail, d.input);
    for (std::size_t i = 0; i < pse.size(); ++i) {
      // The rows fit proportions times the group's size, the test the counts: the same up to rounding.
      EXPECT_NEAR(pseRow[i], pse[i], 1e-8) << "h " << h << " " << i;
      EXPECT_NEAR(chainedRow[i], chained[i], 1e-8) << "h " << h << " " << i;
    }
  }
  const std::pair<const char*, const char*> texts[] = {
      {"kernel-pse", "kernel-pse:score=3,anchor=3,cross=1"},
      {"kernel-chained:score=5,bandwidth=0.6", "kernel-chained:score=5,anchor=3,cross=1,bandwidth=0.6"},
  };
  for (const auto& [written, printed] : texts) EXPECT_EQ(candidateText(parsed(written)), printed);
  std::vector<Candidate> bad;
  EXPECT_NE(parseCandidates("kernel-pse:bandwidth=0", bad), "");
  EXPECT_EQ(findMethod(kKernelPse)->designs, unsigned{kCommonItem});
  EXPECT_EQ(findMethod(kKernelChained)->designs, unsigned{kCommonItem});
}

}  // namespace
}  // namespace varrow
