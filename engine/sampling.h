#pragma once
// Multinomial sampling of score categories from a generator the caller owns (engine/generator.h):
// each study, test and benchmark makes its own, so none shares a state with another.

#include <cstdint>
#include <span>

#include "engine/generator.h"

namespace varrow {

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

}  // namespace varrow
