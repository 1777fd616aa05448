// The common-item design's rows of the method table: their words, the designs they take, and
// that an equating through the table is the kernel's on the same tables.

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "engine/equating/candidates.h"
#include "engine/equating/method_table.h"
#include "engine/study/run_parameters.h"
#include "methods/common_item/bivariate_log_linear.h"
#include "methods/common_item/equate.h"
#include "methods/common_item_fixtures.h"

namespace varrow {
namespace {

std::vector<double> proportions(const JointTable& t) {
  const double total = std::accumulate(t.cells.begin(), t.cells.end(), 0.0);
  std::vector<double> out(t.cells);
  for (double& c : out) c /= total;
  return out;
}

// P and Q of the small fixture as the design hands them over: relative frequencies and sizes.
struct SmallInput {
  JointTable p = testutil::smallP();
  JointTable q = testutil::smallQ();
  std::vector<double> pCells = proportions(p), qCells = proportions(q);
  std::vector<double> x = std::vector<double>(p.scores), y = std::vector<double>(q.scores);
  EquatingInput input;

  SmallInput(double w1, AnchorKind anchor) {
    scoreMarginal(p.view(), x);
    scoreMarginal(q.view(), y);
    input = {x, y, jointTotal(p.view()), jointTotal(q.view())};
    input.p = {pCells, p.scores, p.anchors};
    input.q = {qCells, q.scores, q.anchors};
    input.w1 = w1;
    input.anchor = anchor;
  }
};

struct RowCase {
  const char* word;
  CommonItemMethod kernel;
};

constexpr RowCase kRows[] = {
    {"tucker", CommonItemMethod::tucker},
    {"levine", CommonItemMethod::levineObserved},
    {"levine-true", CommonItemMethod::levineTrue},
    {"braun-holland", CommonItemMethod::braunHolland},
    {"chained-linear", CommonItemMethod::chainedLinear},
    {"tucker-mean", CommonItemMethod::tuckerMean},
    {"chained-mean", CommonItemMethod::chainedMean},
    {"fe", CommonItemMethod::frequencyEstimation},
    {"chained", CommonItemMethod::chainedEquipercentile},
};

// Each row passes the tables, w1 and the anchor kind through unchanged: at two weights and both
// anchor kinds it gives the kernel's equating of the counts themselves.
TEST(CommonItemRows, EquateAsTheKernelDoes) {
  for (const RowCase& row : kRows) {
    const MethodInfo* method = methodFromWord(row.word);
    ASSERT_NE(method, nullptr) << row.word;
    EXPECT_EQ(method->designs, unsigned{kCommonItem}) << row.word;
    for (const double w1 : {0.3, 0.8}) {
      for (const AnchorKind anchor : {AnchorKind::internal, AnchorKind::external}) {
        const SmallInput small(w1, anchor);
        std::vector<double> expected(small.p.scores), actual(small.p.scores, -1.0);
        ASSERT_TRUE(equateCommonItem(row.kernel, small.p.view(), small.q.view(), {w1, anchor}, expected)) << row.word;
        EquatingWorkspace workspace;
        ASSERT_TRUE(equateMethod(Candidate(method->code), small.input, workspace, actual).ok()) << row.word;
        for (std::size_t i = 0; i < expected.size(); ++i)
          EXPECT_NEAR(actual[i], expected[i], 1e-12) << row.word << " w1 " << w1 << " score " << i;
      }
    }
  }
}

// A common-item row handed random groups' input (no joint tables) fails as an equating does,
// and the identity equates under either design.
TEST(CommonItemRows, FailWithoutJointTablesAndTheIdentityTakesBothDesigns) {
  const SmallInput small(0.5, AnchorKind::internal);
  EquatingInput marginalsOnly = small.input;
  marginalsOnly.p = {};
  marginalsOnly.q = {};
  EquatingWorkspace workspace;
  std::vector<double> eq(small.p.scores);
  for (const RowCase& row : kRows) {
    const Outcome outcome = equateMethod(Candidate(methodFromWord(row.word)->code), marginalsOnly, workspace, eq);
    EXPECT_EQ(outcome.status, Status::methodFailed) << row.word;
  }
  for (const char* word : {"fe-pre", "chained-pre"}) {
    std::vector<Candidate> c;
    ASSERT_EQ(parseCandidates(word, c), "");
    EXPECT_EQ(equateMethod(c[0], marginalsOnly, workspace, eq).status, Status::methodFailed) << word;
  }
  const MethodInfo& identity = *findMethod(kIdentityMethod);
  EXPECT_EQ(identity.designs, unsigned{kRandomGroups | kCommonItem});
  ASSERT_TRUE(equateMethod(Candidate(kIdentityMethod), small.input, workspace, eq).ok());
  for (std::size_t i = 0; i < eq.size(); ++i) EXPECT_EQ(eq[i], static_cast<double>(i));
  for (const MethodInfo& m : methodTable()) {
    if (m.code >= kTucker) {
      EXPECT_EQ(m.designs & kRandomGroups, 0u) << m.word;
    } else if (m.code == kCircleArc || m.code == kCircleArcSymmetric || m.code == kSynthetic) {
      EXPECT_EQ(m.designs, unsigned{kRandomGroups | kCommonItem}) << m.word;
    } else if (m.code != kIdentityMethod) {
      EXPECT_EQ(m.designs, unsigned{kRandomGroups}) << m.word;
    }
  }
}

// The presmoothed rows' degrees, as written and read back; their defaults are 3, 3 and 1.
TEST(CommonItemRows, PresmoothedRowsWriteTheirDegrees) {
  const std::pair<const char*, const char*> cases[] = {
      {"fe-pre", "fe-pre:score=3,anchor=3,cross=1"},
      {"chained-pre:4", "chained-pre:score=4,anchor=3,cross=1"},
      {"fe-pre:score=2,anchor=2,cross=0", "fe-pre:score=2,anchor=2,cross=0"},
  };
  for (const auto& [written, printed] : cases) {
    std::vector<Candidate> parsed;
    ASSERT_EQ(parseCandidates(written, parsed), "") << written;
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(candidateText(parsed[0]), printed);
  }
  std::vector<Candidate> parsed;
  EXPECT_NE(parseCandidates("fe-pre:cross=-1", parsed), "");
  EXPECT_NE(parseCandidates("chained-pre:anchor=1.5", parsed), "");
}

// The presmoothed rows fit each group's counts (proportions times the sample size) at the
// candidate's degrees, then equate the fitted tables by the unsmoothed kernel.
TEST(CommonItemRows, PresmoothedRowsEquateTheFittedCounts) {
  const SmallInput small(0.4, AnchorKind::external);
  const BivariateDegrees degrees{2, 1, 1, 1};
  std::vector<double> fittedP(small.p.cells.size()), fittedQ(small.q.cells.size());
  double deviance = 0.0;
  ASSERT_GT(fitBivariateLogLinear(small.p.view(), AnchorKind::external, degrees, fittedP, deviance), 0);
  ASSERT_GT(fitBivariateLogLinear(small.q.view(), AnchorKind::external, degrees, fittedQ, deviance), 0);
  const JointView p{fittedP, small.p.scores, small.p.anchors}, q{fittedQ, small.q.scores, small.q.anchors};
  for (const auto& [word, kernel] : {std::pair{"fe-pre", CommonItemMethod::frequencyEstimation},
                                     std::pair{"chained-pre", CommonItemMethod::chainedEquipercentile}}) {
    std::vector<Candidate> c;
    ASSERT_EQ(parseCandidates(std::string(word) + ":score=2,anchor=1,cross=1", c), "");
    std::vector<double> expected(small.p.scores), actual(small.p.scores);
    ASSERT_TRUE(equateCommonItem(kernel, p, q, {0.4, AnchorKind::external}, expected));
    EquatingWorkspace workspace;
    ASSERT_TRUE(equateMethod(c[0], small.input, workspace, actual).ok()) << word;
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-9) << word << " " << i;
  }
}

}  // namespace
}  // namespace varrow
