#pragma once
// The common-item linear methods written once over a number type, so that the equating line and
// its derivatives (for the delta-method standard errors) come from the same code. T is double or
// a forward-mode dual number with +, -, *, / and sqrt, and valueOf giving its double value.

#include <cmath>

#include "methods/common_item/linear.h"

namespace varrow::detail {

inline double valueOf(double v) { return v; }

template <class T>
struct MomentsOf {
  T meanX, meanV, varX, varV, covXV;
};

template <class T>
struct LineOf {
  T intercept, slope;
};

// The Levine gamma of one group (see linear.h); false unless it is a positive number.
template <class T>
bool levineGamma(const MomentsOf<T>& m, AnchorKind anchor, T& gamma) {
  if (anchor == AnchorKind::internal) {
    if (!(valueOf(m.covXV) > 0.0)) return false;
    gamma = m.varX / m.covXV;
    return true;
  }
  const T numerator = m.varX + m.covXV;
  const T denominator = m.varV + m.covXV;
  if (!(valueOf(numerator) > 0.0) || !(valueOf(denominator) > 0.0)) return false;
  gamma = numerator / denominator;
  return true;
}

template <class T>
bool syntheticLine(const MomentsOf<T>& p, const MomentsOf<T>& q, double w1, T g1, T g2, bool meanOnly,
                   LineOf<T>& line) {
  const double w2 = 1.0 - w1;
  const T d = p.meanV - q.meanV;
  const T e = p.varV - q.varV;
  const T meanX = p.meanX - w2 * g1 * d;
  const T meanY = q.meanX + w1 * g2 * d;
  if (meanOnly) {
    line = {meanY - meanX, T(1.0)};
    return true;
  }
  const T varX = p.varX - w2 * g1 * g1 * e + w1 * w2 * g1 * g1 * d * d;
  const T varY = q.varX + w1 * g2 * g2 * e + w1 * w2 * g2 * g2 * d * d;
  if (!(valueOf(varX) > 0.0) || !(valueOf(varY) > 0.0)) return false;
  using std::sqrt;
  const T slope = sqrt(varY / varX);
  line = {meanY - slope * meanX, slope};
  return true;
}

template <class T>
bool chainedLine(const MomentsOf<T>& p, const MomentsOf<T>& q, bool meanOnly, LineOf<T>& line) {
  using std::sqrt;
  T toV(1.0);
  T toY(1.0);
  if (!meanOnly) {
    if (!(valueOf(p.varX) > 0.0) || !(valueOf(p.varV) > 0.0) || !(valueOf(q.varX) > 0.0) ||
        !(valueOf(q.varV) > 0.0))
      return false;
    toV = sqrt(p.varV / p.varX);
    toY = sqrt(q.varX / q.varV);
  }
  // v(x) = mean1(V) + toV (x - mean1(X)), then y(v) = mean2(Y) + toY (v - mean2(V)).
  line = {q.meanX + toY * (p.meanV - q.meanV - toV * p.meanX), toY * toV};
  return true;
}

// The moments of Q carry Y in their X fields.
template <class T>
bool commonItemLineOf(CommonItemLinear method, const MomentsOf<T>& p, const MomentsOf<T>& q, double w1,
                      AnchorKind anchor, LineOf<T>& line) {
  switch (method) {
    case CommonItemLinear::tucker:
    case CommonItemLinear::tuckerMean: {
      if (!(valueOf(p.varV) > 0.0) || !(valueOf(q.varV) > 0.0)) return false;
      return syntheticLine(p, q, w1, p.covXV / p.varV, q.covXV / q.varV, method == CommonItemLinear::tuckerMean,
                           line);
    }
    case CommonItemLinear::levineObserved:
    case CommonItemLinear::levineTrue: {
      T g1(0.0);
      T g2(0.0);
      if (!levineGamma(p, anchor, g1) || !levineGamma(q, anchor, g2)) return false;
      if (method == CommonItemLinear::levineObserved) return syntheticLine(p, q, w1, g1, g2, false, line);
      const T slope = g2 / g1;
      line = {q.meanX - slope * p.meanX + g2 * (p.meanV - q.meanV), slope};
      return true;
    }
    case CommonItemLinear::chained:
    case CommonItemLinear::chainedMean:
      return chainedLine(p, q, method == CommonItemLinear::chainedMean, line);
  }
  return false;
}

}  // namespace varrow::detail
