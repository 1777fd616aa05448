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

// Whether every spacing x(i + 1) - x(i) over lo..hi is exactly 1, as it is for raw scores.
// Dividing by 1 gives back the dividend to the last bit, so such fits skip those divisions.
bool unitSpacing(int lo, int hi, const DVector& x) {
  for (int i = lo; i < hi; ++i) {
    if (x[i + 1] - x[i] != 1.0) return false;
  }
  return true;
}

// A difference over the spacing h, without the division when the spacing is known to be 1.
double overSpacing(double difference, double h, bool unit) { return unit ? difference : difference / h; }

// The five-diagonal system's parts that do not depend on the weight p. q, B, C and D live in
// the caller's a, b, c and d until the coefficients replace them.
void setUp(int lo, int hi, bool unit, const DVector& x, const DVector& y, const DVector& dy, DVector& q, DVector& B,
           DVector& C, DVector& D, SplineWorkspace& w) {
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
    q[i] = overSpacing(y[i + 1] - y[i], hR, unit) - overSpacing(y[i] - y[i - 1], hL, unit);
    w.t[i] = (hL + hR) * 0.6666666666666666;
    w.t1[i] = hR * 0.3333333333333333;
    w.r2[i] = overSpacing(dy[i - 1], hL, unit);
    w.r[i] = overSpacing(dy[i + 1], hR, unit);
    w.r1[i] = overSpacing(-dy[i], hL, unit) - overSpacing(dy[i], hR, unit);
  }
  for (int i = lo + 1; i <= hi - 1; ++i) {
    B[i] = w.r[i] * w.r[i] + w.r1[i] * w.r1[i] + w.r2[i] * w.r2[i];
    C[i] = w.r[i] * w.r1[i + 1] + w.r1[i] * w.r2[i + 1];
    D[i] = w.r[i] * w.r2[i + 2];
  }
}

// Factors (t + p B) and solves it for the second-derivative unknowns u. Each step needs the
// two before it; they are carried in locals rather than read back from the vectors just
// written, which would put a store and a load on the chain of dependent steps.
void factorAndSolve(int lo, int hi, double p, const DVector& q, const DVector& B, const DVector& C, const DVector& D,
                    SplineWorkspace& w) {
  double F = 0.0;
  double G = 0.0;
  double H = 0.0;
  double rBack1 = w.r[lo];  // r(i - 1)
  double rBack2 = w.r[lo - 1];
  double uBack1 = w.u[lo];
  double uBack2 = w.u[lo - 1];
  for (int i = lo + 1; i <= hi - 1; ++i) {
    const double r1 = F * rBack1;
    const double r2 = G * rBack2;
    w.r1[i - 1] = r1;
    w.r2[i - 2] = r2;
    const double r = 1.0 / (p * B[i] + w.t[i] - F * r1 - G * r2);
    const double u = q[i] - r1 * uBack1 - r2 * uBack2;
    w.r[i] = r;
    w.u[i] = u;
    F = p * C[i] + w.t1[i] - H * r1;
    G = H;
    H = p * D[i];
    rBack2 = rBack1;
    rBack1 = r;
    uBack2 = uBack1;
    uBack1 = u;
  }
  double uAhead1 = w.u[hi];  // u(i + 1)
  double uAhead2 = w.u[hi + 1];
  for (int i = hi - 1; i >= lo + 1; --i) {
    const double u = w.r[i] * w.u[i] - w.r1[i] * uAhead1 - w.r2[i] * uAhead2;
    w.u[i] = u;
    uAhead2 = uAhead1;
    uAhead1 = u;
  }
}

// Fills v with the weighted residual terms and returns e, with e p^2 the weighted deviation.
double residualTerms(int lo, int hi, bool unit, const DVector& x, const DVector& dy, SplineWorkspace& w) {
  double e = 0.0;
  double G = 0.0;
  double H = 0.0;
  for (int i = lo; i <= hi - 1; ++i) {
    G = H;
    H = overSpacing(w.u[i + 1] - w.u[i], x[i + 1] - x[i], unit);
    w.v[i] = (H - G) * (dy[i] * dy[i]);
    e = e + w.v[i] * (H - G);
  }
  w.v[hi] = -H * (dy[hi] * dy[hi]);
  e = e - w.v[hi] * H;
  return e;
}

// The quadratic form of the Newton step for p; overwrites r with its terms, which the next
// two steps read back (carried in locals, as in the factorisation). Needs lo < hi.
double newtonTerm(int lo, int hi, bool unit, const DVector& x, SplineWorkspace& w) {
  VARROW_ASSERT(lo < hi);
  double F = 0.0;
  double H = overSpacing(w.v[lo + 1] - w.v[lo], x[lo + 1] - x[lo], unit);
  double rBack1 = w.r[lo];
  double rBack2 = w.r[lo - 1];
  for (int i = lo + 1; i <= hi - 1; ++i) {
    double G = H;
    H = overSpacing(w.v[i + 1] - w.v[i], x[i + 1] - x[i], unit);
    G = H - G - w.r1[i - 1] * rBack1 - w.r2[i - 2] * rBack2;
    F = F + G * w.r[i] * G;
    w.r[i] = G;
    rBack2 = rBack1;
    rBack1 = G;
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
  const bool unit = unitSpacing(lo, hi, x);
  setUp(lo, hi, unit, x, y, dy, a, b, c, d, work);
  double p = 0.0;
  double f2 = -s;
  // Raise p until the weighted deviation reaches s or stops growing; a strictly growing double
  // below s cannot go on for ever. The tests are negated so that a NaN from bad data ends the
  // loop instead of feeding it for ever.
  for (;;) {
    factorAndSolve(lo, hi, p, a, b, c, d, work);
    const double e = residualTerms(lo, hi, unit, x, dy, work);
    const double previous = f2;
    f2 = e * (p * p);
    if (!(f2 < s) || f2 <= previous) break;
    const double F = newtonTerm(lo, hi, unit, x, work);
    const double H = e - p * F;
    if (!(H > 0.0)) break;
    p = p + (s - f2) / ((std::sqrt(s / e) + p) * H);
  }
  coefficients(lo, hi, p, x, y, work, a, b, c, d);
}

}  // namespace varrow
