/*
 * Dispatches a common-item method to its equating. The six linear methods go through linearKind to
 * one shared line built from each group's moments. Braun-Holland goes through a line from the
 * synthetic distributions, and frequency estimation and chained equipercentile go to their own
 * routines. A line that cannot be formed returns false before eq is written; frequency estimation,
 * chained equipercentile and identity always return true.
 */
#include "methods/common_item/equate.h"

#include <cstddef>

#include "methods/check.h"
#include "methods/common_item/chained_equipercentile.h"
#include "methods/common_item/frequency_estimation.h"
#include "methods/common_item/linear.h"

namespace varrow {

namespace {

// Maps the linear methods onto the line kinds; kind is written only when true is returned.
bool linearKind(CommonItemMethod method, CommonItemLinear& kind) {
  switch (method) {
    case CommonItemMethod::tucker: kind = CommonItemLinear::tucker; return true;
    case CommonItemMethod::tuckerMean: kind = CommonItemLinear::tuckerMean; return true;
    case CommonItemMethod::levineObserved: kind = CommonItemLinear::levineObserved; return true;
    case CommonItemMethod::levineTrue: kind = CommonItemLinear::levineTrue; return true;
    case CommonItemMethod::chainedLinear: kind = CommonItemLinear::chained; return true;
    case CommonItemMethod::chainedMean: kind = CommonItemLinear::chainedMean; return true;
    default: return false;
  }
}

}  // namespace

bool equateCommonItem(CommonItemMethod method, JointView p, JointView q, const CommonItemSettings& settings,
                      std::span<double> eq) {
  VARROW_ASSERT(eq.size() == p.scores && p.anchors == q.anchors);
  // w1 is checked for every method, including the chained ones that ignore it.
  VARROW_ASSERT(settings.w1 >= 0.0 && settings.w1 <= 1.0);
  EquatingLine line;
  CommonItemLinear kind = CommonItemLinear::tucker;
  if (linearKind(method, kind)) {
    if (!commonItemLine(kind, groupMoments(p), groupMoments(q), settings.w1, settings.anchor, line)) return false;
    applyLine(line, eq);
    return true;
  }
  switch (method) {
    case CommonItemMethod::braunHolland:
      if (!braunHollandLine(p, q, settings.w1, line)) return false;
      applyLine(line, eq);
      return true;
    case CommonItemMethod::frequencyEstimation:
      equateFrequencyEstimation(p, q, settings.w1, eq);
      return true;
    case CommonItemMethod::chainedEquipercentile:
      equateChainedEquipercentile(p, q, eq);
      return true;
    case CommonItemMethod::identity:
      // The identity equating gives each X score its own value, for example 0, 1, 2 for three
      // scores.
      for (std::size_t x = 0; x < eq.size(); ++x) eq[x] = static_cast<double>(x);
      return true;
    default:  // the linear methods, handled above
      return false;
  }
}

}  // namespace varrow
