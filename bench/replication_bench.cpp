// One equating, one replication and a whole run of the 40-item example, per method.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engine/equating/conversion.h"
#include "engine/study/run_driver.h"
#include "engine/random/sampling.h"

namespace varrow::bench {
namespace {

// The method alone, on one sample after another from the pool.
void BM_Equate(benchmark::State& state, MethodCase method) {
  // Uses samples drawn in advance from the pool instead of drawing inside the loop, so only the
  // method's own time is measured; one workspace serves every iteration.
  const ExampleForms& forms = exampleForms();
  const SamplePool& pool = samplePool();
  std::vector<double> equated(forms.population.xProportions.size());
  EquatingWorkspace workspace;
  std::size_t next = 0;
  for (auto _ : state) {
    // On failure the error is recorded and the loop breaks, so no later iteration times a method
    // that has already failed.
    if (!equateSample(method, forms.population.xSampleSize, forms.population.ySampleSize, pool.x[next], pool.y[next],
                      workspace, equated)) {
      state.SkipWithError("the method failed");
      break;
    }
    // Keeps the compiler from dropping the equating, since nothing else reads its result.
    benchmark::DoNotOptimize(equated.data());
    benchmark::ClobberMemory();
    // Cycles through the pool: with 100 samples, the one after index 99 is index 0.
    next = (next + 1) % pool.x.size();
  }
}

// One replication as the driver does it: both draws, the method, the conversion and the sums.
void BM_Replication(benchmark::State& state, MethodCase method) {
  const ExampleForms& forms = exampleForms();
  const std::size_t xN = forms.population.xCumulative.size();
  const std::size_t yN = forms.population.yCumulative.size();
  std::vector<std::int32_t> xCounts(xN), yCounts(yN);
  // sums holds three blocks of xN running totals: equated scores, then unrounded scale scores,
  // then rounded ones.
  std::vector<double> xSample(xN), ySample(yN), equated(xN), unrounded(xN), rounded(xN), sums(3 * xN, 0.0);
  const double xSize = forms.population.xSampleSize;
  const double ySize = forms.population.ySampleSize;
  const ScaleSpec scale{1.0, 36.0, 1.0};
  EquatingWorkspace workspace;
  // Seeded with the example's seed, so every run of this benchmark draws the same sequence of
  // samples.
  Generator generator(kExampleSeed);
  for (auto _ : state) {
    drawMultinomialSample(generator, forms.population.xSampleSize, 10.0, forms.population.xCumulative, forms.population.xTable,
                          xCounts);
    drawMultinomialSample(generator, forms.population.ySampleSize, 10.0, forms.population.yCumulative, forms.population.yTable,
                          yCounts);
    // Counts become proportions of the sample size, the form equateSample takes: 30 of 3000
    // examinees gives 0.01.
    for (std::size_t i = 0; i < xN; ++i) xSample[i] = xCounts[i] / xSize;
    for (std::size_t j = 0; j < yN; ++j) ySample[j] = yCounts[j] / ySize;
    if (!equateSample(method, xSize, ySize, xSample, ySample, workspace, equated)) {
      state.SkipWithError("the method failed");
      break;
    }
    // Converts the equated scores to form Y's scale, filling both the unrounded and the rounded
    // results.
    convertToScale(scale, 0, equated, forms.population.yScale, unrounded, rounded);
    // Each score's three results go to offsets i, xN + i and 2xN + i: with 41 score points, score
    // 5 lands at 5, 46 and 87.
    for (std::size_t i = 0; i < xN; ++i) {
      sums[i] += equated[i];
      sums[xN + i] += unrounded[i];
      sums[2 * xN + i] += rounded[i];
    }
    benchmark::DoNotOptimize(sums.data());
    benchmark::ClobberMemory();
  }
}

std::string reportPath(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("varrow-bench-") + name + ".txt")).string();
}

// A whole run of the example as the runner makes it: input, replications, report.
void BM_Run(benchmark::State& state, MethodCase method) {
  const ExampleForms& forms = exampleForms();
  // The replication count comes from the registered argument, so one function serves both the
  // example count and the 100 and 10000 runs.
  const std::int32_t replications = state.range(0);
  const RunParameters parameters = exampleParameters(method, replications);
  const std::string output = reportPath(method.name.c_str());
  for (auto _ : state) {
    const std::string message = runEquatingStudy(parameters, forms.inputPath, output);
    if (!message.empty()) {
      state.SkipWithError(message.c_str());
      break;
    }
  }
  std::filesystem::remove(output);
  // Items are the examinees drawn: both forms' sample sizes times the replications, per iteration,
  // e.g. (3000 + 3000) × 1000 = 6,000,000.
  const double draws = static_cast<double>(forms.population.xSampleSize + forms.population.ySampleSize) * replications;
  state.SetItemsProcessed(static_cast<std::int64_t>(static_cast<double>(state.iterations()) * draws));
  // An inverted iteration-invariant rate reports elapsed time divided by iterations ×
  // replications, which is the seconds per replication.
  state.counters["per_rep"] = benchmark::Counter(replications, benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}

// A whole run against its draws alone, taken in turn in every iteration so that both meet the
// same conditions on a shared machine; the ratio of their CPU times is the counter.
void BM_RunOverDraws(benchmark::State& state, MethodCase method) {
  const ExampleForms& forms = exampleForms();
  const RunParameters parameters = exampleParameters(method, kExampleReplications);
  const std::string output = reportPath(method.name.c_str());
  std::vector<std::int32_t> xCounts(forms.population.xCumulative.size());
  std::vector<std::int32_t> yCounts(forms.population.yCumulative.size());
  double drawsTime = 0.0;
  double runTime = 0.0;
  for (auto _ : state) {
    const double start = threadSeconds();
    drawExampleRun(xCounts, yCounts);
    const double drawn = threadSeconds();
    const std::string message = runEquatingStudy(parameters, forms.inputPath, output);
    const double done = threadSeconds();
    // The times are read before this check, but a failed run breaks out before they are added.
    if (!message.empty()) {
      state.SkipWithError(message.c_str());
      break;
    }
    drawsTime += drawn - start;
    runTime += done - drawn;
  }
  std::filesystem::remove(output);
  // With no draws time, as when the first iteration fails, no counters are set and nothing is
  // divided by zero.
  if (drawsTime <= 0.0) return;
  // Turns total seconds into microseconds per replication: 2 iterations of 1000 replications give
  // 1e6 / 2000 = 500, so 0.4 s of run time is 200 µs a replication.
  const double perReplication = 1e6 / (static_cast<double>(state.iterations()) * kExampleReplications);
  state.counters["run_over_draws"] = runTime / drawsTime;
  state.counters["run_us_per_rep"] = runTime * perReplication;
  state.counters["draws_us_per_rep"] = drawsTime * perReplication;
}

int registerMethodBenchmarks() {
  for (const MethodCase& m : methodCases()) {
    withMinimum(benchmark::RegisterBenchmark((std::string("BM_Equate/") + m.name).c_str(), BM_Equate, m))
        ->Unit(benchmark::kMicrosecond);
    withMinimum(benchmark::RegisterBenchmark((std::string("BM_Replication/") + m.name).c_str(), BM_Replication, m))
        ->Unit(benchmark::kMicrosecond);
    withMinimum(benchmark::RegisterBenchmark((std::string("BM_Run/") + m.name).c_str(), BM_Run, m))
        ->Arg(kExampleReplications)
        ->Unit(benchmark::kMillisecond);
    withMinimum(benchmark::RegisterBenchmark((std::string("BM_RunOverDraws/") + m.name).c_str(), BM_RunOverDraws, m))
        ->Unit(benchmark::kMillisecond);
    // Fewer and more replications, to show the cost per replication stays the same: for the
    // plain equipercentile method and for presmoothing, the method nearest its target.
    if (m.parameters.method == kUnsmoothed || m.parameters.method == kPreSmooth) {
      // A second BM_Run family under the same name; its arguments 100 and 10000 keep its entries
      // apart from the example-sized one.
      withMinimum(benchmark::RegisterBenchmark((std::string("BM_Run/") + m.name).c_str(), BM_Run, m))
          ->Arg(100)
          ->Arg(10000)
          ->Unit(benchmark::kMillisecond);
    }
  }
  // Returning a value lets registration run during the initialisation of a namespace-scope
  // constant, before any benchmark starts.
  return 0;
}
const int registered = registerMethodBenchmarks();

}  // namespace
}  // namespace varrow::bench
