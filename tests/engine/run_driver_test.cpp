/*
 * Exercises runEquatingStudy end to end: each test writes a whitespace-separated population file
 * into a temporary directory, adjusts the fixture's RunParameters, runs the study and compares the
 * returned message and the report text. With replications at zero or below the report has one
 * table of conversions; with a positive count it adds a Seed line, SD columns, a Mean row and a
 * per-score count of rounded conversions over the scale grid. The tests also check that several
 * failures and a stop request leave an earlier report file exactly as it was.
 */
#include "engine/study/run_driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "engine/output/report.h"
#include "support/temp_dir.h"

namespace varrow {
namespace {

class RunDriverTest : public ::testing::Test {
 protected:
  // Defaults every test starts from: a single population pass with mean equating, reading columns
  // 1 to 3, on a scale from 1 to 36 by 1.
  void SetUp() override {
    parameters.replications = 0;
    parameters.seed = 42;
    parameters.smoothingParameter = 0.25;
    parameters.method = kMeanEqu;
    parameters.columns = {1, 2, 3};
    parameters.scale = {1.0, 36.0, 1.0};
  }
  std::string path(const std::string& name) const { return dir_.file(name); }

  std::string writeInput(const std::string& text, const std::string& name = "pop.txt") const {
    return dir_.write(name, text);
  }

  static std::string slurp(const std::string& file) { return testutil::readText(file); }

  // The observer's results pointer receives the numbers the report prints, so tests can compare
  // the two.
  std::string runWithResults(const std::string& input, RunResults& results) const {
    RunObserver observer;
    observer.results = &results;
    return runEquatingStudy(parameters, input, path("report.txt"), observer);
  }

  // The report's table rows, after its header and the empty line that ends it.
  static std::istringstream reportRows(const std::string& file) {
    // Skips every line up to and including the one starting with "Sample sizes", then one more,
    // which is the empty line after the header; with no such line the stream is left at its end.
    std::istringstream lines(slurp(file));
    std::string line;
    while (std::getline(lines, line) && line.rfind("Sample sizes", 0) != 0) {
    }
    std::getline(lines, line);
    return lines;
  }

  // An empty output name means report.txt in the temporary directory.
  std::string run(const std::string& input, const std::string& output = "") const {
    return runEquatingStudy(parameters, input, output.empty() ? path("report.txt") : output);
  }

  // A realistic 21-point pair that every method can equate.
  std::string smoothInput() const {
    std::ostringstream s;
    const int x[] = {2, 5, 11, 20, 33, 48, 64, 79, 90, 96, 97, 92, 82, 69, 54, 40, 27, 17, 9, 4, 2};
    const int y[] = {1, 3, 8, 15, 26, 40, 56, 72, 86, 95, 99, 96, 87, 74, 59, 44, 30, 19, 11, 5, 2};
    // The third column runs from 1 + 0 * 1.6 = 1 to 1 + 20 * 1.6 = 33, so a scale of 1 to 33 by 1
    // covers every converted score.
    for (int k = 0; k < 21; ++k) s << x[k] << ' ' << y[k] << ' ' << 1 + k * 1.6 << '\n';
    return writeInput(s.str());
  }

  testutil::TempDir dir_;
  RunParameters parameters;
};

TEST_F(RunDriverTest, PopulationPassWritesTheSingleConversion) {
  // Both columns total 10 + 20 + 30 + 40 = 100, hence sample sizes of 100; with identical X and Y,
  // mean equating is the identity, so score k converts to the k-th value of the third column.
  const std::string input = writeInput("10 10 10\n20 20 12\n30 30 15\n40 40 19\n");
  parameters.replications = 0;
  ASSERT_EQ(run(input), "");
  EXPECT_EQ(slurp(path("report.txt")),
            "Varrow 2.0\n\nInput file:\t" + input +
                "\nColumns read:\t1\t2\t3\nType of equating function:\tMean\nNumber of replications:\t0\n"
                "Scale min, max, inc:\t1.000000\t36.000000\t1.000000\n"
                "Sample sizes (new, old):\t100.000000\t100.000000\n\n"
                "0\t0.00000000\t10.00000000\t10.00000000\n"
                "1\t1.00000000\t12.00000000\t12.00000000\n"
                "2\t2.00000000\t15.00000000\t15.00000000\n"
                "3\t3.00000000\t19.00000000\t19.00000000\n");
}

TEST_F(RunDriverTest, NegativeReplicationsAlsoMeanOnePopulationPass) {
  const std::string input = writeInput("10 10 10\n20 20 12\n30 30 15\n40 40 19\n");
  parameters.replications = -5;
  // A seed of 0 is refused whenever sampling happens, so passing here shows the seed is not
  // checked without replications.
  parameters.seed = 0;  // never used without sampling
  ASSERT_EQ(run(input), "");
  const std::string report = slurp(path("report.txt"));
  EXPECT_NE(report.find("Number of replications:\t-5\n"), std::string::npos);
  EXPECT_EQ(report.find("Seed:"), std::string::npos);
}

TEST_F(RunDriverTest, ReplicatedRunOfADegenerateDistributionIsExact) {
  // All mass on score 2: every sample is the population, so every replication is the identity.
  const std::string input = writeInput("0 0 10\n0 0 12\n100 100 15\n0 0 19\n");
  // The grid from 10 to 19 by 1 has 10 cells; score 0 converts to 10 (first cell), 1 to 12
  // (third), 2 to 15 (sixth) and 3 to 19 (tenth), each counted in all 5 replications, and the Mean
  // row equals score 2's row because all weight sits there.
  parameters.replications = 5;
  parameters.scale = {10.0, 19.0, 1.0};
  ASSERT_EQ(run(input), "");
  EXPECT_EQ(slurp(path("report.txt")),
            "Varrow 2.0\n\nInput file:\t" + input +
                "\nColumns read:\t1\t2\t3\nType of equating function:\tMean\nNumber of replications:\t5\n"
                "Seed:\t42\nScale min, max, inc:\t10.000000\t19.000000\t1.000000\n"
                "Sample sizes (new, old):\t100.000000\t100.000000\n\n"
                "0\t0.00000000\t0.00000000\t0.00000000\t0.00000000\t10.00000000\t10.00000000\n"
                "1\t0.00000000\t0.00000000\t0.00000000\t1.00000000\t12.00000000\t12.00000000\n"
                "2\t0.00000000\t0.00000000\t0.00000000\t2.00000000\t15.00000000\t15.00000000\n"
                "3\t0.00000000\t0.00000000\t0.00000000\t3.00000000\t19.00000000\t19.00000000\n"
                "Mean\t0.00000000\t0.00000000\t0.00000000\t2.00000000\t15.00000000\t15.00000000\n\n"
                "0\t5\t0\t0\t0\t0\t0\t0\t0\t0\t0\n"
                "1\t0\t0\t5\t0\t0\t0\t0\t0\t0\t0\n"
                "2\t0\t0\t0\t0\t0\t5\t0\t0\t0\t0\n"
                "3\t0\t0\t0\t0\t0\t0\t0\t0\t0\t5\n");
}

// Runs the test below for each method code from 1 to 5.
class EveryMethod : public RunDriverTest, public ::testing::WithParamInterface<int> {};

TEST_P(EveryMethod, SameSeedGivesAByteIdenticalReportAndRowsCountEveryReplication) {
  const std::string input = smoothInput();
  parameters.method = static_cast<std::int16_t>(GetParam());
  // Pre-smoothing takes 3.0 as its parameter; every other method takes 0.2.
  parameters.smoothingParameter = GetParam() == kPreSmooth ? 3.0 : 0.2;
  parameters.replications = 40;
  parameters.scale = {1.0, 33.0, 1.0};
  ASSERT_EQ(run(input, path("a.txt")), "");
  ASSERT_EQ(run(input, path("b.txt")), "");
  const std::string a = slurp(path("a.txt"));
  EXPECT_EQ(a, slurp(path("b.txt")));

  std::istringstream lines(a);
  std::string line;
  int distributionRows = 0;
  bool afterMean = false;
  while (std::getline(lines, line)) {
    // Distribution rows are the lines after the Mean row; the Mean line itself and empty lines are
    // skipped.
    if (line.rfind("Mean\t", 0) == 0) afterMean = true;
    if (!afterMean || line.empty() || line.rfind("Mean", 0) == 0) continue;
    std::istringstream cells(line);
    int score = 0;
    cells >> score;
    std::vector<int> counts;
    for (int c; cells >> c;) counts.push_back(c);
    // 33 cells, one per grid point of the scale from 1 to 33 by 1.
    EXPECT_EQ(counts.size(), 33u) << line;
    // The counts must add to the 40 replications, so every rounded conversion lands in some cell.
    EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), 0), 40) << line;
    ++distributionRows;
  }
  EXPECT_EQ(distributionRows, 21);

  parameters.seed = 43;
  ASSERT_EQ(run(input, path("c.txt")), "");
  EXPECT_NE(a, slurp(path("c.txt")));
}

INSTANTIATE_TEST_SUITE_P(Methods, EveryMethod, ::testing::Values(1, 2, 3, 4, 5));

// Each call adds the next condition to fail, checking in turn the input file, the population, the
// method and the output path.
TEST_F(RunDriverTest, MessagesComeInTheirOrder) {
  parameters.replications = 10;
  EXPECT_EQ(run(path("absent.txt")), kInputFileError);
  // The "-" in the last row cannot be read as a number.
  EXPECT_EQ(run(writeInput("1 1 1\n2 2 2\n3 3 3\n- 4 4\n")), kPopulationError);
  const std::string good = smoothInput();
  parameters.method = 100;  // no such method
  EXPECT_EQ(run(good), kEquatingError);
  parameters.method = kMeanEqu;
  EXPECT_EQ(run(good, path("no/such/folder/report.txt")), kOpenOutputError);
  // None of the failed runs creates a report.
  EXPECT_FALSE(std::filesystem::exists(path("report.txt")));
}

TEST_F(RunDriverTest, MethodFailurePartWayLeavesAnExistingReportUntouched) {
  // Linear equating fails in the first replication whose X sample has no spread.
  const std::string input = writeInput("98 10 1\n2 20 2\n0 30 3\n0 40 4\n");
  parameters.method = kLinear;
  parameters.replications = 100;
  // An earlier report whose text must survive the failed run.
  std::ofstream(path("report.txt")) << "previous report\n";
  EXPECT_EQ(run(input), kEquatingError);
  EXPECT_EQ(slurp(path("report.txt")), "previous report\n");
}

TEST_F(RunDriverTest, SeedsThatCannotDriveTheGeneratorAreRefused) {
  const std::string input = smoothInput();
  parameters.replications = 3;
  // Zero and both signs of 2147483647 are refused once sampling is needed.
  for (std::int32_t seed : {0, 2147483647, -2147483647}) {
    parameters.seed = seed;
    EXPECT_EQ(run(input), kInvalidSeedError) << seed;
  }
  parameters.replications = 0;
  parameters.seed = 0;
  EXPECT_EQ(run(input), "");
}

TEST_F(RunDriverTest, ScalesWithoutAGridAreRefused) {
  const std::string input = smoothInput();
  parameters.replications = 3;
  // Minimum above maximum, a zero step and a negative step.
  for (ScaleSpec s : {ScaleSpec{36, 1, 1}, ScaleSpec{1, 36, 0}, ScaleSpec{1, 36, -1}}) {
    parameters.scale = s;
    EXPECT_EQ(run(input), kInvalidScaleError) << s.min << " " << s.max << " " << s.inc;
  }
}

TEST_F(RunDriverTest, RoundedScoreBeyondTheLastGridPointCountsInTheLastCell) {
  // Scale 0.4..9.8 by 1 has grid points 0.4..9.4; X score 2 converts to 9.6, which rounds to 10.
  const std::string input = writeInput("0 0 1\n0 0 5\n100 100 9.6\n0 0 12\n");
  parameters.replications = 5;
  parameters.scale = {0.4, 9.8, 1.0};
  ASSERT_EQ(run(input), "");
  const std::string report = slurp(path("report.txt"));
  // The last line starting with "0\t" is the first row of the distribution table.
  const std::string rows = report.substr(report.rfind("\n0\t") + 1);
  // Score 3 converts to 12, also past the last grid point, and is likewise counted in the last
  // cell.
  EXPECT_EQ(rows,
            "0\t0\t5\t0\t0\t0\t0\t0\t0\t0\t0\n"
            "1\t0\t0\t0\t0\t0\t5\t0\t0\t0\t0\n"
            "2\t0\t0\t0\t0\t0\t0\t0\t0\t0\t5\n"
            "3\t0\t0\t0\t0\t0\t0\t0\t0\t0\t5\n");
}

TEST_F(RunDriverTest, EmptyTotalsAreRefused) {
  parameters.replications = 10;
  // An X column totalling zero is refused.
  EXPECT_EQ(run(writeInput("0 1 1\n0 2 2\n0 3 3\n0 4 4\n")), kPopulationError);
  // A total below one half leaves nothing to draw in a replicated run...
  const std::string tiny = writeInput("0.1 1 1\n0.1 2 2\n0.1 3 3\n0.1 4 4\n");
  EXPECT_EQ(run(tiny), kPopulationError);
  // ...but the population pass needs no sample.
  parameters.replications = 0;
  EXPECT_EQ(run(tiny), "");
}

TEST_F(RunDriverTest, ReportPrintsTotalsAndTheUntruncatedParameter) {
  // The columns total 9.6 + 40 = 49.6 and 10.4 + 40 = 50.4, which the header prints unrounded.
  const std::string input = writeInput("9.6 10.4 1\n10 10 2\n10 10 3\n10 10 4\n10 10 5\n");
  parameters.method = kPreSmooth;
  parameters.smoothingParameter = 2.9;
  parameters.replications = 0;
  ASSERT_EQ(run(input), "");
  const std::string report = slurp(path("report.txt"));
  EXPECT_NE(report.find("Smoothing parameter:\t2.900000\n"), std::string::npos);
  EXPECT_NE(report.find("Sample sizes (new, old):\t49.600000\t50.400000\n"), std::string::npos);
}

TEST_F(RunDriverTest, GridOfTwoByTwoHasSixteenCells) {
  std::ostringstream s;
  // Sixteen rows give raw scores 0 to 15 and scale values 100 to 130 by 2.
  for (int k = 0; k < 16; ++k) s << 10 + k % 5 << ' ' << 12 - k % 4 << ' ' << 100 + 2 * k << '\n';
  parameters.replications = 5;
  parameters.scale = {100.0, 130.0, 2.0};
  ASSERT_EQ(run(writeInput(s.str())), "");
  const std::string report = slurp(path("report.txt"));
  const std::string lastRow = report.substr(report.rfind("\n15\t") + 1);
  // The grid 100, 102, ..., 130 has 16 points, so the row has the score label and 16 counts, one
  // tab before each.
  EXPECT_EQ(std::count(lastRow.begin(), lastRow.end(), '\t'), 16);
}

TEST_F(RunDriverTest, ProgressReachesTheTotalWithoutChangingTheReport) {
  const std::string input = smoothInput();
  parameters.method = kUnsmoothed;
  parameters.replications = 30;
  ASSERT_EQ(run(input, path("plain.txt")), "");
  std::vector<std::int32_t> seen;
  RunObserver observer;
  // Called once per replication with done running 1 to 30; returning true lets the run go on.
  observer.progress = [&](std::int32_t done, std::int32_t total) {
    EXPECT_EQ(total, 30);
    seen.push_back(done);
    return true;
  };
  ASSERT_EQ(runEquatingStudy(parameters, input, path("observed.txt"), observer), "");
  ASSERT_EQ(seen.size(), 30u);
  EXPECT_EQ(seen.front(), 1);
  EXPECT_EQ(seen.back(), 30);
  EXPECT_EQ(slurp(path("plain.txt")), slurp(path("observed.txt")));
}

TEST_F(RunDriverTest, StopRequestEndsTheRunWithoutAReport) {
  const std::string input = smoothInput();
  parameters.replications = 1000;
  std::ofstream(path("report.txt")) << "previous\n";
  RunObserver observer;
  std::int32_t last = 0;
  // Returning false at the seventh replication asks the run to stop.
  observer.progress = [&](std::int32_t done, std::int32_t) {
    last = done;
    return done < 7;
  };
  EXPECT_EQ(runEquatingStudy(parameters, input, path("report.txt"), observer), kCancelledMessage);
  // No further call follows the stop request.
  EXPECT_EQ(last, 7);
  EXPECT_EQ(slurp(path("report.txt")), "previous\n");
}

TEST_F(RunDriverTest, ResultsHoldTheReportedColumns) {
  const std::string input = smoothInput();
  parameters.method = kPostSmooth;
  parameters.smoothingParameter = 0.2;
  parameters.replications = 20;
  RunResults results;
  ASSERT_EQ(runWithResults(input, results), "");
  ASSERT_EQ(results.sdEquated.size(), 21u);
  ASSERT_EQ(results.populationEquated.size(), 21u);
  // A replicated run sets populationPass to false.
  EXPECT_FALSE(results.populationPass);
  std::istringstream lines = reportRows(path("report.txt"));
  std::string line;
  for (int i = 0; i < 21; ++i) {
    ASSERT_TRUE(std::getline(lines, line));
    char expected[200];
    // Rebuilds the row with the report's %.8f format, so the stored numbers must be the printed
    // ones.
    std::snprintf(expected, sizeof expected, "%d\t%.8f\t%.8f\t%.8f\t%.8f\t%.8f\t%.8f", i, results.sdEquated[i],
                  results.sdUnrounded[i], results.sdRounded[i], results.meanEquated[i], results.meanUnrounded[i],
                  results.meanRounded[i]);
    EXPECT_EQ(line, expected);
  }
  EXPECT_NEAR(std::accumulate(results.xWeights.begin(), results.xWeights.end(), 0.0), 1.0, 1e-12);
  // The population proportions of both forms, taken before sampling made them cumulative.
  ASSERT_EQ(results.yWeights.size(), 21u);
  // The X column totals 941 and has 20 at score 3; the Y column totals 928, with 1 at score 0 and
  // 2 at score 20.
  EXPECT_DOUBLE_EQ(results.xWeights[3], 20.0 / 941.0);
  EXPECT_DOUBLE_EQ(results.yWeights[0], 1.0 / 928.0);
  EXPECT_DOUBLE_EQ(results.yWeights[20], 2.0 / 928.0);
}

TEST_F(RunDriverTest, PopulationPassResultsAreThePassItself) {
  const std::string input = smoothInput();
  parameters.method = kPreSmooth;
  parameters.smoothingParameter = 3;
  parameters.replications = 0;
  RunResults results;
  ASSERT_EQ(runWithResults(input, results), "");
  // A population pass fills only the population columns; the SD arrays stay empty.
  EXPECT_TRUE(results.populationPass);
  EXPECT_TRUE(results.sdEquated.empty());
  std::istringstream lines = reportRows(path("report.txt"));
  std::string line;
  for (int i = 0; i < 21; ++i) {
    ASSERT_TRUE(std::getline(lines, line));
    char expected[200];
    std::snprintf(expected, sizeof expected, "%d\t%.8f\t%.8f\t%.8f", i, results.populationEquated[i],
                  results.populationUnrounded[i], results.populationRounded[i]);
    EXPECT_EQ(line, expected);
  }
}

}  // namespace
}  // namespace varrow
