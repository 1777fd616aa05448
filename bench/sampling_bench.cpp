// The floor of a run: the generator and the draws of the multinomial samples.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench_support.h"
#include "engine/random/sampling.h"

namespace varrow::bench {
namespace {

constexpr int kDrawsPerSample = 3000;

// Beta-binomial(n - 1, 6, 4) proportions: a test-score shape, skewed and with thin tails.
std::vector<double> scoreShape(int n) {
  std::vector<double> f(static_cast<std::size_t>(n));
  const double a = 6.0;
  const double b = 4.0;
  const int m = n - 1;
  double total = 0.0;
  for (int k = 0; k <= m; ++k) {
    const double logP = std::lgamma(m + 1.0) - std::lgamma(k + 1.0) - std::lgamma(m - k + 1.0) +
                        std::lgamma(k + a) + std::lgamma(m - k + b) - std::lgamma(m + a + b) + std::lgamma(a + b) -
                        std::lgamma(a) - std::lgamma(b);
    f[static_cast<std::size_t>(k)] = std::exp(logP);
    total += f[static_cast<std::size_t>(k)];
  }
  for (double& v : f) v /= total;
  return f;
}

void perItem(benchmark::State& state, double itemsPerIteration, const char* counter) {
  state.SetItemsProcessed(static_cast<std::int64_t>(static_cast<double>(state.iterations()) * itemsPerIteration));
  state.counters[counter] = benchmark::Counter(itemsPerIteration, benchmark::Counter::kIsIterationInvariantRate |
                                                                       benchmark::Counter::kInvert);
}

void BM_Generator(benchmark::State& state) {
  Generator generator(kExampleSeed);
  for (auto _ : state) {
    double sum = 0.0;
    for (int i = 0; i < kDrawsPerSample; ++i) sum += generator.uniform();
    benchmark::DoNotOptimize(sum);
  }
  perItem(state, kDrawsPerSample, "per_deviate");
}
BENCHMARK(BM_Generator)->Apply([](benchmark::internal::Benchmark* b) { withMinimum(b); });

// Generator and search together, kDrawsPerSample draws a sample, as many categories as the argument.
void BM_Draws(benchmark::State& state) {
  std::vector<double> cum = scoreShape(static_cast<int>(state.range(0)));
  std::vector<std::int32_t> table(11);
  buildCumulative(10.0, cum, table);
  std::vector<std::int32_t> counts(cum.size());
  Generator generator(kExampleSeed);
  for (auto _ : state) {
    drawMultinomialSample(generator, kDrawsPerSample, 10.0, cum, table, counts);
    benchmark::DoNotOptimize(counts.data());
    benchmark::ClobberMemory();
  }
  perItem(state, kDrawsPerSample, "per_draw");
}
BENCHMARK(BM_Draws)->Arg(11)->Arg(41)->Arg(101)->Apply([](benchmark::internal::Benchmark* b) { withMinimum(b); });

void BM_RunDraws(benchmark::State& state) {
  const ExampleForms& forms = exampleForms();
  std::vector<std::int32_t> xCounts(forms.population.xCumulative.size());
  std::vector<std::int32_t> yCounts(forms.population.yCumulative.size());
  for (auto _ : state) drawExampleRun(xCounts, yCounts);
  const double draws =
      static_cast<double>(forms.population.xSampleSize + forms.population.ySampleSize) * kExampleReplications;
  state.SetItemsProcessed(static_cast<std::int64_t>(static_cast<double>(state.iterations()) * draws));
  state.counters["per_rep"] = benchmark::Counter(kExampleReplications, benchmark::Counter::kIsIterationInvariantRate |
                                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_RunDraws)->Unit(benchmark::kMillisecond)->Apply([](benchmark::internal::Benchmark* b) { withMinimum(b); });

}  // namespace
}  // namespace varrow::bench
