#include "engine/random/sampling.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "methods/check.h"

namespace varrow {

namespace {

constinit Generator processGenerator;

}  // namespace

std::int32_t lcgNext() { return processGenerator.next(); }

void seedRandom(std::int32_t seed) { processGenerator.seed(seed); }

double uniformRandom() { return processGenerator.uniform(); }

void buildCumulative(double K, std::span<double> f, std::span<std::int32_t> table) {
  VARROW_ASSERT(K >= 0.0 && !f.empty());
  const auto kMax = static_cast<std::int32_t>(K);
  VARROW_ASSERT(table.size() >= static_cast<std::size_t>(kMax) + 1);
  const std::size_t last = f.size() - 1;
  double sum = 0.0;
  std::int32_t next = 0;  // next table entry to fill
  for (std::size_t j = 0; j < f.size(); ++j) {
    sum += f[j];
    // Rounding in the running sum must never leave a deviate without a category.
    if (j == last) sum = 1.0;
    f[j] = sum;
    const double reached = std::trunc(K * sum);
    while (next <= reached && next <= kMax) table[static_cast<std::size_t>(next++)] = static_cast<std::int32_t>(j);
  }
}

namespace {

// ---- the search -------------------------------------------------------------------------------
// Every search finds the smallest category j with u <= cum[j], or the last category when there
// is none. A bucket table, entry b the first category with trunc(K cum[j]) >= b, may start the
// scan at table[trunc(u K)]: every category before it ends below u.

// The plain scan, from the caller's table.
std::size_t scanCategory(double u, double K, std::span<const double> cum, std::span<const std::int32_t> table) {
  const std::size_t last = cum.size() - 1;
  std::size_t j = 0;
  if (!table.empty()) {
    const auto bucket = static_cast<std::size_t>(u * K);
    VARROW_ASSERT(bucket < table.size());
    j = static_cast<std::size_t>(table[bucket]);
    VARROW_ASSERT(j <= last);
  }
  // The last proportion is 1 and stops every search; the bound only guards a table that is not.
  while (j < last && u > cum[j]) ++j;
  return j;
}

// With ten buckets most scans pass several categories and end at an unpredictable step. A
// table of many more buckets, built for each sample, mostly starts the scan where it ends. Its
// bucket count is a power of two, so that u K is exact.
constexpr std::size_t kMaxFineBuckets = 4096;
using FineTable = std::array<std::int32_t, kMaxFineBuckets>;

// Enough buckets that few hold the end of a category, not so many that building them outweighs
// the draws.
std::size_t fineBucketCount(int N, std::size_t categories) {
  const double wanted = 8.0 * std::sqrt(static_cast<double>(N) * static_cast<double>(categories));
  if (!(wanted < static_cast<double>(kMaxFineBuckets))) return kMaxFineBuckets;
  return std::max<std::size_t>(16, std::bit_ceil(static_cast<std::size_t>(wanted)));
}

// Fills table[0..buckets - 1]. Returns false, for the plain scan to take over, when a proportion
// is not a number, since no bucket can then be trusted to start before it.
bool buildFineTable(std::span<const double> cum, std::size_t buckets, FineTable& table) {
  const double K = static_cast<double>(buckets);
  const std::size_t last = cum.size() - 1;
  std::size_t next = 0;
  for (std::size_t j = 0; j < cum.size(); ++j) {
    const double reached = std::trunc(K * cum[j]);
    if (std::isnan(reached)) return false;
    if (next >= buckets || reached < static_cast<double>(next)) continue;
    const std::size_t end = reached >= K ? buckets : static_cast<std::size_t>(reached) + 1;
    std::fill(table.begin() + static_cast<std::ptrdiff_t>(next), table.begin() + static_cast<std::ptrdiff_t>(end),
              static_cast<std::int32_t>(j));
    next = end;
  }
  // Proportions that end below 1 leave the top buckets to the last category, where every
  // scan from them ends.
  std::fill(table.begin() + static_cast<std::ptrdiff_t>(next), table.begin() + static_cast<std::ptrdiff_t>(buckets),
            static_cast<std::int32_t>(last));
  return true;
}

}  // namespace

void drawMultinomialSample(Generator& generator, int N, double K, std::span<const double> cum,
                           std::span<const std::int32_t> table, std::span<std::int32_t> counts) {
  VARROW_ASSERT(!cum.empty() && counts.size() == cum.size());
  std::fill(counts.begin(), counts.end(), 0);
  if (N <= 0) return;
  const std::size_t buckets = fineBucketCount(N, cum.size());
  FineTable fine;
  if (!buildFineTable(cum, buckets, fine)) {
    for (int draw = 0; draw < N; ++draw) ++counts[scanCategory(generator.uniform(), K, cum, table)];
    return;
  }
  // uniform()'s steps, with the state in registers for the whole sample.
  using namespace generator_detail;
  const Generator::State state = generator.state();
  std::int32_t s = state.s;
  std::int32_t y = state.y;
  std::int32_t* const shuffle = state.table;
  const double scale = static_cast<double>(buckets);
  const std::size_t last = cum.size() - 1;
  for (int draw = 0; draw < N; ++draw) {
    VARROW_ASSERT(s >= 1 && s < kGeneratorModulus && y >= 1 && y < kGeneratorModulus);
    const int slot = shuffleSlot(y);
    y = shuffle[slot];
    s = foldedStep(s);
    shuffle[slot] = s;
    const double u = y * kReciprocal;
    auto j = static_cast<std::size_t>(fine[static_cast<std::size_t>(u * scale)]);
    while (j < last && u > cum[j]) ++j;
    ++counts[j];
  }
  state.s = s;
  state.y = y;
}

void drawMultinomialSample(int N, double K, std::span<const double> cum, std::span<const std::int32_t> table,
                           std::span<std::int32_t> counts) {
  drawMultinomialSample(processGenerator, N, K, cum, table, counts);
}

}  // namespace varrow
