#include "methods/kernel/kernel_equating.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>

#include "methods/check.h"

namespace varrow {

namespace {

// The kernel's block: for each form its probabilities and running sums, then scratch for the
// penalties' densities (one for each form), the observed counts, the fit's coefficients and the
// equivalents.
struct KernelBlock {
  std::span<double> rX, rY, cumulativeX, cumulativeY, scratch, scratchY, observed, coefficients, equated;
};

bool layOutBlock(std::vector<double>& block, std::size_t nX, std::size_t nY, KernelBlock& b) {
  const std::size_t n = std::max(nX, nY);
  const std::size_t size = 2 * (nX + nY) + 5 * n;
  try {
    if (block.size() < size) block.resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::span<double> all(block);
  const auto take = [&](std::size_t count) {
    const std::span<double> part = all.first(count);
    all = all.subspan(count);
    return part;
  };
  b.rX = take(nX);
  b.rY = take(nY);
  b.cumulativeX = take(nX);
  b.cumulativeY = take(nY);
  b.scratch = take(n);
  b.scratchY = take(n);
  b.observed = take(n);
  b.coefficients = take(n);
  b.equated = take(n).first(nX);
  return true;
}

// Presmooths one sample into probabilities r: the fitted counts of the log-linear model over
// their total. False when the fit produced no counts or they have no positive total.
bool presmooth(double size, std::span<const double> g, int degree, int slot, std::span<double> r,
               KernelBlock& b, PresmoothWorkspace& workspace) {
  const std::size_t n = g.size();
  if (degree > static_cast<int>(n) - 1) degree = static_cast<int>(n) - 1;
  const std::span<double> observed = b.observed.first(n);
  for (std::size_t i = 0; i < n; ++i) observed[i] = size * g[i];
  double deviance = 0.0;
  bool countsFitted = false;
  fitLogLinearKept(degree, observed, r, deviance, b.coefficients, workspace, slot, countsFitted);
  if (!countsFitted) return false;
  double total = 0.0;
  for (const double m : r) total += m;
  if (!(total > 0.0) || !std::isfinite(total)) return false;
  for (double& m : r) m /= total;
  return true;
}

// The bandwidth given, or the one the search chooses.
bool bandwidthFor(const ScoreDistribution& scores, double given, const BandwidthSearch& search,
                  std::span<double> scratch, double& h, int& evaluations) {
  if (given > 0.0) {
    h = given;
    return std::isfinite(given);
  }
  if (given != 0.0) return false;
  BandwidthChoice choice;
  if (!chooseBandwidth(scores, search, scratch, choice)) return false;
  h = choice.h;
  evaluations += choice.evaluations;
  return true;
}

int equateLaidOut(KernelBlock& b, const KernelSettings& settings, std::span<double> eq, KernelBandwidths* used) {
  const ScoreDistribution x = prepareScoreDistribution(b.rX, b.cumulativeX);
  const ScoreDistribution y = prepareScoreDistribution(b.rY, b.cumulativeY);
  KernelBandwidths chosen;
  if (settings.hX == 0.0 && settings.hY == 0.0) {
    BandwidthChoice choiceX, choiceY;
    if (!chooseBandwidths(x, y, settings.search, b.scratch.first(b.rX.size()), b.scratchY.first(b.rY.size()), choiceX,
                          choiceY))
      return 0;
    chosen.hX = choiceX.h;
    chosen.hY = choiceY.h;
    chosen.evaluations = choiceX.evaluations + choiceY.evaluations;
  } else if (!bandwidthFor(x, settings.hX, settings.search, b.scratch.first(b.rX.size()), chosen.hX,
                           chosen.evaluations) ||
             !bandwidthFor(y, settings.hY, settings.search, b.scratch.first(b.rY.size()), chosen.hY,
                           chosen.evaluations)) {
    return 0;
  }
  Continuized cx;
  Continuized cy;
  if (!continuize(x, chosen.hX, cx, settings.search.code) || !continuize(y, chosen.hY, cy, settings.search.code))
    return 0;
  if (!equateContinuized(cx, cy, b.equated)) return 0;
  std::copy(b.equated.begin(), b.equated.end(), eq.begin());
  if (used != nullptr) *used = chosen;
  return 1;
}

}  // namespace

bool equateContinuized(const Continuized& x, const Continuized& y, std::span<double> eq) {
  VARROW_ASSERT(eq.size() == x.scores->r.size());
  const double slope = std::sqrt(y.scores->variance / x.scores->variance);
  for (std::size_t i = 0; i < eq.size(); ++i) {
    const double score = static_cast<double>(i);
    // Starting points: the linear equating, then the curve through the last equivalents carried
    // on (a line through two, a parabola through three).
    double start = y.scores->mean + slope * (score - x.scores->mean);
    if (i == 1) start = eq[0] + slope;
    if (i == 2) start = 2.0 * eq[1] - eq[0];
    if (i >= 3) start = 3.0 * eq[i - 1] - 3.0 * eq[i - 2] + eq[i - 3];
    TailProbability rank = continuizedRank(x, score);
    // A tail beyond the doubles: the equivalent of the smallest normal one, the furthest the
    // equating can be followed (see the header).
    if (rank.value == 0.0) rank.value = std::numeric_limits<double>::min();
    double equivalent = 0.0;
    if (!continuizedQuantile(y, rank, start, equivalent)) return false;
    eq[i] = equivalent;
  }
  return true;
}

int equateKernelDistributions(std::span<const double> rX, std::span<const double> rY, const KernelSettings& settings,
                              std::span<double> eq, KernelWorkspace& workspace, KernelBandwidths* used) {
  VARROW_ASSERT(eq.size() == rX.size());
  KernelBlock b;
  if (!layOutBlock(workspace.block, rX.size(), rY.size(), b)) return 0;
  std::copy(rX.begin(), rX.end(), b.rX.begin());
  std::copy(rY.begin(), rY.end(), b.rY.begin());
  return equateLaidOut(b, settings, eq, used);
}

int equateKernel(double NX, double NY, std::span<const double> gX, std::span<const double> gY,
                 const KernelSettings& settings, std::span<double> eq, KernelWorkspace& workspace,
                 KernelBandwidths* used) {
  VARROW_ASSERT(eq.size() == gX.size());
  KernelBlock b;
  if (!layOutBlock(workspace.block, gX.size(), gY.size(), b)) return 0;
  if (!presmooth(NX, gX, settings.degreeX, 0, b.rX, b, workspace.presmooth) ||
      !presmooth(NY, gY, settings.degreeY, 1, b.rY, b, workspace.presmooth))
    return 0;
  return equateLaidOut(b, settings, eq, used);
}

}  // namespace varrow
