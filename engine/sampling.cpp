#include "engine/sampling.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "methods/check.h"

namespace varrow {

namespace {

constexpr std::int32_t kMultiplier = 16807;
constexpr std::int32_t kModulus = 2147483647;
constexpr std::int32_t kQuotient = 127773;  // kModulus / kMultiplier
constexpr std::int32_t kRemainder = 2836;   // kModulus % kMultiplier
constexpr int kShuffleSize = 97;
// Each formed once by a double division and afterwards only multiplied by, so that every
// deviate comes out to the same last bit.
constexpr double kReciprocal = 1.0 / 2147483647.0;
constexpr double kShuffleScale = 97.0 / 2147483647.0;

struct GeneratorState {
  std::int32_t s = 0;
  std::int32_t table[kShuffleSize] = {};
  std::int32_t y = 0;
};

// Schrage's factorisation keeps 16807 * s mod (2^31 - 1) inside 32-bit arithmetic.
constexpr std::int32_t congruentialStep(std::int32_t& s) {
  const std::int32_t h = s / kQuotient;
  const std::int32_t l = s % kQuotient;
  std::int32_t t = kMultiplier * l - kRemainder * h;
  if (t <= 0) t += kModulus;
  s = t;
  return t;
}

constexpr GeneratorState seededState(std::int32_t seed) {
  GeneratorState state;
  // A multiple of the modulus would pin s at the modulus and the shuffle index one past the table.
  state.s = seed % kModulus == 0 ? 1 : seed;
  for (int i = 0; i < kShuffleSize; ++i) congruentialStep(state.s);
  for (int i = 0; i < kShuffleSize; ++i) state.table[i] = congruentialStep(state.s);
  state.y = congruentialStep(state.s);
  return state;
}

// Starts as seed 1 leaves it, so that even an unseeded generator stays inside its table.
constinit GeneratorState generator = seededState(1);

}  // namespace

std::int32_t lcgNext() { return congruentialStep(generator.s); }

void seedRandom(std::int32_t seed) { generator = seededState(seed); }

double uniformRandom() {
  const auto j = static_cast<int>(generator.y * kShuffleScale);
  VARROW_ASSERT(j >= 0 && j < kShuffleSize);
  generator.y = generator.table[j];
  generator.table[j] = lcgNext();
  return generator.y * kReciprocal;
}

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

// ---- the same generator steps in fewer dependent instructions --------------------------------
// A draw is bound by two chains, each step waiting for the last: the congruential value and
// the shuffle slot. The forms below give bit for bit the values of congruentialStep and of
// trunc(y * kShuffleScale) over the range the seeded generator lives in (1..2^31 - 2).

// 16807 s = hi 2^31 + lo, and 2^31 = 1 modulo 2^31 - 1, so the product folds to hi + lo, which
// is below twice the modulus and, the modulus being prime, never a multiple of it.
constexpr std::int32_t foldedStep(std::int32_t s) {
  const std::uint64_t product = static_cast<std::uint64_t>(s) * kMultiplier;
  std::uint64_t t = (product & static_cast<std::uint64_t>(kModulus)) + (product >> 31);
  if (t >= static_cast<std::uint64_t>(kModulus)) t -= static_cast<std::uint64_t>(kModulus);
  return static_cast<std::int32_t>(t);
}

// Schrage's quotient and remainder change where s crosses multiples of 127773; the extremes,
// those crossings and a stretch of the generator's own sequence.
constexpr bool foldedStepsAgree() {
  const auto schrage = [](std::int32_t s) { return congruentialStep(s); };
  for (const std::int32_t s : {1, 2, kMultiplier, kQuotient - 1, kQuotient, kQuotient + 1, 2 * kQuotient,
                               kModulus / 2, kModulus - kQuotient, kModulus - 2, kModulus - 1}) {
    if (foldedStep(s) != schrage(s)) return false;
  }
  std::int32_t s = 1;
  for (int step = 0; step < 20000; ++step) {
    if (foldedStep(s) != schrage(s)) return false;
    s = foldedStep(s);
  }
  return true;
}
static_assert(foldedStepsAgree());

__extension__ typedef unsigned __int128 Wide;

// 97 y / (2^31 - 1) is never an integer and lies at least 1 / (2^31 - 1) below the next one;
// the double product rounds far less than that, so its integer part is floor(97 y / (2^31 - 1)).
// The high half of y times the rounded-up 97 2^64 / (2^31 - 1) adds less than 2^-33 and so has
// the same integer part.
constexpr std::uint64_t kSlotMultiplier =
    static_cast<std::uint64_t>(((Wide{97} << 64) + static_cast<Wide>(kModulus - 1)) / static_cast<Wide>(kModulus));

constexpr int shuffleSlot(std::int32_t y) {
  return static_cast<int>((static_cast<Wide>(static_cast<std::uint64_t>(y)) * kSlotMultiplier) >> 64);
}

constexpr int shuffleSlotByProduct(std::int32_t y) { return static_cast<int>(y * kShuffleScale); }

// Both slot functions rise in steps with y; they agree everywhere when they agree on both sides
// of every step of one of them.
constexpr bool shuffleSlotsAgree() {
  if (shuffleSlot(1) != shuffleSlotByProduct(1) || shuffleSlot(kModulus - 1) != shuffleSlotByProduct(kModulus - 1))
    return false;
  for (int slot = 1; slot < kShuffleSize; ++slot) {
    std::int32_t lo = 1;
    std::int32_t hi = kModulus - 1;
    while (lo < hi) {
      const std::int32_t mid = lo + (hi - lo) / 2;
      if (shuffleSlotByProduct(mid) >= slot)
        hi = mid;
      else
        lo = mid + 1;
    }
    if (shuffleSlot(lo) != shuffleSlotByProduct(lo) || shuffleSlot(lo - 1) != shuffleSlotByProduct(lo - 1))
      return false;
  }
  return true;
}
static_assert(shuffleSlotsAgree());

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

void drawMultinomialSample(int N, double K, std::span<const double> cum, std::span<const std::int32_t> table,
                           std::span<std::int32_t> counts) {
  VARROW_ASSERT(!cum.empty() && counts.size() == cum.size());
  std::fill(counts.begin(), counts.end(), 0);
  if (N <= 0) return;
  const std::size_t buckets = fineBucketCount(N, cum.size());
  FineTable fine;
  if (!buildFineTable(cum, buckets, fine)) {
    for (int draw = 0; draw < N; ++draw) ++counts[scanCategory(uniformRandom(), K, cum, table)];
    return;
  }
  // uniformRandom's steps, with the state in registers for the whole sample.
  std::int32_t s = generator.s;
  std::int32_t y = generator.y;
  std::int32_t* const shuffle = generator.table;
  const double scale = static_cast<double>(buckets);
  const std::size_t last = cum.size() - 1;
  for (int draw = 0; draw < N; ++draw) {
    VARROW_ASSERT(s >= 1 && s < kModulus && y >= 1 && y < kModulus);
    const int slot = shuffleSlot(y);
    y = shuffle[slot];
    s = foldedStep(s);
    shuffle[slot] = s;
    const double u = y * kReciprocal;
    auto j = static_cast<std::size_t>(fine[static_cast<std::size_t>(u * scale)]);
    while (j < last && u > cum[j]) ++j;
    ++counts[j];
  }
  generator.s = s;
  generator.y = y;
}

}  // namespace varrow
