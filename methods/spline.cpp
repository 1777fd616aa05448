#include "methods/spline.h"

#include <cmath>

namespace varrow {

SplineWorkspace::SplineWorkspace(int first, int last)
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
           DVector& D, SplineWorkspace& w) {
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
                    SplineWorkspace& w) {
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
double residualTerms(int lo, int hi, const DVector& x, const DVector& dy, SplineWorkspace& w) {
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
double newtonTerm(int lo, int hi, const DVector& x, SplineWorkspace& w) {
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

void coefficients(int lo, int hi, double p, const DVector& x, const DVector& y, const SplineWorkspace& w, DVector& a,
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
                        DVector& b, DVector& c, DVector& d) {
  SplineWorkspace work(lo, hi);
  fitSmoothingSpline(lo, hi, x, y, dy, S, a, b, c, d, work);
}

void fitSmoothingSpline(int lo, int hi, const DVector& x, const DVector& y, const DVector& dy, double S, DVector& a,
                        DVector& b, DVector& c, DVector& d, SplineWorkspace& work) {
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

}  // namespace varrow
