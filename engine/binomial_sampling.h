#pragma once
// Multinomial samples as a chain of binomials: the count of category 0 is Binomial(N, p0), that
// of category 1 Binomial(N - n0, p1 / (1 - p0)), and so on, so that a sample costs a binomial
// variate per category whatever N is. The binomial variates are Boost.Random's
// binomial_distribution: inversion for a small mean, otherwise BTRD of Hörmann (1993), "The
// generation of binomial random variates", Journal of Statistical Computation and Simulation 46.
// Both are fixed algorithms on the stream's deviates, so every platform draws the same counts.

#include <cstdint>
#include <span>

#include "engine/philox_stream.h"

namespace varrow {

// Writes conditional[k] = p[k] / (p[k] + ... + p[n - 1]) for the proportions p (n entries, none
// negative, some positive; conditional has n entries). The last category with a positive
// proportion gets exactly 1 and every later one 0, so that the chain always ends there.
void conditionalProportions(std::span<const double> proportions, std::span<double> conditional);

// A Binomial(n, p) variate for 0 <= n < 2^31 and p in [0, 1], from the stream.
std::int32_t drawBinomial(PhiloxStream& stream, std::int32_t n, double p);

// Draws a sample of N examinees (0 <= N < 2^31) from the conditional proportions (see above) and
// writes each category's count into counts (as many entries). Categories are taken in order and
// the chain stops drawing once nobody is left.
void drawMultinomialByBinomials(PhiloxStream& stream, std::int32_t N, std::span<const double> conditional,
                                std::span<std::int32_t> counts);

}  // namespace varrow
