#include "methods/kernel/continuization.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "methods/check.h"

namespace varrow {

namespace {

constexpr double kTermCut = 9.0;
constexpr double kInvSqrt2 = 0.70710678118654752440;
constexpr double kInvSqrt2Pi = 0.39894228040143267794;
constexpr double kQuantileTolerance = 1e-10;
constexpr int kQuantileIterations = 200;

// The scores j whose |R_j(x)| <= kTermCut: first..last (empty when first > last). R_j decreases
// in j; below first every term is taken as 1 in the distribution function, above last as 0.
struct TermWindow {
  long first = 0;
  long last = -1;
  double r0 = 0.0;     // R_j(x) at j = first
  double step = 0.0;   // R_j - R_{j+1} = 1 / h
};

TermWindow termWindow(const Continuized& c, double x) {
  const double n = static_cast<double>(c.scores->r.size());
  const double centre = (x - c.shift) / c.a;
  TermWindow w;
  w.step = 1.0 / c.h;
  if (!std::isfinite(centre)) return w;
  const double reach = kTermCut * c.h;
  w.first = static_cast<long>(std::clamp(std::ceil(centre - reach), 0.0, n));
  w.last = static_cast<long>(std::clamp(std::floor(centre + reach), -1.0, n - 1.0));
  w.r0 = (x - c.a * static_cast<double>(w.first) - c.shift) / c.spread;
  return w;
}

double normalCdf(double u) { return 0.5 * std::erfc(-u * kInvSqrt2); }

}  // namespace

ScoreDistribution prepareScoreDistribution(std::span<const double> r, std::span<double> cumulative) {
  VARROW_ASSERT(cumulative.size() == r.size());
  ScoreDistribution s;
  double sum = 0.0;
  double mean = 0.0;
  for (std::size_t j = 0; j < r.size(); ++j) {
    sum += r[j];
    cumulative[j] = sum;
    mean += static_cast<double>(j) * r[j];
  }
  double variance = 0.0;
  for (std::size_t j = 0; j < r.size(); ++j) {
    const double d = static_cast<double>(j) - mean;
    variance += d * d * r[j];
  }
  s.r = r;
  s.cumulative = cumulative;
  s.mean = mean;
  s.variance = variance;
  return s;
}

bool continuize(const ScoreDistribution& scores, double h, Continuized& c) {
  if (!(h > 0.0) || !std::isfinite(h) || !(scores.variance > 0.0) || !std::isfinite(scores.variance)) return false;
  Continuized k;
  k.scores = &scores;
  k.h = h;
  k.a = std::sqrt(scores.variance / (scores.variance + h * h));
  k.shift = (1.0 - k.a) * scores.mean;
  k.spread = k.a * h;
  c = k;
  return true;
}

double continuizedCdf(const Continuized& c, double x) {
  double cdf = 0.0;
  double density = 0.0;
  continuizedCdfAndDensity(c, x, cdf, density);
  return cdf;
}

double continuizedDensity(const Continuized& c, double x) {
  const TermWindow w = termWindow(c, x);
  const std::span<const double> r = c.scores->r;
  double sum = 0.0;
  for (long j = w.first; j <= w.last; ++j) {
    const double u = w.r0 - static_cast<double>(j - w.first) * w.step;
    sum += r[static_cast<std::size_t>(j)] * std::exp(-0.5 * u * u);
  }
  return sum * kInvSqrt2Pi / c.spread;
}

double continuizedDensityDerivative(const Continuized& c, double x) {
  const TermWindow w = termWindow(c, x);
  const std::span<const double> r = c.scores->r;
  double sum = 0.0;
  for (long j = w.first; j <= w.last; ++j) {
    const double u = w.r0 - static_cast<double>(j - w.first) * w.step;
    sum += r[static_cast<std::size_t>(j)] * u * std::exp(-0.5 * u * u);
  }
  return -sum * kInvSqrt2Pi / (c.spread * c.spread);
}

void continuizedCdfAndDensity(const Continuized& c, double x, double& cdf, double& density) {
  const TermWindow w = termWindow(c, x);
  const std::span<const double> r = c.scores->r;
  double below = w.first > 0 ? c.scores->cumulative[static_cast<std::size_t>(w.first - 1)] : 0.0;
  double sum = 0.0;
  for (long j = w.first; j <= w.last; ++j) {
    const double u = w.r0 - static_cast<double>(j - w.first) * w.step;
    const double rj = r[static_cast<std::size_t>(j)];
    below += rj * normalCdf(u);
    sum += rj * std::exp(-0.5 * u * u);
  }
  cdf = below;
  density = sum * kInvSqrt2Pi / c.spread;
}

void continuizedDensityAtScores(const Continuized& c, std::span<double> density) {
  const std::span<const double> r = c.scores->r;
  VARROW_ASSERT(density.size() == r.size());
  const long n = static_cast<long>(r.size());
  const double step = 1.0 / c.h;
  // Along j, R_j falls by step, so exp(-R^2/2) changes by a factor that itself changes by the
  // constant exp(-step^2) from one term to the next.
  const double ratioStep = std::exp(-step * step);
  const double scale = kInvSqrt2Pi / c.spread;
  for (long i = 0; i < n; ++i) {
    const double x = static_cast<double>(i);
    const double centre = (x - c.shift) / c.a;
    const double reach = kTermCut * c.h;
    const long first = static_cast<long>(std::clamp(std::ceil(centre - reach), 0.0, static_cast<double>(n)));
    const long last = static_cast<long>(std::clamp(std::floor(centre + reach), -1.0, static_cast<double>(n - 1)));
    double sum = 0.0;
    if (first <= last) {
      // Start at the term nearest the kernel's centre, where the terms are largest, and walk out.
      const long start = std::clamp(static_cast<long>(std::lround(centre)), first, last);
      const double u = (x - c.a * static_cast<double>(start) - c.shift) / c.spread;
      const double top = std::exp(-0.5 * u * u);
      sum = r[static_cast<std::size_t>(start)] * top;
      double term = top;
      double ratio = std::exp(step * u - 0.5 * step * step);
      for (long j = start + 1; j <= last; ++j) {
        term *= ratio;
        ratio *= ratioStep;
        sum += r[static_cast<std::size_t>(j)] * term;
      }
      term = top;
      ratio = std::exp(-step * u - 0.5 * step * step);
      for (long j = start - 1; j >= first; --j) {
        term *= ratio;
        ratio *= ratioStep;
        sum += r[static_cast<std::size_t>(j)] * term;
      }
    }
    density[static_cast<std::size_t>(i)] = sum * scale;
  }
}

bool continuizedQuantile(const Continuized& c, double p, double start, double& y) {
  if (!(p > 0.0 && p < 1.0) || !std::isfinite(start)) return false;
  const double inf = std::numeric_limits<double>::infinity();
  double lo = -inf;
  double hi = inf;
  // An outward step when the bracket is still open on that side: doubled each time it is needed.
  double reach = std::max(c.spread, 1.0);
  double x = start;
  for (int iteration = 0; iteration < kQuantileIterations; ++iteration) {
    double cdf = 0.0;
    double density = 0.0;
    continuizedCdfAndDensity(c, x, cdf, density);
    if (cdf == p) {
      y = x;
      return true;
    }
    (cdf < p ? lo : hi) = x;
    double next = x - (cdf - p) / density;
    if (!(next > lo && next < hi)) {
      if (std::isfinite(lo) && std::isfinite(hi)) {
        next = 0.5 * (lo + hi);
      } else {
        next = std::isfinite(lo) ? lo + reach : hi - reach;
        reach *= 2.0;
      }
    }
    if (std::fabs(next - x) <= kQuantileTolerance || hi - lo <= kQuantileTolerance) {
      y = next;
      return true;
    }
    x = next;
  }
  return false;
}

}  // namespace varrow
