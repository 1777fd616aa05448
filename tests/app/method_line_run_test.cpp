// The methods that only a candidate selects (circle-arc, synthetic, kernel), run once from a
// control file's Method line: the run's population equating is the kernel's own on the
// population, and the report names the method and its parameters.

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/design/population.h"
#include "engine/design/population_input.h"
#include "engine/study/run_driver.h"
#include "methods/kernel/kernel_equating.h"
#include "methods/mean_linear.h"
#include "methods/small_sample/circle_arc.h"
#include "methods/small_sample/synthetic.h"
#include "setup/control_file.h"
#include "support/temp_dir.h"

namespace varrow {
namespace {

using Direct = std::function<bool(const Population&, std::span<double>)>;

struct MethodLineCase {
  const char* name;
  const char* method;      // the Method line's candidate
  const char* reportType;  // "Type of equating function" in the report
  const char* parameters;  // the "Method parameters" line's value, empty when there is none
  Direct direct;           // the kernel called on the population
};

// Builds the circle-arc points from the population's score proportions; an equating call counts as
// success only when it returns 1.
bool circle(const Population& p, CircleArcForm form, std::span<double> eq) {
  return equateCircleArc(randomGroupsCircleArcPoints(p.xProportions, p.yProportions), form, eq) == 1;
}

// Uses the same degree and bandwidth for both forms and a fresh workspace on each call. The case
// whose Method line gives no bandwidth passes h = 0.
bool kernel(const Population& p, int degree, double h, std::span<double> eq) {
  KernelSettings settings;
  settings.degreeX = settings.degreeY = degree;
  settings.hX = settings.hY = h;
  KernelWorkspace workspace;
  return equateKernel(p.xSampleSize, p.ySampleSize, p.xProportions, p.yProportions, settings, eq, workspace) == 1;
}

// The linear equating fills a base table the size of eq, and the synthetic blend with weight w is
// computed from it. && skips the blend when the base fails, that is, when it returns 0.
bool syntheticOfLinear(const Population& p, double w, std::span<double> eq) {
  std::vector<double> base(eq.size());
  return equateMeanOrLinear(p.xProportions, p.yProportions, 0, base) != 0 && equateSynthetic(base, w, eq) == 1;
}

// The parameters shown in the report can hold more than the Method line gives; for example,
// "kernel:degree=4" is reported as "degree=4,pen2=0".
const MethodLineCase kCases[] = {
    {"CircleArc", "circle-arc", "Circle-arc (simplified)", "",
     [](const Population& p, std::span<double> eq) { return circle(p, CircleArcForm::kSimplified, eq); }},
    {"CircleArcSymmetric", "circle-arc-symmetric", "Circle-arc (symmetric)", "",
     [](const Population& p, std::span<double> eq) { return circle(p, CircleArcForm::kSymmetric, eq); }},
    {"SyntheticOfLinear", "synthetic:w=0.3,base=linear", "Synthetic", "w=0.3,base=linear",
     [](const Population& p, std::span<double> eq) { return syntheticOfLinear(p, 0.3, eq); }},
    {"KernelBandwidthByPenalty", "kernel:degree=4", "Kernel", "degree=4,pen2=0",
     [](const Population& p, std::span<double> eq) { return kernel(p, 4, 0.0, eq); }},
    {"KernelBandwidthGiven", "kernel:degree=6,bandwidth=0.6", "Kernel", "degree=6,bandwidth=0.6,pen2=0",
     [](const Population& p, std::span<double> eq) { return kernel(p, 6, 0.6, eq); }},
};

class MethodLineRun : public ::testing::TestWithParam<MethodLineCase> {};

TEST_P(MethodLineRun, PopulationPassIsTheKernelOnThePopulationAndTheReportNamesIt) {
  const MethodLineCase& c = GetParam();
  testutil::TempDir folder;
  const std::string report = folder.file("report.txt");
  // The control file has no Output line; the report path is passed to runStudy directly.
  // Replications 0 makes the run a population pass only.
  const std::string control = folder.write("run.ctl", std::string("Input ") + VARROW_EXAMPLES +
                                                          "/forms40.txt\nColumns 2 3 4\nMethod " + c.method +
                                                          "\nReplications 0\nSeed 7\nScale 1 36 1\n");
  RunParameters parameters = controlFileDefaults();
  std::string inputPath, outputPath;
  // An empty string from readControlFile means the file was read; parameters start from the
  // defaults and take the file's lines.
  ASSERT_EQ(readControlFile(control, parameters, inputPath, outputPath), "");
  RunResults results;
  // The second member of the options points at results, which receives the population equating
  // compared below.
  ASSERT_TRUE(runStudy(parameters, inputPath, report, {{}, &results}).ok());

  PopulationInput input;
  // The population is read and prepared again apart from the run, with the same columns, to feed
  // the direct kernel call.
  ASSERT_GT(readPopulationFile(inputPath, {2, 3, 4}, input), 0);
  Population population;
  ASSERT_TRUE(preparePopulation(input, false, population).ok());
  std::vector<double> expected(static_cast<std::size_t>(population.xCount));
  ASSERT_TRUE(c.direct(population, expected));
  // Exact equality: the run must call the same kernel on the same proportions, without rounding or
  // reordering.
  EXPECT_EQ(results.populationEquated, expected);

  const std::string text = testutil::readText(report);
  EXPECT_NE(text.find(std::string("Type of equating function:\t") + c.reportType + "\n"), std::string::npos) << text;
  const std::string parametersLine = std::string("Method parameters:\t") + c.parameters + "\n";
  // The parameters line must appear exactly when the case has parameters, and be absent when its
  // string is empty.
  EXPECT_EQ(text.find(parametersLine) != std::string::npos, *c.parameters != '\0') << text;
  EXPECT_EQ(text.find("Smoothing parameter:"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(CandidateOnlyMethods, MethodLineRun, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varrow
