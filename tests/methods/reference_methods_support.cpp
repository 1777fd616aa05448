// The equating kernels as they were first written, before they were tuned for speed, kept as
// the plain reference that the tuned ones must match to the last bit on any input. Pieces that
// still read the same as the library's are copies on purpose: tuning them later must be checked
// against the order of operations they had.

#include "methods/reference_methods.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <vector>

#include "methods/check.h"

namespace varrow::reference {

// ---- smoothing spline ----------------------------------------------------------------------

struct SplineWork {
  SplineWork(int first, int last);
  DVector r, r1, r2, t, t1, u, v;
};

void fitSmoothingSpline(int lo, int hi, const DVector& x, const DVector& y, const DVector& dy, double S, DVector& a,
                        DVector& b, DVector& c, DVector& d, SplineWork& work);

void fitSmoothingSpline(int lo, int hi, const DVector& x, const DVector& y, const DVector& dy, double S, DVector& a,
                        DVector& b, DVector& c, DVector& d) {
  SplineWork work(lo, hi);
  fitSmoothingSpline(lo, hi, x, y, dy, S, a, b, c, d, work);
}

// ---- postsmoothing ---------------------------------------------------------------------------

struct FormSummary {
  explicit FormSummary(int hi);
  int hi;
  DVector count, rel, cum, pr;
  double total = 0.0;
};

struct DirectionResult {
  explicit DirectionResult(int hi);
  int hi;
  DVector equivalent, standardError;
  int low = 0;
  int high = 0;
  int top = 0;
};

struct PostsmoothWork {
  PostsmoothWork(int hiX, int hiY);
  DVector scores, xToY, a, b, c, d;
  SplineWork spline;
};

struct CurvePosition {
  int F;
  double t;
};

void scoreSummary(FormSummary& form);
void unsmoothedWithErrors(const FormSummary& from, const FormSummary& to, double prCut, DirectionResult& out);
double equipercentileStandardError(double P, double g, double G, double N1, double N2);
double invertCubicPiece(double a, double b, double c, double d, double E, double t);
CurvePosition invertSmoothedCurve(double E, int hiY, int lowY, int highY, const DVector& a, const DVector& b,
                                  const DVector& c, const DVector& d);
void smoothAndAverage(const DirectionResult& xToY, const DirectionResult& yToX, double S, PostsmoothWork& work,
                      std::span<double> output);

// ---- log-linear presmoothing -----------------------------------------------------------------

int buildOrthogonalDesign(int degree, std::span<const double> scores, std::vector<double>& columns);
int solveWeightedLeastSquares(std::span<const double> design, std::span<const double> z, std::span<const double> w,
                              std::span<double> beta, std::span<double> scratch);
void updateLogLinearFit(LogLinearFit& fit, std::span<double> eta);
int logLinearConverged(const LogLinearFit& fit, double& previousDeviance, std::span<double> previousBeta);
int choleskyDecompose(std::span<double> a, std::size_t p);
void choleskySolve(std::span<const double> a, std::span<double> b);
double dotProduct(std::span<const double> a, std::span<const double> b);
void addScaled(std::span<double> y, double alpha, std::span<const double> x);

// ---- spline.cpp as first written ----


SplineWork::SplineWork(int first, int last)
    : r(dvector(first - 1, last + 1)),
      r1(dvector(first - 1, last + 1)),
      r2(dvector(first - 1, last + 1)),
      t(dvector(first - 1, last + 1)),
      t1(dvector(first - 1, last + 1)),
      u(dvector(first - 1, last + 1)),
      v(dvector(first - 1, last + 1)) {}

namespace {

// The five-diagonal system's parts that do not depend on the weight p. q, B, C and D live in
// the caller's a, b, c and d until the coefficients replace them.
void setUp(int lo, int hi, const DVector& x, const DVector& y, const DVector& dy, DVector& q, DVector& B, DVector& C,
           DVector& D, SplineWork& w) {
  // These zeros stand for the bands beyond the ends, read by the band products and the solves.
  w.r[lo - 1] = 0.0;
  w.r[lo] = 0.0;
  w.r1[hi] = 0.0;
  w.r2[hi] = 0.0;
  w.r2[hi + 1] = 0.0;
  w.u[lo - 1] = 0.0;
  w.u[lo] = 0.0;
  w.u[hi] = 0.0;
  w.u[hi + 1] = 0.0;

  for (int i = lo + 1; i <= hi - 1; ++i) {
    const double hL = x[i] - x[i - 1];
    const double hR = x[i + 1] - x[i];
    q[i] = (y[i + 1] - y[i]) / hR - (y[i] - y[i - 1]) / hL;
    w.t[i] = (hL + hR) * 0.6666666666666666;
    w.t1[i] = hR * 0.3333333333333333;
    w.r2[i] = dy[i - 1] / hL;
    w.r[i] = dy[i + 1] / hR;
    w.r1[i] = -dy[i] / hL - dy[i] / hR;
  }
  for (int i = lo + 1; i <= hi - 1; ++i) {
    B[i] = w.r[i] * w.r[i] + w.r1[i] * w.r1[i] + w.r2[i] * w.r2[i];
    C[i] = w.r[i] * w.r1[i + 1] + w.r1[i] * w.r2[i + 1];
    D[i] = w.r[i] * w.r2[i + 2];
  }
}

// Factors (t + p B) and solves it for the second-derivative unknowns u.
void factorAndSolve(int lo, int hi, double p, const DVector& q, const DVector& B, const DVector& C, const DVector& D,
                    SplineWork& w) {
  double F = 0.0;
  double G = 0.0;
  double H = 0.0;
  for (int i = lo + 1; i <= hi - 1; ++i) {
    w.r1[i - 1] = F * w.r[i - 1];
    w.r2[i - 2] = G * w.r[i - 2];
    w.r[i] = 1.0 / (p * B[i] + w.t[i] - F * w.r1[i - 1] - G * w.r2[i - 2]);
    w.u[i] = q[i] - w.r1[i - 1] * w.u[i - 1] - w.r2[i - 2] * w.u[i - 2];
    F = p * C[i] + w.t1[i] - H * w.r1[i - 1];
    G = H;
    H = p * D[i];
  }
  for (int i = hi - 1; i >= lo + 1; --i) {
    w.u[i] = w.r[i] * w.u[i] - w.r1[i] * w.u[i + 1] - w.r2[i] * w.u[i + 2];
  }
}

// Fills v with the weighted residual terms and returns e, with e p^2 the weighted deviation.
double residualTerms(int lo, int hi, const DVector& x, const DVector& dy, SplineWork& w) {
  double e = 0.0;
  double G = 0.0;
  double H = 0.0;
  for (int i = lo; i <= hi - 1; ++i) {
    G = H;
    H = (w.u[i + 1] - w.u[i]) / (x[i + 1] - x[i]);
    w.v[i] = (H - G) * (dy[i] * dy[i]);
    e = e + w.v[i] * (H - G);
  }
  w.v[hi] = -H * (dy[hi] * dy[hi]);
  e = e - w.v[hi] * H;
  return e;
}

// The quadratic form of the Newton step for p; overwrites r with its terms. Needs lo < hi.
double newtonTerm(int lo, int hi, const DVector& x, SplineWork& w) {
  VARROW_ASSERT(lo < hi);
  double F = 0.0;
  double H = (w.v[lo + 1] - w.v[lo]) / (x[lo + 1] - x[lo]);
  for (int i = lo + 1; i <= hi - 1; ++i) {
    double G = H;
    H = (w.v[i + 1] - w.v[i]) / (x[i + 1] - x[i]);
    G = H - G - w.r1[i - 1] * w.r[i - 1] - w.r2[i - 2] * w.r[i - 2];
    F = F + G * w.r[i] * G;
    w.r[i] = G;
  }
  return F;
}

void coefficients(int lo, int hi, double p, const DVector& x, const DVector& y, const SplineWork& w, DVector& a,
                  DVector& b, DVector& c, DVector& d) {
  for (int i = lo; i <= hi; ++i) {
    a[i] = y[i] - p * w.v[i];
    c[i] = w.u[i];
  }
  for (int i = lo; i <= hi - 1; ++i) {
    const double h = x[i + 1] - x[i];
    d[i] = (c[i + 1] - c[i]) / (3.0 * h);
    b[i] = (a[i + 1] - a[i]) / h - (h * d[i] + c[i]) * h;
  }
}

}  // namespace

void fitSmoothingSpline(int lo, int hi, const DVector& x, const DVector& y, const DVector& dy, double S, DVector& a,
                        DVector& b, DVector& c, DVector& d, SplineWork& work) {
  VARROW_ASSERT(lo <= hi);
  VARROW_ASSERT(x.covers(lo, hi) && y.covers(lo, hi) && dy.covers(lo, hi));
  VARROW_ASSERT(a.covers(lo, hi) && b.covers(lo, hi) && c.covers(lo, hi) && d.covers(lo, hi));
  VARROW_ASSERT(work.r.covers(lo - 1, hi + 1));
  VARROW_ASSERT(std::isfinite(S));

  const double s = (hi - lo) * S;
  setUp(lo, hi, x, y, dy, a, b, c, d, work);
  double p = 0.0;
  double f2 = -s;
  // Raise p until the weighted deviation reaches s or stops growing; a strictly growing double
  // below s cannot go on for ever. The tests are negated so that a NaN from bad data ends the
  // loop instead of feeding it for ever.
  for (;;) {
    factorAndSolve(lo, hi, p, a, b, c, d, work);
    const double e = residualTerms(lo, hi, x, dy, work);
    const double previous = f2;
    f2 = e * (p * p);
    if (!(f2 < s) || f2 <= previous) break;
    const double F = newtonTerm(lo, hi, x, work);
    const double H = e - p * F;
    if (!(H > 0.0)) break;
    p = p + (s - f2) / ((std::sqrt(s / e) + p) * H);
  }
  coefficients(lo, hi, p, x, y, work, a, b, c, d);
}

// ---- postsmooth.cpp as first written ----


FormSummary::FormSummary(int hi)
    : hi(hi), count(dvector(0, hi)), rel(dvector(0, hi)), cum(dvector(0, hi)), pr(dvector(0, hi)) {}

void scoreSummary(FormSummary& form) {
  const int hi = form.hi;
  for (int i = 0; i <= hi; ++i) form.count[i] = form.count[i] + 1e-9;
  double total = 0.0;
  for (int i = 0; i <= hi; ++i) total = total + form.count[i];
  form.total = total;
  for (int i = 0; i <= hi; ++i) form.rel[i] = form.count[i] / total;
  form.cum[0] = form.rel[0];
  for (int i = 1; i <= hi; ++i) form.cum[i] = form.rel[i] + form.cum[i - 1];
  form.pr[0] = form.rel[0] * 0.5;
  for (int i = 1; i <= hi; ++i) form.pr[i] = form.rel[i] * 0.5 + form.cum[i - 1];
}

DirectionResult::DirectionResult(int hi) : hi(hi), equivalent(dvector(0, hi)), standardError(dvector(0, hi)) {}

double equipercentileStandardError(double P, double g, double G, double N1, double N2) {
  const double Pp = P >= 1e-9 ? P : 1.0 / (2.0 * N1);
  const double gp = g >= 1e-9 ? g : 1.0 / (2.0 * N2);
  double V = (1.0 / N1 + 1.0 / N2) * Pp * (1.0 - Pp) / (gp * gp);
  if (P > 1e-9 && G > 1e-9 && g > 1e-9) {
    V = V - (G - P) * (P - (G - g)) / (N2 * (g * g * g));
  } else if (V < 1e-9) {
    V = 0.0;
  }
  // The exact variance is never negative, but where P meets a cumulative proportion rounded
  // above 1 the difference can come out a hair below 0; report 0 rather than NaN.
  if (V < 0.0) V = 0.0;
  return std::sqrt(V);
}

void unsmoothedWithErrors(const FormSummary& from, const FormSummary& to, double prCut, DirectionResult& out) {
  const int hi = from.hi;
  const int hiTo = to.hi;
  for (int i = 0; i <= hi; ++i) {
    const double P = from.pr[i];
    int k = 0;
    // A one-score form has cum[0] = 1; a P rounded just above it still belongs to score 0.
    if (P <= to.cum[0] || hiTo == 0) {
      out.equivalent[i] = -0.5 + P / to.rel[0];
    } else {
      k = 1;
      while (k < hiTo && !(to.cum[k] >= P)) ++k;
      out.equivalent[i] = k - 0.5 + (P - to.cum[k - 1]) / to.rel[k];
    }
    out.standardError[i] = equipercentileStandardError(P, to.rel[k], to.cum[k], from.total, to.total);
  }

  int low = 0;
  while (low <= hi && !(from.pr[low] > prCut)) ++low;
  int top = 0;
  while (top <= hi && from.pr[hi - top] >= 1.0 - prCut) ++top;
  out.low = low;
  out.top = top;
  out.high = hi - top;
}

double invertCubicPiece(double a, double b, double c, double d, double E, double t) {
  for (int step = 1; step <= 22; ++step) {
    const double derivative = b + 2.0 * c * t + 3.0 * d * t * t;
    double next = t;
    if (derivative != 0.0) next = t - (a + b * t + c * t * t + d * t * t * t - E) / derivative;
    const bool settled = std::fabs(next - t) < 0.00001;
    t = next;
    if (settled) break;
  }
  return t;
}

PostsmoothWork::PostsmoothWork(int hiX, int hiY)
    : scores(dvector(0, std::max(hiX, hiY))),
      xToY(dvector(0, hiX)),
      a(dvector(0, std::max(hiX, hiY))),
      b(dvector(0, std::max(hiX, hiY))),
      c(dvector(0, std::max(hiX, hiY))),
      d(dvector(0, std::max(hiX, hiY))),
      spline(0, std::max(hiX, hiY)) {
  for (int i = 0; i <= scores.high(); ++i) scores[i] = i;
}

namespace {

// Smooths one direction over its fitted range and continues it by straight lines to
// (-0.5, -0.5) below and (hi + 0.5, hiOther + 0.5) above. a receives the smoothed values over
// 0..hi, b, c, d the spline pieces over the fitted range.
void smoothDirection(const DirectionResult& dir, int hiOther, double S, PostsmoothWork& work, DVector& a) {
  fitSmoothingSpline(dir.low, dir.high, work.scores, dir.equivalent, dir.standardError, S, a, work.b, work.c, work.d,
                     work.spline);
  if (dir.low > 0) {
    const double mL = (a[dir.low] + 0.5) / (dir.low + 0.5);
    for (int i = dir.low - 1; i >= 0; --i) a[i] = a[i + 1] - mL;
  }
  if (dir.top > 0) {
    const double mU = (hiOther + 0.5 - a[dir.high]) / (dir.top + 0.5);
    for (int i = dir.high + 1; i <= dir.hi; ++i) a[i] = a[i - 1] + mU;
  }
}

// Position along the chord from a0 to a1 where it reaches E; at a flat chord the end given.
double chordPosition(double E, double a0, double a1, double flat) {
  if (a1 == a0) return flat;
  return (E - a0) / (a1 - a0);
}

}  // namespace

CurvePosition invertSmoothedCurve(double E, int hiY, int lowY, int highY, const DVector& a, const DVector& b,
                                  const DVector& c, const DVector& d) {
  VARROW_ASSERT(hiY >= 1);
  int F = 1;
  double t = 0.0;
  if (E <= a[0]) {
    F = 1;
    t = chordPosition(E, a[0], a[1], 0.0);
  } else if (E >= a[hiY]) {
    F = hiY;
    t = chordPosition(E, a[hiY - 1], a[hiY], 1.0);
  } else {
    // a[0] < E < a[hiY], so some score qualifies; the bound only guards against NaN.
    F = 1;
    while (F < hiY && !(a[F] >= E)) ++F;
    t = chordPosition(E, a[F - 1], a[F], 0.0);
  }
  if (lowY < F && F <= highY && a[F - 1] < E && E < a[F]) {
    t = invertCubicPiece(a[F - 1], b[F - 1], c[F - 1], d[F - 1], E, t);
  }
  return {F, t};
}

void smoothAndAverage(const DirectionResult& xToY, const DirectionResult& yToX, double S, PostsmoothWork& work,
                      std::span<double> output) {
  const int hiX = xToY.hi;
  const int hiY = yToX.hi;
  VARROW_ASSERT(output.size() >= static_cast<std::size_t>(hiX) + 1);
  // The X-to-Y pieces are not needed once its values are smoothed, so both fits share b, c, d.
  smoothDirection(xToY, hiY, S, work, work.xToY);
  smoothDirection(yToX, hiX, S, work, work.a);
  for (int i = 0; i <= hiX; ++i) {
    const CurvePosition y = invertSmoothedCurve(i, hiY, yToX.low, yToX.high, work.a, work.b, work.c, work.d);
    output[static_cast<std::size_t>(i)] = (work.xToY[i] + (y.F - 1) + y.t) * 0.5;
  }
}

std::int16_t equatePostsmoothed(int loX, int hiX, int loY, int hiY, double NX, double NY, std::span<const double> gX,
                                std::span<const double> gY, std::span<const std::span<double>> outputs,
                                std::span<const double> S, double prCut) {
  VARROW_ASSERT(loX == 0 && loY == 0);
  if (loX != 0 || loY != 0) return 1;
  // The inverse of the Y-to-X curve needs at least two Y scores to have a chord.
  if (hiX < 0 || hiY < 1) return 1;
  if (gX.size() < static_cast<std::size_t>(hiX) + 1 || gY.size() < static_cast<std::size_t>(hiY) + 1) return 1;
  if (outputs.size() < S.size()) return 1;
  for (std::size_t k = 0; k < S.size(); ++k) {
    if (outputs[k].size() < static_cast<std::size_t>(hiX) + 1) return 1;
    if (!std::isfinite(S[k])) return 1;
  }

  FormSummary x(hiX);
  FormSummary y(hiY);
  for (int i = 0; i <= hiX; ++i) x.count[i] = NX * gX[static_cast<std::size_t>(i)];
  for (int j = 0; j <= hiY; ++j) y.count[j] = NY * gY[static_cast<std::size_t>(j)];
  scoreSummary(x);
  scoreSummary(y);

  DirectionResult xToY(hiX);
  DirectionResult yToX(hiY);
  unsmoothedWithErrors(x, y, prCut, xToY);
  unsmoothedWithErrors(y, x, prCut, yToX);
  if (xToY.low > xToY.high || yToX.low > yToX.high) return 1;

  PostsmoothWork work(hiX, hiY);
  for (std::size_t k = 0; k < S.size(); ++k) smoothAndAverage(xToY, yToX, S[k], work, outputs[k]);
  return 0;
}

// ---- equipercentile.cpp as first written ----


namespace {

// The mixing weight for tol > 0: tol as soon as some score from 1 on fails to raise the running
// sum. Score 0 is where the sum starts, so an empty score 0 alone never counts.
double mixingWeight(std::span<const double> f, double tol) {
  if (tol < 0.0) return -tol;
  if (tol == 0.0) return 0.0;
  double running = f[0];
  for (std::size_t i = 1; i < f.size(); ++i) {
    const double before = running;
    running += f[i];
    if (running == before) return tol;
  }
  return 0.0;
}

}  // namespace

void cumulativeProportions(std::span<double> f, double tol) {
  VARROW_ASSERT(!f.empty());
  double total = 0.0;
  for (const double v : f) total += v;
  if (total != 1.0) {
    const double reciprocal = 1.0 / total;
    for (double& v : f) v *= reciprocal;
  }
  const double a = mixingWeight(f, tol);
  const double keep = 1.0 - a;
  const double uniform = a / static_cast<double>(f.size());
  f[0] = keep * f[0] + uniform;
  for (std::size_t i = 1; i < f.size(); ++i) f[i] = keep * f[i] + uniform + f[i - 1];
  // Rounding must not leave the top short of 1: the search for Y scores relies on it.
  f.back() = 1.0;
}

void equivalentsFromCumulative(double yMin, double yInc, std::span<const double> F, std::span<const double> G,
                               std::span<double> eq) {
  VARROW_ASSERT(!F.empty() && !G.empty());
  VARROW_ASSERT(eq.size() == F.size());
  const std::size_t nY = G.size();
  for (std::size_t i = 0; i < F.size(); ++i) {
    const double rank = i == 0 ? F[0] * 0.5 : F[i - 1] + (F[i] - F[i - 1]) * 0.5;
    std::size_t j = 0;
    if (!(rank < G[0])) {
      // Strictly greater: a Y score whose cumulative proportion equals the rank is passed over.
      j = nY - 1;
      for (std::size_t k = 1; k < nY; ++k) {
        if (G[k] > rank) {
          j = k;
          break;
        }
      }
    }
    const double below = j == 0 ? 0.0 : G[j - 1];
    const double frac = G[j] != below ? (rank - below) / (G[j] - below) : 0.0;
    eq[i] = static_cast<double>(j) * yInc + yMin - yInc * 0.5 + yInc * frac;
  }
}

void equipercentileEquate(double yMin, double yInc, std::span<double> fX, std::span<double> fY, double tol,
                          std::span<double> eq) {
  cumulativeProportions(fX, tol);
  cumulativeProportions(fY, tol);
  equivalentsFromCumulative(yMin, yInc, fX, fY, eq);
}

int equateEquipercentile(std::span<const double> fX, std::span<const double> fY, std::span<double> eq) {
  VARROW_ASSERT(eq.size() == fX.size());
  const std::size_t half = std::max(fX.size(), fY.size());
  std::vector<double> scratch;
  try {
    scratch.resize(2 * half);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  const std::span<double> copyX(scratch.data(), fX.size());
  const std::span<double> copyY(scratch.data() + half, fY.size());
  std::copy(fX.begin(), fX.end(), copyX.begin());
  std::copy(fY.begin(), fY.end(), copyY.begin());
  equipercentileEquate(0.0, 1.0, copyX, copyY, 1e-6, eq);
  return 1;
}

// ---- log_linear.cpp as first written ----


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
  for (std::size_t k = 0; k < y.size(); ++k) {
    z[k] = y[k] == 0.0 ? logHalf : std::log(y[k]);
    w[k] = z[k] > kPredictorFloor ? std::exp(z[k]) : 0.0;
  }
}

// Newton-Raphson step in IRLS form: working response and weights from the current fitted counts.
void workingResponse(const LogLinearFit& fit, std::span<double> z, std::span<double> w) {
  for (std::size_t k = 0; k < fit.n(); ++k) {
    const double m = fit.fitted[k];
    if (m != 0.0) z[k] = z[k] + (fit.observed[k] - m) / m;
    w[k] = m;
  }
}

// Runs the iteration on a fit whose design is ready. Sets countsFitted once fit.fitted holds
// computed counts.
std::int16_t iterateLogLinear(LogLinearFit& fit, bool& countsFitted) {
  const std::size_t n = fit.n();
  const std::size_t p = fit.p();
  std::vector<double> work;
  try {
    work.resize(p + 2 * n + p * p + n);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  const std::span<double> all(work);
  const std::span<double> previousBeta = all.subspan(0, p);
  const std::span<double> w = all.subspan(p, n);
  const std::span<double> z = all.subspan(p + n, n);
  const std::span<double> scratch = all.subspan(p + 2 * n);

  startingValues(fit.observed, z, w);
  if (solveWeightedLeastSquares(fit.design, z, w, fit.coefficients, scratch) == 0) return -1;
  reference::updateLogLinearFit(fit, z);
  countsFitted = true;
  std::copy(fit.coefficients.begin(), fit.coefficients.end(), previousBeta.begin());
  double previousDeviance = fit.deviance;

  int t = 0;
  while (t < kMaxIterations) {
    ++t;
    workingResponse(fit, z, w);
    if (solveWeightedLeastSquares(fit.design, z, w, fit.coefficients, scratch) == 0) return -1;
    reference::updateLogLinearFit(fit, z);
    if (reference::logLinearConverged(fit, previousDeviance, previousBeta) != 0) break;
  }
  return static_cast<std::int16_t>(fit.deviance < 0.0 || t >= kMaxIterations ? -t : t);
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

int choleskyDecompose(std::span<double> a, std::size_t p) {
  VARROW_ASSERT(a.size() >= p * p);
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

int solveWeightedLeastSquares(std::span<const double> design, std::span<const double> z, std::span<const double> w,
                              std::span<double> beta, std::span<double> scratch) {
  const std::size_t n = z.size();
  const std::size_t p = beta.size();
  VARROW_ASSERT(w.size() == n && design.size() >= p * n && scratch.size() >= p * p + n);
  const std::span<double> normal = scratch.first(p * p);
  const std::span<double> t = scratch.subspan(p * p, n);
  // Only the lower triangle of the normal matrix is formed; the decomposition reads no more.
  for (std::size_t j = 0; j < p; ++j) {
    const std::span<const double> xj = designColumn(design, n, j);
    for (std::size_t k = 0; k < n; ++k) t[k] = w[k] * xj[k];
    beta[j] = dotProduct(t, z);
    for (std::size_t l = 0; l <= j; ++l) normal[j * p + l] = dotProduct(t, designColumn(design, n, l));
  }
  if (choleskyDecompose(normal, p) != 0) return 0;
  choleskySolve(normal, beta);
  return 1;
}

void updateLogLinearFit(LogLinearFit& fit, std::span<double> eta) {
  const std::size_t n = fit.n();
  VARROW_ASSERT(eta.size() == n && fit.fitted.size() == n && fit.design.size() >= fit.p() * n);
  std::fill(eta.begin(), eta.end(), fit.coefficients[0]);
  for (std::size_t j = 1; j < fit.p(); ++j) addScaled(eta, fit.coefficients[j], designColumn(fit.design, n, j));
  double sum = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const double m = eta[k] > kPredictorFloor ? std::exp(eta[k]) : 0.0;
    const double y = fit.observed[k];
    fit.fitted[k] = m;
    if (y != 0.0 && m != 0.0)
      sum += y * std::log(y / m) - (y - m);
    else
      sum += m - y;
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
  if (buildOrthogonalDesign(degree, scores, design) != 0) return 0;
  // The intercept column of the fit is plain ones, not the scaled constant polynomial.
  std::fill_n(design.begin(), n, 1.0);

  LogLinearFit fit{design, observed, fitted, coefficients.first(p), std::numeric_limits<double>::quiet_NaN()};
  bool fittedByUs = false;
  const std::int16_t report = iterateLogLinear(fit, fittedByUs);
  if (countsFitted != nullptr) *countsFitted = fittedByUs;
  deviance = fit.deviance;
  return report;
}

int equatePresmoothed(double NX, double NY, std::span<const double> gX, std::span<const double> gY, int degreeX,
                      int degreeY, std::span<double> eq) {
  VARROW_ASSERT(eq.size() == gX.size());
  const long long nX = static_cast<long long>(gX.size());
  const long long nY = static_cast<long long>(gY.size());
  if (degreeX > nX - 1) degreeX = static_cast<int>(nX - 1);
  if (degreeY > nY - 1) degreeY = static_cast<int>(nY - 1);
  if (degreeX < 1 || degreeY < 1) return 0;

  const std::size_t n = std::max(gX.size(), gY.size());
  std::vector<double> block;
  try {
    block.resize(6 * n);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  const std::span<double> all(block);
  const std::span<double> fittedX = all.subspan(0, gX.size());
  const std::span<double> fittedY = all.subspan(n, gY.size());
  const std::span<double> observed = all.subspan(2 * n, n);
  const std::span<double> scores = all.subspan(3 * n, n);
  const std::span<double> coefficients = all.subspan(4 * n, 2 * n);
  for (std::size_t i = 0; i < n; ++i) scores[i] = static_cast<double>(i);

  // A fit that stopped early still leaves usable counts, but one that never produced any must not
  // be equated, so only "counts exist" decides, not the sign of the report.
  double deviance = 0.0;
  bool countsFitted = false;
  for (std::size_t i = 0; i < gX.size(); ++i) observed[i] = NX * gX[i];
  if (fitLogLinear(degreeX, scores.first(gX.size()), observed.first(gX.size()), fittedX, deviance, coefficients,
                   &countsFitted) == 0 ||
      !countsFitted)
    return 0;
  for (std::size_t i = 0; i < gY.size(); ++i) observed[i] = NY * gY[i];
  if (fitLogLinear(degreeY, scores.first(gY.size()), observed.first(gY.size()), fittedY, deviance, coefficients,
                   &countsFitted) == 0 ||
      !countsFitted)
    return 0;

  equipercentileEquate(0.0, 1.0, fittedX, fittedY, kMixingTolerance, eq);
  return 1;
}

}  // namespace varrow::reference
