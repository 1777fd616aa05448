#pragma once
// Multinomial sampling of score categories from a generator the caller owns (engine/random/generator.h):
// each study, test and benchmark makes its own, so none shares a state with another. The
// generator's documented free functions below keep one process-wide state of their own, which no
// run, test or benchmark of the program draws from.

#include <cstdint>
#include <span>

#include "engine/random/generator.h"

namespace varrow {

// One step of the congruential generator on the process-wide state; returns the new value.
std::int32_t lcgNext();
// Resets the whole process-wide state from a seed. A multiple of 2147483647 cannot drive the
// generator; such a seed is replaced by 1 so that the state stays usable.
void seedRandom(std::int32_t seed);
// The next deviate of the process-wide state, y / 2147483647 for an integer y in 1..2147483646.
double uniformRandom();

// Overwrites f (n = f.size() entries) with its cumulative proportions, the last forced to
// exactly 1, and fills table (trunc(K) + 1 entries) so that table[b] is the first category
// whose cumulative proportion reaches b / K.
void buildCumulative(double K, std::span<double> f, std::span<std::int32_t> table);

// Draws N categories from the cumulative proportions cum (n = cum.size()) and writes how often
// each was drawn into counts (n entries). table may be empty, in which case every search starts
// at category 0. Each deviate goes to the smallest category whose proportion reaches it (the
// last when none does), as a forward scan from table[trunc(u K)] finds it; the scan itself
// starts from a much finer table of the same kind, built per sample, which changes no count.
// The deviates are generator.uniform()'s, in order, and the generator is left after the last.
void drawMultinomialSample(Generator& generator, int N, double K, std::span<const double> cum,
                           std::span<const std::int32_t> table, std::span<std::int32_t> counts);

// The same on the process-wide state (uniformRandom's deviates).
void drawMultinomialSample(int N, double K, std::span<const double> cum, std::span<const std::int32_t> table,
                           std::span<std::int32_t> counts);

}  // namespace varrow
