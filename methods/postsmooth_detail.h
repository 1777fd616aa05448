#pragma once
// The steps of the postsmoothing method, exposed for tests. Every vector is indexed by raw
// score from 0.

#include <span>

#include "methods/dvector.h"
#include "methods/spline.h"
#include "methods/standard_errors/equipercentile_se.h"

namespace varrow {

// One form's score distribution over 0..hi.
struct FormSummary {
  explicit FormSummary(int hi);
  int hi;
  DVector count;  // counts raised by 1e-9
  DVector rel;    // relative frequencies
  DVector cum;    // cumulative proportions
  DVector pr;     // percentile ranks, as proportions
  double total = 0.0;
};

// On entry form.count[0..hi] holds the counts N g(i). Adds 1e-9 to each so that no score is
// empty, then fills total (added in score order), rel, cum and pr.
void scoreSummary(FormSummary& form);

// Unsmoothed equipercentile equivalents of one form's scores on another form's scale, with
// their standard errors (Lord's form, lordEquipercentileSe) and the range of scores the spline is fitted to.
struct DirectionResult {
  explicit DirectionResult(int hi);
  int hi;
  DVector equivalent;
  DVector standardError;
  int low = 0;   // first fitted score
  int high = 0;  // last fitted score, hi - top
  int top = 0;   // scores left out above the fitted range
};

// Equates the scores of `from` onto the scale of `to` and finds the fitted range: the scores
// whose percentile rank lies strictly between prCut and 1 - prCut. When no score qualifies
// (possible only for prCut >= 0.25 or broken input) the range comes out empty, low > high.
void unsmoothedWithErrors(const FormSummary& from, const FormSummary& to, double prCut, DirectionResult& out);

// Newton's method for a + b t + c t^2 + d t^3 = E from the starting value t; stops when two
// successive values differ by less than 1e-5 or after 22 steps, and returns the last value.
double invertCubicPiece(double a, double b, double c, double d, double E, double t);

// Storage for smoothing one pair of directions, taken once per call of the method and reused
// for every smoothing parameter.
struct PostsmoothWork {
  PostsmoothWork(int hiX, int hiY);
  DVector scores;               // 0..max(hiX, hiY), scores[i] = i, the abscissae of both fits
  DVector xToY;                 // smoothed X-to-Y equivalents with tails, 0..hiX
  DVector xToYb, xToYc, xToYd;  // X-to-Y spline pieces, 0..hiX
  SplineWorkspace xToYSpline;   // covers 0..hiX
  DVector a, b, c, d;           // Y-to-X spline, 0..max
  SplineWorkspace spline;       // covers 0..max
};

// The position on the Y scale where the smoothed Y-to-X function, given by its values a over
// 0..hiY (hiY >= 1) and its spline pieces b, c, d over lowY..highY, reaches the X score E.
// Where E lies beyond a(0) or a(hiY) the first or last chord is extended; when that chord is
// flat its outer end is taken (0 at the bottom, hiY at the top).
struct CurvePosition {
  int F;     // end of the segment from F - 1 to F
  double t;  // position along it; the Y score is (F - 1) + t
};
CurvePosition invertSmoothedCurve(double E, int hiY, int lowY, int highY, const DVector& a, const DVector& b,
                                  const DVector& c, const DVector& d);

// For the smoothing parameter S: fits both directions, extends them by the straight tails
// through (-0.5, -0.5) and (hi + 0.5, other hi + 0.5), and writes into output[0..hiX] the
// average of the smoothed X-to-Y equivalent and the inverse of the smoothed Y-to-X function.
void smoothAndAverage(const DirectionResult& xToY, const DirectionResult& yToX, double S, PostsmoothWork& work,
                      std::span<double> output);

}  // namespace varrow
