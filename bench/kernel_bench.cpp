// Kernel equating against log-linear presmoothing of the same degree, on samples of the 40-item
// example: the kernel's cost on top of the presmoothing it starts with.

#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engine/random/sampling.h"
#include "methods/kernel/kernel_equating.h"
#include "methods/log_linear.h"

namespace varrow::bench {
namespace {

// One degree serves both forms in both methods, so presmoothing and the kernel fit the same
// log-linear model and their difference in time is the kernel's own work.
constexpr int kDegree = 6;

// With search, hX and hY stay at 0.0, the setting the pen1_search variants run with; without it
// both are fixed at 0.65 for the given_h variants.
KernelSettings kernelSettings(bool search) {
  KernelSettings k;
  k.degreeX = kDegree;
  k.degreeY = kDegree;
  // The example's PEN1 bandwidths are near 0.65.
  k.hX = search ? 0.0 : 0.65;
  k.hY = search ? 0.0 : 0.65;
  return k;
}

// Each iteration equates the next sample of the pool, wrapping round: with a pool of 4 the samples
// go 0, 1, 2, 3, 0. A zero return is a failure and ends the benchmark with an error.
void BM_Presmooth(benchmark::State& state) {
  const SamplePool& s = samplePool();
  const Population& population = exampleForms().population;
  // Sized from the first sample, so every sample in the pool is taken to have as many score points
  // as it.
  std::vector<double> eq(s.x[0].size());
  PresmoothWorkspace workspace;
  std::size_t next = 0;
  for (auto _ : state) {
    if (equatePresmoothed(population.xSampleSize, population.ySampleSize, s.x[next], s.y[next], kDegree, kDegree, eq, workspace) == 0) {
      state.SkipWithError("presmoothing failed");
      break;
    }
    benchmark::DoNotOptimize(eq.data());
    next = (next + 1) % s.x.size();
  }
}

void BM_Kernel(benchmark::State& state, bool search) {
  const SamplePool& s = samplePool();
  const Population& population = exampleForms().population;
  const KernelSettings settings = kernelSettings(search);
  std::vector<double> eq(s.x[0].size());
  KernelWorkspace workspace;
  // Filled by equateKernel through the pointer on each call; only its evaluations are read here.
  KernelBandwidths used;
  std::size_t next = 0;
  int evaluations = 0;
  for (auto _ : state) {
    if (equateKernel(population.xSampleSize, population.ySampleSize, s.x[next], s.y[next], settings, eq, workspace, &used) == 0) {
      state.SkipWithError("kernel equating failed");
      break;
    }
    evaluations += used.evaluations;
    benchmark::DoNotOptimize(eq.data());
    next = (next + 1) % s.x.size();
  }
  // The per-iteration mean of penalty evaluations, skipped when no iteration was counted so that
  // nothing is divided by zero.
  if (state.iterations() > 0)
    state.counters["penalties_per_rep"] = static_cast<double>(evaluations) / static_cast<double>(state.iterations());
}

// Both on the same sample in turn, each timed apart in processor time, so that other work on a
// shared machine slows the two alike: the ratio is the figure to read.
void BM_KernelOverPresmooth(benchmark::State& state, bool search) {
  // Both methods write the same eq vector; the kernel overwrites the presmoothed result, which
  // only matters as work to time.
  const SamplePool& s = samplePool();
  const Population& population = exampleForms().population;
  const KernelSettings settings = kernelSettings(search);
  std::vector<double> eq(s.x[0].size());
  KernelWorkspace kernelWorkspace;
  PresmoothWorkspace presmoothWorkspace;
  double kernelTime = 0.0;
  double presmoothTime = 0.0;
  std::size_t next = 0;
  for (auto _ : state) {
    // Three clock readings bracket the two calls, with DoNotOptimize inside each bracket so that
    // the work is not moved or dropped outside it.
    const double start = threadSeconds();
    const int presmoothed = equatePresmoothed(population.xSampleSize, population.ySampleSize, s.x[next], s.y[next], kDegree, kDegree, eq,
                                              presmoothWorkspace);
    benchmark::DoNotOptimize(eq.data());
    const double middle = threadSeconds();
    const int kernel = equateKernel(population.xSampleSize, population.ySampleSize, s.x[next], s.y[next], settings, eq, kernelWorkspace);
    benchmark::DoNotOptimize(eq.data());
    const double end = threadSeconds();
    // Checked after both are timed, so a failed iteration's times are never added to the totals.
    if (presmoothed == 0 || kernel == 0) {
      state.SkipWithError("an equating failed");
      break;
    }
    presmoothTime += middle - start;
    kernelTime += end - middle;
    next = (next + 1) % s.x.size();
  }
  // Zero presmoothing time means no iteration completed, and the ratio would divide by zero.
  if (presmoothTime <= 0.0) return;
  // Turns summed seconds into microseconds per iteration: 0.05 s over 1000 iterations gives 0.05 ×
  // 1e6 / 1000 = 50 us.
  const double perRep = 1e6 / static_cast<double>(state.iterations());
  state.counters["kernel_over_presmooth"] = kernelTime / presmoothTime;
  state.counters["kernel_us"] = kernelTime * perRep;
  state.counters["presmooth_us"] = presmoothTime * perRep;
}

// Registers five benchmarks: presmoothing alone, then for each variant the kernel alone and the
// kernel paired with presmoothing.
int registerKernelBenchmarks() {
  withMinimum(benchmark::RegisterBenchmark("BM_KernelPresmooth/degree6", BM_Presmooth))->Unit(benchmark::kMicrosecond);
  for (const bool search : {false, true}) {
    const std::string variant = search ? "pen1_search" : "given_h";
    withMinimum(benchmark::RegisterBenchmark(("BM_Kernel/" + variant).c_str(), BM_Kernel, search))
        ->Unit(benchmark::kMicrosecond);
    withMinimum(
        benchmark::RegisterBenchmark(("BM_KernelOverPresmooth/" + variant).c_str(), BM_KernelOverPresmooth, search))
        ->Unit(benchmark::kMicrosecond);
  }
  return 0;
}
// Registration happens during static initialisation, before main asks the library to run anything.
const int registered = registerKernelBenchmarks();

}  // namespace
}  // namespace varrow::bench
