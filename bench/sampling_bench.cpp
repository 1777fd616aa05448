// The floor of a run: the generator and the draws of the multinomial samples (philox's chains
// alone and in vector lanes too).

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "bench_support.h"
#include "engine/random/binomial_lanes.h"
#include "engine/random/binomial_sampling.h"
#include "engine/random/sampling.h"

namespace varrow::bench {
namespace {

// The deviates per iteration in BM_Generator, the examinees per sample in BM_Draws, and the
// per-item divisor for both.
constexpr int kDrawsPerSample = 3000;

// Beta-binomial(n - 1, 6, 4) proportions: a test-score shape, skewed and with thin tails.
std::vector<double> scoreShape(int n) {
  std::vector<double> f(static_cast<std::size_t>(n));
  const double a = 6.0;
  const double b = 4.0;
  const int m = n - 1;
  double total = 0.0;
  for (int k = 0; k <= m; ++k) {
    // The log of C(m, k) B(k + a, m - k + b) / B(a, b), kept in logs through lgamma so that the
    // factorials of a large m never overflow.
    const double logP = std::lgamma(m + 1.0) - std::lgamma(k + 1.0) - std::lgamma(m - k + 1.0) +
                        std::lgamma(k + a) + std::lgamma(m - k + b) - std::lgamma(m + a + b) + std::lgamma(a + b) -
                        std::lgamma(a) - std::lgamma(b);
    f[static_cast<std::size_t>(k)] = std::exp(logP);
    total += f[static_cast<std::size_t>(k)];
  }
  // Normalised so that the proportions sum to 1 despite rounding in the exponentials.
  for (double& v : f) v /= total;
  return f;
}

void perItem(benchmark::State& state, double itemsPerIteration, const char* counter) {
  // Items processed are iterations × items per iteration; the inverted invariant rate then turns
  // elapsed time into seconds per item.
  state.SetItemsProcessed(static_cast<std::int64_t>(static_cast<double>(state.iterations()) * itemsPerIteration));
  state.counters[counter] = benchmark::Counter(itemsPerIteration, benchmark::Counter::kIsIterationInvariantRate |
                                                                       benchmark::Counter::kInvert);
}

void BM_Generator(benchmark::State& state) {
  Generator generator(kExampleSeed);
  for (auto _ : state) {
    double sum = 0.0;
    // Summing the deviates gives DoNotOptimize a value that depends on every draw, so none of them
    // can be dropped.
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
  // The same 10.0 goes to buildCumulative and to every draw below, together with the 11-entry
  // table filled here.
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
// Runs with 11, 41 and 101 categories, to show how the cost grows with the number of score points.
BENCHMARK(BM_Draws)->Arg(11)->Arg(41)->Arg(101)->Apply([](benchmark::internal::Benchmark* b) { withMinimum(b); });

void BM_RunDraws(benchmark::State& state) {
  const ExampleForms& forms = exampleForms();
  std::vector<std::int32_t> xCounts(forms.population.xCumulative.size());
  std::vector<std::int32_t> yCounts(forms.population.yCumulative.size());
  for (auto _ : state) drawExampleRun(xCounts, yCounts);
  // Items are the examinees of both forms times the example's replications, for each call of
  // drawExampleRun.
  const double draws =
      static_cast<double>(forms.population.xSampleSize + forms.population.ySampleSize) * kExampleReplications;
  state.SetItemsProcessed(static_cast<std::int64_t>(static_cast<double>(state.iterations()) * draws));
  state.counters["per_rep"] = benchmark::Counter(kExampleReplications, benchmark::Counter::kIsIterationInvariantRate |
                                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_RunDraws)->Unit(benchmark::kMillisecond)->Apply([](benchmark::internal::Benchmark* b) { withMinimum(b); });

// One philox sample of the argument's size from a 41-category chain: drawn alone as a replication
// draws it without vectors, and eight at a time in vector lanes (the same counts), side by side.
void BM_BinomialLanes(benchmark::State& state) {
  const std::vector<double> shape = scoreShape(41);
  std::vector<double> conditional(shape.size());
  conditionalProportions(shape, conditional);
  std::vector<BinomialProbability> chain(shape.size());
  // The 41 proportions become conditional ones, then a prepared chain that both timed paths share.
  prepareChain(conditional, chain);
  const auto n = static_cast<std::int32_t>(state.range(0));
  std::array<std::vector<std::int32_t>, kBinomialLanes> counts;
  std::array<std::span<std::int32_t>, kBinomialLanes> spans;
  // Each span views its lane's vector, which is assigned first; the vectors are never resized
  // afterwards, so the spans stay valid.
  for (std::size_t i = 0; i < kBinomialLanes; ++i) spans[i] = counts[i] = std::vector<std::int32_t>(shape.size());
  constexpr std::uint64_t kGroups = 250;
  double alone = 0.0, lanes = 0.0;
  std::uint64_t first = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Stream r is keyed by the seed and r and writes into lane r % kBinomialLanes, so kGroups ×
    // kBinomialLanes samples are drawn one at a time.
    for (std::uint64_t r = first; r < first + kGroups * kBinomialLanes; ++r) {
      PhiloxStream stream(kExampleSeed, r, 0);
      stream.computeAhead(true);
      drawMultinomialByBinomials(stream, n, chain, spans[r % kBinomialLanes]);
    }
    const auto middle = std::chrono::steady_clock::now();
    for (std::uint64_t g = 0; g < kGroups; ++g) {
      // Group g starts at stream first + g × kBinomialLanes, the same stream indices as the loop
      // above; with 8 lanes, g = 1 covers first + 8 to first + 15.
      const LaneGroup group{n, chain, kExampleSeed, first + g * kBinomialLanes, 0, spans};
      drawMultinomialLaneGroups(std::span(&group, 1));
    }
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(counts[0].data());
    alone += std::chrono::duration<double>(middle - start).count();
    lanes += std::chrono::duration<double>(end - middle).count();
    // Advancing first gives every iteration new streams, so no iteration repeats the previous
    // iteration's draws.
    first += kGroups * kBinomialLanes;
  }
  // Both times are divided per sample (iterations × 250 × lanes samples) and converted to
  // nanoseconds.
  const double samples = static_cast<double>(state.iterations()) * kGroups * kBinomialLanes;
  state.counters["alone_ns"] = alone / samples * 1e9;
  state.counters["lanes_ns"] = lanes / samples * 1e9;
  // A value above 1 means the lanes are faster; a lanes time of zero reports 0 instead of dividing
  // by it.
  state.counters["alone_over_lanes"] = lanes > 0.0 ? alone / lanes : 0.0;
}
BENCHMARK(BM_BinomialLanes)->Arg(200)->Arg(3000)->Arg(20000)->Unit(benchmark::kMillisecond)->Apply(
    [](benchmark::internal::Benchmark* b) { withMinimum(b); });

}  // namespace
}  // namespace varrow::bench
