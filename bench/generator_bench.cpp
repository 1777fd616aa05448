// The two generators side by side, each pair taken in turn in one benchmark so that both meet the
// same load: one replication of mean equating on the 40-item example (at its sizes and at 20000 a
// form), the default plan sweep on one core, and a single run with philox on one core and on two.

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "engine/study/accumulator.h"
#include "engine/design/population_input.h"
#include "engine/design/random_groups.h"
#include "engine/study/replications.h"
#include "engine/study/run_driver.h"
#include "engine/design/sample_draws.h"
#include "engine/study/sample_size_plan.h"

namespace varrow::bench {
namespace {

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU seconds of replications of mean equating on one thread, draw, equate and accumulate.
double replicationSeconds(const Population& population, GeneratorKind kind, std::int32_t replications) {
  const ScaleSpec scale{1.0, 36.0, 1.0};
  ScoreAccumulator accumulator(population.xCount, scale, conversionGridSize(scale, population.xCount));
  CandidateTrack track{methodCase(kMeanEqu).candidate(), &accumulator, 0, {}};
  ReplicationSettings settings;
  settings.replications = replications;
  settings.scale = scale;
  settings.threads = 1;
  settings.draws = {kind, kExampleSeed};
  const RandomGroupsDesign design(population);
  const double start = threadSeconds();
  const bool ok = runReplications(design, std::span(&track, 1), settings).ok();
  return ok ? threadSeconds() - start : -1.0;
}

// Argument: examinees a form, 0 for the example's own sizes.
void BM_GeneratorReplication(benchmark::State& state) {
  const Population& example = exampleForms().population;
  const auto size = static_cast<int>(state.range(0));
  const Population population = size > 0 ? withSampleSizes(example, size, size) : example;
  constexpr std::int32_t kReplications = 200;
  double legacy = 0.0, philox = 0.0;
  for (auto _ : state) {
    legacy += replicationSeconds(population, GeneratorKind::legacy, kReplications);
    philox += replicationSeconds(population, GeneratorKind::philox, kReplications);
  }
  const double n = static_cast<double>(state.iterations()) * kReplications;
  state.counters["legacy_us"] = legacy / n * 1e6;
  state.counters["philox_us"] = philox / n * 1e6;
  state.counters["legacy_over_philox"] = philox > 0.0 ? legacy / philox : 0.0;
}
const auto* const replicationPair = withMinimum(benchmark::RegisterBenchmark("BM_GeneratorReplication",
                                                                             BM_GeneratorReplication))
                                        ->Arg(0)
                                        ->Arg(20000)
                                        ->Unit(benchmark::kMillisecond);

// Wall-clock seconds of the default sweep (and its confirmations) for one candidate on one core.
double planSeconds(const Population& population, const Candidate& candidate, GeneratorKind kind) {
  PlanSettings s;
  s.candidates = {candidate};
  s.replications = kExampleReplications;
  s.seed = kExampleSeed;
  s.scale = {1.0, 36.0, 1.0};
  s.threads = 1;
  s.generator = kind;
  PlanResult result;
  const double start = wallSeconds();
  const bool ok = runPlan(population, s, result).ok();
  benchmark::DoNotOptimize(result);
  return ok ? wallSeconds() - start : -1.0;
}

void BM_GeneratorPlan(benchmark::State& state, Candidate candidate) {
  const Population& population = exampleForms().population;
  double legacy = 0.0, philox = 0.0;
  for (auto _ : state) {
    legacy += planSeconds(population, candidate, GeneratorKind::legacy);
    philox += planSeconds(population, candidate, GeneratorKind::philox);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["legacy_s"] = legacy / n;
  state.counters["philox_s"] = philox / n;
  state.counters["legacy_over_philox"] = philox > 0.0 ? legacy / philox : 0.0;
}
// The cheapest method and the dearest.
const int planPairs = [] {
  for (const int code : {kMeanEqu, kPostSmooth}) {
    const MethodCase& m = methodCase(code);
    benchmark::RegisterBenchmark(("BM_GeneratorPlan/" + m.name).c_str(), BM_GeneratorPlan, m.candidate())
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return 0;
}();

// A whole example run with philox, as the runner makes it, on one core and then on two.
void BM_PhiloxRunThreads(benchmark::State& state, MethodCase method, std::int32_t replications) {
  RunParameters parameters = exampleParameters(method, replications);
  parameters.generator = GeneratorKind::philox;
  const std::string output =
      (std::filesystem::temp_directory_path() / (std::string("varrow-bench-philox-") + method.name + ".txt")).string();
  double seconds[2] = {0.0, 0.0};
  for (auto _ : state) {
    for (const int threads : {1, 2}) {
      RunOptions options;
      options.threads = threads;
      const double start = wallSeconds();
      const std::string message = runEquatingStudy(parameters, exampleForms().inputPath, output, {}, options);
      seconds[threads - 1] += wallSeconds() - start;
      if (!message.empty()) state.SkipWithError(message.c_str());
    }
  }
  std::filesystem::remove(output);
  const double n = static_cast<double>(state.iterations());
  state.counters["one_core_ms"] = seconds[0] / n * 1e3;
  state.counters["two_cores_ms"] = seconds[1] / n * 1e3;
  state.counters["speedup"] = seconds[1] > 0.0 ? seconds[0] / seconds[1] : 0.0;
}
// The example's runs, and mean equating's at 20 000 replications, where a run's fixed costs
// (reading the forms, the population's equating, writing and syncing the report: about 1.4 ms
// here) no longer outweigh the replications.
const int runPairs = [] {
  for (const int code : {kMeanEqu, kPostSmooth}) {
    const MethodCase& m = methodCase(code);
    withMinimum(benchmark::RegisterBenchmark(("BM_PhiloxRunThreads/" + m.name).c_str(), BM_PhiloxRunThreads, m,
                                             kExampleReplications))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  const MethodCase& mean = methodCase(kMeanEqu);
  withMinimum(benchmark::RegisterBenchmark(("BM_PhiloxRunThreads/" + mean.name + "_20000").c_str(),
                                           BM_PhiloxRunThreads, mean, std::int32_t{20000}))
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  return 0;
}();

}  // namespace
}  // namespace varrow::bench
