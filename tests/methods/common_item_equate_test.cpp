/*
 * Checks that equateCommonItem sends each CommonItemMethod to its own routine with the settings'
 * w1 and anchor kind. It compares exactly with results obtained by calling those routines directly
 * on the same smallP and smallQ tables, which have five total scores. It also checks that methods
 * whose line is undefined return false and leave the equivalents untouched.
 */
#include "methods/common_item/equate.h"

#include <gtest/gtest.h>

#include <vector>

#include "methods/common_item/chained_equipercentile.h"
#include "methods/common_item/frequency_estimation.h"
#include "methods/common_item/linear.h"
#include "methods/common_item_fixtures.h"

namespace varrow {
namespace {

using testutil::smallP;
using testutil::smallQ;

// Builds the expected line from the two groups' moments and applies it to scores 0..4; a failed
// EXPECT_TRUE records the error but still returns the applied result.
std::vector<double> lineOf(CommonItemLinear kind, AnchorKind anchor, double w1) {
  EquatingLine line;
  EXPECT_TRUE(commonItemLine(kind, groupMoments(smallP().view()), groupMoments(smallQ().view()), w1, anchor, line));
  std::vector<double> eq(5);
  applyLine(line, eq);
  return eq;
}

// Every method reaches its kernel with the settings it uses.
TEST(EquateCommonItem, CallsEachMethodsKernel) {
  const JointTable p = smallP();
  const JointTable q = smallQ();
  // w1 = 0.3 with an external anchor, the same values lineOf receives.
  const CommonItemSettings settings{0.3, AnchorKind::external};
  std::vector<double> fe(5);
  std::vector<double> chained(5);
  equateFrequencyEstimation(p.view(), q.view(), 0.3, fe);
  equateChainedEquipercentile(p.view(), q.view(), chained);
  EquatingLine bh;
  ASSERT_TRUE(braunHollandLine(p.view(), q.view(), 0.3, bh));
  std::vector<double> braunHolland(5);
  applyLine(bh, braunHolland);
  using M = CommonItemMethod;
  using L = CommonItemLinear;
  const struct {
    M method;
    std::vector<double> expected;
  } cases[] = {
      {M::tucker, lineOf(L::tucker, AnchorKind::external, 0.3)},
      {M::tuckerMean, lineOf(L::tuckerMean, AnchorKind::external, 0.3)},
      {M::levineObserved, lineOf(L::levineObserved, AnchorKind::external, 0.3)},
      {M::levineTrue, lineOf(L::levineTrue, AnchorKind::external, 0.3)},
      {M::chainedLinear, lineOf(L::chained, AnchorKind::external, 0.3)},
      {M::chainedMean, lineOf(L::chainedMean, AnchorKind::external, 0.3)},
      {M::braunHolland, braunHolland},
      {M::frequencyEstimation, fe},
      {M::chainedEquipercentile, chained},
      {M::identity, {0, 1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    std::vector<double> eq(5, -99.0);
    ASSERT_TRUE(equateCommonItem(c.method, p.view(), q.view(), settings, eq)) << static_cast<int>(c.method);
    // Exact equality: the dispatch must perform the very same computation as the direct call.
    EXPECT_EQ(eq, c.expected) << static_cast<int>(c.method);
  }
  // Levine's gammas differ with the anchor kind; the setting must reach them.
  std::vector<double> eq(5);
  // Only the anchor kind changes here, so a match proves it reaches Levine's gammas.
  ASSERT_TRUE(equateCommonItem(M::levineObserved, p.view(), q.view(), {0.3, AnchorKind::internal}, eq));
  EXPECT_EQ(eq, lineOf(L::levineObserved, AnchorKind::internal, 0.3));
}

TEST(EquateCommonItem, LeavesTheEquivalentsAloneWhenALineIsUndefined) {
  // Three totals by two anchors with all three counts in one cell: no variance in either score, so
  // every line here is undefined.
  const JointTable flat{{0, 0, 3, 0, 0, 0}, 3, 2};  // everyone at total 1, anchor 0
  for (const CommonItemMethod method : {CommonItemMethod::tucker, CommonItemMethod::levineTrue,
                                        CommonItemMethod::chainedLinear, CommonItemMethod::braunHolland}) {
    std::vector<double> eq(3, -99.0);
    EXPECT_FALSE(equateCommonItem(method, flat.view(), flat.view(), CommonItemSettings{}, eq));
    EXPECT_EQ(eq, std::vector<double>(3, -99.0));
  }
}

}  // namespace
}  // namespace varrow
