// The five methods compared on the same draws against five single runs of the 40-item example.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engine/output/comparison_report.h"
#include "engine/study/run_driver.h"

namespace varrow::bench {
namespace {

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string outputPath(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("varrow-bench-") + name + ".txt")).string();
}

// What the user would otherwise do: one run per method, each reading the input and writing its
// report. False when a run failed.
bool fiveRuns(const std::string& output, std::string& message) {
  for (const MethodCase& m : methodCases()) {
    message = runEquatingStudy(exampleParameters(m, kExampleReplications), exampleForms().inputPath, output);
    if (!message.empty()) return false;
  }
  return true;
}

// The comparison as the runner makes it: input, one stream of draws for all five, the summary.
bool comparison(int threads, const std::string& output, std::string& message) {
  const RunParameters parameters = exampleParameters(methodCases().front(), kExampleReplications);
  Population population;
  Outcome outcome = loadComparisonPopulation(exampleForms().inputPath, parameters, population);
  std::vector<Candidate> candidates;
  for (const MethodCase& m : methodCases()) candidates.push_back(m.candidate());
  ComparisonSettings settings;
  settings.replications = kExampleReplications;
  settings.seed = parameters.seed;
  settings.scale = parameters.scale;
  settings.threads = threads;
  ComparisonResult result;
  if (outcome.ok()) outcome = runComparison(population, candidates, settings, result);
  if (outcome.ok()) outcome = writeComparisonSummary(output, {exampleForms().inputPath, parameters,
                                                              population.xTotal, population.yTotal, ""},
                                                   result);
  message = outcome.message;
  return outcome.ok();
}

// Both taken in turn in every iteration, by the wall clock, since the comparison may use both
// cores; the ratio of the comparison to the five runs is the counter.
void BM_ComparisonOverRuns(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const std::string output = outputPath("comparison");
  double runsTime = 0.0;
  double comparisonTime = 0.0;
  std::string message;
  for (auto _ : state) {
    const double start = wallSeconds();
    if (!fiveRuns(output, message)) break;
    const double ran = wallSeconds();
    if (!comparison(threads, output, message)) break;
    const double compared = wallSeconds();
    runsTime += ran - start;
    comparisonTime += compared - ran;
  }
  std::filesystem::remove(output);
  if (!message.empty()) {
    state.SkipWithError(message.c_str());
    return;
  }
  if (runsTime <= 0.0) return;
  const double iterations = static_cast<double>(state.iterations());
  state.counters["compare_over_runs"] = comparisonTime / runsTime;
  state.counters["compare_ms"] = 1e3 * comparisonTime / iterations;
  state.counters["runs_ms"] = 1e3 * runsTime / iterations;
}

const int registered = [] {
  withMinimum(benchmark::RegisterBenchmark("BM_ComparisonOverRuns", BM_ComparisonOverRuns))
      ->ArgName("threads")
      ->Arg(1)
      ->Arg(2)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  return 0;
}();

}  // namespace
}  // namespace varrow::bench
