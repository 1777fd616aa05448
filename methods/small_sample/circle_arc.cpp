#include "methods/small_sample/circle_arc.h"

#include <cmath>
#include <cstddef>

#include "methods/common_item/linear.h"
#include "methods/mean_linear.h"

namespace varrow {

namespace {

bool allFinite(const CircleArcPoints& p) {
  return std::isfinite(p.xLow) && std::isfinite(p.yLow) && std::isfinite(p.xMiddle) && std::isfinite(p.yMiddle) &&
         std::isfinite(p.xHigh) && std::isfinite(p.yHigh);
}

// The centre of the circle through the origin, (ax, ay) and (bx, by). False when the three are
// collinear or the centre is too far out to represent: the arc is then the straight line.
bool centreThroughOrigin(double ax, double ay, double bx, double by, double& cx, double& cy) {
  const double d = 2.0 * (ax * by - ay * bx);
  if (d == 0.0) return false;
  const double a2 = ax * ax + ay * ay;
  const double b2 = bx * bx + by * by;
  cx = (by * a2 - ay * b2) / d;
  cy = (ax * b2 - bx * a2) / d;
  return std::isfinite(cx) && std::isfinite(cy * cy);
}

// Height above the low end point, on the circle through the origin with centre (cx, cy), at
// t = x - xLow, on the side of the centre given. Only called for arcs whose low end lies on that
// side, so the difference of the square root and |cy| is written without cancellation.
double arcHeight(double cx, double cy, double side, double t) {
  const double q = t * (2.0 * cx - t);
  const double c = std::fabs(cy);
  return side * q / (std::sqrt(c * c + q) + c);
}

}  // namespace

double CircleArc::at(double x) const {
  const double line = yLow + slope * (x - xLow);
  if (straight || x <= xLow || x >= xHigh) return line;
  const double height = arcHeight(centreX, centreY, side, x - xLow);
  return form == CircleArcForm::kSimplified ? line + height : yLow + height;
}

bool fitCircleArc(const CircleArcPoints& p, CircleArcForm form, CircleArc& arc) {
  if (!allFinite(p) || !(p.xLow < p.xMiddle && p.xMiddle < p.xHigh)) return false;
  CircleArc fitted;
  fitted.form = form;
  fitted.xLow = p.xLow;
  fitted.yLow = p.yLow;
  fitted.xHigh = p.xHigh;
  fitted.slope = (p.yHigh - p.yLow) / (p.xHigh - p.xLow);
  const double ax = p.xMiddle - p.xLow;
  const double bx = p.xHigh - p.xLow;
  // The simplified form draws its circle after the end-point line is taken out: both ends at
  // height 0, the middle at its residual.
  const bool simplified = form == CircleArcForm::kSimplified;
  const double ay = simplified ? p.yMiddle - (p.yLow + fitted.slope * ax) : p.yMiddle - p.yLow;
  const double by = simplified ? 0.0 : p.yHigh - p.yLow;
  double cx = 0.0;
  double cy = 0.0;
  if (centreThroughOrigin(ax, ay, bx, by, cx, cy)) {
    const double middleSide = ay - cy;
    if (middleSide == 0.0) return false;
    const double side = middleSide > 0.0 ? 1.0 : -1.0;
    // The low end lies at height -cy from the centre, the high end at by - cy: both must be on
    // the middle point's side for the arc to be a function of X.
    if (-cy * side < 0.0 || (by - cy) * side < 0.0) return false;
    fitted.straight = false;
    fitted.centreX = cx;
    fitted.centreY = cy;
    fitted.side = side;
  }
  arc = fitted;
  return true;
}

CircleArcPoints randomGroupsCircleArcPoints(std::span<const double> fX, std::span<const double> fY) {
  CircleArcPoints p;
  p.xMiddle = scoreMoments(fX).mean;
  p.yMiddle = scoreMoments(fY).mean;
  p.xHigh = static_cast<double>(fX.size()) - 1.0;
  p.yHigh = static_cast<double>(fY.size()) - 1.0;
  return p;
}

bool commonItemCircleArcPoints(JointView p, JointView q, CircleArcPoints& points) {
  const GroupMoments mp = groupMoments(p);
  EquatingLine line;
  // The weight and the anchor's kind do not enter the chained line.
  if (!commonItemLine(CommonItemLinear::chained, mp, groupMoments(q), 0.5, AnchorKind::internal, line)) return false;
  CircleArcPoints chosen;
  chosen.xMiddle = mp.meanX;
  chosen.yMiddle = line.intercept + line.slope * mp.meanX;
  chosen.xHigh = static_cast<double>(p.scores) - 1.0;
  chosen.yHigh = static_cast<double>(q.scores) - 1.0;
  points = chosen;
  return true;
}

int equateCircleArc(const CircleArcPoints& points, CircleArcForm form, std::span<double> eq) {
  CircleArc arc;
  if (!fitCircleArc(points, form, arc)) return 0;
  for (std::size_t i = 0; i < eq.size(); ++i) eq[i] = arc.at(static_cast<double>(i));
  return 1;
}

}  // namespace varrow
