#pragma once
// Circle-arc equating for small samples.
//
// Livingston and Kim (2009, JEM 46(3)) fit a circle through three points of the equating
// function: a low end point, a middle point and a high end point. Their simplified form removes
// the straight line through the two end points first, passes a circle through the end points
// (now at height 0) and the middle point's residual, and adds the line back. Livingston and Kim
// (2010, JEM 47(2)) also use the symmetric form, a circle through the three points themselves,
// which is one geometric object and so gives the inverse equating when X and Y are exchanged.
//
// Choices the papers leave open, made here:
// - The end points default to the lowest and highest possible scores of the two forms, (0, 0)
//   and (nX - 1, nY - 1); the caller may set them (a chance score, say).
// - Outside the end points (only possible with ends set inside the score range) the equating
//   follows the straight line through the two end points, which meets the arc at each end.
// - Three collinear points give that straight line (the circle's limit as its radius grows);
//   near-collinear points are evaluated in a form without cancellation, so the arc tends to the
//   line smoothly.
// - The arc is undefined, and the fit fails, when the points are not finite, when the middle
//   point's X is not strictly between the ends' X values, or when the three points (for the
//   simplified form, after the line is removed) do not lie on one half of their circle, above or
//   below its centre, so that no arc through them is a function of X. With the default ends
//   this takes a middle point about half the score range off the line.

#include <span>

#include "methods/common_item/joint_table.h"

namespace varrow {

struct CircleArcPoints {
  double xLow = 0.0, yLow = 0.0;
  double xMiddle = 0.0, yMiddle = 0.0;
  double xHigh = 0.0, yHigh = 0.0;
};

enum class CircleArcForm { kSimplified, kSymmetric };

// A fitted arc, ready to evaluate. Built only by fitCircleArc.
struct CircleArc {
  CircleArcForm form = CircleArcForm::kSimplified;
  double xLow = 0.0, yLow = 0.0;
  double xHigh = 0.0;
  double slope = 0.0;   // of the line through the end points
  bool straight = true;  // the three points are collinear: the arc is that line
  // Centre relative to the low end point, in the plane the circle is drawn in (for the
  // simplified form, the plane with the end-point line removed), and the side of the centre the
  // arc lies on (+1 above, -1 below).
  double centreX = 0.0, centreY = 0.0;
  double side = 1.0;

  // The Y equivalent of x.
  double at(double x) const;
};

// Fits the arc of the given form through the three points. Returns true and fills arc, or false
// when the arc is undefined (see above; arc is then untouched).
bool fitCircleArc(const CircleArcPoints& points, CircleArcForm form, CircleArc& arc);

// The points random-groups equating uses: the middle point from mean equating, the means of X
// and Y under fX (nX entries) and fY (nY entries), used as probabilities summing to 1; the end
// points at the lowest and highest possible scores (0, 0) and (nX - 1, nY - 1).
CircleArcPoints randomGroupsCircleArcPoints(std::span<const double> fX, std::span<const double> fY);

// The points common-item equating uses (Livingston and Kim's studies of that design take the
// middle point from a chained equating): the middle point on the chained linear equating of P's X
// (p) to Q's Y (q) through the anchor, at P's mean of X; the end points at (0, 0) and
// (p.scores - 1, q.scores - 1). The chained line uses no synthetic weight, so neither does the
// arc. When P and Q have the same anchor distribution the middle point is (mean of P's X, mean
// of Q's Y), as randomGroupsCircleArcPoints gives for their marginals. Returns false (points
// untouched) when the chained line is undefined (an anchor or a form without variance). Both
// tables need positive totals and the same anchor scores.
bool commonItemCircleArcPoints(JointView p, JointView q, CircleArcPoints& points);

// eq (nX entries) receives the arc's Y equivalents of the X scores 0..nX - 1. Returns 1, or 0
// when the arc is undefined (eq is then untouched).
int equateCircleArc(const CircleArcPoints& points, CircleArcForm form, std::span<double> eq);

}  // namespace varrow
