#pragma once
// One call for every common-item equating of a pair of joint tables, for the method table to
// name: P (form X and anchor V) in p, Q (form Y and anchor V) in q, with the same anchor scores.

#include <span>

#include "methods/common_item/joint_table.h"

namespace varrow {

enum class CommonItemMethod {
  tucker,
  tuckerMean,
  levineObserved,
  levineTrue,
  chainedLinear,
  chainedMean,
  braunHolland,
  frequencyEstimation,
  chainedEquipercentile,
  identity,
};

struct CommonItemSettings {
  double w1 = 0.5;  // P's weight in the synthetic population, 0..1 (not used by chained methods)
  AnchorKind anchor = AnchorKind::internal;
};

// Fills eq (p.scores entries) with the Y equivalents of X scores 0..p.scores - 1. Returns false,
// leaving eq untouched, when the method cannot equate these tables (a linear method whose line
// is undefined: see commonItemLine and braunHollandLine). Both tables need positive totals.
bool equateCommonItem(CommonItemMethod method, JointView p, JointView q, const CommonItemSettings& settings,
                      std::span<double> eq);

}  // namespace varrow
