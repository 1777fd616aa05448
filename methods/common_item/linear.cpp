/*
 * Converts each group's moments into the plain-double form of linear_detail.h, runs the shared
 * commonItemLineOf, and copies the result into line only on success, so a failure leaves line as
 * it was. applyLine evaluates the line at each integer score from zero.
 */
#include "methods/common_item/linear.h"

#include <cstddef>

#include "methods/common_item/linear_detail.h"

namespace varrow {

bool commonItemLine(CommonItemLinear method, const GroupMoments& p, const GroupMoments& q, double w1,
                    AnchorKind anchor, EquatingLine& line) {
  const detail::MomentsOf<double> mp{p.meanX, p.meanV, p.varX, p.varV, p.covXV};
  const detail::MomentsOf<double> mq{q.meanX, q.meanV, q.varX, q.varV, q.covXV};
  detail::LineOf<double> result{0.0, 1.0};
  if (!detail::commonItemLineOf(method, mp, mq, w1, anchor, result)) return false;
  line = {result.intercept, result.slope};
  return true;
}

void applyLine(const EquatingLine& line, std::span<double> eq) {
  for (std::size_t x = 0; x < eq.size(); ++x) eq[x] = line.intercept + line.slope * static_cast<double>(x);
}

}  // namespace varrow
