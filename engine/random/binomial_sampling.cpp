#include "engine/random/binomial_sampling.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "methods/check.h"

namespace varrow {
namespace {

// A deviate in (0, 1), never 0, so that BTRD's log of it is finite. 32 bits are ample here: a
// binomial draw is the floor of a smooth function of its deviates, so their spacing of 2^-32 moves
// no probability by more than about that much, far below any Monte-Carlo error.
double openUniform(PhiloxStream& stream) { return stream.openUniform32(); }

// ---- inversion (Kachitvichyanukul and Schmeiser 1988, BINV) ------------------------------------

std::int32_t invert(PhiloxStream& stream, std::int32_t n, const BinomialProbability& b) {
  const double atZero = std::exp(static_cast<double>(n) * b.logQ);
  const double scaledOdds = (static_cast<double>(n) + 1.0) * b.odds;
  const std::int32_t last = std::min(n, kInversionSteps);
  for (;;) {
    double u = openUniform(stream);
    double f = atZero;
    for (std::int32_t x = 0;; ++x) {
      if (u <= f) return x;
      if (x == last) break;
      u -= f;
      f *= scaledOdds * kInversionReciprocals[static_cast<std::size_t>(x + 1)] - b.odds;
    }
  }
}

// ---- BTRD (Hörmann 1993) -----------------------------------------------------------------------

// What one BTRD draw needs: the hat's constants a, b, c and 1 / v_r, and n p q, all from n and
// the prepared p. A draw waits for the one before it (its n is what the chain has left), so the
// divisions are arranged to run side by side: 1 / v_r is b / (0.92 b - 4.2). The mode, alpha and
// v_r itself serve only a draw outside the box, and are worked out when one falls there.
struct BtrdConstants {
  double n, p, odds, npq, spread, a, b, c, inverseVr;
  double mode = 0.0, alpha = 0.0, vr = 0.0;
};

// floor(x) as an integer, for x whose floor is one: the truncation, one less below zero.
std::int32_t floorToInt(double x) {
  const auto t = static_cast<std::int32_t>(x);
  return x < 0.0 && static_cast<double>(t) != x ? t - 1 : t;
}

BtrdConstants btrdConstants(std::int32_t n, const BinomialProbability& bp) {
  BtrdConstants k{};
  k.n = n;
  k.p = bp.p;
  k.odds = bp.odds;
  k.npq = k.n * bp.pq;
  k.spread = std::sqrt(k.npq);
  k.b = 1.15 + 2.53 * k.spread;
  k.a = -0.0873 + 0.0248 * k.b + 0.01 * k.p;
  k.c = k.n * k.p + 0.5;
  k.inverseVr = k.b / (0.92 * k.b - 4.2);
  return k;
}

void completeBtrdConstants(BtrdConstants& k) {
  k.mode = std::floor((k.n + 1.0) * k.p);
  const double inverseB = 1.0 / k.b;
  k.alpha = (2.83 + 5.1 * inverseB) * k.spread;
  k.vr = 0.92 - 4.2 * inverseB;
}

// log(k!) - ((k + 1/2) log(k + 1) - (k + 1) + log(2 pi) / 2), Stirling's error: a table up to 9,
// the series beyond.
double stirlingError(double k) {
  static constexpr double kTable[] = {0.08106146679532726, 0.04134069595540929, 0.02767792568499834,
                                      0.02079067210376509, 0.01664469118982119, 0.01387612882307075,
                                      0.01189670994589177, 0.01041126526197209, 0.009255462182712733,
                                      0.008330563433362871};
  if (k < 10.0) return kTable[static_cast<std::size_t>(k)];
  const double r = 1.0 / (k + 1.0);
  const double r2 = r * r;
  return (1.0 / 12.0 - (1.0 / 360.0 - 1.0 / 1260.0 * r2) * r2) * r;
}

// f(to) / f(from) for from < to: a quotient of two products and a power of the odds rather than
// a division per step, so that the three chains of products run side by side.
double probabilityRatio(const BtrdConstants& c, double from, double to) {
  double numerator = 1.0, denominator = 1.0, power = 1.0;
  for (double i = from + 1.0; i <= to; i += 1.0) {
    numerator *= c.n + 1.0 - i;
    denominator *= i;
    power *= c.odds;
  }
  return numerator * power / denominator;
}

// Whether the point (k, v) under the hat lies under f(k) / f(m): by the ratios of neighbouring
// probabilities when k is near the mode, otherwise by the squeeze of log f and, between its two
// bounds, by Stirling's formula.
bool btrdAccepts(const BtrdConstants& c, double k, double v) {
  const double distance = std::abs(k - c.mode);
  if (distance <= 15.0) return k >= c.mode ? v <= probabilityRatio(c, c.mode, k) : v * probabilityRatio(c, k, c.mode) <= 1.0;
  const double logV = std::log(v);
  const double rho = (distance / c.npq) * (((distance / 3.0 + 0.625) * distance + 1.0 / 6.0) / c.npq + 0.5);
  const double t = -distance * distance / (2.0 * c.npq);
  if (logV < t - rho) return true;
  if (logV > t + rho) return false;
  const double nm = c.n - c.mode + 1.0;
  const double h = (c.mode + 0.5) * std::log((c.mode + 1.0) / (c.odds * nm)) + stirlingError(c.mode) +
                   stirlingError(c.n - c.mode);
  const double nk = c.n - k + 1.0;
  return logV <= h + (c.n + 1.0) * std::log(nm / nk) + (k + 0.5) * std::log(nk * c.odds / (k + 1.0)) -
                     stirlingError(k) - stirlingError(c.n - k);
}

std::int32_t btrd(PhiloxStream& stream, std::int32_t n, const BinomialProbability& bp) {
  BtrdConstants c = btrdConstants(n, bp);
  bool complete = false;
  for (;;) {
    double v = openUniform(stream);
    double u = v * c.inverseVr;
    // Most draws fall in the box under the hat's middle (v / v_r up to 0.86) and are taken at once.
    if (u <= 0.86) {
      u -= 0.43;
      return floorToInt((2.0 * c.a / (0.5 - std::abs(u)) + c.b) * u + c.c);
    }
    if (!complete) {
      completeBtrdConstants(c);
      complete = true;
    }
    if (u >= 1.0) {
      u = openUniform(stream) - 0.5;
    } else {
      // v's place in the strips beside the box gives u; a fresh deviate gives the height.
      u -= 0.93;
      u = std::copysign(0.5, u) - u;
      v = openUniform(stream) * c.vr;
    }
    const double us = 0.5 - std::abs(u);
    const double k = std::floor((2.0 * c.a / us + c.b) * u + c.c);
    if (k < 0.0 || k > c.n) continue;
    if (btrdAccepts(c, k, v * c.alpha / (c.a / (us * us) + c.b))) return static_cast<std::int32_t>(k);
  }
}

}  // namespace

bool btrdAcceptsPoint(const BtrdShape& shape, double k, double v) {
  BtrdConstants c{};
  c.n = shape.n;
  c.odds = shape.odds;
  c.npq = shape.npq;
  c.mode = shape.mode;
  return btrdAccepts(c, k, v);
}

BinomialProbability prepareBinomial(double p) {
  VARROW_ASSERT(p >= 0.0 && p <= 1.0);
  BinomialProbability b;
  b.reflected = p > 0.5;
  b.p = b.reflected ? 1.0 - p : p;
  if (p <= 0.0 || p >= 1.0) {
    b.p = 0.0;
    return b;
  }
  b.logQ = std::log1p(-b.p);
  b.odds = b.p / (1.0 - b.p);
  b.pq = b.p * (1.0 - b.p);
  return b;
}

void conditionalProportions(std::span<const double> proportions, std::span<double> conditional) {
  VARROW_ASSERT(conditional.size() == proportions.size());
  double tail = 0.0;
  for (std::size_t k = proportions.size(); k-- > 0;) {
    VARROW_ASSERT(proportions[k] >= 0.0);
    // Added from the far end, so that the last positive proportion is its own tail and divides to 1.
    tail += proportions[k];
    conditional[k] = tail > 0.0 ? std::min(1.0, proportions[k] / tail) : 0.0;
  }
}

void prepareChain(std::span<const double> conditional, std::span<BinomialProbability> chain) {
  VARROW_ASSERT(chain.size() == conditional.size());
  for (std::size_t k = 0; k < chain.size(); ++k) chain[k] = prepareBinomial(conditional[k]);
}

std::int32_t drawBinomial(PhiloxStream& stream, std::int32_t n, const BinomialProbability& p) {
  VARROW_ASSERT(n >= 0);
  if (n == 0 || p.p == 0.0) return p.reflected ? n : 0;
  // floor((n + 1) p) < 10 exactly when (n + 1) p < 10.
  const bool small = (static_cast<double>(n) + 1.0) * p.p < kBtrdSmallestMode;
  const std::int32_t x = small ? invert(stream, n, p) : btrd(stream, n, p);
  return p.reflected ? n - x : x;
}

void drawMultinomialByBinomials(PhiloxStream& stream, std::int32_t N, std::span<const BinomialProbability> chain,
                                std::span<std::int32_t> counts) {
  VARROW_ASSERT(N >= 0 && counts.size() == chain.size());
  std::int32_t remaining = N;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    const std::int32_t drawn = remaining == 0 ? 0 : drawBinomial(stream, remaining, chain[k]);
    counts[k] = drawn;
    remaining -= drawn;
  }
  VARROW_ASSERT(remaining == 0);
}

void drawMultinomialPair(const MultinomialDraw& first, const MultinomialDraw& second) {
  VARROW_ASSERT(first.n >= 0 && first.counts.size() == first.chain.size());
  VARROW_ASSERT(second.n >= 0 && second.counts.size() == second.chain.size());
  std::int32_t firstLeft = first.n, secondLeft = second.n;
  const std::size_t longest = std::max(first.counts.size(), second.counts.size());
  for (std::size_t k = 0; k < longest; ++k) {
    if (k < first.counts.size()) {
      first.counts[k] = firstLeft == 0 ? 0 : drawBinomial(*first.stream, firstLeft, first.chain[k]);
      firstLeft -= first.counts[k];
    }
    if (k < second.counts.size()) {
      second.counts[k] = secondLeft == 0 ? 0 : drawBinomial(*second.stream, secondLeft, second.chain[k]);
      secondLeft -= second.counts[k];
    }
  }
  VARROW_ASSERT(firstLeft == 0 && secondLeft == 0);
}

}  // namespace varrow
