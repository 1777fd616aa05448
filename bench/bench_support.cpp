#include "bench_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "engine/population.h"
#include "engine/population_input.h"
#include "engine/sampling.h"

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
  if (!preparePopulation(input, true, forms.population).ok()) cannotRun("cannot prepare " + forms.inputPath);
  return forms;
}

}  // namespace

const ExampleForms& exampleForms() {
  static const ExampleForms forms = loadExample();
  return forms;
}

void drawExampleRun(std::vector<std::int32_t>& xCounts, std::vector<std::int32_t>& yCounts) {
  const ExampleForms& forms = exampleForms();
  Generator generator(kExampleSeed);
  for (std::int32_t r = 0; r < kExampleReplications; ++r) {
    drawMultinomialSample(generator, forms.population.xSampleSize, 10.0, forms.population.xCumulative, forms.population.xTable,
                          xCounts);
    drawMultinomialSample(generator, forms.population.ySampleSize, 10.0, forms.population.yCumulative, forms.population.yTable,
                          yCounts);
    benchmark::DoNotOptimize(xCounts.data());
    benchmark::DoNotOptimize(yCounts.data());
    benchmark::ClobberMemory();
  }
}

bool equateSample(const MethodCase& method, double xSize, double ySize, std::span<const double> xSample,
                  std::span<const double> ySample, EquatingWorkspace& workspace, std::span<double> equated) {
  const EquatingInput input{xSample, ySample, xSize, ySize};
  return equateMethod({method.method, method.parameter}, input, workspace, equated).ok();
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
  return b->ComputeStatistics("min",
                              [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

const SamplePool& samplePool() {
  static const SamplePool pool = [] {
    const ExampleForms& forms = exampleForms();
    SamplePool p;
    std::vector<std::int32_t> xCounts(forms.population.xCumulative.size());
    std::vector<std::int32_t> yCounts(forms.population.yCumulative.size());
    Generator generator(kExampleSeed);
    for (int r = 0; r < 64; ++r) {
      drawMultinomialSample(generator, forms.population.xSampleSize, 10.0, forms.population.xCumulative, forms.population.xTable,
                            xCounts);
      drawMultinomialSample(generator, forms.population.ySampleSize, 10.0, forms.population.yCumulative, forms.population.yTable,
                            yCounts);
      std::vector<double> xs, ys;
      for (const std::int32_t c : xCounts) xs.push_back(c / static_cast<double>(forms.population.xSampleSize));
      for (const std::int32_t c : yCounts) ys.push_back(c / static_cast<double>(forms.population.ySampleSize));
      p.x.push_back(std::move(xs));
      p.y.push_back(std::move(ys));
    }
    return p;
  }();
  return pool;
}

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

}  // namespace varrow::bench
