#pragma once
// The seeded uniform generator: the minimal standard congruential generator (multiplier 16807,
// modulus 2^31 - 1, by Schrage's method) read through a 97-entry shuffle table. Each study owns
// one, so that studies running side by side never share a state.

#include <cstdint>

namespace varrow {

inline constexpr std::int32_t kGeneratorModulus = 2147483647;
inline constexpr int kShuffleSize = 97;

namespace generator_detail {

inline constexpr std::int32_t kMultiplier = 16807;
inline constexpr std::int32_t kQuotient = 127773;  // kGeneratorModulus / kMultiplier
inline constexpr std::int32_t kRemainder = 2836;   // kGeneratorModulus % kMultiplier
// Each formed once by a double division and afterwards only multiplied by, so that every
// deviate comes out to the same last bit.
inline constexpr double kReciprocal = 1.0 / 2147483647.0;
inline constexpr double kShuffleScale = 97.0 / 2147483647.0;

// Schrage's factorisation keeps 16807 * s mod (2^31 - 1) inside 32-bit arithmetic.
constexpr std::int32_t congruentialStep(std::int32_t& s) {
  const std::int32_t h = s / kQuotient;
  const std::int32_t l = s % kQuotient;
  std::int32_t t = kMultiplier * l - kRemainder * h;
  if (t <= 0) t += kGeneratorModulus;
  s = t;
  return t;
}

// The same step in fewer dependent instructions: 16807 s = hi 2^31 + lo, and 2^31 = 1 modulo
// 2^31 - 1, so the product folds to hi + lo, below twice the modulus and, the modulus being
// prime, never a multiple of it. Equal to congruentialStep on 1..2^31 - 2 (checked in
// generator.cpp at compile time).
constexpr std::int32_t foldedStep(std::int32_t s) {
  const std::uint64_t product = static_cast<std::uint64_t>(s) * kMultiplier;
  std::uint64_t t = (product & static_cast<std::uint64_t>(kGeneratorModulus)) + (product >> 31);
  if (t >= static_cast<std::uint64_t>(kGeneratorModulus)) t -= static_cast<std::uint64_t>(kGeneratorModulus);
  return static_cast<std::int32_t>(t);
}

__extension__ typedef unsigned __int128 Wide;

// 97 y / (2^31 - 1) is never an integer and lies at least 1 / (2^31 - 1) below the next one;
// the double product rounds far less than that, so its integer part is floor(97 y / (2^31 - 1)).
// The high half of y times the rounded-up 97 2^64 / (2^31 - 1) adds less than 2^-33 and so has
// the same integer part.
inline constexpr std::uint64_t kSlotMultiplier = static_cast<std::uint64_t>(
    ((Wide{97} << 64) + static_cast<Wide>(kGeneratorModulus - 1)) / static_cast<Wide>(kGeneratorModulus));

constexpr int shuffleSlot(std::int32_t y) {
  return static_cast<int>((static_cast<Wide>(static_cast<std::uint64_t>(y)) * kSlotMultiplier) >> 64);
}

constexpr int shuffleSlotByProduct(std::int32_t y) { return static_cast<int>(y * kShuffleScale); }

}  // namespace generator_detail

class Generator {
 public:
  // The state seed 1 leaves, so that even an unseeded generator stays inside its table.
  constexpr Generator() { seed(1); }
  constexpr explicit Generator(std::int32_t seedValue) { seed(seedValue); }

  // Resets the whole state from a seed. A multiple of 2147483647 cannot drive the generator;
  // such a seed is replaced by 1 so that the state stays usable.
  constexpr void seed(std::int32_t seedValue) {
    using generator_detail::congruentialStep;
    // A multiple of the modulus would pin s at the modulus and the shuffle index one past the table.
    s_ = seedValue % kGeneratorModulus == 0 ? 1 : seedValue;
    for (int i = 0; i < kShuffleSize; ++i) congruentialStep(s_);
    for (int i = 0; i < kShuffleSize; ++i) table_[i] = congruentialStep(s_);
    y_ = congruentialStep(s_);
  }

  // One step of the congruential generator; returns the new value.
  std::int32_t next() { return generator_detail::congruentialStep(s_); }

  // The next deviate, y / 2147483647 for an integer y in 1..2147483646.
  double uniform();

  // The state itself, for a sampler that carries it in registers through a whole sample; it must
  // take the steps uniform() takes (see generator_detail) and write s and y back.
  struct State {
    std::int32_t& s;
    std::int32_t* table;
    std::int32_t& y;
  };
  State state() { return {s_, table_, y_}; }

  friend bool operator==(const Generator&, const Generator&) = default;

 private:
  std::int32_t s_ = 1;
  std::int32_t table_[kShuffleSize] = {};
  std::int32_t y_ = 1;
};

}  // namespace varrow
