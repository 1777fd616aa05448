#include "bench_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/population_input.h"
#include "engine/sampling.h"
#include "methods/equipercentile.h"
#include "methods/log_linear.h"
#include "methods/mean_linear.h"
#include "methods/postsmooth.h"

namespace varrow::bench {

namespace {

[[noreturn]] void cannotRun(const std::string& what) {
  std::fprintf(stderr, "varrow_bench: %s\n", what.c_str());
  std::exit(1);
}

ExampleForms loadExample() {
  ExampleForms forms;
  forms.inputPath = VARROW_EXAMPLES "/forms40.txt";
  PopulationInput input;
  if (readPopulationFile(forms.inputPath, {2, 3, 4}, input) == 0) cannotRun("cannot read " + forms.inputPath);
  const auto xN = static_cast<std::size_t>(input.xCount);
  const auto yN = static_cast<std::size_t>(input.yCount);
  double xTotal = 0.0;
  double yTotal = 0.0;
  for (std::size_t k = 0; k < input.xFrequencies.size(); ++k) {
    xTotal += input.xFrequencies[k];
    yTotal += input.yFrequencies[k];
  }
  forms.xSampleSize = static_cast<int>(xTotal + 0.5);
  forms.ySampleSize = static_cast<int>(yTotal + 0.5);
  for (std::size_t k = 0; k < xN; ++k) forms.xWeights.push_back(input.xFrequencies[k] / xTotal);
  for (std::size_t k = 0; k < yN; ++k) forms.yWeights.push_back(input.yFrequencies[k] / yTotal);
  forms.yScale.assign(input.yScaleScores.begin(), input.yScaleScores.begin() + static_cast<std::ptrdiff_t>(yN));
  forms.xCum = forms.xWeights;
  forms.yCum = forms.yWeights;
  forms.xTable.assign(11, 0);
  forms.yTable.assign(11, 0);
  buildCumulative(10.0, forms.xCum, forms.xTable);
  buildCumulative(10.0, forms.yCum, forms.yTable);
  return forms;
}

}  // namespace

const ExampleForms& exampleForms() {
  static const ExampleForms forms = loadExample();
  return forms;
}

void drawExampleRun(std::vector<std::int32_t>& xCounts, std::vector<std::int32_t>& yCounts) {
  const ExampleForms& forms = exampleForms();
  seedRandom(kExampleSeed);
  for (std::int32_t r = 0; r < kExampleReplications; ++r) {
    drawMultinomialSample(forms.xSampleSize, 10.0, forms.xCum, forms.xTable, xCounts);
    drawMultinomialSample(forms.ySampleSize, 10.0, forms.yCum, forms.yTable, yCounts);
    benchmark::DoNotOptimize(xCounts.data());
    benchmark::DoNotOptimize(yCounts.data());
    benchmark::ClobberMemory();
  }
}

bool equateSample(const MethodCase& method, double xSize, double ySize, std::span<const double> xSample,
                  std::span<const double> ySample, std::span<double> equated) {
  switch (method.method) {
    case kPostSmooth: {
      const std::span<double> outputs[1] = {equated};
      const double parameters[1] = {method.parameter};
      return equatePostsmoothed(0, static_cast<int>(xSample.size()) - 1, 0, static_cast<int>(ySample.size()) - 1,
                                xSize, ySize, xSample, ySample, outputs, parameters, 0.005) == 0;
    }
    case kPreSmooth: {
      const int degree = static_cast<int>(method.parameter);
      return equatePresmoothed(xSize, ySize, xSample, ySample, degree, degree, equated) > 0;
    }
    case kUnsmoothed:
      return equateEquipercentile(xSample, ySample, equated) != 0;
    case kLinear:
      return equateMeanOrLinear(xSample, ySample, 0, equated) != 0;
    case kMeanEqu:
      return equateMeanOrLinear(xSample, ySample, 1, equated) != 0;
  }
  return false;
}

RunParameters exampleParameters(const MethodCase& method, std::int32_t replications) {
  RunParameters p;
  p.replications = replications;
  p.seed = kExampleSeed;
  p.smoothingParameter = method.parameter;
  p.method = method.method;
  p.columns = {2, 3, 4};
  p.scale = {1.0, 36.0, 1.0};
  return p;
}

benchmark::internal::Benchmark* withMinimum(benchmark::internal::Benchmark* b) {
  return b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

}  // namespace varrow::bench
