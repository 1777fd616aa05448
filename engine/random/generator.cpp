#include "engine/random/generator.h"

#include <initializer_list>

#include "methods/check.h"

namespace varrow {

namespace generator_detail {
namespace {

// Schrage's quotient and remainder change where s crosses multiples of 127773; the extremes,
// those crossings and a stretch of the generator's own sequence.
constexpr bool foldedStepsAgree() {
  const auto schrage = [](std::int32_t s) { return congruentialStep(s); };
  for (const std::int32_t s : {1, 2, kMultiplier, kQuotient - 1, kQuotient, kQuotient + 1, 2 * kQuotient,
                               kGeneratorModulus / 2, kGeneratorModulus - kQuotient, kGeneratorModulus - 2,
                               kGeneratorModulus - 1}) {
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

// Both slot functions rise in steps with y; they agree everywhere when they agree on both sides
// of every step of one of them.
constexpr bool shuffleSlotsAgree() {
  constexpr std::int32_t top = kGeneratorModulus - 1;
  if (shuffleSlot(1) != shuffleSlotByProduct(1) || shuffleSlot(top) != shuffleSlotByProduct(top)) return false;
  for (int slot = 1; slot < kShuffleSize; ++slot) {
    std::int32_t lo = 1;
    std::int32_t hi = top;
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

}  // namespace
}  // namespace generator_detail

double Generator::uniform() {
  const auto j = static_cast<int>(y_ * generator_detail::kShuffleScale);
  VARROW_ASSERT(j >= 0 && j < kShuffleSize);
  y_ = table_[j];
  table_[j] = next();
  return y_ * generator_detail::kReciprocal;
}

}  // namespace varrow
