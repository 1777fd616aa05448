#include "methods/common_item/postsmoothed.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "methods/common_item/chained_equipercentile.h"
#include "methods/common_item/chained_equipercentile_se.h"
#include "methods/common_item/frequency_estimation.h"
#include "methods/common_item/frequency_estimation_se.h"
#include "methods/postsmooth_detail.h"

namespace varrow {
namespace {

// The unsmoothed equivalents of `from`'s scores with their standard errors, and the distribution
// whose percentile ranks bound the fit. False when the method has no standard errors here.
bool unsmoothed(PostsmoothedEquating method, JointView from, double nFrom, JointView to, double nTo,
                double weightFrom, std::vector<double>& equivalents, std::vector<ScoreSe>& se,
                std::vector<double>& ranked) {
  if (method == PostsmoothedEquating::frequencyEstimation) {
    equateFrequencyEstimation(from, to, weightFrom, equivalents);
    std::vector<double> other(to.scores);
    frequencyEstimationSynthetic(from, to, weightFrom, ranked, other);
    return frequencyEstimationSe(from, nFrom, to, nTo, weightFrom, se);
  }
  equateChainedEquipercentile(from, to, equivalents);
  scoreMarginal(from, ranked);
  chainedEquipercentileSe(from, nFrom, to, nTo, se);
  return true;
}

// One direction, fitted where the percentile rank of the score lies strictly between prCut and
// 1 - prCut. False when the range is empty or a standard error in it is not a finite number. An
// error of 0 (an equivalent a sample cannot move, as where the chain reaches the anchor's end)
// holds the spline to that point.
bool direction(PostsmoothedEquating method, JointView from, double nFrom, JointView to, double nTo,
               double weightFrom, double prCut, DirectionResult& out) {
  const int hi = out.hi;
  std::vector<double> equivalents(from.scores), ranked(from.scores);
  std::vector<ScoreSe> se(from.scores);
  if (!unsmoothed(method, from, nFrom, to, nTo, weightFrom, equivalents, se, ranked)) return false;
  double total = 0.0;
  for (const double f : ranked) total += f;
  std::vector<double> rank(from.scores);
  double below = 0.0;
  for (int i = 0; i <= hi; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const double f = ranked[k] / total;
    rank[k] = below + f * 0.5;
    below += f;
    out.equivalent[i] = equivalents[k];
    out.standardError[i] = se[k].se;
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
    if (!(out.standardError[i] >= 0.0) || !std::isfinite(out.standardError[i])) return false;
  }
  return true;
}

}  // namespace

bool equateCommonItemPostsmoothed(PostsmoothedEquating method, JointView p, double nP, JointView q, double nQ,
                                  double w1, double S, double prCut, std::span<double> eq) {
  if (p.scores < 2 || q.scores < 2 || !std::isfinite(S) || S < 0.0 || eq.size() < p.scores) return false;
  const int hiX = static_cast<int>(p.scores) - 1;
  const int hiY = static_cast<int>(q.scores) - 1;
  DirectionResult xToY(hiX), yToX(hiY);
  if (!direction(method, p, nP, q, nQ, w1, prCut, xToY) || !direction(method, q, nQ, p, nP, 1.0 - w1, prCut, yToX))
    return false;
  PostsmoothWork work(hiX, hiY);
  std::vector<double> smoothed(p.scores);
  smoothAndAverage(xToY, yToX, S, work, smoothed);
  if (!std::all_of(smoothed.begin(), smoothed.end(), [](double e) { return std::isfinite(e); })) return false;
  std::copy(smoothed.begin(), smoothed.end(), eq.begin());
  return true;
}

}  // namespace varrow
