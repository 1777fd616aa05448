#pragma once
// Multinomial samples as a chain of binomials: the count of category 0 is Binomial(N, p0), that
// of category 1 Binomial(N - n0, p1 / (1 - p0)), and so on, so that a sample costs a binomial
// variate per category whatever N is.
//
// The binomial variates are our own, from two published algorithms, always on min(p, 1 - p) (a
// draw at p above one half is n minus a draw at 1 - p):
// - mean n p below 10: inversion by a sequential search from 0 whose probabilities are updated by
//   the ratio f(x) / f(x - 1) = ((n + 1) s / x - s), s = p / (1 - p), starting from (1 - p)^n:
//   BINV of Kachitvichyanukul and Schmeiser (1988), "Binomial random variate generation",
//   Communications of the ACM 31(2), 216-222;
// - otherwise BTRD, transformed rejection with decomposition, of Hörmann (1993), "The generation
//   of binomial random variates", Journal of Statistical Computation and Simulation 46, 101-110.
// Both are fixed sequences of IEEE operations (and the C library's exp, log and sqrt) on the
// stream's deviates, so every platform draws the same counts. What depends on p alone is worked
// out once per category (BinomialProbability), so a draw's own set-up is a few operations.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/random/philox_stream.h"

namespace varrow {

// The constants of Binomial(., p) that do not depend on n.
struct BinomialProbability {
  double p = 0.0;          // min(p, 1 - p); 0 when every draw is 0 or n without a deviate
  bool reflected = false;  // whether the draw is n minus a draw at min(p, 1 - p)
  double logQ = 0.0;       // log(1 - p)
  double odds = 0.0;       // p / (1 - p)
  double pq = 0.0;         // p (1 - p)
};

// The constants for probability p in [0, 1].
BinomialProbability prepareBinomial(double p);

// Writes conditional[k] = p[k] / (p[k] + ... + p[n - 1]) for the proportions p (n entries, none
// negative, some positive; conditional has n entries). The last category with a positive
// proportion gets exactly 1 and every later one 0, so that the chain always ends there.
void conditionalProportions(std::span<const double> proportions, std::span<double> conditional);

// Writes chain[k] = prepareBinomial(conditional[k]) (as many entries).
void prepareChain(std::span<const double> conditional, std::span<BinomialProbability> chain);

// A Binomial(n, p) variate for 0 <= n < 2^31, from the stream. A p of 0 or 1 takes no deviate.
std::int32_t drawBinomial(PhiloxStream& stream, std::int32_t n, const BinomialProbability& p);

// Draws a sample of N examinees (0 <= N < 2^31) from the prepared chain of conditional
// proportions (see above) and writes each category's count into counts (as many entries).
// Categories are taken in order and the chain stops drawing once nobody is left.
void drawMultinomialByBinomials(PhiloxStream& stream, std::int32_t N, std::span<const BinomialProbability> chain,
                                std::span<std::int32_t> counts);

// One sample to draw: its stream, size N, prepared chain and counts (as for drawMultinomialByBinomials).
struct MultinomialDraw {
  PhiloxStream* stream;
  std::int32_t n;
  std::span<const BinomialProbability> chain;
  std::span<std::int32_t> counts;
};

// Draws two samples with their categories taken in turn, so that the processor works on both at
// once: each binomial waits for the one before it in its own chain, never for the other chain's.
// The counts are those of drawMultinomialByBinomials on each alone.
void drawMultinomialPair(const MultinomialDraw& first, const MultinomialDraw& second);

// ---- what the lanes of engine/random/binomial_lanes.h share with the draws above ---------------
// drawBinomial(stream, n, p), for n > 0 and p.p > 0, draws before the reflection by inversion
// when (n + 1) p.p < kBtrdSmallestMode and by BTRD otherwise. The lanes repeat both algorithms'
// steps in vectors, operation for operation: a change to either must be made there too (their
// test compares every lane with these draws).

// Below this mode the inversion's search is short and BTRD's hat is not valid.
constexpr double kBtrdSmallestMode = 10.0;

// The inversion's search gives up after this many steps and starts again from a new deviate, as
// the published algorithm does; with a mean below 10 that is the fate of about one draw in 10^60,
// or of a draw whose deviate lies above the rounded sum of all the probabilities.
constexpr int kInversionSteps = 110;

// 1 / x for x = 1 .. kInversionSteps (entry 0 is unused): the search's ratio of neighbouring
// probabilities is ((n + 1) s) * (1 / x) - s.
inline constexpr std::array<double, kInversionSteps + 1> kInversionReciprocals = [] {
  std::array<double, kInversionSteps + 1> r{};
  for (int x = 1; x <= kInversionSteps; ++x) r[static_cast<std::size_t>(x)] = 1.0 / x;
  return r;
}();

// What BTRD's acceptance of a point knows of Binomial(n, p): n, p / (1 - p), n p (1 - p) and the
// mode floor((n + 1) p), each as the draw works it out.
struct BtrdShape {
  double n, odds, npq, mode;
};

// Whether BTRD takes the point k (0 <= k <= n) of a deviate outside the hat's box, v being the
// deviate's height as the algorithm scales it (v alpha / (a / us^2 + b)).
bool btrdAcceptsPoint(const BtrdShape& shape, double k, double v);

}  // namespace varrow
