#include "engine/sampling.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/checks.h"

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
  VARROW_EXPECT(j >= 0 && j < kShuffleSize);
  generator.y = generator.table[j];
  generator.table[j] = lcgNext();
  return generator.y * kReciprocal;
}

void buildCumulative(double K, std::span<double> f, std::span<std::int32_t> table) {
  VARROW_EXPECT(K >= 0.0 && !f.empty());
  const auto kMax = static_cast<std::int32_t>(K);
  VARROW_EXPECT(table.size() >= static_cast<std::size_t>(kMax) + 1);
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

void drawMultinomialSample(int N, double K, std::span<const double> cum, std::span<const std::int32_t> table,
                           std::span<std::int32_t> counts) {
  VARROW_EXPECT(!cum.empty() && counts.size() == cum.size());
  std::fill(counts.begin(), counts.end(), 0);
  const std::size_t last = cum.size() - 1;
  for (int draw = 0; draw < N; ++draw) {
    const double u = uniformRandom();
    std::size_t j = 0;
    if (!table.empty()) {
      const auto bucket = static_cast<std::size_t>(u * K);
      VARROW_EXPECT(bucket < table.size());
      j = static_cast<std::size_t>(table[bucket]);
      VARROW_EXPECT(j <= last);
    }
    // The last proportion is 1 and stops every search; the bound only guards a table that is not.
    while (j < last && u > cum[j]) ++j;
    ++counts[j];
  }
}

}  // namespace varrow
