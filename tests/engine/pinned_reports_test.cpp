// Whole runs against reports written before the replication loop was tuned for speed: every
// method, replicated and population pass, on the 40-item example and on a small sparse pair.
// Any change in sampling or arithmetic order shows up here as a changed byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "engine/study/run_driver.h"
#include "support/temp_dir.h"

namespace varrow {
namespace {

namespace fs = std::filesystem;

struct PinnedCase {
  const char* name;        // report file under tests/data/reports, without ".txt"
  const char* inputShown;  // the input path the pinned report names
  const char* inputFile;   // the same file, found from the test
  EquatingMethod method;
  double parameter;
  std::int32_t replications;
  std::int32_t seed;
};

constexpr const char* kForms40 = VARROW_EXAMPLES "/forms40.txt";
constexpr const char* kSmall21 = VARROW_TEST_DATA "/reports/small21.txt";
constexpr const char* kForms40Shown = "examples/forms40.txt";
constexpr const char* kSmall21Shown = "tests/data/reports/small21.txt";

// clang-format off
const PinnedCase kCases[] = {
    {"forms40_mean_200",         kForms40Shown, kForms40, kMeanEqu,    0.25, 200, 20261216},
    {"forms40_linear_200",       kForms40Shown, kForms40, kLinear,     0.25, 200, 20261216},
    {"forms40_unsmoothed_200",   kForms40Shown, kForms40, kUnsmoothed, 0.25, 200, 20261216},
    {"forms40_presmooth_200",    kForms40Shown, kForms40, kPreSmooth,  6.0,  200, 20261216},
    {"forms40_postsmooth_200",   kForms40Shown, kForms40, kPostSmooth, 0.2,  200, 20261216},
    {"forms40_mean_0",           kForms40Shown, kForms40, kMeanEqu,    0.25, 0,   20261216},
    {"forms40_linear_0",         kForms40Shown, kForms40, kLinear,     0.25, 0,   20261216},
    {"forms40_unsmoothed_0",     kForms40Shown, kForms40, kUnsmoothed, 0.25, 0,   20261216},
    {"forms40_presmooth_0",      kForms40Shown, kForms40, kPreSmooth,  6.0,  0,   20261216},
    {"forms40_postsmooth_0",     kForms40Shown, kForms40, kPostSmooth, 0.2,  0,   20261216},
    {"small21_mean_200",         kSmall21Shown, kSmall21, kMeanEqu,    0.25, 200, 777},
    {"small21_linear_200",       kSmall21Shown, kSmall21, kLinear,     0.25, 200, 777},
    {"small21_unsmoothed_200",   kSmall21Shown, kSmall21, kUnsmoothed, 0.25, 200, 777},
    {"small21_presmooth_200",    kSmall21Shown, kSmall21, kPreSmooth,  4.0,  200, 777},
    {"small21_postsmooth_200",   kSmall21Shown, kSmall21, kPostSmooth, 0.5,  200, 777},
    {"small21_mean_0",           kSmall21Shown, kSmall21, kMeanEqu,    0.25, 0,   777},
    {"small21_linear_0",         kSmall21Shown, kSmall21, kLinear,     0.25, 0,   777},
    {"small21_unsmoothed_0",     kSmall21Shown, kSmall21, kUnsmoothed, 0.25, 0,   777},
    {"small21_presmooth_0",      kSmall21Shown, kSmall21, kPreSmooth,  4.0,  0,   777},
    {"small21_postsmooth_0",     kSmall21Shown, kSmall21, kPostSmooth, 0.5,  0,   777},
};
// clang-format on

void PrintTo(const PinnedCase& c, std::ostream* os) { *os << c.name; }

class PinnedReportTest : public ::testing::TestWithParam<PinnedCase> {
 protected:
  testutil::TempDir dir_;
};

TEST_P(PinnedReportTest, ReportIsByteIdentical) {
  const PinnedCase& c = GetParam();
  RunParameters parameters;
  parameters.replications = c.replications;
  parameters.seed = c.seed;
  parameters.smoothingParameter = c.parameter;
  parameters.method = c.method;
  parameters.columns = {2, 3, 4};
  parameters.scale = {1.0, 36.0, 1.0};

  const std::string output = dir_.file("report.txt");
  ASSERT_EQ(runEquatingStudy(parameters, c.inputFile, output), "");
  std::string report = testutil::readText(output);

  // The pinned reports were written from the project folder; only the input's name differs.
  const std::string written = std::string("Input file:\t") + c.inputFile + "\n";
  const std::string shown = std::string("Input file:\t") + c.inputShown + "\n";
  const std::size_t at = report.find(written);
  ASSERT_NE(at, std::string::npos);
  report.replace(at, written.size(), shown);

  const std::string expected =
      testutil::readText((fs::path(VARROW_TEST_DATA) / "reports" / (std::string(c.name) + ".txt")).string());
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(report, expected);
}

INSTANTIATE_TEST_SUITE_P(AllMethods, PinnedReportTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PinnedCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varrow
