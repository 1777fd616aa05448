#pragma once
// Cubic smoothing spline with weights given by standard errors (Reinsch, Numerische Mathematik
// 10, 1967): among all functions g with
//   sum over i = lo..hi of ((g(x(i)) - y(i)) / dy(i))^2 <= (hi - lo) * S
// the one with the least integral of g''^2 over [x(lo), x(hi)], a natural cubic spline.

#include "methods/dvector.h"

namespace varrow {

// Scratch storage of the fit: seven vectors over first - 1..last + 1, enough for any fit whose
// range lies within first..last. The fit reads nothing it has not written in the same call, so
// one workspace serves any number of fits.
struct SplineWorkspace {
  SplineWorkspace(int first, int last);
  DVector r, r1, r2;  // bands of the factored system, r holding reciprocal pivots
  DVector t, t1;      // tridiagonal matrix of the second derivatives
  DVector u;          // second-derivative unknowns
  DVector v;          // weighted residual terms
};

// Fits the points (x(i), y(i)) with standard errors dy(i) >= 0, i = lo..hi (lo <= hi, x
// strictly increasing), for the smoothing parameter S >= 0 (finite); S = 0 interpolates. On
// the interval x(i)..x(i + 1), with h = x - x(i), the spline is
//   a(i) + b(i) h + c(i) h^2 + d(i) h^3.
// a and c are written for lo..hi, b and d for lo..hi - 1; they also serve as scratch storage
// during the fit, and no other entry of them is touched. Every vector is indexed by i itself
// and must cover lo..hi. The second form uses a caller-owned workspace covering lo..hi; the
// first takes its own.
void fitSmoothingSpline(int lo, int hi, const DVector& x, const DVector& y, const DVector& dy, double S, DVector& a,
                        DVector& b, DVector& c, DVector& d);
void fitSmoothingSpline(int lo, int hi, const DVector& x, const DVector& y, const DVector& dy, double S, DVector& a,
                        DVector& b, DVector& c, DVector& d, SplineWorkspace& work);

// The arguments of one fit, for fitting two at once.
struct SplineFit {
  int lo, hi;
  const DVector& x;
  const DVector& y;
  const DVector& dy;
  double S;
  DVector& a;
  DVector& b;
  DVector& c;
  DVector& d;
  SplineWorkspace& work;
};

// Two independent fits with the results that fitting them one after the other gives, bit for
// bit; their steps are interleaved so that each fills the time the other spends waiting on its
// own chain of dependent arithmetic. The two may share x, y and dy, but no output vector and
// not the workspace.
void fitSmoothingSplines(const SplineFit& first, const SplineFit& second);

}  // namespace varrow
