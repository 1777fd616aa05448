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
// distribution function by less than 1.2e-19 and the density by less than 2.6e-18 / (a h).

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

// The continuized distribution at bandwidth h.
struct Continuized {
  const ScoreDistribution* scores = nullptr;
  double h = 0.0;
  double a = 1.0;       // sqrt(sigma^2 / (sigma^2 + h^2))
  double shift = 0.0;   // (1 - a) mu
  double spread = 0.0;  // a h, the kernel's standard deviation
};

// Returns false (c untouched) when h is not a positive finite number or the variance is not
// positive: no continuization keeps a zero variance.
bool continuize(const ScoreDistribution& scores, double h, Continuized& c);

double continuizedCdf(const Continuized& c, double x);
double continuizedDensity(const Continuized& c, double x);
// f_h'(x) = -sum_j r_j R_j(x) phi(R_j(x)) / (a h)^2.
double continuizedDensityDerivative(const Continuized& c, double x);

// The density at every score 0..n - 1 (density.size() = n), by a recurrence along the scores
// that needs two exponentials a score instead of one a term: faster than continuizedDensity
// there, and equal to it within a relative 1e-13.
void continuizedDensityAtScores(const Continuized& c, std::span<double> density);

// Solves F_h(y) = p for y, 0 < p < 1, by Halley's method (Newton's when Halley's correction
// factor leaves [1/2, 2]) from start, kept inside the bracket the iterations have found
// (bisecting when a step leaves it, doubling outward steps until the bracket closes). Stops
// after a step d of at most 1e-4 whose Newton error estimate |f_h'(y)| d^2 / (2 f_h(y)) is at
// most 1e-12 score points, or when a step or the
// bracket is at most 1e-10 wide. Returns false when p is not inside (0, 1) or after 200
// iterations.
bool continuizedQuantile(const Continuized& c, double p, double start, double& y);

}  // namespace varrow
