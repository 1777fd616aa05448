#include "engine/binomial_sampling.h"

#include <algorithm>
#include <cstddef>

#include <boost/random/binomial_distribution.hpp>

#include "methods/check.h"

namespace varrow {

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

std::int32_t drawBinomial(PhiloxStream& stream, std::int32_t n, double p) {
  VARROW_ASSERT(n >= 0 && p >= 0.0 && p <= 1.0);
  if (n == 0 || p <= 0.0) return 0;
  if (p >= 1.0) return n;
  // 64-bit counts: BTRD forms (n + 1) p and n - m + 1, which would overflow at n = 2^31 - 1.
  const boost::random::binomial_distribution<std::int64_t, double> binomial(n, p);
  return static_cast<std::int32_t>(binomial(stream));
}

void drawMultinomialByBinomials(PhiloxStream& stream, std::int32_t N, std::span<const double> conditional,
                                std::span<std::int32_t> counts) {
  VARROW_ASSERT(N >= 0 && counts.size() == conditional.size());
  std::int32_t remaining = N;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    const std::int32_t drawn = remaining == 0 ? 0 : drawBinomial(stream, remaining, conditional[k]);
    counts[k] = drawn;
    remaining -= drawn;
  }
  VARROW_ASSERT(remaining == 0);
}

}  // namespace varrow
