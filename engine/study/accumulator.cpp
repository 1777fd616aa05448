/*
 * Sums each score's values over bootstrap replications and turns the sums into means, SDs and,
 * with precision on, the standard error of each SD. kept chooses which of the equated, unrounded
 * and rounded scores are tracked. Only all also counts rounded conversions per scale-grid cell.
 * Call add once per replication, then call finish after at least one add.
 */
#include "engine/study/accumulator.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/output/report.h"
#include "methods/check.h"

namespace varrow {

// Counts the scale points from min to max by inc, rounding to the nearest: 0 to 10 by 0.5 gives
// 21. Returns 0 when the grid over all xCount scores would reach 1e9 cells.
int conversionGridSize(const ScaleSpec& scale, int xCount) {
  const double points = (scale.max - scale.min) / scale.inc + 0.5;
  const double cells = (std::floor(points) + 1.0) * xCount;
  if (!(cells < 1.0e9)) return 0;
  return static_cast<int>(points) + 1;
}

ScoreAccumulator::ScoreAccumulator(int xCount, const ScaleSpec& scale, int gridSize, bool precision,
                                   KeptScores kept)
    : xCount_(static_cast<std::size_t>(xCount)), scale_(scale), gridSize_(gridSize), precision_(precision),
      kept_(kept) {
  VARROW_ASSERT(xCount >= 0 && gridSize > 0);
  if (kept_ == KeptScores::all) conversionCounts_.assign(xCount_ * static_cast<std::size_t>(gridSize_), 0);
  for (Moments* m : {&equated_, &unrounded_, &rounded_}) {
    if (!keeps(*m)) continue;
    m->sum.assign(xCount_, 0.0);
    m->sumOfSquares.assign(xCount_, 0.0);
    if (precision_) {
      m->origin.assign(xCount_, 0.0);
      for (std::vector<double>& power : m->shifted) power.assign(xCount_, 0.0);
    }
  }
}

bool ScoreAccumulator::keeps(const Moments& m) const {
  switch (kept_) {
    case KeptScores::equated: return &m == &equated_;
    case KeptScores::unrounded: return &m == &unrounded_;
    case KeptScores::all: break;
  }
  return true;
}

void ScoreAccumulator::addTo(Moments& m, std::span<const double> values) {
  for (std::size_t i = 0; i < xCount_; ++i) {
    m.sum[i] += values[i];
    m.sumOfSquares[i] += values[i] * values[i];
  }
  if (!precision_) return;
  // The first replication's values become the origin, so the power sums hold small deviations
  // instead of large raw values.
  if (replications_ == 0) std::copy_n(values.begin(), xCount_, m.origin.begin());
  for (std::size_t i = 0; i < xCount_; ++i) {
    const double d = values[i] - m.origin[i];
    m.shifted[0][i] += d;
    m.shifted[1][i] += d * d;
    m.shifted[2][i] += d * d * d;
    m.shifted[3][i] += d * d * d * d;
  }
}

void ScoreAccumulator::add(const EquatedScores& scores) {
  const std::pair<Moments*, std::span<const double>> sets[] = {
      {&equated_, scores.equated}, {&unrounded_, scores.unrounded}, {&rounded_, scores.rounded}};
  for (const auto& [moments, values] : sets) {
    if (!keeps(*moments)) continue;
    VARROW_ASSERT(values.size() >= xCount_);
    addTo(*moments, values);
  }
  if (kept_ == KeptScores::all) {
    const auto grid = static_cast<std::size_t>(gridSize_);
    for (std::size_t i = 0; i < xCount_; ++i) {
      // A rounded score can pass max by less than half an increment when max is off the
      // increment's grid; it is counted in the nearest cell, the last one.
      double cell = (scores.rounded[i] - scale_.min) / scale_.inc + 0.5;
      // A negative or NaN cell goes to the first cell. With min 0, inc 1 and a rounded score of 3,
      // the cell is 3.5, which gives index 3.
      if (!(cell >= 0.0)) cell = 0.0;
      const auto index = static_cast<std::size_t>(std::min(cell, static_cast<double>(gridSize_ - 1)));
      ++conversionCounts_[i * grid + index];
    }
  }
  ++replications_;
}

// The standard error of a standard deviation s from n replications, by the delta method:
// Var(s^2) ~ (m4 - m2^2) / n, and Var(s) ~ Var(s^2) / (4 s^2).
void ScoreAccumulator::finishMoments(const Moments& m, std::vector<double>& mean, std::vector<double>& sd,
                                    std::vector<double>& sdError) const {
  mean = m.sum;
  sd = m.sumOfSquares;
  sumsToMeanSd(static_cast<int>(xCount_), replications_, mean, sd);
  if (!precision_) return;
  sdError.assign(xCount_, 0.0);
  const double n = replications_;
  for (std::size_t i = 0; i < xCount_; ++i) {
    const double d1 = m.shifted[0][i] / n;
    const double d2 = m.shifted[1][i] / n;
    const double d3 = m.shifted[2][i] / n;
    const double d4 = m.shifted[3][i] / n;
    const double m2 = d2 - d1 * d1;
    // These are the central second and fourth moments, built from the shifted raw moments. When m2
    // is 0, or m4 does not exceed m2 squared, the error stays 0.
    const double m4 = d4 - 4.0 * d1 * d3 + 6.0 * d1 * d1 * d2 - 3.0 * d1 * d1 * d1 * d1;
    if (m2 > 0.0 && m4 > m2 * m2) sdError[i] = std::sqrt((m4 - m2 * m2) / n / (4.0 * m2));
  }
}

// Fills only the kinds that are kept, and fills the grid counts only when all kinds are kept.
ScoreStatistics ScoreAccumulator::finish() const {
  VARROW_ASSERT(replications_ > 0);
  ScoreStatistics s;
  s.replications = replications_;
  if (keeps(equated_)) finishMoments(equated_, s.meanEquated, s.sdEquated, s.sdErrorEquated);
  if (keeps(unrounded_)) finishMoments(unrounded_, s.meanUnrounded, s.sdUnrounded, s.sdErrorUnrounded);
  if (keeps(rounded_)) finishMoments(rounded_, s.meanRounded, s.sdRounded, s.sdErrorRounded);
  if (kept_ == KeptScores::all) {
    s.gridSize = gridSize_;
    s.conversionCounts = conversionCounts_;
  }
  return s;
}

}  // namespace varrow
