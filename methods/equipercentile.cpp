#include "methods/equipercentile.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

#include "methods/check.h"

namespace varrow {

// The mixing weight for tol > 0: tol as soon as some score from 1 on fails to raise the running
// sum. Score 0 is where the sum starts, so an empty score 0 alone never counts.
double mixingShare(std::span<const double> f, double tol) {
  if (tol < 0.0) return -tol;
  if (tol == 0.0) return 0.0;
  double running = f[0];
  for (std::size_t i = 1; i < f.size(); ++i) {
    const double before = running;
    running += f[i];
    if (running == before) return tol;
  }
  return 0.0;
}

void cumulativeProportions(std::span<double> f, double tol) {
  VARROW_ASSERT(!f.empty());
  double total = 0.0;
  for (const double v : f) total += v;
  if (total != 1.0) {
    const double reciprocal = 1.0 / total;
    for (double& v : f) v *= reciprocal;
  }
  const double a = mixingShare(f, tol);
  const double keep = 1.0 - a;
  const double uniform = a / static_cast<double>(f.size());
  f[0] = keep * f[0] + uniform;
  for (std::size_t i = 1; i < f.size(); ++i) f[i] = keep * f[i] + uniform + f[i - 1];
  // Rounding must not leave the top short of 1: the search for Y scores relies on it.
  f.back() = 1.0;
}

std::size_t scoreOfRank(std::span<const double> G, double rank, std::size_t from) {
  VARROW_ASSERT(!G.empty() && from >= 1);
  if (rank < G[0]) return 0;
  // Strictly greater: a Y score whose cumulative proportion equals the rank is passed over.
  for (std::size_t k = from; k < G.size(); ++k) {
    if (G[k] > rank) return k;
  }
  return G.size() - 1;
}

double equivalentAtScore(double yMin, double yInc, std::span<const double> G, double rank, std::size_t j) {
  const double below = j == 0 ? 0.0 : G[j - 1];
  const double frac = G[j] != below ? (rank - below) / (G[j] - below) : 0.0;
  return static_cast<double>(j) * yInc + yMin - yInc * 0.5 + yInc * frac;
}

void equivalentsFromCumulative(double yMin, double yInc, std::span<const double> F, std::span<const double> G,
                               std::span<double> eq) {
  VARROW_ASSERT(!F.empty() && !G.empty());
  VARROW_ASSERT(eq.size() == F.size());
  // Ranks mostly rise with the score, and then the search may go on from where the last one
  // ended: every score passed over for a lower rank has no cumulative proportion above this one.
  double lastRank = 0.0;
  std::size_t from = 1;
  for (std::size_t i = 0; i < F.size(); ++i) {
    const double rank = i == 0 ? F[0] * 0.5 : F[i - 1] + (F[i] - F[i - 1]) * 0.5;
    if (!(rank >= lastRank)) from = 1;
    lastRank = rank;
    const std::size_t j = scoreOfRank(G, rank, from);
    if (j != 0) from = j;
    eq[i] = equivalentAtScore(yMin, yInc, G, rank, j);
  }
}

void equipercentileEquate(double yMin, double yInc, std::span<double> fX, std::span<double> fY, double tol,
                          std::span<double> eq) {
  cumulativeProportions(fX, tol);
  cumulativeProportions(fY, tol);
  equivalentsFromCumulative(yMin, yInc, fX, fY, eq);
}

int equateEquipercentile(std::span<const double> fX, std::span<const double> fY, std::span<double> eq) {
  VARROW_ASSERT(eq.size() == fX.size());
  const std::size_t half = std::max(fX.size(), fY.size());
  std::vector<double> scratch;
  try {
    scratch.resize(2 * half);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  const std::span<double> copyX(scratch.data(), fX.size());
  const std::span<double> copyY(scratch.data() + half, fY.size());
  std::copy(fX.begin(), fX.end(), copyX.begin());
  std::copy(fY.begin(), fY.end(), copyY.begin());
  equipercentileEquate(0.0, 1.0, copyX, copyY, 1e-6, eq);
  return 1;
}

}  // namespace varrow
