#include "methods/log_linear.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

#include "methods/equipercentile.h"
#include "methods/check.h"

namespace varrow {

namespace {

constexpr int kMaxIterations = 30;
// Below this the linear predictor gives a fitted count of exactly 0 rather than an underflow.
constexpr double kPredictorFloor = -700.0;
constexpr double kDevianceTolerance = 0.001;
constexpr double kCoefficientTolerance = 1e-6;
// Relative changes of coefficients near 0 are taken relative to this instead.
constexpr double kCoefficientFloor = 4.440892098500626e-10;
// The mixing tolerance the equipercentile core applies to distributions with empty scores.
constexpr double kMixingTolerance = 1e-6;

std::span<const double> designColumn(std::span<const double> design, std::size_t n, std::size_t j) {
  return design.subspan(j * n, n);
}

// Starting values: log counts, with an empty score counted as one half.
void startingValues(std::span<const double> y, std::span<double> z, std::span<double> w) {
  const double logHalf = std::log(0.5);
  for (std::size_t k = 0; k < y.size(); ++k) z[k] = y[k] == 0.0 ? logHalf : std::log(y[k]);
  for (std::size_t k = 0; k < y.size(); ++k) w[k] = z[k] > kPredictorFloor ? std::exp(z[k]) : 0.0;
}

// Newton-Raphson step in IRLS form: working response and weights from the current fitted counts.
void workingResponse(const LogLinearFit& fit, std::span<double> z, std::span<double> w) {
  for (std::size_t k = 0; k < fit.n(); ++k) {
    const double m = fit.fitted[k];
    if (m != 0.0) z[k] = z[k] + (fit.observed[k] - m) / m;
    w[k] = m;
  }
}

// The fit proper, on a design of p = coefficients.size() columns over n = observed.size()
// scores whose column 0 is all ones.
std::int16_t fitWithDesign(std::span<const double> design, std::span<const double> observed, std::span<double> fitted,
                           double& deviance, std::span<double> coefficients, std::span<double> work,
                           bool& countsFitted) {
  LogLinearFit fit{design, observed, fitted, coefficients, std::numeric_limits<double>::quiet_NaN()};
  int steps = 0;
  const std::int16_t report = iterateLogLinear(fit, work, countsFitted, steps);
  deviance = fit.deviance;
  return report;
}

// The design of the fit: the orthonormal polynomials, but a plain column of ones for the
// intercept. Returns false when it cannot be built.
bool buildFitDesign(int degree, std::span<const double> scores, std::vector<double>& design) {
  if (buildOrthogonalDesign(degree, scores, design) != 0) return false;
  std::fill_n(design.begin(), scores.size(), 1.0);
  return true;
}

// The fit design of one form for the scores 0..n - 1 that equatePresmoothed always uses, kept
// while the degree and n stay. Returns nothing when it cannot be built.
const std::vector<double>* keptDesign(PresmoothWorkspace::KeptDesign& k, int degree, std::span<const double> scores) {
  if (k.design.empty() || k.degree != degree || k.n != scores.size()) {
    k.design.clear();
    if (!buildFitDesign(degree, scores, k.design)) return nullptr;
    k.degree = degree;
    k.n = scores.size();
  }
  return &k.design;
}

}  // namespace

double dotProduct(std::span<const double> a, std::span<const double> b) {
  VARROW_ASSERT(b.size() >= a.size());
  double sum = 0.0;
  for (std::size_t k = 0; k < a.size(); ++k) sum += a[k] * b[k];
  return sum;
}

void addScaled(std::span<double> y, double alpha, std::span<const double> x) {
  VARROW_ASSERT(x.size() >= y.size());
  for (std::size_t k = 0; k < y.size(); ++k) y[k] += alpha * x[k];
}

namespace {

// Calls f(std::integral_constant<std::size_t, I>) for I = 0..N - 1, written out in full.
template <std::size_t N, class F>
void unrolled(F&& f) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (f(std::integral_constant<std::size_t, I>{}), ...);
  }(std::make_index_sequence<N>{});
}

// The decomposition and the solution for a system of P unknowns known at compile time, every
// loop written out. The arithmetic and its order are those of the loops below them; the loops
// of a few steps each, whose ends the processor cannot foresee, cost more than the arithmetic.
template <std::size_t P>
int choleskyDecomposeFixed(double* a) {
  int failed = 0;
  unrolled<P>([&](auto iStep) {
    constexpr std::size_t i = iStep;
    if (failed != 0) return;
    double* const rowI = a + i * P;
    double squares = 0.0;
    unrolled<i>([&](auto jStep) {
      constexpr std::size_t j = jStep;
      const double* const rowJ = a + j * P;
      double dot = 0.0;
      unrolled<j>([&](auto k) { dot += rowJ[k] * rowI[k]; });
      rowI[j] = (rowI[j] - dot) / rowJ[j];
      squares += rowI[j] * rowI[j];
    });
    const double pivot = rowI[i] - squares;
    if (!(pivot > 0.0)) {
      failed = static_cast<int>(i + 1);
      return;
    }
    rowI[i] = std::sqrt(pivot);
  });
  return failed;
}

template <std::size_t P>
void choleskySolveFixed(const double* a, double* b) {
  unrolled<P>([&](auto iStep) {
    constexpr std::size_t i = iStep;
    const double* const row = a + i * P;
    double dot = 0.0;
    unrolled<i>([&](auto k) { dot += row[k] * b[k]; });
    b[i] = (b[i] - dot) / row[i];
  });
  unrolled<P>([&](auto step) {
    constexpr std::size_t i = P - 1 - step;
    const double* const row = a + i * P;
    b[i] = b[i] / row[i];
    const double alpha = -b[i];
    unrolled<i>([&](auto k) { b[k] += alpha * row[k]; });
  });
}

}  // namespace

int choleskyDecompose(std::span<double> a, std::size_t p) {
  VARROW_ASSERT(a.size() >= p * p);
  switch (p) {
    case 2: return choleskyDecomposeFixed<2>(a.data());
    case 3: return choleskyDecomposeFixed<3>(a.data());
    case 4: return choleskyDecomposeFixed<4>(a.data());
    case 5: return choleskyDecomposeFixed<5>(a.data());
    case 6: return choleskyDecomposeFixed<6>(a.data());
    case 7: return choleskyDecomposeFixed<7>(a.data());
    case 8: return choleskyDecomposeFixed<8>(a.data());
    default: break;
  }
  for (std::size_t i = 0; i < p; ++i) {
    const std::span<double> rowI = a.subspan(i * p, p);
    double squares = 0.0;
    for (std::size_t j = 0; j < i; ++j) {
      const std::span<const double> rowJ = a.subspan(j * p, p);
      rowI[j] = (rowI[j] - dotProduct(rowJ.first(j), rowI)) / rowJ[j];
      squares += rowI[j] * rowI[j];
    }
    const double pivot = rowI[i] - squares;
    // A NaN pivot counts as not positive too: carrying it on would pass NaN off as a solution.
    if (!(pivot > 0.0)) return static_cast<int>(i + 1);
    rowI[i] = std::sqrt(pivot);
  }
  return 0;
}

void choleskySolve(std::span<const double> a, std::span<double> b) {
  const std::size_t p = b.size();
  VARROW_ASSERT(a.size() >= p * p);
  switch (p) {
    case 2: return choleskySolveFixed<2>(a.data(), b.data());
    case 3: return choleskySolveFixed<3>(a.data(), b.data());
    case 4: return choleskySolveFixed<4>(a.data(), b.data());
    case 5: return choleskySolveFixed<5>(a.data(), b.data());
    case 6: return choleskySolveFixed<6>(a.data(), b.data());
    case 7: return choleskySolveFixed<7>(a.data(), b.data());
    case 8: return choleskySolveFixed<8>(a.data(), b.data());
    default: break;
  }
  for (std::size_t i = 0; i < p; ++i) {
    const std::span<const double> row = a.subspan(i * p, p);
    b[i] = (b[i] - dotProduct(row.first(i), b)) / row[i];
  }
  for (std::size_t i = p; i-- > 0;) {
    const std::span<const double> row = a.subspan(i * p, p);
    b[i] = b[i] / row[i];
    addScaled(b.first(i), -b[i], row);
  }
}

int buildOrthogonalDesign(int degree, std::span<const double> scores, std::vector<double>& columns) {
  const std::size_t n = scores.size();
  // Past degree n - 1 the polynomials vanish at every score and cannot be scaled.
  if (degree < 1 || static_cast<std::size_t>(degree) >= n) {
    columns.clear();
    return 1;
  }
  const std::size_t p = static_cast<std::size_t>(degree) + 1;
  std::vector<double> norms;
  try {
    columns.assign(p * n, 0.0);
    norms.resize(p);
  } catch (const std::bad_alloc&) {
    columns.clear();
    columns.shrink_to_fit();
    return 1;
  }
  const std::span<double> all(columns);
  auto column = [&](std::size_t j) { return all.subspan(j * n, n); };

  std::fill_n(column(0).begin(), n, 1.0);
  norms[0] = static_cast<double>(n);
  if (p > 1) {
    double sum = 0.0;
    for (const double x : scores) sum += x;
    const double mean = sum / static_cast<double>(n);
    const std::span<double> p1 = column(1);
    for (std::size_t k = 0; k < n; ++k) p1[k] = scores[k] - mean;
    norms[1] = dotProduct(p1, p1);
  }
  for (std::size_t j = 2; j < p; ++j) {
    const std::span<const double> prev1 = column(j - 1);
    const std::span<const double> prev2 = column(j - 2);
    const std::span<double> pj = column(j);
    double s0 = 0.0;
    double s1 = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      const double square = prev1[k] * prev1[k];
      s0 += square;
      s1 += scores[k] * square;
    }
    const double alpha = s1 / s0;
    const double beta = s0 / norms[j - 2];
    for (std::size_t k = 0; k < n; ++k) pj[k] = (scores[k] - alpha) * prev1[k] - beta * prev2[k];
    norms[j] = dotProduct(pj, pj);
  }
  // The recurrence needs the unscaled polynomials, so scaling waits until every column exists.
  for (std::size_t j = 0; j < p; ++j) {
    const double length = std::sqrt(norms[j]);
    for (double& v : column(j)) v /= length;
  }
  return 0;
}

namespace {

// Dot products of t with up to kMaxGroup vectors in one pass. Each sum runs over k in index
// order from 0.0, exactly as dotProduct's does, but the sums no longer wait for one another.
constexpr std::size_t kMaxGroup = 8;

template <std::size_t R>
void dotProductGroup(std::span<const double> t, const double* const* vectors, double* out) {
  double sums[R];
  for (std::size_t r = 0; r < R; ++r) sums[r] = 0.0;
  for (std::size_t k = 0; k < t.size(); ++k) {
    const double tk = t[k];
    for (std::size_t r = 0; r < R; ++r) sums[r] += tk * vectors[r][k];
  }
  for (std::size_t r = 0; r < R; ++r) out[r] = sums[r];
}

// out[r] = dotProduct(t, vectors[r]) for r < count <= kMaxGroup; each vector holds at least
// t.size() entries.
void dotProducts(std::span<const double> t, const double* const* vectors, std::size_t count, double* out) {
  switch (count) {
    case 8: dotProductGroup<8>(t, vectors, out); break;
    case 7: dotProductGroup<7>(t, vectors, out); break;
    case 6: dotProductGroup<6>(t, vectors, out); break;
    case 5: dotProductGroup<5>(t, vectors, out); break;
    case 4: dotProductGroup<4>(t, vectors, out); break;
    case 3: dotProductGroup<3>(t, vectors, out); break;
    case 2: dotProductGroup<2>(t, vectors, out); break;
    default: dotProductGroup<1>(t, vectors, out); break;
  }
}

// The normal equations for P columns known at compile time. Row j is the j + 2 dot products of
// t_j = w x_j (as computed for each score) with z and columns 0..j. The first rows, each too
// short to keep the processor busy alone, are taken together in one pass over the scores, as
// long as their sums fit in registers; the longer rows each take a pass of their own.
constexpr std::size_t kSumsInRegisters = 14;

// The number of rows, from row first on, that one pass takes.
constexpr std::size_t rowsInPass(std::size_t first, std::size_t P) {
  std::size_t rows = 1;
  std::size_t sums = first + 2;
  while (first + rows < P && sums + (first + rows + 2) <= kSumsInRegisters) {
    sums += first + rows + 2;
    ++rows;
  }
  return rows;
}

template <std::size_t P, std::size_t J0, std::size_t J1>
void normalEquationRows(std::span<const double> design, std::span<const double> z, std::span<const double> w,
                        double* normal, double* beta) {
  const std::size_t n = z.size();
  // Row j's sums start at offset(j): first its product with z, then with columns 0..j.
  constexpr auto offset = [](std::size_t j) {
    std::size_t o = 0;
    for (std::size_t i = J0; i < j; ++i) o += i + 2;
    return o;
  };
  constexpr std::size_t kSums = offset(J1);
  double sums[kSums];
  for (std::size_t r = 0; r < kSums; ++r) sums[r] = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const double wk = w[k];
    const double zk = z[k];
    unrolled<J1 - J0>([&](auto row) {
      constexpr std::size_t j = J0 + row;
      const double tk = wk * design[j * n + k];
      sums[offset(j)] += tk * zk;
      unrolled<j + 1>([&](auto l) { sums[offset(j) + 1 + l] += tk * design[l * n + k]; });
    });
  }
  unrolled<J1 - J0>([&](auto row) {
    constexpr std::size_t j = J0 + row;
    beta[j] = sums[offset(j)];
    unrolled<j + 1>([&](auto l) { normal[j * P + l] = sums[offset(j) + 1 + l]; });
  });
}

template <std::size_t P, std::size_t J0 = 0>
void normalEquationsFixed(std::span<const double> design, std::span<const double> z, std::span<const double> w,
                          double* normal, double* beta) {
  if constexpr (J0 < P) {
    constexpr std::size_t J1 = J0 + rowsInPass(J0, P);
    normalEquationRows<P, J0, J1>(design, z, w, normal, beta);
    normalEquationsFixed<P, J1>(design, z, w, normal, beta);
  }
}

bool normalEquationsOfFixedSize(std::span<const double> design, std::span<const double> z, std::span<const double> w,
                                double* normal, double* beta, std::size_t p) {
  switch (p) {
    case 2: normalEquationsFixed<2>(design, z, w, normal, beta); return true;
    case 3: normalEquationsFixed<3>(design, z, w, normal, beta); return true;
    case 4: normalEquationsFixed<4>(design, z, w, normal, beta); return true;
    case 5: normalEquationsFixed<5>(design, z, w, normal, beta); return true;
    case 6: normalEquationsFixed<6>(design, z, w, normal, beta); return true;
    case 7: normalEquationsFixed<7>(design, z, w, normal, beta); return true;
    case 8: normalEquationsFixed<8>(design, z, w, normal, beta); return true;
    default: return false;
  }
}

}  // namespace

int solveWeightedLeastSquares(std::span<const double> design, std::span<const double> z, std::span<const double> w,
                              std::span<double> beta, std::span<double> scratch) {
  const std::size_t n = z.size();
  const std::size_t p = beta.size();
  VARROW_ASSERT(w.size() == n && design.size() >= p * n && scratch.size() >= p * p + n);
  const std::span<double> normal = scratch.first(p * p);
  const std::span<double> t = scratch.subspan(p * p, n);
  // Only the lower triangle of the normal matrix is formed; the decomposition reads no more.
  if (!normalEquationsOfFixedSize(design, z, w, normal.data(), beta.data(), p)) {
    // Row j needs the dot products of t with z and with columns 0..j, taken in batches.
    for (std::size_t j = 0; j < p; ++j) {
      const std::span<const double> xj = designColumn(design, n, j);
      for (std::size_t k = 0; k < n; ++k) t[k] = w[k] * xj[k];
      // Vector 0 is z, vector l + 1 is column l.
      for (std::size_t first = 0; first < j + 2; first += kMaxGroup) {
        const std::size_t count = std::min(kMaxGroup, j + 2 - first);
        const double* vectors[kMaxGroup];
        double sums[kMaxGroup];
        for (std::size_t r = 0; r < count; ++r) {
          const std::size_t v = first + r;
          vectors[r] = v == 0 ? z.data() : designColumn(design, n, v - 1).data();
        }
        dotProducts(t, vectors, count, sums);
        for (std::size_t r = 0; r < count; ++r) {
          const std::size_t v = first + r;
          if (v == 0)
            beta[j] = sums[r];
          else
            normal[j * p + (v - 1)] = sums[r];
        }
      }
    }
  }
  if (choleskyDecompose(normal, p) != 0) return 0;
  choleskySolve(normal, beta);
  return 1;
}

int solveWeightedLeastSquares(std::span<const double> design, std::span<const double> z, std::span<const double> w,
                              std::span<double> beta) {
  std::vector<double> scratch;
  try {
    scratch.resize(beta.size() * beta.size() + z.size());
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return solveWeightedLeastSquares(design, z, w, beta, scratch);
}

void updateLogLinearFit(LogLinearFit& fit, std::span<double> eta) {
  const std::size_t n = fit.n();
  VARROW_ASSERT(eta.size() == n && fit.fitted.size() == n && fit.design.size() >= fit.p() * n);
  // Per score, the terms in column order, as adding column after column into eta would; a
  // block of scores is kept in registers rather than stored and reloaded for every column.
  constexpr std::size_t kBlock = 8;
  const std::size_t p = fit.p();
  const double* const design = fit.design.data();
  const double* const beta = fit.coefficients.data();
  std::size_t k = 0;
  for (; k + kBlock <= n; k += kBlock) {
    double predictors[kBlock];
    for (std::size_t r = 0; r < kBlock; ++r) predictors[r] = beta[0];
    for (std::size_t j = 1; j < p; ++j) {
      const double* const column = design + j * n + k;
      for (std::size_t r = 0; r < kBlock; ++r) predictors[r] += beta[j] * column[r];
    }
    for (std::size_t r = 0; r < kBlock; ++r) eta[k + r] = predictors[r];
  }
  for (; k < n; ++k) {
    double predictor = beta[0];
    for (std::size_t j = 1; j < p; ++j) predictor += beta[j] * design[j * n + k];
    eta[k] = predictor;
  }
  // All the exponentials first, then all the logarithms: calls that do not wait for one another
  // overlap. The deviance still adds its terms in score order.
  for (std::size_t k = 0; k < n; ++k) fit.fitted[k] = eta[k] > kPredictorFloor ? std::exp(eta[k]) : 0.0;
  // The logarithms a block of scores at a time, so that no call waits on the running sum.
  double logs[kBlock];
  double sum = 0.0;
  for (std::size_t first = 0; first < n; first += kBlock) {
    const std::size_t count = std::min(kBlock, n - first);
    for (std::size_t r = 0; r < count; ++r) {
      const double m = fit.fitted[first + r];
      const double y = fit.observed[first + r];
      logs[r] = y != 0.0 && m != 0.0 ? std::log(y / m) : 0.0;
    }
    for (std::size_t r = 0; r < count; ++r) {
      const double m = fit.fitted[first + r];
      const double y = fit.observed[first + r];
      if (y != 0.0 && m != 0.0)
        sum += y * logs[r] - (y - m);
      else
        sum += m - y;
    }
  }
  fit.deviance = 2.0 * sum;
}

int logLinearConverged(const LogLinearFit& fit, double& previousDeviance, std::span<double> previousBeta) {
  VARROW_ASSERT(previousBeta.size() >= fit.p());
  if (std::fabs(fit.deviance - previousDeviance) < kDevianceTolerance) return 1;
  previousDeviance = fit.deviance;
  double largest = -1.0;
  for (std::size_t j = 0; j < fit.p(); ++j) {
    const double change = fit.coefficients[j] - previousBeta[j];
    const double divisor = std::fabs(previousBeta[j]) < kCoefficientFloor ? kCoefficientFloor : previousBeta[j];
    const double relative = std::fabs(change / divisor);
    if (relative > largest) largest = relative;
    previousBeta[j] = fit.coefficients[j];
  }
  return largest < kCoefficientTolerance ? 1 : 0;
}

std::size_t logLinearIterationStorage(std::size_t n, std::size_t p) { return p + 2 * n + p * p + n; }

std::int16_t iterateLogLinear(LogLinearFit& fit, std::span<double> work, bool& countsFitted, int& steps) {
  const std::size_t n = fit.n();
  const std::size_t p = fit.p();
  VARROW_ASSERT(work.size() >= logLinearIterationStorage(n, p));
  // The previous coefficients, the weights, the working response and the least-squares scratch.
  const std::span<double> previousBeta = work.subspan(0, p);
  const std::span<double> w = work.subspan(p, n);
  const std::span<double> z = work.subspan(p + n, n);
  const std::span<double> scratch = work.subspan(p + 2 * n, p * p + n);

  countsFitted = false;
  steps = 0;
  startingValues(fit.observed, z, w);
  if (solveWeightedLeastSquares(fit.design, z, w, fit.coefficients, scratch) == 0) return -1;
  updateLogLinearFit(fit, z);
  countsFitted = true;
  std::copy(fit.coefficients.begin(), fit.coefficients.end(), previousBeta.begin());
  double previousDeviance = fit.deviance;

  int t = 0;
  while (t < kMaxIterations) {
    ++t;
    steps = t;
    workingResponse(fit, z, w);
    if (solveWeightedLeastSquares(fit.design, z, w, fit.coefficients, scratch) == 0) return -1;
    updateLogLinearFit(fit, z);
    if (logLinearConverged(fit, previousDeviance, previousBeta) != 0) break;
  }
  return static_cast<std::int16_t>(fit.deviance < 0.0 || t >= kMaxIterations ? -t : t);
}

std::int16_t fitLogLinear(int degree, std::span<const double> scores, std::span<const double> observed,
                          std::span<double> fitted, double& deviance, std::span<double> coefficients,
                          bool* countsFitted) {
  const std::size_t n = scores.size();
  VARROW_ASSERT(observed.size() == n && fitted.size() == n);
  if (countsFitted != nullptr) *countsFitted = false;
  // The design needs at least the linear column.
  if (degree < 1) return 0;
  const std::size_t p = static_cast<std::size_t>(degree) + 1;
  // Saturated: the model reproduces the observed counts, which is no smoothing. Reported as 0, so
  // the method fails; decided before building a design that would only be thrown away.
  if (p >= n) {
    std::copy(observed.begin(), observed.end(), fitted.begin());
    deviance = 0.0;
    return 0;
  }
  VARROW_ASSERT(coefficients.size() >= p);

  std::vector<double> design;
  if (!buildFitDesign(degree, scores, design)) return 0;
  std::vector<double> work;
  bool fittedByUs = false;
  std::int16_t report = -1;
  try {
    work.resize(logLinearIterationStorage(n, p));
  } catch (const std::bad_alloc&) {
    deviance = std::numeric_limits<double>::quiet_NaN();
    return report;
  }
  report = fitWithDesign(design, observed, fitted, deviance, coefficients.first(p), work, fittedByUs);
  if (countsFitted != nullptr) *countsFitted = fittedByUs;
  return report;
}

std::int16_t fitLogLinearKept(int degree, std::span<const double> observed, std::span<double> fitted,
                              double& deviance, std::span<double> coefficients, PresmoothWorkspace& workspace,
                              int slot, bool& countsFitted) {
  VARROW_ASSERT(slot == 0 || slot == 1);
  VARROW_ASSERT(fitted.size() == observed.size());
  countsFitted = false;
  const std::size_t n = observed.size();
  if (degree < 1 || static_cast<std::size_t>(degree) + 1 >= n) return 0;
  const std::size_t p = static_cast<std::size_t>(degree) + 1;
  VARROW_ASSERT(coefficients.size() >= p);
  std::vector<double>& block = workspace.block;
  try {
    if (block.size() < n + logLinearIterationStorage(n, p)) block.resize(n + logLinearIterationStorage(n, p));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  const std::span<double> scores = std::span<double>(block).first(n);
  for (std::size_t i = 0; i < n; ++i) scores[i] = static_cast<double>(i);
  const std::vector<double>* design = keptDesign(workspace.designs[slot], degree, scores);
  if (design == nullptr) return 0;
  const std::span<double> work = std::span<double>(block).subspan(n, logLinearIterationStorage(n, p));
  return fitWithDesign(*design, observed, fitted, deviance, coefficients.first(p), work, countsFitted);
}

int equatePresmoothed(double NX, double NY, std::span<const double> gX, std::span<const double> gY, int degreeX,
                      int degreeY, std::span<double> eq) {
  try {
    PresmoothWorkspace workspace;
    return equatePresmoothed(NX, NY, gX, gY, degreeX, degreeY, eq, workspace);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int equatePresmoothed(double NX, double NY, std::span<const double> gX, std::span<const double> gY, int degreeX,
                      int degreeY, std::span<double> eq, PresmoothWorkspace& workspace) {
  VARROW_ASSERT(eq.size() == gX.size());
  const long long nX = static_cast<long long>(gX.size());
  const long long nY = static_cast<long long>(gY.size());
  if (degreeX > nX - 1) degreeX = static_cast<int>(nX - 1);
  if (degreeY > nY - 1) degreeY = static_cast<int>(nY - 1);
  if (degreeX < 1 || degreeY < 1) return 0;
  // A saturated fit reports 0 (see fitLogLinear), which fails the method whichever form it is.
  if (degreeX >= nX - 1 || degreeY >= nY - 1) return 0;

  const std::size_t n = std::max(gX.size(), gY.size());
  const std::size_t pMax = static_cast<std::size_t>(std::max(degreeX, degreeY)) + 1;
  // One block for the fitted counts, the observed counts, the scores, the coefficients and the
  // iteration's storage, shared by the two fits in turn.
  std::vector<double>& block = workspace.block;
  try {
    // Zeroed as a new block would be, so that no call sees what an earlier one left.
    block.assign(6 * n + logLinearIterationStorage(n, pMax), 0.0);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  const std::span<double> all(block);
  const std::span<double> fittedX = all.subspan(0, gX.size());
  const std::span<double> fittedY = all.subspan(n, gY.size());
  const std::span<double> observed = all.subspan(2 * n, n);
  const std::span<double> scores = all.subspan(3 * n, n);
  const std::span<double> coefficients = all.subspan(4 * n, 2 * n);
  const std::span<double> work = all.subspan(6 * n);
  for (std::size_t i = 0; i < n; ++i) scores[i] = static_cast<double>(i);

  // The design depends only on the degree and the number of scores: forms alike share one, and
  // a run's replications all use the designs of the first.
  const std::vector<double>* designX = keptDesign(workspace.designs[0], degreeX, scores.first(gX.size()));
  if (designX == nullptr) return 0;
  const bool shared = nX == nY && degreeX == degreeY;
  const std::vector<double>* designY = shared ? designX : keptDesign(workspace.designs[1], degreeY, scores.first(gY.size()));
  if (designY == nullptr) return 0;

  // A fit that stopped early still leaves usable counts, but one that never produced any must not
  // be equated, so only "counts exist" decides, not the sign of the report.
  double deviance = 0.0;
  bool countsFitted = false;
  const auto pX = static_cast<std::size_t>(degreeX) + 1;
  const auto pY = static_cast<std::size_t>(degreeY) + 1;
  for (std::size_t i = 0; i < gX.size(); ++i) observed[i] = NX * gX[i];
  fitWithDesign(*designX, observed.first(gX.size()), fittedX, deviance, coefficients.first(pX), work, countsFitted);
  if (!countsFitted) return 0;
  for (std::size_t i = 0; i < gY.size(); ++i) observed[i] = NY * gY[i];
  fitWithDesign(*designY, observed.first(gY.size()), fittedY, deviance, coefficients.first(pY), work, countsFitted);
  if (!countsFitted) return 0;

  equipercentileEquate(0.0, 1.0, fittedX, fittedY, kMixingTolerance, eq);
  return 1;
}

}  // namespace varrow
