#pragma once
// Fixtures and a plain second implementation for the kernel equating tests: every sum over all
// scores, no cut-off, no recurrence, the inverse by bisection.

#include <cmath>
#include <cstddef>
#include <numeric>
#include <span>
#include <vector>

namespace varrow::kernel_fixtures {

// The 40-item example's counts (examples/forms40.txt), about 3000 a form.
inline const std::vector<double> kCountsX{0,   0,   1,   2,   4,   6,   10,  15,  21,  28,  37,  46,  57,  68,
                                          80,  92,  104, 116, 127, 137, 146, 153, 158, 161, 161, 160, 155, 149,
                                          140, 129, 116, 102, 88,  72,  58,  43,  31,  20,  11,  5,   1};
inline const std::vector<double> kCountsY{0,   0,   0,   1,   2,   3,   5,   7,   11,  15,  21,  28,  36,  45,
                                          55,  66,  77,  89,  102, 114, 126, 137, 147, 155, 161, 165, 167, 166,
                                          162, 155, 145, 133, 119, 103, 85,  68,  51,  35,  21,  10,  3};
// A small rough sample: empty scores inside and at the ends.
inline const std::vector<double> kJagged{0, 3, 0, 5, 2, 8, 0, 12, 9, 15, 11, 7, 0, 4, 2, 1, 0};

inline std::vector<double> normalised(const std::vector<double>& counts) {
  const double total = std::accumulate(counts.begin(), counts.end(), 0.0);
  std::vector<double> r(counts.size());
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = counts[i] / total;
  return r;
}

// The example's distributions with every score given some probability, as presmoothing would.
inline std::vector<double> smoothed(const std::vector<double>& counts) {
  std::vector<double> c = counts;
  for (double& v : c) v += 0.5;
  return normalised(c);
}

inline double normalCdf(double u) { return 0.5 * std::erfc(-u / std::sqrt(2.0)); }
inline double normalDensity(double u) { return std::exp(-0.5 * u * u) / std::sqrt(2.0 * 3.14159265358979323846); }

struct PlainKernel {
  std::vector<double> r;
  double mean = 0.0, variance = 0.0, a = 1.0, h = 1.0;

  PlainKernel(std::span<const double> probabilities, double bandwidth)
      : r(probabilities.begin(), probabilities.end()), h(bandwidth) {
    for (std::size_t j = 0; j < r.size(); ++j) mean += static_cast<double>(j) * r[j];
    for (std::size_t j = 0; j < r.size(); ++j) {
      const double d = static_cast<double>(j) - mean;
      variance += d * d * r[j];
    }
    a = std::sqrt(variance / (variance + h * h));
  }
  double u(std::size_t j, double x) const { return (x - a * static_cast<double>(j) - (1.0 - a) * mean) / (a * h); }
  double cdf(double x) const {
    double s = 0.0;
    for (std::size_t j = 0; j < r.size(); ++j) s += r[j] * normalCdf(u(j, x));
    return s;
  }
  // 1 - F(x) from the complementary tails, precise where F(x) rounds to 1.
  double survival(double x) const {
    double s = 0.0;
    for (std::size_t j = 0; j < r.size(); ++j) s += r[j] * normalCdf(-u(j, x));
    return s;
  }
  double density(double x) const {
    double s = 0.0;
    for (std::size_t j = 0; j < r.size(); ++j) s += r[j] * normalDensity(u(j, x));
    return s / (a * h);
  }
  double derivative(double x) const {
    double s = 0.0;
    for (std::size_t j = 0; j < r.size(); ++j) s -= r[j] * u(j, x) * normalDensity(u(j, x));
    return s / (a * h * a * h);
  }
  double quantile(double p) const {
    double lo = -1e4, hi = 1e4;
    for (int k = 0; k < 200; ++k) {
      const double mid = 0.5 * (lo + hi);
      (cdf(mid) < p ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
  }
};

// e(x) = G^-1(F(x)) at the X scores, all by the plain sums.
inline std::vector<double> plainKernelEquating(std::span<const double> rX, std::span<const double> rY, double hX,
                                               double hY) {
  const PlainKernel x(rX, hX);
  const PlainKernel y(rY, hY);
  std::vector<double> eq(rX.size());
  for (std::size_t i = 0; i < eq.size(); ++i) eq[i] = y.quantile(x.cdf(static_cast<double>(i)));
  return eq;
}

}  // namespace varrow::kernel_fixtures
