/*
 * Turns a run's results into per-score curves for the Plot tab and supplies the numeric helpers
 * its charts use. makePlotCurves fills the bootstrap SEs, bias, RMSE and the equipercentile
 * reference. addAnalyticCurve, or setAnalyticCurve and setAnalyticScaleCurve, then add analytic
 * curves with NaN where the formula does not hold. niceRange picks axis bounds and steps,
 * piecesWithin cuts a curve to those bounds, and decimalsFor sets label precision.
 * weightedMeanWhereFinite averages curves that contain NaN.
 */
#include "results/plot_data.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "engine/equating/analytic_errors.h"
#include "engine/equating/candidates.h"
#include "engine/equating/method_table.h"
#include "engine/equating/reference_errors.h"

namespace varrow {

// An unknown method number counts as having no reference.
bool hasEquipercentileReference(int method) {
  const MethodInfo* info = findMethod(method);
  return info != nullptr && info->equipercentileBased;
}

// Extra entries in the longer span are ignored.
double weightedMean(std::span<const double> values, std::span<const double> weights) {
  double sum = 0.0;
  const std::size_t n = std::min(values.size(), weights.size());
  for (std::size_t i = 0; i < n; ++i) sum += weights[i] * values[i];
  return sum;
}

PlotCurves makePlotCurves(const RunResults& results, int method) {
  PlotCurves curves;
  curves.populationPass = results.populationPass;
  curves.weights = results.xWeights;
  const std::vector<double>& population = results.populationEquated;

  // A population pass returns early with no SE, RMSE or reference curves.
  if (results.populationPass) {
    curves.equated = population;
    // The pass is the population equating itself.
    curves.bias.assign(population.size(), 0.0);
    return curves;
  }

  curves.seEquated = results.sdEquated;
  curves.seUnrounded = results.sdUnrounded;
  curves.seRounded = results.sdRounded;
  // Bias and RMSE are filled only when the population equating matches the run's length. Otherwise
  // they stay empty, which the heading reports.
  if (population.size() == results.meanEquated.size() && !population.empty()) {
    const std::size_t n = population.size();
    curves.bias.resize(n);
    curves.rmse.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      curves.bias[i] = results.meanEquated[i] - population[i];
      // Example: an SE of 0.3 and a bias of 0.4 give an RMSE of 0.5.
      curves.rmse[i] = std::sqrt(results.sdEquated[i] * results.sdEquated[i] + curves.bias[i] * curves.bias[i]);
    }
  }
  // The reference is computed from the population proportions at the sample sizes the run drew.
  if (hasEquipercentileReference(method)) {
    curves.referenceSe =
        unsmoothedEquipercentileErrors(results.xWeights, results.yWeights, results.xSampleSize, results.ySampleSize);
  }
  return curves;
}

void addAnalyticCurve(PlotCurves& curves, const RunResults& results, const Candidate& candidate) {
  // Cleared first, so every early return leaves no curve behind from an earlier call.
  curves.analyticSe.clear();
  // Sample sizes must be positive (the negated test also rejects NaN), X needs scores and Y at
  // least two.
  if (results.populationPass || !hasAnalyticErrors(candidate) || !(results.xSampleSize > 0.0) ||
      !(results.ySampleSize > 0.0) || results.xWeights.empty() || results.yWeights.size() < 2)
    return;
  Population population;
  population.xCount = static_cast<int>(results.xWeights.size());
  population.yCount = static_cast<int>(results.yWeights.size());
  population.xProportions = results.xWeights;
  population.yProportions = results.yWeights;
  // Only the raw score's error is drawn, so Y's own raw scale stands in for its conversion.
  population.yScale.resize(results.yWeights.size());
  std::iota(population.yScale.begin(), population.yScale.end(), 0.0);
  AnalyticErrors errors;
  // The default ScaleSpec is used because only the raw-score error is drawn. On failure analyticSe
  // stays empty.
  if (!analyticErrors(population, candidate, ScaleSpec{}, results.xSampleSize, results.ySampleSize, errors).ok()) return;
  setAnalyticCurve(curves, errors);
}

bool readRunAnalyticErrors(const RunResults& results, const RunParameters& parameters, const std::string& inputPath,
                           AnalyticErrors& out) {
  // Reset first, so every false return leaves out empty.
  out = AnalyticErrors{};
  if (!hasAnalyticErrors(runCandidate(parameters))) return false;
  if (!runAnalyticErrors(parameters, inputPath, results.xSampleSize, results.ySampleSize, out).ok() ||
      out.raw.size() != results.xWeights.size()) {
    out = AnalyticErrors{};
    return false;
  }
  return true;
}

namespace {

// Scores where the formula fails become NaN. piecesWithin breaks the line there, and
// weightedMeanWhereFinite leaves them out.
std::vector<double> whereFormulaHolds(const std::vector<double>& values, const std::vector<char>& holds) {
  std::vector<double> curve = values;
  for (std::size_t i = 0; i < curve.size(); ++i) {
    if (!holds[i]) curve[i] = std::numeric_limits<double>::quiet_NaN();
  }
  return curve;
}

}  // namespace

void setAnalyticCurve(PlotCurves& curves, const AnalyticErrors& errors) {
  curves.analyticSe = whereFormulaHolds(errors.raw, errors.holds);
}

void setAnalyticScaleCurve(PlotCurves& curves, const AnalyticErrors& errors) {
  curves.analyticUnrounded = whereFormulaHolds(errors.unrounded, errors.holds);
}

// Example: values {1, NaN, 3} with weights {0.2, 0.5, 0.3} give (0.2 + 0.9) / 0.5 = 2.2.
double weightedMeanWhereFinite(std::span<const double> values, std::span<const double> weights) {
  double sum = 0.0, total = 0.0;
  const std::size_t n = std::min(values.size(), weights.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(values[i])) continue;
    sum += weights[i] * values[i];
    total += weights[i];
  }
  return total > 0.0 ? sum / total : 0.0;
}

AxisRange niceRange(double low, double high, int maxIntervals) {
  // Non-finite bounds give the default range 0 to 1 in steps of 1.
  if (!std::isfinite(low) || !std::isfinite(high)) return {};
  if (low > high) std::swap(low, high);
  if (maxIntervals < 1) maxIntervals = 1;
  // A flat range is padded by 10% of its value, but by at least 0.5: 3 to 3 becomes 2.5 to 3.5.
  if (high - low < 1e-12) {
    const double pad = std::max(std::fabs(low) * 0.1, 0.5);
    low -= pad;
    high += pad;
  }
  // Example: 0 to 0.83 in at most 8 steps gives rough 0.104 and power 0.1. A step of 0.1 needs 9
  // intervals, too many; 0.2 needs 5 (0 to 1.0), so that is kept.
  const double rough = (high - low) / maxIntervals;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  AxisRange range;
  // Ten times the power is the last try and is kept whatever its count.
  for (const double step : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    range.interval = step * power;
    // A little slack so that a bound sitting on a multiple does not spill into the next step.
    range.min = std::floor(low / range.interval + 1e-9) * range.interval;
    range.max = std::ceil(high / range.interval - 1e-9) * range.interval;
    // The slack keeps a count that is exactly maxIntervals from failing through rounding.
    if ((range.max - range.min) / range.interval <= maxIntervals + 1e-9) break;
  }
  return range;
}

std::vector<std::vector<PlotPoint>> piecesWithin(std::span<const double> values, double low, double high) {
  std::vector<std::vector<PlotPoint>> pieces;
  std::vector<PlotPoint> piece;
  const auto finish = [&] {
    if (!piece.empty()) pieces.push_back(std::move(piece));
    piece.clear();
  };
  const auto inside = [&](double y) { return std::isfinite(y) && y >= low && y <= high; };
  // A single point has no segment for the loop below, so it becomes a one-point piece on its own.
  if (values.size() == 1 && inside(values[0])) pieces.push_back({{0.0, values[0]}});

  // Each segment from i to i+1 is clipped on its own; neighbouring kept parts join into one piece.
  for (std::size_t i = 0; i + 1 < values.size(); ++i) {
    const PlotPoint p{double(i), values[i]};
    const PlotPoint q{double(i + 1), values[i + 1]};
    if (!std::isfinite(p.y) || !std::isfinite(q.y)) {
      finish();
      continue;
    }
    // The part 0 <= t <= 1 of p + t (q - p) that lies within the band.
    double t0 = 0.0;
    double t1 = 1.0;
    const double dy = q.y - p.y;
    // A flat segment lies wholly inside or wholly outside the band; t0 = 2 forces the drop below.
    if (dy == 0.0) {
      if (!inside(p.y)) t0 = 2.0;
    } else {
      // These are the parameters where the line meets each bound. Example: y from 0 to 2 in the
      // band 0 to 1 gives a = 0 and b = 0.5, keeping the first half.
      const double a = (low - p.y) / dy;
      const double b = (high - p.y) / dy;
      t0 = std::max(t0, std::min(a, b));
      t1 = std::min(t1, std::max(a, b));
    }
    if (t0 > t1) {
      finish();
      continue;
    }
    const auto at = [&](double t) {
      // The ends themselves, not a rounding of them, where the segment is not cut.
      if (t == 0.0) return p;
      if (t == 1.0) return q;
      return PlotPoint{p.x + t, p.y + t * dy};
    };
    // A start after t = 0 means the segment enters from outside, so any open piece is closed
    // first.
    if (t0 > 0.0) finish();
    // When the piece continues, its last point is already p, so p is not added twice.
    if (piece.empty()) piece.push_back(at(t0));
    if (t1 > t0) piece.push_back(at(t1));
    // The segment leaves the band before q, so the piece ends at the crossing.
    if (t1 < 1.0) finish();
  }
  finish();
  return pieces;
}

// Example: 0.25 is not whole at 0 or 1 decimals (2.5), but 25 is, so it returns 2. The tolerance
// is relative to the scaled value; 10 is returned if no count fits.
int decimalsFor(double interval) {
  for (int decimals = 0; decimals < 10; ++decimals) {
    const double scaled = interval * std::pow(10.0, decimals);
    if (std::fabs(scaled - std::round(scaled)) < 1e-6 * scaled) return decimals;
  }
  return 10;
}

}  // namespace varrow
