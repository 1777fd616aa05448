#pragma once
// Mean and linear equating: X raw scores onto the Y scale by the line fixed by the first two
// moments of the two score distributions.

#include <span>

namespace varrow {

struct Moments {
  double mean = 0.0;
  double sd = 0.0;
};

// Population moments of a distribution over raw scores 0..n-1 (n = f.size()); the entries are
// used as probabilities, not divided by their total.
Moments scoreMoments(std::span<const double> f);

// eq (fX.size() entries) receives the Y equivalents. meanOnly nonzero selects mean equating.
// Returns 1, or 0 for linear equating when X has a zero standard deviation (the line is then
// undefined).
int equateMeanOrLinear(std::span<const double> fX, std::span<const double> fY, short meanOnly, std::span<double> eq);

}  // namespace varrow
