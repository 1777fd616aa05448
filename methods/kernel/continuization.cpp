#include "methods/kernel/continuization.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "methods/check.h"
#include "methods/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VARROW_KERNEL_AVX2 1
// Compiled for AVX2 whatever the build's target; called only where the processor has it.
#define VARROW_AVX2 __attribute__((target("avx2")))
// AVX-512 includes fused multiply-adds: methods/CMakeLists.txt turns contraction off for this file,
// so that no product is fused into a sum.
#define VARROW_AVX512 __attribute__((target("avx512f,avx512dq")))
#else
#define VARROW_KERNEL_AVX2 0
#endif

namespace varrow {

namespace {

constexpr double kTermCut = 9.0;
constexpr double kInvSqrt2 = 0.70710678118654752440;
constexpr double kInvSqrt2Pi = 0.39894228040143267794;
constexpr double kQuantileTolerance = 1e-10;
constexpr double kNewtonLastStep = 1e-4;
constexpr double kPredictedError = 1e-12;
constexpr int kQuantileIterations = 200;
constexpr double kExactBelow = 1e-10;

// The scores j whose |R_j(x)| <= kTermCut: first..last (empty when first > last). R_j decreases
// in j; below first every term is taken as 1 in the distribution function, above last as 0.
struct TermWindow {
  long first = 0;
  long last = -1;
  double r0 = 0.0;     // R_j(x) at j = first
  double step = 0.0;   // R_j - R_{j+1} = 1 / h
};

[[gnu::always_inline]] inline TermWindow termWindow(const Continuized& c, double x) {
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

// Phi over |u| <= kTermCut from a table at the multiples of 1/64 and the Taylor series about the
// nearest one, Phi(u0 + t) = Phi(u0) + phi(u0) sum_m (-1)^m He_m(u0) t^(m+1) / (m + 1)!, with
// He the Hermite polynomials. With |t| <= 1/128 the terms after m = 8 are below 1e-20 at every
// u0 in range: the series is exact to rounding and costs a fraction of erfc.
constexpr int kTablePerUnit = 64;
constexpr int kTableHalf = static_cast<int>(kTermCut) * kTablePerUnit;
constexpr int kSeriesTerms = 9;

struct NormalTable {
  double cdf[2 * kTableHalf + 1];
  double density[2 * kTableHalf + 1];
};

const NormalTable& normalTable() {
  static const NormalTable table = [] {
    NormalTable t{};
    for (int g = -kTableHalf; g <= kTableHalf; ++g) {
      const double u = static_cast<double>(g) / kTablePerUnit;
      t.cdf[g + kTableHalf] = 0.5 * std::erfc(-u * kInvSqrt2);
      t.density[g + kTableHalf] = kInvSqrt2Pi * std::exp(-0.5 * u * u);
    }
    return t;
  }();
  return table;
}

// Phi(u), or Phi(-u) when upper: the mirrored table entry keeps the upper tail's relative
// precision instead of taking it as 1 - Phi(u).
[[gnu::always_inline]] inline double normalTail(double u, const NormalTable& table, bool upper) {
  if (!(std::fabs(u) < kTermCut + 0.5 / kTablePerUnit)) return 0.5 * std::erfc((upper ? u : -u) * kInvSqrt2);
  const double g = std::nearbyint(u * kTablePerUnit);
  const double u0 = g / kTablePerUnit;
  const double t = u - u0;
  const int index = static_cast<int>(g) + kTableHalf;
  // He_m(u0) by its recurrence; the signs and factorials go with the powers of t.
  double hePrevious = 1.0;
  double he = u0;
  double power = t;
  double series = t;
  for (int m = 1; m < kSeriesTerms; ++m) {
    power *= -t / (m + 1);
    series += he * power;
    const double next = u0 * he - m * hePrevious;
    hePrevious = he;
    he = next;
  }
  if (upper) return table.cdf[2 * kTableHalf - index] - table.density[index] * series;
  return table.cdf[index] + table.density[index] * series;
}

}  // namespace

KernelCode fastestKernelCode() {
#if VARROW_KERNEL_AVX2
  if (processorHasAvx512()) return KernelCode::avx512;
  return processorHasAvx2() ? KernelCode::avx2 : KernelCode::portable;
#else
  return KernelCode::portable;
#endif
}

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

bool continuize(const ScoreDistribution& scores, double h, Continuized& c, KernelCode code) {
  if (!(h > 0.0) || !std::isfinite(h) || !(scores.variance > 0.0) || !std::isfinite(scores.variance)) return false;
  Continuized k;
  k.scores = &scores;
  k.h = h;
  k.a = std::sqrt(scores.variance / (scores.variance + h * h));
  k.shift = (1.0 - k.a) * scores.mean;
  k.spread = k.a * h;
  const double step = 1.0 / h;
  k.ratioStep = std::exp(-step * step);
  k.code = std::min(code, fastestKernelCode());
  c = k;
  return true;
}

namespace {

// The sum of term(r_j, R_j(x)) over the scores the window keeps, in score order.
template <class Term>
double windowSum(const Continuized& c, double x, Term term) {
  const TermWindow w = termWindow(c, x);
  const std::span<const double> r = c.scores->r;
  double sum = 0.0;
  for (long j = w.first; j <= w.last; ++j) {
    const double u = w.r0 - static_cast<double>(j - w.first) * w.step;
    sum += term(r[static_cast<std::size_t>(j)], u);
  }
  return sum;
}

}  // namespace

double continuizedDensity(const Continuized& c, double x) {
  const double sum = windowSum(c, x, [](double rj, double u) { return rj * std::exp(-0.5 * u * u); });
  return sum * kInvSqrt2Pi / c.spread;
}

double continuizedDensityDerivative(const Continuized& c, double x) {
  const double sum = windowSum(c, x, [](double rj, double u) { return rj * u * std::exp(-0.5 * u * u); });
  return -sum * kInvSqrt2Pi / (c.spread * c.spread);
}

namespace {

struct KernelSums {
  double tail = 0.0;  // F_h(x), or 1 - F_h(x) summed as such when upper
  double density = 0.0;
  double derivative = 0.0;
};

// The probability of the scores above last, from whichever end keeps it precise.
double massAbove(const ScoreDistribution& s, long last) {
  const long n = static_cast<long>(s.r.size());
  if (last >= n - 1) return 0.0;
  const double total = s.cumulative[static_cast<std::size_t>(n - 1)];
  const double below = last >= 0 ? s.cumulative[static_cast<std::size_t>(last)] : 0.0;
  if (below <= 0.5 * total) return total - below;
  double above = 0.0;
  for (long j = n - 1; j > last; --j) above += s.r[static_cast<std::size_t>(j)];
  return above;
}

// Every term, none cut, the tails by erfc: for tails too small for the window's cut-off to leave
// them their relative precision.
KernelSums exactSums(const Continuized& c, double x, bool upper) {
  const std::span<const double> r = c.scores->r;
  double tail = 0.0;
  double density = 0.0;
  double slope = 0.0;
  for (std::size_t j = 0; j < r.size(); ++j) {
    const double u = (x - c.a * static_cast<double>(j) - c.shift) / c.spread;
    const double e = std::exp(-0.5 * u * u);
    tail += r[j] * 0.5 * std::erfc((upper ? u : -u) * kInvSqrt2);
    density += r[j] * e;
    slope += r[j] * u * e;
  }
  return {tail, density * kInvSqrt2Pi / c.spread, -slope * kInvSqrt2Pi / (c.spread * c.spread)};
}

// Phi(u_k) (Phi(-u_k) when upper) for u_k = r0 - k step, k = k0 .. k0 + count - 1, into out.
void normalTails(double r0, double step, long k0, long count, bool upper, double* out) {
  const NormalTable& table = normalTable();
  for (long k = 0; k < count; ++k) out[k] = normalTail(r0 - static_cast<double>(k0 + k) * step, table, upper);
}

#if VARROW_KERNEL_AVX2
// normalTails four terms at a time, each lane normalTail's operations in its order; a lane whose
// u is outside the table takes the scalar path. out has room for count rounded up to a multiple
// of 4; the entries past count are written and mean nothing.
VARROW_AVX2 void normalTailsAvx2(double r0, double step, long k0, long count, bool upper, double* out) {
  const NormalTable& table = normalTable();
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d perUnit = _mm256_set1_pd(kTablePerUnit);
  // g / 64 is exact, so the product by 1/64 is the same number.
  const __m256d unitsPer = _mm256_set1_pd(1.0 / kTablePerUnit);
  const __m256d limit = _mm256_set1_pd(kTermCut + 0.5 / kTablePerUnit);
  for (long k = 0; k < count; k += 4) {
    const double first = static_cast<double>(k0 + k);
    const __m256d index = _mm256_set_pd(first + 3.0, first + 2.0, first + 1.0, first);
    const __m256d u = _mm256_sub_pd(_mm256_set1_pd(r0), _mm256_mul_pd(index, _mm256_set1_pd(step)));
    const __m256d inTable = _mm256_cmp_pd(_mm256_andnot_pd(sign, u), limit, _CMP_LT_OQ);
    const __m256d g = _mm256_round_pd(_mm256_mul_pd(u, perUnit), _MM_FROUND_CUR_DIRECTION | _MM_FROUND_NO_EXC);
    const __m256d u0 = _mm256_mul_pd(g, unitsPer);
    const __m256d t = _mm256_sub_pd(u, u0);
    const __m256d minusT = _mm256_xor_pd(t, sign);
    __m256d hePrevious = _mm256_set1_pd(1.0);
    __m256d he = u0;
    __m256d power = t;
    __m256d series = t;
    for (int m = 1; m < kSeriesTerms; ++m) {
      // A quotient by 2, 4 or 8 and the product by its exact reciprocal round the same number.
      const __m256d factor = ((m + 1) & m) != 0 ? _mm256_div_pd(minusT, _mm256_set1_pd(m + 1))
                                                : _mm256_mul_pd(minusT, _mm256_set1_pd(1.0 / (m + 1)));
      power = _mm256_mul_pd(power, factor);
      series = _mm256_add_pd(series, _mm256_mul_pd(he, power));
      const __m256d next = _mm256_sub_pd(_mm256_mul_pd(u0, he), _mm256_mul_pd(_mm256_set1_pd(m), hePrevious));
      hePrevious = he;
      he = next;
    }
    const __m128i slot = _mm_add_epi32(_mm256_cvttpd_epi32(g), _mm_set1_epi32(kTableHalf));
    const __m256d zero = _mm256_setzero_pd();
    const __m256d density = _mm256_mask_i32gather_pd(zero, table.density, slot, inTable, 8);
    __m256d value;
    if (upper) {
      const __m128i mirror = _mm_sub_epi32(_mm_set1_epi32(2 * kTableHalf), slot);
      value = _mm256_sub_pd(_mm256_mask_i32gather_pd(zero, table.cdf, mirror, inTable, 8), _mm256_mul_pd(density, series));
    } else {
      value = _mm256_add_pd(_mm256_mask_i32gather_pd(zero, table.cdf, slot, inTable, 8), _mm256_mul_pd(density, series));
    }
    _mm256_storeu_pd(out + k, value);
    const int wanted = count - k >= 4 ? 0xF : (1 << (count - k)) - 1;
    const int outside = ~_mm256_movemask_pd(inTable) & wanted;
    if (outside != 0) {
      for (long l = 0; l < 4; ++l)
        if ((outside >> l) & 1) out[k + l] = normalTail(r0 - static_cast<double>(k0 + k + l) * step, table, upper);
    }
  }
}

// GCC 12's unmasked forms of these start from an undefined register, which -Wmaybe-uninitialized
// reports; the masked forms with every lane on give the same numbers.
constexpr __mmask8 kAllLanes = 0xFF;

// x rounded up, down, or to nearest as the current rounding mode (and nearbyint) does.
[[gnu::always_inline]] VARROW_AVX512 inline __m512d roundWith(__m512d x, int mode) {
  constexpr int kQuiet = _MM_FROUND_NO_EXC;
  switch (mode) {
    case _MM_FROUND_TO_POS_INF: return _mm512_mask_roundscale_pd(x, kAllLanes, x, _MM_FROUND_TO_POS_INF | kQuiet);
    case _MM_FROUND_TO_NEG_INF: return _mm512_mask_roundscale_pd(x, kAllLanes, x, _MM_FROUND_TO_NEG_INF | kQuiet);
    default: return _mm512_mask_roundscale_pd(x, kAllLanes, x, _MM_FROUND_CUR_DIRECTION | kQuiet);
  }
}

[[gnu::always_inline]] VARROW_AVX512 inline __m512d lanesMin(__m512d a, __m512d b) {
  return _mm512_mask_min_pd(a, kAllLanes, a, b);
}
[[gnu::always_inline]] VARROW_AVX512 inline __m512d lanesMax(__m512d a, __m512d b) {
  return _mm512_mask_max_pd(a, kAllLanes, a, b);
}

// normalTailsAvx2 eight terms at a time. out has room for count rounded up to a multiple of 8.
VARROW_AVX512 void normalTailsAvx512(double r0, double step, long k0, long count, bool upper, double* out) {
  const NormalTable& table = normalTable();
  const __m512i sign = _mm512_castpd_si512(_mm512_set1_pd(-0.0));
  const __m512d perUnit = _mm512_set1_pd(kTablePerUnit);
  const __m512d unitsPer = _mm512_set1_pd(1.0 / kTablePerUnit);
  const __m512d limit = _mm512_set1_pd(kTermCut + 0.5 / kTablePerUnit);
  const __m512d lane = _mm512_set_pd(7.0, 6.0, 5.0, 4.0, 3.0, 2.0, 1.0, 0.0);
  for (long k = 0; k < count; k += 8) {
    // first + lane is an integer below 2^53: exact, as the scalar sums are.
    const __m512d index = _mm512_add_pd(_mm512_set1_pd(static_cast<double>(k0 + k)), lane);
    const __m512d u = _mm512_sub_pd(_mm512_set1_pd(r0), _mm512_mul_pd(index, _mm512_set1_pd(step)));
    const __mmask8 inTable = _mm512_cmp_pd_mask(_mm512_abs_pd(u), limit, _CMP_LT_OQ);
    const __m512d g = roundWith(_mm512_mul_pd(u, perUnit), _MM_FROUND_CUR_DIRECTION);
    const __m512d u0 = _mm512_mul_pd(g, unitsPer);
    const __m512d t = _mm512_sub_pd(u, u0);
    const __m512d minusT = _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(t), sign));
    __m512d hePrevious = _mm512_set1_pd(1.0);
    __m512d he = u0;
    __m512d power = t;
    __m512d series = t;
    for (int m = 1; m < kSeriesTerms; ++m) {
      const __m512d factor = ((m + 1) & m) != 0 ? _mm512_div_pd(minusT, _mm512_set1_pd(m + 1))
                                                : _mm512_mul_pd(minusT, _mm512_set1_pd(1.0 / (m + 1)));
      power = _mm512_mul_pd(power, factor);
      series = _mm512_add_pd(series, _mm512_mul_pd(he, power));
      const __m512d next = _mm512_sub_pd(_mm512_mul_pd(u0, he), _mm512_mul_pd(_mm512_set1_pd(m), hePrevious));
      hePrevious = he;
      he = next;
    }
    const __m256i index32 = _mm512_mask_cvttpd_epi32(_mm256_setzero_si256(), kAllLanes, g);
    const __m256i slot = _mm256_add_epi32(index32, _mm256_set1_epi32(kTableHalf));
    const __m512d zero = _mm512_setzero_pd();
    const __m512d density = _mm512_mask_i32gather_pd(zero, inTable, slot, table.density, 8);
    __m512d value;
    if (upper) {
      const __m256i mirror = _mm256_sub_epi32(_mm256_set1_epi32(2 * kTableHalf), slot);
      const __m512d cdf = _mm512_mask_i32gather_pd(zero, inTable, mirror, table.cdf, 8);
      value = _mm512_sub_pd(cdf, _mm512_mul_pd(density, series));
    } else {
      const __m512d cdf = _mm512_mask_i32gather_pd(zero, inTable, slot, table.cdf, 8);
      value = _mm512_add_pd(cdf, _mm512_mul_pd(density, series));
    }
    _mm512_storeu_pd(out + k, value);
    const unsigned wanted = count - k >= 8 ? 0xFFu : (1u << (count - k)) - 1u;
    const unsigned outside = ~static_cast<unsigned>(inTable) & wanted;
    if (outside != 0) {
      for (long l = 0; l < 8; ++l)
        if ((outside >> l) & 1u) out[k + l] = normalTail(r0 - static_cast<double>(k0 + k + l) * step, table, upper);
    }
  }
}
#endif

// The normal tails are taken a chunk at a time, so that they can be evaluated side by side
// before they are summed in score order.
constexpr long kTailChunk = 32;

// F_h (or its complement when upper), f_h and f_h' at x in one pass. exp(-u^2 / 2) follows from
// term to term by a ratio that itself changes by the constant exp(-1 / h^2); the window keeps
// every term and ratio in range. The terms the window drops sum to under 1.2e-19, so a tail
// below kExactBelow is summed again without the cut.
// With kTailOnly the tail alone is summed (the same number); the density and its derivative
// come back as 0 unless the tail is summed again in full.
template <bool kTailOnly, class Tails>
[[gnu::always_inline]] inline KernelSums kernelSumsWith(const Continuized& c, double x, bool upper, Tails tails) {
  const TermWindow w = termWindow(c, x);
  const std::span<const double> r = c.scores->r;
  double tail = 0.0;
  if (upper)
    tail = massAbove(*c.scores, w.last);
  else if (w.first > 0)
    tail = c.scores->cumulative[static_cast<std::size_t>(w.first - 1)];
  double density = 0.0;
  double slope = 0.0;
  double term = kTailOnly ? 0.0 : std::exp(-0.5 * w.r0 * w.r0);
  double ratio = kTailOnly ? 0.0 : std::exp(w.r0 * w.step - 0.5 * w.step * w.step);
  const double ratioStep = c.ratioStep;
  double normal[kTailChunk + 7];
  for (long chunk = w.first; chunk <= w.last; chunk += kTailChunk) {
    const long count = std::min(kTailChunk, w.last - chunk + 1);
    tails(w.r0, w.step, chunk - w.first, count, upper, normal);
    for (long k = 0; k < count; ++k) {
      const long j = chunk + k;
      const double rj = r[static_cast<std::size_t>(j)];
      tail += rj * normal[k];
      if constexpr (kTailOnly) continue;
      const double u = w.r0 - static_cast<double>(j - w.first) * w.step;
      density += rj * term;
      slope += rj * u * term;
      term *= ratio;
      ratio *= ratioStep;
    }
  }
  if (tail < kExactBelow) return exactSums(c, x, upper);
  if constexpr (kTailOnly) return {tail, 0.0, 0.0};
  return {tail, density * kInvSqrt2Pi / c.spread, -slope * kInvSqrt2Pi / (c.spread * c.spread)};
}

template <bool kTailOnly>
KernelSums kernelSumsPortable(const Continuized& c, double x, bool upper) {
  return kernelSumsWith<kTailOnly>(c, x, upper, normalTails);
}

#if VARROW_KERNEL_AVX2
template <bool kTailOnly>
VARROW_AVX2 KernelSums kernelSumsAvx2(const Continuized& c, double x, bool upper) {
  return kernelSumsWith<kTailOnly>(c, x, upper, normalTailsAvx2);
}

template <bool kTailOnly>
VARROW_AVX512 KernelSums kernelSumsAvx512(const Continuized& c, double x, bool upper) {
  return kernelSumsWith<kTailOnly>(c, x, upper, normalTailsAvx512);
}
#endif

template <bool kTailOnly>
KernelSums kernelSumsOn(const Continuized& c, double x, bool upper) {
#if VARROW_KERNEL_AVX2
  if (c.code == KernelCode::avx512) return kernelSumsAvx512<kTailOnly>(c, x, upper);
  if (c.code == KernelCode::avx2) return kernelSumsAvx2<kTailOnly>(c, x, upper);
#endif
  return kernelSumsPortable<kTailOnly>(c, x, upper);
}

KernelSums kernelSums(const Continuized& c, double x, bool upper = false) { return kernelSumsOn<false>(c, x, upper); }

// F_h(x), or 1 - F_h(x) when upper, alone.
double kernelTail(const Continuized& c, double x, bool upper = false) { return kernelSumsOn<true>(c, x, upper).tail; }

}  // namespace

double continuizedCdf(const Continuized& c, double x) { return kernelTail(c, x); }

double continuizedSurvival(const Continuized& c, double x) { return kernelTail(c, x, true); }

TailProbability continuizedRank(const Continuized& c, double x) {
  const bool upper = x > c.scores->mean;
  const double value = kernelTail(c, x, upper);
  // Past the middle the other side is the smaller; 1 - value is exact there.
  if (value > 0.5) return {1.0 - value, !upper};
  return {value, upper};
}

namespace {

[[gnu::always_inline]] inline double squaredGap(double rj, double density) {
  const double d = rj - density;
  return d * d;
}

// The density at the scores, each from its kernel's centre outward: two exponentials a score.
double densityFromCentres(const Continuized& c, std::span<double> density) {
  const std::span<const double> r = c.scores->r;
  VARROW_ASSERT(density.size() == r.size());
  const long n = static_cast<long>(r.size());
  const double step = 1.0 / c.h;
  // Along j, R_j falls by step, so exp(-R^2/2) changes by a factor that itself changes by the
  // constant exp(-step^2) from one term to the next.
  const double ratioStep = c.ratioStep;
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
  double distance = 0.0;
  for (std::size_t j = 0; j < density.size(); ++j) distance += squaredGap(r[j], density[j]);
  return distance;
}


// The lattice form: with j = i - k, R_j(i) = k / h + beta_i where beta_i = ((1 - a) i - (1 - a) mu)
// / (a h) moves by the constant gamma from one score to the next, so
//   exp(-R^2 / 2) = exp(-beta_i^2 / 2) * exp(-k^2 / (2 h^2) - k beta_i / h),
// and every factor follows from its neighbour's by a multiplication: a handful of exponentials
// for all n scores. Each term is at most exp(beta_i^2 / 2), so the products stay within range
// while |beta_i| is below kBetaLimit and the ratios' drift over the scores below kDriftLimit.
constexpr double kBetaLimit = 30.0;
constexpr double kDriftLimit = 300.0;

bool latticeFits(const Continuized& c, double beta0, double gamma, long n) {
  const double span = static_cast<double>(n - 1);
  const double largest = std::max(std::fabs(beta0), std::fabs(beta0 + gamma * span));
  return largest <= kBetaLimit && std::fabs(gamma / c.h) * span <= kDriftLimit;
}

// The lattice's factors at the current score and the constants that carry them to the next.
struct Lattice {
  double ratioStep, downShift, upShift, qRatioStep;
  double q, qRatio, down, up;
  double scale, reach;

  void next() {
    q *= qRatio;
    qRatio *= qRatioStep;
    down *= downShift;
    up *= upShift;
  }
};

Lattice startLattice(const Continuized& c, double beta0, double gamma) {
  const double delta = 1.0 / c.h;
  Lattice l;
  l.ratioStep = c.ratioStep;
  l.downShift = std::exp(-delta * gamma);
  l.upShift = std::exp(delta * gamma);
  l.qRatioStep = std::exp(-gamma * gamma);
  l.q = std::exp(-0.5 * beta0 * beta0);
  l.qRatio = std::exp(-beta0 * gamma - 0.5 * gamma * gamma);
  l.down = std::exp(-0.5 * delta * delta - delta * beta0);
  l.up = std::exp(-0.5 * delta * delta + delta * beta0);
  l.scale = kInvSqrt2Pi / c.spread;
  l.reach = kTermCut * c.h;
  return l;
}

// Score i's terms: r_i plus the walks down to first and up to last.
[[gnu::always_inline]] inline double latticeSum(const Continuized& c, const Lattice& l, long i) {
  const std::span<const double> r = c.scores->r;
  const long n = static_cast<long>(r.size());
  const double centre = (static_cast<double>(i) - c.shift) / c.a;
  const long first = static_cast<long>(std::clamp(std::ceil(centre - l.reach), 0.0, static_cast<double>(i)));
  const long last = static_cast<long>(std::clamp(std::floor(centre + l.reach), static_cast<double>(i),
                                                 static_cast<double>(n - 1)));
  // The walks down and up are independent: taken side by side, neither waits for the other.
  double below = 0.0, above = 0.0;
  double termDown = 1.0, termUp = 1.0;
  double ratioDown = l.down, ratioUp = l.up;
  const long both = std::min(i - first, last - i);
  long m = 1;
  for (; m <= both; ++m) {
    termDown *= ratioDown;
    ratioDown *= l.ratioStep;
    below += r[static_cast<std::size_t>(i - m)] * termDown;
    termUp *= ratioUp;
    ratioUp *= l.ratioStep;
    above += r[static_cast<std::size_t>(i + m)] * termUp;
  }
  for (long j = i - m; j >= first; --j) {
    termDown *= ratioDown;
    ratioDown *= l.ratioStep;
    below += r[static_cast<std::size_t>(j)] * termDown;
  }
  for (long j = i + m; j <= last; ++j) {
    termUp *= ratioUp;
    ratioUp *= l.ratioStep;
    above += r[static_cast<std::size_t>(j)] * termUp;
  }
  return r[static_cast<std::size_t>(i)] + below + above;
}

double densityOnLattice(const Continuized& c, std::span<double> density, double beta0, double gamma) {
  Lattice l = startLattice(c, beta0, gamma);
  double distance = 0.0;
  for (std::size_t i = 0; i < density.size(); ++i) {
    density[i] = latticeSum(c, l, static_cast<long>(i)) * l.q * l.scale;
    distance += squaredGap(c.scores->r[i], density[i]);
    l.next();
  }
  return distance;
}

#if VARROW_KERNEL_AVX2
// base + index doubles without forming a pointer outside the array: the masked loads below read
// no lane whose index is out of range.
const double* offsetAddress(const double* base, long index) {
  return reinterpret_cast<const double*>(reinterpret_cast<std::uintptr_t>(base) +
                                         static_cast<std::uintptr_t>(index) * sizeof(double));
}

// One walk's steps for 4 * kHalves scores side by side: each lane takes its own term while m is
// within its window and adds exactly nothing beyond it. Two halves keep two chains of products
// in flight.
template <int kHalves>
struct LatticeWalk {
  __m256d sum[kHalves], term[kHalves], ratio[kHalves], steps[kHalves];
  long fewest = 0, most = 0;  // the lanes' fewest and most steps

  // A step while every lane is inside its window.
  [[gnu::always_inline]] VARROW_AVX2 void step(const double* r, long index, __m256d ratioStep) {
    for (int half = 0; half < kHalves; ++half) {
      term[half] = _mm256_mul_pd(term[half], ratio[half]);
      ratio[half] = _mm256_mul_pd(ratio[half], ratioStep);
      sum[half] = _mm256_add_pd(sum[half], _mm256_mul_pd(_mm256_loadu_pd(r + index + 4 * half), term[half]));
    }
  }

  [[gnu::always_inline]] VARROW_AVX2 void maskedStep(const double* r, long index, long m, __m256d ratioStep) {
    const __m256d at = _mm256_set1_pd(static_cast<double>(m));
    for (int half = 0; half < kHalves; ++half) {
      const __m256d on = _mm256_cmp_pd(at, steps[half], _CMP_LE_OQ);
      term[half] = _mm256_mul_pd(term[half], ratio[half]);
      ratio[half] = _mm256_mul_pd(ratio[half], ratioStep);
      const __m256d rj = _mm256_maskload_pd(offsetAddress(r, index + 4 * half), _mm256_castpd_si256(on));
      sum[half] = _mm256_add_pd(sum[half], _mm256_and_pd(_mm256_mul_pd(rj, term[half]), on));
    }
  }

  VARROW_AVX2 void countSteps() {
    __m256d low = steps[0], high = steps[0];
    for (int half = 1; half < kHalves; ++half) {
      low = _mm256_min_pd(low, steps[half]);
      high = _mm256_max_pd(high, steps[half]);
    }
    alignas(32) double lanes[8];
    _mm256_store_pd(lanes, low);
    _mm256_store_pd(lanes + 4, high);
    fewest = static_cast<long>(std::min(std::min(lanes[0], lanes[1]), std::min(lanes[2], lanes[3])));
    most = static_cast<long>(std::max(std::max(lanes[4], lanes[5]), std::max(lanes[6], lanes[7])));
  }

  // The steps from m to the end of the longest window.
  [[gnu::always_inline]] VARROW_AVX2 void finish(const double* r, long i, long m, long direction,
                                                 __m256d ratioStep) {
    for (; m <= fewest; ++m) step(r, i + direction * m, ratioStep);
    for (; m <= most; ++m) maskedStep(r, i + direction * m, m, ratioStep);
  }
};

// latticeSum for the scores i .. i + 4 * kHalves - 1, one a lane, each window clamped as
// std::clamp does; down and up hold each score's first ratios. Writes the sums to out.
template <int kHalves>
VARROW_AVX2 void latticeSums(const Continuized& c, const Lattice& l, long i, const double* down, const double* up,
                             double* out) {
  const double* r = c.scores->r.data();
  const __m256d lastScore = _mm256_set1_pd(static_cast<double>(c.scores->r.size()) - 1.0);
  const __m256d reach = _mm256_set1_pd(l.reach);
  const __m256d one = _mm256_set1_pd(1.0);
  LatticeWalk<kHalves> below, above;
  for (int half = 0; half < kHalves; ++half) {
    const double base = static_cast<double>(i + 4 * half);
    const __m256d score = _mm256_set_pd(base + 3.0, base + 2.0, base + 1.0, base);
    const __m256d centre = _mm256_div_pd(_mm256_sub_pd(score, _mm256_set1_pd(c.shift)), _mm256_set1_pd(c.a));
    const __m256d first =
        _mm256_min_pd(_mm256_max_pd(_mm256_ceil_pd(_mm256_sub_pd(centre, reach)), _mm256_setzero_pd()), score);
    const __m256d last = _mm256_min_pd(_mm256_max_pd(_mm256_floor_pd(_mm256_add_pd(centre, reach)), score), lastScore);
    below.sum[half] = above.sum[half] = _mm256_setzero_pd();
    below.term[half] = above.term[half] = one;
    below.ratio[half] = _mm256_load_pd(down + 4 * half);
    above.ratio[half] = _mm256_load_pd(up + 4 * half);
    below.steps[half] = _mm256_sub_pd(score, first);
    above.steps[half] = _mm256_sub_pd(last, score);
  }
  const __m256d ratioStep = _mm256_set1_pd(l.ratioStep);
  below.countSteps();
  above.countSteps();
  // Both walks side by side while both have steps, unmasked while every lane has; then
  // whichever walk is longer on its own.
  const long bothFull = std::min(below.fewest, above.fewest);
  const long both = std::min(below.most, above.most);
  long m = 1;
  for (; m <= bothFull; ++m) {
    below.step(r, i - m, ratioStep);
    above.step(r, i + m, ratioStep);
  }
  for (; m <= both; ++m) {
    below.maskedStep(r, i - m, m, ratioStep);
    above.maskedStep(r, i + m, m, ratioStep);
  }
  below.finish(r, i, m, -1, ratioStep);
  above.finish(r, i, m, 1, ratioStep);
  for (int half = 0; half < kHalves; ++half) {
    const __m256d own = _mm256_loadu_pd(r + i + 4 * half);
    _mm256_storeu_pd(out + 4 * half, _mm256_add_pd(_mm256_add_pd(own, below.sum[half]), above.sum[half]));
  }
}

// Scores i .. i + count - 1 (count 4 or 8) on lanes: their factors taken in score order as the
// portable loop takes them, then density = sum * q * scale lane by lane; their squared gaps join
// distance in score order, overlapping the next group's work.
template <int kHalves>
VARROW_AVX2 void latticeGroup(const Continuized& c, Lattice& l, long i, double* density, double& distance) {
  constexpr int kCount = 4 * kHalves;
  alignas(32) double q[kCount], down[kCount], up[kCount], sum[kCount];
  for (int k = 0; k < kCount; ++k) {
    q[k] = l.q;
    down[k] = l.down;
    up[k] = l.up;
    l.next();
  }
  latticeSums<kHalves>(c, l, i, down, up, sum);
  const __m256d scale = _mm256_set1_pd(l.scale);
  const double* r = c.scores->r.data();
  alignas(32) double gaps[kCount];
  for (int half = 0; half < kHalves; ++half) {
    const __m256d product = _mm256_mul_pd(_mm256_load_pd(sum + 4 * half), _mm256_load_pd(q + 4 * half));
    const __m256d value = _mm256_mul_pd(product, scale);
    _mm256_storeu_pd(density + i + 4 * half, value);
    const __m256d gap = _mm256_sub_pd(_mm256_loadu_pd(r + i + 4 * half), value);
    _mm256_store_pd(gaps + 4 * half, _mm256_mul_pd(gap, gap));
  }
  for (int k = 0; k < kCount; ++k) distance += gaps[k];
}

VARROW_AVX2 double densityOnLatticeAvx2(const Continuized& c, std::span<double> density, double beta0,
                                        double gamma) {
  Lattice l = startLattice(c, beta0, gamma);
  const long n = static_cast<long>(density.size());
  double distance = 0.0;
  long i = 0;
  for (; i + 8 <= n; i += 8) latticeGroup<2>(c, l, i, density.data(), distance);
  for (; i + 4 <= n; i += 4) latticeGroup<1>(c, l, i, density.data(), distance);
  for (; i < n; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    density[k] = latticeSum(c, l, i) * l.q * l.scale;
    distance += squaredGap(c.scores->r[k], density[k]);
    l.next();
  }
  return distance;
}

// LatticeWalk on 8 * kHalves scores, the lanes' windows as masks: a lane past its window adds
// nothing and reads nothing. The loops over the halves are unrolled even at -O2, which would
// otherwise keep the halves' registers in memory and lose most of the lanes' gain.
template <int kHalves>
struct LatticeWalk512 {
  __m512d sum[kHalves], term[kHalves], ratio[kHalves], steps[kHalves];

  // Step m; false once every lane is past its window.
  [[gnu::always_inline]] VARROW_AVX512 bool step(const double* r, long index, long m, __m512d ratioStep) {
    const __m512d at = _mm512_set1_pd(static_cast<double>(m));
    unsigned any = 0;
    #pragma GCC unroll 2
    for (int half = 0; half < kHalves; ++half) {
      const __mmask8 on = _mm512_cmp_pd_mask(at, steps[half], _CMP_LE_OQ);
      any |= on;
      term[half] = _mm512_mul_pd(term[half], ratio[half]);
      ratio[half] = _mm512_mul_pd(ratio[half], ratioStep);
      const __m512d rj = _mm512_maskz_loadu_pd(on, offsetAddress(r, index + 8 * half));
      sum[half] = _mm512_mask_add_pd(sum[half], on, sum[half], _mm512_mul_pd(rj, term[half]));
    }
    return any != 0;
  }
};

// latticeSums for the scores i .. i + 8 * kHalves - 1, of which the first count are scores of
// the distribution; the lanes past them take no step and read nothing. down and up hold each
// score's first ratios.
template <int kHalves>
VARROW_AVX512 void latticeSums512(const Continuized& c, const Lattice& l, long i, long count, const double* down,
                                  const double* up, __m512d* out) {
  const double* r = c.scores->r.data();
  const __m512d lastScore = _mm512_set1_pd(static_cast<double>(c.scores->r.size()) - 1.0);
  const __m512d reach = _mm512_set1_pd(l.reach);
  const __m512d lane = _mm512_set_pd(7.0, 6.0, 5.0, 4.0, 3.0, 2.0, 1.0, 0.0);
  const __m512d none = _mm512_set1_pd(-1.0);
  LatticeWalk512<kHalves> below, above;
  __mmask8 valid[kHalves];
  #pragma GCC unroll 2
  for (int half = 0; half < kHalves; ++half) {
    valid[half] = static_cast<__mmask8>((1u << std::clamp(count - 8L * half, 0L, 8L)) - 1u);
    const __m512d score = _mm512_add_pd(_mm512_set1_pd(static_cast<double>(i + 8 * half)), lane);
    const __m512d centre = _mm512_div_pd(_mm512_sub_pd(score, _mm512_set1_pd(c.shift)), _mm512_set1_pd(c.a));
    const __m512d low = roundWith(_mm512_sub_pd(centre, reach), _MM_FROUND_TO_POS_INF);
    const __m512d high = roundWith(_mm512_add_pd(centre, reach), _MM_FROUND_TO_NEG_INF);
    const __m512d first = lanesMin(lanesMax(low, _mm512_setzero_pd()), score);
    const __m512d last = lanesMin(lanesMax(high, score), lastScore);
    below.sum[half] = above.sum[half] = _mm512_setzero_pd();
    below.term[half] = above.term[half] = _mm512_set1_pd(1.0);
    below.ratio[half] = _mm512_load_pd(down + 8 * half);
    above.ratio[half] = _mm512_load_pd(up + 8 * half);
    below.steps[half] = _mm512_mask_sub_pd(none, valid[half], score, first);
    above.steps[half] = _mm512_mask_sub_pd(none, valid[half], last, score);
  }
  const __m512d ratioStep = _mm512_set1_pd(l.ratioStep);
  // Every step masked, the walks side by side while both go on, then the longer one alone: the
  // loops end on the lanes' masks, without counting the windows' lengths first.
  bool goingDown = true, goingUp = true;
  long m = 1;
  for (; goingDown && goingUp; ++m) {
    goingDown = below.step(r, i - m, m, ratioStep);
    goingUp = above.step(r, i + m, m, ratioStep);
  }
  for (; goingDown; ++m) goingDown = below.step(r, i - m, m, ratioStep);
  for (; goingUp; ++m) goingUp = above.step(r, i + m, m, ratioStep);
  #pragma GCC unroll 2
  for (int half = 0; half < kHalves; ++half) {
    const __m512d own = _mm512_maskz_loadu_pd(valid[half], offsetAddress(r, i + 8 * half));
    out[half] = _mm512_add_pd(_mm512_add_pd(own, below.sum[half]), above.sum[half]);
  }
}

// The density at the count (at most 8 * kHalves) scores from i, their lattice factors at q, down
// and up; their squared gaps join distance in score order.
template <int kHalves>
VARROW_AVX512 void latticeGroup512(const Continuized& c, const Lattice& l, long i, long count, const double* q,
                                   const double* down, const double* up, double* density, double& distance) {
  __m512d sum[kHalves];
  latticeSums512<kHalves>(c, l, i, count, down, up, sum);
  const __m512d scale = _mm512_set1_pd(l.scale);
  const double* r = c.scores->r.data();
  alignas(64) double gaps[8 * kHalves];
  #pragma GCC unroll 2
  for (int half = 0; half < kHalves; ++half) {
    const __mmask8 valid = static_cast<__mmask8>((1u << std::clamp(count - 8L * half, 0L, 8L)) - 1u);
    const __m512d value = _mm512_mul_pd(_mm512_mul_pd(sum[half], _mm512_load_pd(q + 8 * half)), scale);
    _mm512_mask_storeu_pd(density + i + 8 * half, valid, value);
    const __m512d gap = _mm512_sub_pd(_mm512_maskz_loadu_pd(valid, offsetAddress(r, i + 8 * half)), value);
    _mm512_store_pd(gaps + 8 * half, _mm512_mul_pd(gap, gap));
  }
  for (long k = 0; k < count; ++k) distance += gaps[k];
}

// The scores a block's factors are laid out for at a time: one group of sixteen lanes.
constexpr long kLatticeBlock = 16;

// densityOnLattice a piece at a time, so that two runs can take turns: each piece is the next
// block's factors or the next group's densities.
struct LatticeRun512 {
  const Continuized& c;
  Lattice l;
  std::span<double> density;
  double distance = 0.0;
  long block = 0, count = 0, k = 0;
  alignas(64) double q[kLatticeBlock], down[kLatticeBlock], up[kLatticeBlock];

  LatticeRun512(const Continuized& continuized, std::span<double> out, double beta0, double gamma)
      : c(continuized), l(startLattice(continuized, beta0, gamma)), density(out) {}

  // False once every score is done.
  VARROW_AVX512 bool advance() {
    const long n = static_cast<long>(density.size());
    if (k >= count) {
      block += count;
      if (block >= n) return false;
      // The factors in score order, as the portable loop takes them; the lanes past n get 1.
      count = std::min(kLatticeBlock, n - block);
      for (long j = 0; j < count; ++j) {
        q[j] = l.q;
        down[j] = l.down;
        up[j] = l.up;
        l.next();
      }
      for (long j = count; j < kLatticeBlock; ++j) q[j] = down[j] = up[j] = 1.0;
      k = 0;
      return true;
    }
    // Sixteen lanes while more than eight scores are left, the lanes past them masked.
    if (count - k > 8) {
      latticeGroup512<2>(c, l, block + k, std::min(16L, count - k), q + k, down + k, up + k, density.data(), distance);
      k += 16;
    } else {
      latticeGroup512<1>(c, l, block + k, count - k, q + k, down + k, up + k, density.data(), distance);
      k += 8;
    }
    return true;
  }
};

VARROW_AVX512 double densityOnLatticeAvx512(const Continuized& c, std::span<double> density, double beta0,
                                            double gamma) {
  LatticeRun512 run(c, density, beta0, gamma);
  while (run.advance()) {
  }
  return run.distance;
}

// Two runs taking turns: while one waits on its chains of products the other's can go ahead.
VARROW_AVX512 void densityOnLatticePairAvx512(LatticeRun512& a, LatticeRun512& b) {
  bool goingA = true, goingB = true;
  while (goingA && goingB) {
    goingA = a.advance();
    goingB = b.advance();
  }
  while (goingA) goingA = a.advance();
  while (goingB) goingB = b.advance();
}
#endif

}  // namespace

double continuizedDensityAtScores(const Continuized& c, std::span<double> density) {
  VARROW_ASSERT(density.size() == c.scores->r.size());
  const double beta0 = -c.shift / c.spread;
  const double gamma = (1.0 - c.a) / c.spread;
  if (!latticeFits(c, beta0, gamma, static_cast<long>(density.size()))) return densityFromCentres(c, density);
#if VARROW_KERNEL_AVX2
  if (c.code == KernelCode::avx512) return densityOnLatticeAvx512(c, density, beta0, gamma);
  if (c.code == KernelCode::avx2) return densityOnLatticeAvx2(c, density, beta0, gamma);
#endif
  return densityOnLattice(c, density, beta0, gamma);
}

void continuizedDensityAtScoresPair(const Continuized& a, std::span<double> densityA, double& distanceA,
                                    const Continuized& b, std::span<double> densityB, double& distanceB) {
  VARROW_ASSERT(densityA.size() == a.scores->r.size() && densityB.size() == b.scores->r.size());
#if VARROW_KERNEL_AVX2
  const double betaA = -a.shift / a.spread, gammaA = (1.0 - a.a) / a.spread;
  const double betaB = -b.shift / b.spread, gammaB = (1.0 - b.a) / b.spread;
  if (a.code == KernelCode::avx512 && b.code == KernelCode::avx512 &&
      latticeFits(a, betaA, gammaA, static_cast<long>(densityA.size())) &&
      latticeFits(b, betaB, gammaB, static_cast<long>(densityB.size()))) {
    LatticeRun512 runA(a, densityA, betaA, gammaA);
    LatticeRun512 runB(b, densityB, betaB, gammaB);
    densityOnLatticePairAvx512(runA, runB);
    distanceA = runA.distance;
    distanceB = runB.distance;
    return;
  }
#endif
  distanceA = continuizedDensityAtScores(a, densityA);
  distanceB = continuizedDensityAtScores(b, densityB);
}

namespace {

// The equation solved for the quantile, increasing in y, with its first two derivatives. Where
// the target or the tail at y is below kLogBelow it is taken in logarithms (same sign): in a
// Gaussian tail the log is nearly a parabola, where Newton's steps on the probability itself
// crawl towards the target or, from a tail of 1e-300, leap past it by orders of magnitude.
struct Residual {
  double value = 0.0;
  double slope = 0.0;
  double curvature = 0.0;
};

constexpr double kLogBelow = 1e-10;

// logValue is log(p.value) once a step has needed it (NaN before), kept for the steps after.
Residual residualAt(const Continuized& c, TailProbability p, double y, double& logValue) {
  const KernelSums at = kernelSums(c, y, p.upper);
  // Above y the tail falls as y grows: its sign turns so that the residual rises.
  const double sign = p.upper ? -1.0 : 1.0;
  if (!(p.value < kLogBelow) && !(at.tail < kLogBelow)) return {sign * (at.tail - p.value), at.density, at.derivative};
  if (std::isnan(logValue)) logValue = std::log(p.value);
  const double ratio = at.density / at.tail;
  return {sign * (std::log(at.tail) - logValue), ratio, at.derivative / at.tail - sign * ratio * ratio};
}

}  // namespace

bool continuizedQuantile(const Continuized& c, TailProbability p, double start, double& y) {
  if (!(p.value > 0.0 && p.value < 1.0) || !std::isfinite(start)) return false;
  const double inf = std::numeric_limits<double>::infinity();
  double lo = -inf;
  double hi = inf;
  // An outward step when the bracket is still open on that side: doubled each time it is needed.
  double reach = std::max(c.spread, 1.0);
  double x = start;
  double logValue = std::numeric_limits<double>::quiet_NaN();
  for (int iteration = 0; iteration < kQuantileIterations; ++iteration) {
    const Residual at = residualAt(c, p, x, logValue);
    if (at.value == 0.0) {
      y = x;
      return true;
    }
    (at.value < 0.0 ? lo : hi) = x;
    // Halley's step (Newton's corrected for the slope's change) while the correction is mild.
    const double newton = at.value / at.slope;
    const double correction = 1.0 - 0.5 * newton * at.curvature / at.slope;
    const double step = correction > 0.5 && correction < 2.0 ? newton / correction : newton;
    double next = x - step;
    if (next > lo && next < hi) {
      // Newton's error after such a step is about |f'| step^2 / (2 f), Halley's smaller still:
      // small enough, it is the last.
      const double predicted = std::fabs(at.curvature) * step * step / (2.0 * at.slope);
      if (std::fabs(step) <= kNewtonLastStep && predicted <= kPredictedError) {
        y = next;
        return true;
      }
    } else if (std::isfinite(lo) && std::isfinite(hi)) {
      next = 0.5 * (lo + hi);
    } else {
      next = std::isfinite(lo) ? lo + reach : hi - reach;
      reach *= 2.0;
    }
    if (std::fabs(next - x) <= kQuantileTolerance || hi - lo <= kQuantileTolerance) {
      y = next;
      return true;
    }
    x = next;
  }
  return false;
}

bool continuizedQuantile(const Continuized& c, double p, double start, double& y) {
  if (!(p > 0.0 && p < 1.0)) return false;
  return continuizedQuantile(c, p > 0.5 ? TailProbability{1.0 - p, true} : TailProbability{p, false}, start, y);
}

}  // namespace varrow
