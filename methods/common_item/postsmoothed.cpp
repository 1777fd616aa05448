#include "methods/common_item/postsmoothed.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "methods/common_item/frequency_estimation.h"
#include "methods/common_item/frequency_estimation_se.h"
#include "methods/postsmooth_detail.h"

namespace varrow {
namespace {

// One direction: the equivalents of `from`'s scores (the group whose form is equated) with their
// standard errors, fitted where the synthetic percentile rank of the score lies strictly between
// prCut and 1 - prCut. False when a standard error there is not positive and finite.
bool direction(JointView from, double nFrom, JointView to, double nTo, double weightFrom, double prCut,
               DirectionResult& out) {
  const int hi = out.hi;
  std::vector<double> equivalents(from.scores), synthetic(from.scores), other(to.scores);
  std::vector<ScoreSe> se(from.scores);
  equateFrequencyEstimation(from, to, weightFrom, equivalents);
  if (!frequencyEstimationSe(from, nFrom, to, nTo, weightFrom, se)) return false;
  frequencyEstimationSynthetic(from, to, weightFrom, synthetic, other);
  double total = 0.0;
  for (const double f : synthetic) total += f;
  std::vector<double> rank(from.scores);
  double below = 0.0;
  for (int i = 0; i <= hi; ++i) {
    const double f = synthetic[static_cast<std::size_t>(i)] / total;
    rank[static_cast<std::size_t>(i)] = below + f * 0.5;
    below += f;
    out.equivalent[i] = equivalents[static_cast<std::size_t>(i)];
    out.standardError[i] = se[static_cast<std::size_t>(i)].se;
  }
  int low = 0;
  while (low <= hi && !(rank[static_cast<std::size_t>(low)] > prCut)) ++low;
  int top = 0;
  while (top <= hi && rank[static_cast<std::size_t>(hi - top)] >= 1.0 - prCut) ++top;
  out.low = low;
  out.top = top;
  out.high = hi - top;
  if (out.low > out.high) return false;
  for (int i = out.low; i <= out.high; ++i) {
    if (!(out.standardError[i] > 0.0) || !std::isfinite(out.standardError[i])) return false;
  }
  return true;
}

}  // namespace

bool equateFrequencyEstimationPostsmoothed(JointView p, double nP, JointView q, double nQ, double w1, double S,
                                           double prCut, std::span<double> eq) {
  if (p.scores < 2 || q.scores < 2 || !std::isfinite(S) || S < 0.0 || eq.size() < p.scores) return false;
  const int hiX = static_cast<int>(p.scores) - 1;
  const int hiY = static_cast<int>(q.scores) - 1;
  DirectionResult xToY(hiX), yToX(hiY);
  if (!direction(p, nP, q, nQ, w1, prCut, xToY) || !direction(q, nQ, p, nP, 1.0 - w1, prCut, yToX)) return false;
  PostsmoothWork work(hiX, hiY);
  std::vector<double> smoothed(p.scores);
  smoothAndAverage(xToY, yToX, S, work, smoothed);
  for (std::size_t i = 0; i < smoothed.size(); ++i) {
    if (!std::isfinite(smoothed[i])) return false;
  }
  std::copy(smoothed.begin(), smoothed.end(), eq.begin());
  return true;
}

}  // namespace varrow
