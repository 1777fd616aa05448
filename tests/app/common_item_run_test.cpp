// The common-item design through the runner: a Design Neat control file runs, compares and
// fails as a user sees it.

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>

#include "engine/equating/method_table.h"
#include "runner_fixture.h"

namespace varrow {
namespace {

// Internal anchor: anchor scores never above total scores. P 24 examinees, Q 20.
const std::string kXGroup = "0 0 2\n1 0 2\n1 1 3\n2 1 4\n2 2 3\n3 1 2\n3 2 4\n4 2 2\n4 3 1\n5 3 1\n";
const std::string kYGroup = "0 0 1\n1 0 3\n1 1 2\n2 1 3\n2 2 4\n3 2 3\n3 3 2\n4 3 1\n5 3 1\n";

class CommonItemRun : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.write("p.txt", kXGroup);
    folder.write("q.txt", kYGroup);
  }
  std::string control(const std::string& lines) const {
    return folder.write("neat.ctl", "Design Neat\nXgroup p.txt\nYgroup q.txt\nScale 0 5 1\nSeed 11\n" + lines);
  }

  testutil::RunnerFolder folder;
};

int lineCount(const std::string& text) {
  std::istringstream in(text);
  int n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

TEST_F(CommonItemRun, SingleRunAddsTheDesignsLinesAndIsReproducible) {
  control("Method tucker\nReplications 50\nWeight 0.5\nOutput r.txt\n");
  ASSERT_EQ(folder.run("neat.ctl").status, 0);
  const std::string report = folder.read("r.txt");
  for (const char* line : {"Type of equating function:\tTucker linear\n", "Sample sizes (new, old):\t24.000000\t20.000000\n",
                           "Design:\tcommon items (Neat)\n", "Xgroup file:\tp.txt\n", "Ygroup file:\tq.txt\n",
                           "Anchor scores:\t0\t3\tinternal\n", "Weight w1:\t0.500000\n", "\nMean\t"})
    EXPECT_NE(report.find(line), std::string::npos) << line << " in\n" << report;
  // No population file is read, so the header names none and no columns of one.
  EXPECT_EQ(report.rfind("Varrow ", 0), 0u) << report;
  for (const char* line : {"Input file:", "Columns read:"}) EXPECT_EQ(report.find(line), std::string::npos) << line;
  ASSERT_EQ(folder.run("neat.ctl").status, 0);
  EXPECT_EQ(folder.read("r.txt"), report) << "the same seed gives the same bytes";

  control("Replications 0\nOutput pass.txt\n");
  ASSERT_EQ(folder.run("neat.ctl --sample-sizes 30 10").status, 0);
  const std::string pass = folder.read("pass.txt");
  EXPECT_NE(pass.find("Frequency estimation equipercentile"), std::string::npos) << "the design's default method";
  EXPECT_NE(pass.find("Sample sizes (new, old):\t30.000000\t10.000000\n"), std::string::npos) << pass;
  EXPECT_NE(pass.find("Weight w1:\t0.750000\tproportional\n"), std::string::npos) << pass;
  // The title, an empty line, four settings lines (a pass has no seed; the design reads no
  // population file, so no input file or columns), six of the design, an empty line and the six X
  // scores.
  EXPECT_EQ(lineCount(pass), 2 + 4 + 6 + 1 + 6) << pass;
}

TEST_F(CommonItemRun, ReadingFaultsNameTheFileAndWriteNothing) {
  folder.write("bad.txt", "0 0 2\n1 2 3\n");
  folder.write("neat.ctl", "Design Neat\nXgroup bad.txt\nYgroup q.txt\nOutput r.txt\n");
  const testutil::Outcome bad = folder.run("neat.ctl");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("bad.txt"), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find("line 2"), std::string::npos) << bad.err;
  folder.write("neat.ctl", "Design Neat\nXgroup p.txt\nYgroup q.txt\nMethod linear\nOutput r.txt\n");
  const testutil::Outcome linear = folder.run("neat.ctl");
  EXPECT_EQ(linear.status, 1);
  EXPECT_EQ(linear.err, "Error when reading method: linear does not equate under the common-item design.\n");
  EXPECT_EQ(folder.entries().count("r.txt"), 0u);
}

TEST_F(CommonItemRun, CompareTriesEveryCommonItemMethodAgainstFrequencyEstimation) {
  control("Replications 40\n");
  const testutil::Outcome compared = folder.run("compare neat.ctl --generator philox");
  ASSERT_EQ(compared.status, 0) << compared.err;
  // The summary names what was compared: the design's lines, then the criterion.
  EXPECT_NE(compared.out.find("\nDesign:\tcommon items (Neat)\nXgroup file:\tp.txt\n"), std::string::npos)
      << compared.out;
  EXPECT_LT(compared.out.find("\nWeight w1:\t"), compared.out.find("\nCriterion:\tfe\n")) << compared.out;
  for (const char* word : {"\ntucker\t", "\nlevine\t", "\nlevine-true\t", "\nbraun-holland\t", "\nchained-linear\t",
                           "\ntucker-mean\t", "\nchained-mean\t", "\nfe\t", "\nchained\t", "\nidentity\t"})
    EXPECT_NE(compared.out.find(word), std::string::npos) << word;
  const testutil::Outcome refused = folder.run("compare neat.ctl --method linear");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("linear does not equate under the common-item design"), std::string::npos) << refused.err;
}

// A Method line names a postsmoothed equating with its S, which the report prints as the smoothing
// parameter; S must be written.
TEST_F(CommonItemRun, PostsmoothedEquatingsRunFromAMethodLine) {
  const std::pair<const char*, const char*> rows[] = {
      {"fe-post", "Frequency estimation, cubic-spline postsmoothing"},
      {"chained-post", "Chained equipercentile, cubic-spline postsmoothing"}};
  for (const auto& [word, name] : rows) {
    control("Method " + std::string(word) + ":0.3\nReplications 30\nOutput r.txt\n");
    ASSERT_EQ(folder.run("neat.ctl").status, 0) << word;
    const std::string report = folder.read("r.txt");
    const std::string lines =
        "Type of equating function:\t" + std::string(name) + "\nSmoothing parameter:\t0.300000\n";
    EXPECT_NE(report.find(lines), std::string::npos) << report;
    control("Method " + std::string(word) + "\nReplications 30\nOutput r2.txt\n");
    const testutil::Outcome refused = folder.run("neat.ctl");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(std::string(word) + " needs smoothing parameters"), std::string::npos) << refused.err;
    EXPECT_EQ(folder.entries().count("r2.txt"), 0u);
  }
}

// The analytic standard errors reach the design's comparison and plan: the linear rows have a
// formula (Tucker's, frequency estimation's, chained equipercentile's), Braun-Holland none, so
// its cells stay empty and its plan says so.
TEST_F(CommonItemRun, AnalyticErrorsUnderTheDesign) {
  control("Replications 40\n");
  ASSERT_EQ(folder.run("compare neat.ctl --method tucker --method braun-holland --csv c.csv -o c.txt").status, 0);
  const std::string csv = folder.read("c.csv"), summary = folder.read("c.txt");
  EXPECT_NE(csv.find(",se_analytic,se_analytic_unrounded\n"), std::string::npos) << csv;
  const std::size_t table = summary.find("Bootstrap against analytic standard errors");
  ASSERT_NE(table, std::string::npos) << summary;
  const std::size_t tucker = summary.find("\ntucker\t\t", table);
  ASSERT_NE(tucker, std::string::npos) << summary;
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(summary[tucker + 9]))) << "a ratio: " << summary.substr(tucker);
  EXPECT_NE(summary.find("\nbraun-holland\t\t\t\t\n", table), std::string::npos) << summary;
  std::istringstream rows(csv);
  std::string row;
  while (std::getline(rows, row)) {
    if (row.rfind("braun-holland,", 0) == 0) {
      EXPECT_EQ(row.substr(row.size() - 2), ",,") << row;
    } else if (row.rfind("tucker,", 0) == 0) {
      EXPECT_NE(row.back(), ',') << row;
    }
  }

  // A single run's CSV carries them too, at the run's sizes.
  control("Method tucker\nReplications 30\nOutput r.txt\n");
  ASSERT_EQ(folder.run("neat.ctl --csv single.csv").status, 0);
  std::istringstream single(folder.read("single.csv"));
  std::getline(single, row);
  ASSERT_NE(row.find(",se_analytic_equated,se_analytic_unrounded"), std::string::npos) << row;
  while (std::getline(single, row)) EXPECT_NE(row.back(), ',') << "an analytic cell in " << row;

  control("Replications 40\n");
  const testutil::Outcome planned = folder.run("plan neat.ctl --analytic --method tucker --method braun-holland --target se:0.3");
  ASSERT_EQ(planned.status, 0) << planned.err;
  EXPECT_EQ(planned.out.rfind("Design:\tcommon items (Neat)\n", 0), 0u) << planned.out;
  EXPECT_NE(planned.out.find("\nbraun-holland\t\tno formula\tno formula\t"), std::string::npos) << planned.out;
  const std::size_t answer = planned.out.find("\ntucker\t\t");
  ASSERT_NE(answer, std::string::npos);
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(planned.out[answer + 9]))) << planned.out.substr(answer, 60);
}

// The planner takes the design: the summary starts with the design's lines, sizes are NP:NQ at
// the ratio, the numbers do not depend on the threads, and without --method every row of the
// design is planned, in the table's order.
TEST_F(CommonItemRun, PlanRunsUnderTheDesign) {
  control("Replications 40\n");
  const char* command = "plan neat.ctl --method tucker --method fe --sizes 20,40 --ratio 0.5 --csv plan.csv -o plan.txt";
  ASSERT_EQ(folder.run(std::string(command) + " --threads 1").status, 0);
  const std::string summary = folder.read("plan.txt"), csv = folder.read("plan.csv");
  EXPECT_EQ(summary.rfind("Design:\tcommon items (Neat)\nXgroup file:\tp.txt\n", 0), 0u) << summary;
  for (const char* line : {"sizes\t20:10,40:20\n", "\ntucker\t\t", "\nfe\t\t", "ratio\t0.5\n"})
    EXPECT_NE(summary.find(line), std::string::npos) << line << " in\n" << summary;
  EXPECT_EQ(summary.find("input\t"), std::string::npos) << "no population file";
  EXPECT_NE(csv.find("\ntucker,,20,10,0,"), std::string::npos) << csv;
  ASSERT_EQ(folder.run(std::string(command) + " --threads 2").status, 0);
  EXPECT_EQ(folder.read("plan.txt"), summary);
  EXPECT_EQ(folder.read("plan.csv"), csv);

  const testutil::Outcome defaults = folder.run("plan neat.ctl --sizes 20");
  ASSERT_EQ(defaults.status, 0) << defaults.err;
  std::size_t at = defaults.out.find("\nmethod\tparameter\tneeded_nx");
  ASSERT_NE(at, std::string::npos);
  for (const MethodInfo& method : methodTable()) {
    if ((method.designs & kCommonItem) == 0 || !method.inDefaults) continue;
    std::string row = "\n";
    row.append(method.word).append("\t");
    at = defaults.out.find(row, at + 1);
    EXPECT_NE(at, std::string::npos) << method.word << " in order in\n" << defaults.out;
  }

  const testutil::Outcome refused = folder.run("plan neat.ctl --method linear");
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(folder.run("plan neat.ctl --method tucker -o p.txt").status, 2) << "an output onto a group file";
  EXPECT_EQ(folder.read("p.txt"), kXGroup);
  EXPECT_NE(refused.err.find("linear does not equate under the common-item design"), std::string::npos) << refused.err;
  control("Replications 1\n");
  EXPECT_EQ(folder.run("plan neat.ctl --method tucker").status, 1) << "a bootstrap plan needs replications";
}

}  // namespace
}  // namespace varrow
