// "varrow-run plan --analytic" as a user calls it: its files and its marks (its option errors are
// rows of the plan's table in plan_command_test.cpp).

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/plan_fixture.h"

namespace {

using varrow::testutil::Outcome;
using varrow::testutil::RunnerFolder;
using varrow::testutil::linesOf;

bool hasLineStarting(const std::vector<std::string>& lines, const std::string& start) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
}

class PlanAnalyticTest : public varrow::testutil::PlanFolderTest {};

// The settings say where the numbers come from in place of the bootstrap's replications, seed and
// generator; a method without a formula is kept and marked.
TEST_F(PlanAnalyticTest, SummarySaysAnalyticAndMarksMethodsWithoutFormula) {
  const Outcome o = run("plan --analytic --method linear --method post:0.1 --method mean --sizes 50,200 plan.ctl");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  const std::vector<std::string> lines = linesOf(o.out);
  EXPECT_TRUE(hasLineStarting(lines, "standard_errors\tanalytic"));
  EXPECT_FALSE(hasLineStarting(lines, "replications\t"));
  EXPECT_FALSE(hasLineStarting(lines, "seed\t"));
  EXPECT_FALSE(hasLineStarting(lines, "generator\t"));
  EXPECT_TRUE(hasLineStarting(lines, "method\tparameter\tneeded_nx\tneeded_ny\tse_at_needed\tse_one_step_below\tnote"));
  EXPECT_TRUE(hasLineStarting(lines, "post\t0.1\tno formula\tno formula\t\t\tthis method has no analytic standard error"));
  EXPECT_TRUE(hasLineStarting(lines, "mean\t\t"));
  EXPECT_NE(o.out.find("one step below ("), std::string::npos) << o.out;
  EXPECT_TRUE(hasLineStarting(lines, "method\tparameter\tnx\tny\trms_se\tmax_se\tholds\tjudged_without_formula"));
  EXPECT_TRUE(hasLineStarting(lines, "linear\t\t50\t50\t"));
  EXPECT_FALSE(hasLineStarting(lines, "post\t0.1\t50\t"));
}

// No replication is drawn, so a population pass's control file serves.
TEST_F(PlanAnalyticTest, NeedsNoReplicationsInTheControlFile) {
  const Outcome withFormula = run("plan --analytic --method mean pass.ctl");
  ASSERT_EQ(withFormula.status, 0) << withFormula.err;
  const Outcome samePlan = run("plan --analytic --method mean plan.ctl");
  ASSERT_EQ(samePlan.status, 0) << samePlan.err;
  EXPECT_EQ(withFormula.out, samePlan.out);
}

TEST_F(PlanAnalyticTest, CsvHasItsOwnHeaderAndOneRowPerCandidateWithFormulaSizeAndScore) {
  const Outcome o = run("plan --analytic --method linear --method post:0.1 --method none --sizes 30,60,120 "
                        "--csv a.csv --output a.txt plan.ctl");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "");
  const std::vector<std::string> rows = linesOf(folder_.read("a.csv"));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], "method,parameter,nx,ny,score,weight,judged,se_analytic,formula_holds,limit");
  EXPECT_EQ(rows.size(), 1u + 2 * 3 * 9);
  EXPECT_EQ(rows[1].rfind("linear,,30,30,0,", 0), 0u) << rows[1];
  // Unsmoothed equipercentile equating at 30 examinees: its linearisation is marked as not holding
  // (fewer than 100 expected examinees at every Y score), yet the formula's SE is given.
  const auto none = std::find_if(rows.begin(), rows.end(), [](const std::string& r) { return r.rfind("none,,30,30,4,", 0) == 0; });
  ASSERT_NE(none, rows.end());
  std::vector<std::string> cells;
  std::istringstream in(*none);
  for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
  ASSERT_EQ(cells.size(), 10u) << *none;
  EXPECT_GT(std::stod(cells[7]), 0.0) << *none;
  EXPECT_EQ(cells[8], "0") << *none;
}

TEST_F(PlanAnalyticTest, AFailedPlanLeavesNoFiles) {
  folder_.write("lost.ctl", "Input nowhere.txt\nOutput report.txt\nColumns 2 3 4\nSmooth Linear\nReplications 0\nSeed 7\nScale 1 16 1\n");
  const std::set<std::string> withControl = folder_.entries();
  Outcome o = run("plan --analytic --csv c.csv --output s.txt lost.ctl");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(folder_.entries(), withControl);
  o = run("plan --analytic --csv missing/c.csv --output s.txt plan.ctl");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(folder_.entries(), withControl);
}

}  // namespace
