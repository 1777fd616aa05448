/*
 * Implements the two common-item kernel equatings. Post-stratification builds the synthetic
 * distributions and hands them to the random-groups kernel equating. The chained method
 * continuizes four marginals, then passes each X score's rank to the anchor in P, and the anchor
 * equivalent's rank in Q on to Y. Each method grows workspace.commonItem once and splits it into
 * disjoint parts in a fixed order. It writes eq only after every step has succeeded.
 */
#include "methods/kernel/kernel_common_item.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>

#include "methods/check.h"
#include "methods/common_item/frequency_estimation.h"

namespace varrow {

namespace {

// Takes consecutive parts of the workspace's storage.
class Parts {
 public:
  explicit Parts(std::span<double> all) : rest_(all) {}
  // count must not exceed what remains. Successive calls return adjacent, non-overlapping parts in
  // call order.
  std::span<double> take(std::size_t count) {
    const std::span<double> part = rest_.first(count);
    rest_ = rest_.subspan(count);
    return part;
  }

 private:
  std::span<double> rest_;
};

// Only grows the storage, so a workspace reused across calls keeps its largest size. Values from
// earlier calls stay in it until they are overwritten.
bool reserve(std::vector<double>& storage, std::size_t size) {
  try {
    if (storage.size() < size) storage.resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// h = 0 asks for a search. Negative, NaN or infinite bandwidths are rejected.
bool validSettings(const CommonItemKernelSettings& s) { return std::isfinite(s.h) && s.h >= 0.0; }

// A marginal as probabilities with its running sums, continuized at the given bandwidth or at the
// one its penalty chooses.
bool continuizeMarginal(std::span<double> r, std::span<double> cumulative, const CommonItemKernelSettings& settings,
                        std::span<double> scratch, ScoreDistribution& scores, Continuized& c) {
  scores = prepareScoreDistribution(r, cumulative);
  double h = settings.h;
  if (h == 0.0) {
    BandwidthChoice choice;
    // The four marginals share one scratch, and each search overwrites it.
    if (!chooseBandwidth(scores, settings.search, scratch.first(r.size()), choice)) return false;
    h = choice.h;
  }
  return continuize(scores, h, c, settings.search.code);
}

// Where the solver for entry i starts: the linear guess for the first, then the curve through the
// last equivalents carried on (a line through two, a parabola through three).
double carriedStart(std::span<const double> done, std::size_t i, double linearGuess, double slope) {
  // For example, done = 1, 2, 4 at i = 3 gives 12 - 6 + 1 = 7, the parabola's next value.
  if (i == 0) return linearGuess;
  if (i == 1) return done[0] + slope;
  if (i == 2) return 2.0 * done[1] - done[0];
  return 3.0 * done[i - 1] - 3.0 * done[i - 2] + done[i - 3];
}

// The rank of x on its smaller side, a tail beyond the doubles held at the smallest normal one.
TailProbability rankAt(const Continuized& c, double x) {
  TailProbability rank = continuizedRank(c, x);
  // continuizedQuantile rejects a value of 0, so the tail is held at the smallest normal double
  // instead.
  if (rank.value == 0.0) rank.value = std::numeric_limits<double>::min();
  return rank;
}

struct ChainedLinks {
  ScoreDistribution x, anchorP, anchorQ, y;
  Continuized cx, cAnchorP, cAnchorQ, cy;
};

bool linkThroughAnchor(const ChainedLinks& l, std::span<double> anchorEq, std::span<double> eq) {
  // Both variances are positive here, because continuize has already succeeded on each
  // distribution.
  const double slopeP = std::sqrt(l.anchorP.variance / l.x.variance);
  const double slopeQ = std::sqrt(l.y.variance / l.anchorQ.variance);
  for (std::size_t i = 0; i < eq.size(); ++i) {
    const double score = static_cast<double>(i);
    const double vStart = carriedStart(anchorEq, i, l.anchorP.mean + slopeP * (score - l.x.mean), slopeP);
    double v = 0.0;
    // X's rank in P is solved on P's anchor distribution.
    if (!continuizedQuantile(l.cAnchorP, rankAt(l.cx, score), vStart, v)) return false;
    anchorEq[i] = v;
    // slopeP * slopeQ is the slope from X to Y through both links, used as the step for the second
    // score.
    const double yStart = carriedStart(eq, i, l.y.mean + slopeQ * (v - l.anchorQ.mean), slopeP * slopeQ);
    double y = 0.0;
    // The anchor equivalent's rank under Q's anchor distribution is carried on to Y.
    if (!continuizedQuantile(l.cy, rankAt(l.cAnchorQ, v), yStart, y)) return false;
    eq[i] = y;
  }
  return true;
}

}  // namespace

int equateKernelPostStratified(JointView p, JointView q, double w1, const CommonItemKernelSettings& settings,
                               std::span<double> eq, KernelWorkspace& workspace, KernelBandwidths* used) {
  VARROW_ASSERT(eq.size() == p.scores && p.anchors == q.anchors);
  VARROW_ASSERT(w1 >= 0.0 && w1 <= 1.0);
  if (!validSettings(settings) || !reserve(workspace.commonItem, p.scores + q.scores)) return 0;
  Parts parts(workspace.commonItem);
  const std::span<double> fs = parts.take(p.scores);
  const std::span<double> gs = parts.take(q.scores);
  // fs and gs live in workspace.commonItem, while equateKernelDistributions copies them into
  // workspace.block, so the two do not overlap.
  frequencyEstimationSynthetic(p, q, w1, fs, gs);
  KernelSettings kernel;
  // With h = 0, both hX and hY are zero, so equateKernelDistributions chooses both bandwidths
  // together.
  kernel.hX = kernel.hY = settings.h;
  kernel.search = settings.search;
  return equateKernelDistributions(fs, gs, kernel, eq, workspace, used);
}

int equateKernelChained(JointView p, JointView q, const CommonItemKernelSettings& settings, std::span<double> eq,
                        KernelWorkspace& workspace, ChainedBandwidths* used) {
  VARROW_ASSERT(eq.size() == p.scores && p.anchors == q.anchors);
  const std::size_t nX = p.scores, nV = p.anchors, nY = q.scores;
  const std::size_t most = std::max({nX, nV, nY});
  // The four marginals and their running sums take two entries per score each. Scratch needs room
  // for the longest marginal, and X needs two more arrays for the anchor and Y equivalents.
  if (!validSettings(settings) || !reserve(workspace.commonItem, 2 * (nX + 2 * nV + nY) + most + 2 * nX)) return 0;
  Parts parts(workspace.commonItem);
  const std::span<double> rX = parts.take(nX), cumX = parts.take(nX);
  const std::span<double> tP = parts.take(nV), cumP = parts.take(nV);
  const std::span<double> tQ = parts.take(nV), cumQ = parts.take(nV);
  const std::span<double> rY = parts.take(nY), cumY = parts.take(nY);
  const std::span<double> scratch = parts.take(most);
  const std::span<double> anchorEq = parts.take(nX), equated = parts.take(nX);
  scoreMarginal(p, rX);
  anchorMarginal(p, tP);
  anchorMarginal(q, tQ);
  scoreMarginal(q, rY);
  ChainedLinks l;
  if (!continuizeMarginal(rX, cumX, settings, scratch, l.x, l.cx) ||
      !continuizeMarginal(tP, cumP, settings, scratch, l.anchorP, l.cAnchorP) ||
      !continuizeMarginal(tQ, cumQ, settings, scratch, l.anchorQ, l.cAnchorQ) ||
      !continuizeMarginal(rY, cumY, settings, scratch, l.y, l.cy))
    return 0;
  if (!linkThroughAnchor(l, anchorEq, equated)) return 0;
  // The results are built in equated and copied only on success, so eq is left untouched on any
  // failure.
  std::copy(equated.begin(), equated.end(), eq.begin());
  if (used != nullptr) *used = {l.cx.h, l.cAnchorP.h, l.cAnchorQ.h, l.cy.h};
  return 1;
}

}  // namespace varrow
