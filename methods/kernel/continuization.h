#pragma once
// Gaussian-kernel continuization of a discrete score distribution (von Davier, Holland and
// Thayer, 2004, The Kernel Method of Test Equating, chapter 4, equations 4.8 to 4.12 in their
// numbering as we read it): X(h) = a (X + h Z) + (1 - a) mu with Z standard normal independent
// of X and a^2 = sigma^2 / (sigma^2 + h^2), so that X(h) keeps the mean mu and the variance
// sigma^2 of X for every bandwidth h > 0. Its distribution function is
//   F_h(x) = sum_j r_j Phi(R_j(x)),   R_j(x) = (x - a x_j - (1 - a) mu) / (a h),
// and its density f_h(x) = sum_j r_j phi(R_j(x)) / (a h).
//
// Scores are x_j = j, j = 0..n - 1. Terms with |R_j(x)| > 9 are taken as exactly 0 or 1 in the
// distribution function and as 0 in the density and its derivative: each such term changes the
// distribution function by less than 1.2e-19 and the density by less than 2.6e-18 / (a h). A tail
// probability below 1e-10 is summed again over every term (Phi by erfc), so that it keeps its
// relative precision down to the smallest doubles. The upper tail 1 - F_h(x) is summed as
// sum_j r_j Phi(-R_j(x)) directly, never as a difference from 1.

#include <span>

namespace varrow {

// A discrete score distribution prepared for continuization: probabilities r (n entries, summing
// to 1), their running sums (cumulative[j] = r_0 + ... + r_j) and its mean and variance. The
// spans refer to the caller's storage.
struct ScoreDistribution {
  std::span<const double> r;
  std::span<const double> cumulative;
  double mean = 0.0;
  double variance = 0.0;
};

// Fills cumulative (r.size() entries) and returns the prepared distribution over r and cumulative.
// r is used as given (the caller normalises it).
ScoreDistribution prepareScoreDistribution(std::span<const double> r, std::span<double> cumulative);

// The instructions the sums over scores run on, slowest first. All give the same bits: the
// avx2 (4 doubles) and avx512 (8 doubles) lanes take independent scores or terms side by side,
// each number's operations and their order as the portable code has them, and the sums along
// the scores stay in score order.
enum class KernelCode { portable, avx2, avx512 };

// The fastest of them this processor and its operating system support.
KernelCode fastestKernelCode();

// The continuized distribution at bandwidth h.
struct Continuized {
  const ScoreDistribution* scores = nullptr;
  double h = 0.0;
  double a = 1.0;       // sqrt(sigma^2 / (sigma^2 + h^2))
  double shift = 0.0;   // (1 - a) mu
  double spread = 0.0;  // a h, the kernel's standard deviation
  // exp(-1 / h^2): along the scores, the factor between neighbouring terms' ratios.
  double ratioStep = 1.0;
  KernelCode code = KernelCode::portable;
};

// Returns false (c untouched) when h is not a positive finite number or the variance is not
// positive: no continuization keeps a zero variance. code is the instructions c's sums use; on
// a processor without them, the fastest it has below them (avx2 without AVX2 gives portable).
bool continuize(const ScoreDistribution& scores, double h, Continuized& c, KernelCode code = fastestKernelCode());

double continuizedCdf(const Continuized& c, double x);
// 1 - F_h(x), summed from the complementary tails (relative precision where F_h(x) is near 1).
double continuizedSurvival(const Continuized& c, double x);

// A probability held on the side where it is small: F_h(x) = value, or 1 - F_h(x) = value when
// upper.
struct TailProbability {
  double value = 0.0;
  bool upper = false;
};

// The percentile rank of x on its smaller side (value at most 1/2, unless the total probability
// differs from 1). value is 0 only when that tail underflows the doubles (below about 1e-308).
TailProbability continuizedRank(const Continuized& c, double x);
double continuizedDensity(const Continuized& c, double x);
// f_h'(x) = -sum_j r_j R_j(x) phi(R_j(x)) / (a h)^2.
double continuizedDensityDerivative(const Continuized& c, double x);

// The density at every score 0..n - 1 (density.size() = n), by a recurrence along the scores
// that needs two exponentials a score instead of one a term: faster than continuizedDensity
// there, and equal to it within a relative 1e-13. Returns sum_j (r_j - density_j)^2, summed in
// score order while the densities are computed (the bandwidth penalty's distance).
double continuizedDensityAtScores(const Continuized& c, std::span<double> density);

// continuizedDensityAtScores for two distributions, their sums taken turn about where the
// instructions allow (each waits on chains of products that the other can fill): the same
// densities and distances as two calls.
void continuizedDensityAtScoresPair(const Continuized& a, std::span<double> densityA, double& distanceA,
                                    const Continuized& b, std::span<double> densityB, double& distanceB);

// Solves F_h(y) = p.value (or 1 - F_h(y) = p.value when p.upper) for y, 0 < p.value < 1, by
// Halley's method (Newton's when Halley's correction factor leaves [1/2, 2]) on that equation,
// or on its logarithm while p.value or the tail at the current point is below 1e-10 (a Gaussian
// tail makes it nearly quadratic there), from
// start, kept inside the bracket the iterations have found
// (bisecting when a step leaves it, doubling outward steps until the bracket closes). Stops
// after a step d of at most 1e-4 whose Newton error estimate |f_h'(y)| d^2 / (2 f_h(y)) is at
// most 1e-12 score points, or when a step or the bracket is at most 1e-10 wide. Returns false
// when p.value is not inside (0, 1) or after 200 iterations.
bool continuizedQuantile(const Continuized& c, TailProbability p, double start, double& y);
// The same for F_h(y) = p, solved on the upper side when p > 1/2.
bool continuizedQuantile(const Continuized& c, double p, double start, double& y);

}  // namespace varrow
