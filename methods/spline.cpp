#include "methods/spline.h"

#include <algorithm>
#include <cmath>
#include <optional>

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

// The passes of the fit, written as steps over an index so that two independent fits can take
// their steps in turn. Each pass is a chain in which every step needs the one before; steps of
// two fits side by side fill the time one fit spends waiting. Every step of a fit does exactly
// the arithmetic it does alone.

// One fit in progress. The caller's a, b, c and d hold q, B, C and D until the coefficients.
struct Fit {
  int lo, hi;
  bool unit;
  const DVector& x;
  const DVector& y;
  const DVector& dy;
  DVector& a;
  DVector& b;
  DVector& c;
  DVector& d;
  SplineWorkspace& w;
  double s;
  double p = 0.0;
  double f2 = 0.0;
  double e = 0.0;
  bool running = true;
};

// Factors (t + p B) forward, i = lo + 1..hi - 1, computing the unknowns u as it goes. The
// terms of the two steps before are carried in locals rather than read back from the vectors
// just written, which would put a store and a load on the chain.
class ForwardStep {
 public:
  explicit ForwardStep(Fit& f)
      : f_(f), rBack1_(f.w.r[f.lo]), rBack2_(f.w.r[f.lo - 1]), uBack1_(f.w.u[f.lo]), uBack2_(f.w.u[f.lo - 1]) {}
  int count() const { return f_.hi - f_.lo - 1; }
  void operator()(int k) {
    const int i = f_.lo + 1 + k;
    SplineWorkspace& w = f_.w;
    const double p = f_.p;
    const double r1 = F_ * rBack1_;
    const double r2 = G_ * rBack2_;
    w.r1[i - 1] = r1;
    w.r2[i - 2] = r2;
    const double r = 1.0 / (p * f_.b[i] + w.t[i] - F_ * r1 - G_ * r2);
    const double u = f_.a[i] - r1 * uBack1_ - r2 * uBack2_;
    w.r[i] = r;
    w.u[i] = u;
    F_ = p * f_.c[i] + w.t1[i] - H_ * r1;
    G_ = H_;
    H_ = p * f_.d[i];
    rBack2_ = rBack1_;
    rBack1_ = r;
    uBack2_ = uBack1_;
    uBack1_ = u;
  }

 private:
  Fit& f_;
  double F_ = 0.0, G_ = 0.0, H_ = 0.0;
  double rBack1_, rBack2_, uBack1_, uBack2_;  // r and u at i - 1 and i - 2
};

// Solves backward for u, i = hi - 1 down to lo + 1.
class BackwardStep {
 public:
  explicit BackwardStep(Fit& f) : f_(f), uAhead1_(f.w.u[f.hi]), uAhead2_(f.w.u[f.hi + 1]) {}
  int count() const { return f_.hi - f_.lo - 1; }
  void operator()(int k) {
    const int i = f_.hi - 1 - k;
    SplineWorkspace& w = f_.w;
    const double u = w.r[i] * w.u[i] - w.r1[i] * uAhead1_ - w.r2[i] * uAhead2_;
    w.u[i] = u;
    uAhead2_ = uAhead1_;
    uAhead1_ = u;
  }

 private:
  Fit& f_;
  double uAhead1_, uAhead2_;  // u at i + 1 and i + 2
};

// The weighted residual terms v, i = lo..hi - 1, then finish() for v(hi); e p^2 is the
// weighted deviation.
class ResidualStep {
 public:
  explicit ResidualStep(Fit& f) : f_(f) {}
  int count() const { return f_.hi - f_.lo; }
  void operator()(int k) {
    const int i = f_.lo + k;
    SplineWorkspace& w = f_.w;
    G_ = H_;
    H_ = overSpacing(w.u[i + 1] - w.u[i], f_.x[i + 1] - f_.x[i], f_.unit);
    w.v[i] = (H_ - G_) * (f_.dy[i] * f_.dy[i]);
    e_ = e_ + w.v[i] * (H_ - G_);
  }
  double finish() {
    const int hi = f_.hi;
    f_.w.v[hi] = -H_ * (f_.dy[hi] * f_.dy[hi]);
    return e_ - f_.w.v[hi] * H_;
  }

 private:
  Fit& f_;
  double e_ = 0.0, G_ = 0.0, H_ = 0.0;
};

// The quadratic form of the Newton step for p, i = lo + 1..hi - 1; overwrites r with its terms,
// which the next two steps read back (carried in locals, as in the forward step). Needs lo < hi.
class NewtonStep {
 public:
  explicit NewtonStep(Fit& f)
      : f_(f),
        H_(overSpacing(f.w.v[f.lo + 1] - f.w.v[f.lo], f.x[f.lo + 1] - f.x[f.lo], f.unit)),
        rBack1_(f.w.r[f.lo]),
        rBack2_(f.w.r[f.lo - 1]) {
    VARROW_ASSERT(f.lo < f.hi);
  }
  int count() const { return f_.hi - f_.lo - 1; }
  void operator()(int k) {
    const int i = f_.lo + 1 + k;
    SplineWorkspace& w = f_.w;
    double G = H_;
    H_ = overSpacing(w.v[i + 1] - w.v[i], f_.x[i + 1] - f_.x[i], f_.unit);
    G = H_ - G - w.r1[i - 1] * rBack1_ - w.r2[i - 2] * rBack2_;
    F_ = F_ + G * w.r[i] * G;
    w.r[i] = G;
    rBack2_ = rBack1_;
    rBack1_ = G;
  }
  double sum() const { return F_; }

 private:
  Fit& f_;
  double F_ = 0.0;
  double H_;
  double rBack1_, rBack2_;
};

// Runs the steps of one pass for the running fits among first and second (second may be
// absent), side by side while both have steps left.
template <class Step>
void runPass(Fit& first, Fit* second, std::optional<Step>& a, std::optional<Step>& b) {
  if (first.running) a.emplace(first);
  if (second != nullptr && second->running) b.emplace(*second);
  const int countA = a ? std::max(a->count(), 0) : 0;
  const int countB = b ? std::max(b->count(), 0) : 0;
  const int both = std::min(countA, countB);
  for (int k = 0; k < both; ++k) {
    (*a)(k);
    (*b)(k);
  }
  for (int k = both; k < countA; ++k) (*a)(k);
  for (int k = both; k < countB; ++k) (*b)(k);
}

template <class Step>
void runPass(Fit& first, Fit* second) {
  std::optional<Step> a, b;
  runPass(first, second, a, b);
}

// Raises p until the weighted deviation reaches s or stops growing; a strictly growing double
// below s cannot go on for ever. The tests are negated so that a NaN from bad data ends the
// loop instead of feeding it for ever. A fit that has stopped is left alone while the other
// goes on.
void iterate(Fit& first, Fit* second) {
  Fit* const fits[2] = {&first, second};
  for (Fit* f : fits) {
    if (f == nullptr) continue;
    f->p = 0.0;
    f->f2 = -f->s;
    f->running = true;
  }
  for (;;) {
    runPass<ForwardStep>(first, second);
    runPass<BackwardStep>(first, second);
    std::optional<ResidualStep> ra, rb;
    runPass(first, second, ra, rb);
    if (ra) first.e = ra->finish();
    if (rb) second->e = rb->finish();
    for (Fit* f : fits) {
      if (f == nullptr || !f->running) continue;
      const double previous = f->f2;
      f->f2 = f->e * (f->p * f->p);
      if (!(f->f2 < f->s) || f->f2 <= previous) f->running = false;
    }
    std::optional<NewtonStep> na, nb;
    runPass(first, second, na, nb);
    const NewtonStep* sums[2] = {na ? &*na : nullptr, nb ? &*nb : nullptr};
    for (int j = 0; j < 2; ++j) {
      Fit* f = fits[j];
      if (f == nullptr || !f->running) continue;
      const double H = f->e - f->p * sums[j]->sum();
      if (!(H > 0.0))
        f->running = false;
      else
        f->p = f->p + (f->s - f->f2) / ((std::sqrt(f->s / f->e) + f->p) * H);
    }
    if (!first.running && (second == nullptr || !second->running)) break;
  }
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

namespace {

void checkFit(int lo, int hi, const DVector& x, const DVector& y, const DVector& dy, double S, const DVector& a,
              const DVector& b, const DVector& c, const DVector& d, const SplineWorkspace& work) {
  VARROW_ASSERT(lo <= hi);
  VARROW_ASSERT(x.covers(lo, hi) && y.covers(lo, hi) && dy.covers(lo, hi));
  VARROW_ASSERT(a.covers(lo, hi) && b.covers(lo, hi) && c.covers(lo, hi) && d.covers(lo, hi));
  VARROW_ASSERT(work.r.covers(lo - 1, hi + 1));
  VARROW_ASSERT(std::isfinite(S));
}

Fit startFit(int lo, int hi, const DVector& x, const DVector& y, const DVector& dy, double S, DVector& a, DVector& b,
             DVector& c, DVector& d, SplineWorkspace& work) {
  checkFit(lo, hi, x, y, dy, S, a, b, c, d, work);
  Fit f{lo, hi, unitSpacing(lo, hi, x), x, y, dy, a, b, c, d, work, (hi - lo) * S};
  setUp(lo, hi, f.unit, x, y, dy, a, b, c, d, work);
  return f;
}

void finishFit(const Fit& f) { coefficients(f.lo, f.hi, f.p, f.x, f.y, f.w, f.a, f.b, f.c, f.d); }

}  // namespace

void fitSmoothingSpline(int lo, int hi, const DVector& x, const DVector& y, const DVector& dy, double S, DVector& a,
                        DVector& b, DVector& c, DVector& d, SplineWorkspace& work) {
  Fit f = startFit(lo, hi, x, y, dy, S, a, b, c, d, work);
  iterate(f, nullptr);
  finishFit(f);
}

void fitSmoothingSplines(const SplineFit& first, const SplineFit& second) {
  VARROW_ASSERT(&first.work != &second.work && &first.a != &second.a && &first.b != &second.b &&
                &first.c != &second.c && &first.d != &second.d);
  Fit one = startFit(first.lo, first.hi, first.x, first.y, first.dy, first.S, first.a, first.b, first.c, first.d,
                     first.work);
  Fit two = startFit(second.lo, second.hi, second.x, second.y, second.dy, second.S, second.a, second.b, second.c,
                     second.d, second.work);
  iterate(one, &two);
  finishFit(one);
  finishFit(two);
}

}  // namespace varrow
