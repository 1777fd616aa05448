#pragma once
// Synthetic linking (Kim, von Davier and Haberman, 2008, JEM 45(4)): a weighted average of an
// equating function and the identity, w * e(x) + (1 - w) * x, which trades the equating's
// random error in small samples for the identity's bias.

#include <span>

namespace varrow {

// base holds an equating's Y equivalents of the X scores 0..n - 1 (n = eq.size() entries); eq
// receives the synthetic function and may be the same storage as base. The identity maps X
// score i to Y score i. Returns 1, or 0 when w is not within [0, 1] (eq is then untouched).
// w = 1 gives base exactly, w = 0 the identity exactly.
int equateSynthetic(std::span<const double> base, double w, std::span<double> eq);

}  // namespace varrow
