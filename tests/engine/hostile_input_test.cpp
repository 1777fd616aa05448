// The run driver under input that is well-formed but extreme: diverging fits, parameters that
// are not numbers, totals beyond any sample, and more replications than anyone would ask for.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <set>
#include <string>

#include "engine/output/report.h"
#include "engine/study/run_driver.h"
#include "methods/failing_allocation.h"
#include "support/temp_dir.h"

namespace varrow {
namespace {

using testutil::readText;
using testutil::TempDir;

// Score 6 holds nearly everyone and four scores are empty: a cubic log-linear fit diverges
// here, its last update leaving infinite fitted counts.
constexpr const char* kDivergingFit =
    "0 0 0 1\n1 0 0 2\n2 21 21 3\n3 22 22 4\n4 23 23 5\n5 29 29 6\n6 13259 13259 7\n7 0 0 8\n"
    "8 18 18 9\n9 19 19 10\n10 20 20 11\n11 0 0 12\n";
constexpr const char* kNineScores =
    "0 2 1 1.0\n1 6 3 2.5\n2 15 9 4.0\n3 26 20 6.0\n4 30 28 8.5\n5 24 27 11.0\n6 13 18 13.5\n7 5 9 15.0\n8 1 3 16.0\n";

class HostileInput : public ::testing::Test {
 protected:
  HostileInput() {
    parameters.replications = 0;
    parameters.seed = 42;
    parameters.smoothingParameter = 0.25;
    parameters.method = kMeanEqu;
    parameters.columns = {2, 3, 4};
    parameters.scale = {1.0, 36.0, 1.0};
  }

  std::string run(const char* population, const RunObserver& observer = {}) {
    dir_.write("report.txt", "previous report\n");
    return runEquatingStudy(parameters, dir_.write("pop.txt", population), dir_.file("report.txt"), observer);
  }
  std::string report() const { return readText(dir_.file("report.txt")); }

  TempDir dir_;
  RunParameters parameters;
};

TEST_F(HostileInput, DivergedFitIsAMethodFailureNotANumber) {
  parameters.method = kPreSmooth;
  parameters.smoothingParameter = 3.0;
  for (const std::int32_t replications : {0, 5}) {
    parameters.replications = replications;
    EXPECT_EQ(run(kDivergingFit), kEquatingError) << replications;
    EXPECT_EQ(report(), "previous report\n");
  }
  // A degree that converges on the same input still runs.
  parameters.smoothingParameter = 2.0;
  EXPECT_EQ(run(kDivergingFit), "");
  EXPECT_EQ(report().find("nan"), std::string::npos) << report();
}

TEST_F(HostileInput, DivergedFitLeavesNoPopulationEquatingForThePlot) {
  parameters.method = kPreSmooth;
  parameters.smoothingParameter = 3.0;
  parameters.replications = 0;
  RunResults results;
  results.populationEquated = {1.0};
  EXPECT_EQ(run(kDivergingFit, RunObserver{.progress = {}, .results = &results}), kEquatingError);
  EXPECT_TRUE(results.populationEquated.empty());
}

struct ParameterCase {
  const char* name;
  std::int16_t method;
  double parameter;
};

void PrintTo(const ParameterCase& c, std::ostream* os) { *os << c.name; }

class NonFiniteParameter : public HostileInput, public ::testing::WithParamInterface<ParameterCase> {};

// The form may hand the driver anything its field parses; neither smoothing method can use a
// parameter that is not a finite number.
TEST_P(NonFiniteParameter, IsAMethodFailure) {
  parameters.method = GetParam().method;
  parameters.smoothingParameter = GetParam().parameter;
  for (const std::int32_t replications : {0, 3}) {
    parameters.replications = replications;
    EXPECT_EQ(run(kNineScores), kEquatingError);
    EXPECT_EQ(report(), "previous report\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Parameters, NonFiniteParameter,
    ::testing::Values(ParameterCase{"PresmoothingNaN", kPreSmooth, std::numeric_limits<double>::quiet_NaN()},
                      ParameterCase{"PresmoothingInfinity", kPreSmooth, std::numeric_limits<double>::infinity()},
                      ParameterCase{"PresmoothingMinusInfinity", kPreSmooth, -std::numeric_limits<double>::infinity()},
                      ParameterCase{"PostsmoothingNaN", kPostSmooth, std::numeric_limits<double>::quiet_NaN()},
                      ParameterCase{"PostsmoothingInfinity", kPostSmooth, std::numeric_limits<double>::infinity()},
                      ParameterCase{"PostsmoothingMinusInfinity", kPostSmooth,
                                    -std::numeric_limits<double>::infinity()}),
    [](const auto& info) { return std::string(info.param.name); });

struct TotalCase {
  const char* name;
  const char* population;
  std::int32_t replications;
  const char* message;  // empty: the run goes ahead
};

void PrintTo(const TotalCase& c, std::ostream* os) { *os << c.name; }

class HugeTotals : public HostileInput, public ::testing::WithParamInterface<TotalCase> {};

// Sample sizes are ints; the largest total that rounds to one is 2147483646.5 less a little,
// and a total that does not fit one is refused before anything is drawn or
// divided, in a population pass as well.
TEST_P(HugeTotals, AreRefusedOrPrintedInFull) {
  parameters.replications = GetParam().replications;
  EXPECT_EQ(run(GetParam().population), GetParam().message);
  if (*GetParam().message != '\0') {
    EXPECT_EQ(report(), "previous report\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Totals, HugeTotals,
    ::testing::Values(
        TotalCase{"Total1e300", "0 1e300 1 1\n1 1e300 1 2\n2 1 1 3\n3 1 1 4\n", 10, kPopulationError},
        TotalCase{"Total1e300PopulationPass", "0 1e300 1 1\n1 1e300 1 2\n2 1 1 3\n3 1 1 4\n", 0, kPopulationError},
        TotalCase{"TotalOverflowsToInfinity", "0 1e308 1 1\n1 1e308 1 2\n2 1e308 1 3\n3 1 1 4\n", 0,
                  kPopulationError},
        TotalCase{"YTotalJustBeyondAnInt", "0 1 1073741824 1\n1 1 1073741824 2\n2 1 1 3\n3 1 1 4\n", 10,
                  kPopulationError},
        TotalCase{"LargestTotalInAPopulationPass", "0 1 1073741823 1\n1 1 1073741823 2\n2 1 0 3\n3 1 0 4\n", 0,
                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostileInput, LargestTotalIsPrintedAsGiven) {
  ASSERT_EQ(run("0 1 1073741823 1\n1 1 1073741823 2\n2 1 0 3\n3 1 0 4\n"), "");
  EXPECT_NE(report().find("Sample sizes (new, old):\t4.000000\t2147483646.000000\n"), std::string::npos) << report();
}

// Nothing is taken per replication, so the largest count a control file can give starts at
// once on a small input; the progress callback ends it after a few.
TEST_F(HostileInput, LargestReplicationCountRuns) {
  parameters.replications = std::numeric_limits<std::int32_t>::max();
  parameters.method = kPostSmooth;
  std::int32_t seen = 0;
  std::int32_t total = 0;
  const RunObserver observer{.progress =
                                 [&](std::int32_t done, std::int32_t all) {
                                   seen = done;
                                   total = all;
                                   return done < 3;
                                 },
                             .results = nullptr};
  EXPECT_EQ(run(kNineScores, observer), kCancelledMessage);
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(total, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(report(), "previous report\n");
}

#if VARROW_ALLOCATION_FAILURES
// Memory running out at any one allocation of a run ends it with one of its messages and no
// report, or, where the allocation was not needed for the report, lets it finish; nothing
// escapes as an exception. Leak checkers then see every path release what it took.
TEST_F(HostileInput, RunSurvivesEveryFailedAllocation) {
  for (const std::int16_t method : {kPostSmooth, kPreSmooth, kUnsmoothed, kLinear, kMeanEqu}) {
    parameters.method = method;
    parameters.smoothingParameter = method == kPreSmooth ? 2.0 : 0.3;
    parameters.replications = 3;
    const std::string input = dir_.write("pop.txt", kNineScores);
    const std::string reportPath = dir_.file("report.txt");
    ASSERT_EQ(runEquatingStudy(parameters, input, dir_.file("expected.txt")), "");
    const std::string expected = readText(dir_.file("expected.txt"));
    bool reachedTheEnd = false;
    for (int n = 1; n < 10000 && !reachedTheEnd; ++n) {
      dir_.write("report.txt", "previous report\n");
      std::string message;
      bool triggered = false;
      try {
        const testing_support::FailNthAllocation failure(n);
        message = runEquatingStudy(parameters, input, reportPath);
        triggered = failure.triggered();
      } catch (const std::exception& e) {
        ADD_FAILURE() << "method " << method << ", allocation " << n << ": " << e.what();
        continue;
      }
      reachedTheEnd = !triggered;
      const std::set<std::string> known = {"", kInputFileError, kConversionMemoryError, kSimulatedDataError,
                                           kEquatingError, kOpenOutputError, kWriteOutputError};
      EXPECT_TRUE(known.contains(message)) << message;
      if (message.empty()) {
        EXPECT_EQ(readText(reportPath), expected) << "method " << method << ", allocation " << n;
      } else {
        EXPECT_EQ(readText(reportPath), "previous report\n") << message;
      }
    }
    EXPECT_TRUE(reachedTheEnd);
  }
}
#endif

}  // namespace
}  // namespace varrow
