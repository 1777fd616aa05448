/*
 * Blends an equating with the identity score by score: eq[i] becomes w times base[i] plus (1 - w)
 * times i.
 */
#include "methods/small_sample/synthetic.h"

#include <cstddef>

#include "methods/check.h"

namespace varrow {

int equateSynthetic(std::span<const double> base, double w, std::span<double> eq) {
  VARROW_ASSERT(base.size() == eq.size());
  // Written negated so that a NaN weight is also rejected.
  if (!(w >= 0.0 && w <= 1.0)) return 0;
  for (std::size_t i = 0; i < eq.size(); ++i) eq[i] = w * base[i] + (1.0 - w) * static_cast<double>(i);
  return 1;
}

}  // namespace varrow
