// The sample-size planner on one core and on two: a plan of six sizes and five candidates on the
// 40-item example, the two taken in turn so that both meet the same conditions.

#include <benchmark/benchmark.h>

#include <chrono>

#include "bench_support.h"
#include "engine/study/sample_size_plan.h"

namespace varrow::bench {
namespace {

PlanSettings planSettings(int threads) {
  PlanSettings s;
  for (const MethodCase& m : methodCases()) s.candidates.push_back(m.candidate());
  s.sizes = {{100, 100}, {250, 250}, {500, 500}, {1000, 1000}, {2000, 2000}, {4000, 4000}};
  s.replications = kExampleReplications;
  s.seed = kExampleSeed;
  s.scale = {1.0, 36.0, 1.0};
  s.threads = threads;
  // The draws this benchmark has always timed; generator_bench.cpp sets the two side by side.
  s.generator = GeneratorKind::legacy;
  return s;
}

// Wall-clock seconds of one plan.
double timedPlan(const Population& population, int threads) {
  const auto start = std::chrono::steady_clock::now();
  PlanResult result;
  const Outcome outcome = runPlan(population, planSettings(threads), result);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  benchmark::DoNotOptimize(result);
  return outcome.ok() ? elapsed.count() : -1.0;
}

void BM_PlanThreads(benchmark::State& state) {
  const Population& population = exampleForms().population;
  double one = 0.0, two = 0.0;
  for (auto _ : state) {
    one += timedPlan(population, 1);
    two += timedPlan(population, 2);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["one_core_s"] = one / n;
  state.counters["two_cores_s"] = two / n;
  state.counters["speedup"] = two > 0.0 ? one / two : 0.0;
}
const auto* const registered =
    withMinimum(benchmark::RegisterBenchmark("BM_PlanThreads", BM_PlanThreads))
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

}  // namespace
}  // namespace varrow::bench
