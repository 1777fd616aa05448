#pragma once
// The numbers behind the result window's Plot tab, taken from what a run handed back. Plain C++,
// so they can be checked without windows.

#include <span>
#include <string>
#include <vector>

#include "engine/equating/analytic_errors.h"
#include "engine/equating/method_table.h"
#include "engine/equating/reference_errors.h"
#include "engine/study/run_driver.h"

namespace varrow {

// Per X raw score, one entry each; a curve that does not apply to the run is empty.
struct PlotCurves {
  bool populationPass = false;
  std::vector<double> weights;  // population proportions of X, for the weighted means
  // Replicated run: standard deviations over the replications (the report's first three columns).
  std::vector<double> seEquated, seUnrounded, seRounded;
  // Mean equated score minus the population equating, and sqrt(se^2 + bias^2); in a population
  // pass the bias is zero and there is no rmse. Empty when the population distributions could
  // not be equated by the run's method.
  std::vector<double> bias, rmse;
  // Equipercentile-based methods: the large-sample standard error of the unsmoothed
  // equipercentile equivalents at the population distributions and the run's sample sizes.
  std::vector<double> referenceSe;
  // Replicated run of a method with an analytic standard error: that error at the population
  // distributions and the run's sample sizes (engine/equating/analytic_errors.h), NaN at the scores where
  // its formula does not hold. See addAnalyticCurve.
  std::vector<double> analyticSe;
  // The same for the unrounded scale score, through Y's conversion; only where the run's input can
  // be read again (readRunAnalyticErrors), empty otherwise.
  std::vector<double> analyticUnrounded;
  // Population pass: the equated raw scores.
  std::vector<double> equated;
};

PlotCurves makePlotCurves(const RunResults& results, int method);

// Fills curves.analyticSe for a replicated run equated by candidate; leaves it empty for a
// population pass, a method without a formula, or forms the formula cannot take.
void addAnalyticCurve(PlotCurves& curves, const RunResults& results, const Candidate& candidate);
// The run's analytic errors from its own input, read again (under the common-item design the two
// groups' files, whose marginals alone are no population the formulas hold for) at the sizes the
// run drew, as the runner's --csv takes them. False, out emptied, where the method has none or the
// input no longer reads or no longer matches the run.
bool readRunAnalyticErrors(const RunResults& results, const RunParameters& parameters, const std::string& inputPath,
                           AnalyticErrors& out);
// curves.analyticSe from errors.raw, and curves.analyticUnrounded from errors.unrounded; NaN where
// the formula does not hold.
void setAnalyticCurve(PlotCurves& curves, const AnalyticErrors& errors);
void setAnalyticScaleCurve(PlotCurves& curves, const AnalyticErrors& errors);

// The mean of the values at the scores where they are finite, weighted by weights and divided by
// those scores' total weight; 0 when there are none.
double weightedMeanWhereFinite(std::span<const double> values, std::span<const double> weights);

// True for the methods whose equating is equipercentile at heart (post- and presmoothing and
// the unsmoothed method), for which the unsmoothed standard error is a meaningful reference.
bool hasEquipercentileReference(int method);

// The sum of weights[i] * values[i] in score order, as the report's "Mean" row adds them; the
// weights sum to 1, so nothing is divided.
double weightedMean(std::span<const double> values, std::span<const double> weights);

// An axis from min to max in steps of interval, where interval is 1, 2, 2.5 or 5 times a power
// of ten, min and max are multiples of it, and [low, high] lies within [min, max] in at most
// maxIntervals steps. A degenerate range (low == high) is widened around its value.
struct AxisRange {
  double min = 0.0;
  double max = 1.0;
  double interval = 1.0;
};
AxisRange niceRange(double low, double high, int maxIntervals);

// The polyline through the points (i, values[i]) cut to the band low <= y <= high: the pieces
// that lie within it, each ending where the line crosses a bound. Non-finite values break the
// line. Drawing the pieces shows what a clipped drawing would, on devices that cannot clip.
struct PlotPoint {
  double x = 0.0;
  double y = 0.0;
};
std::vector<std::vector<PlotPoint>> piecesWithin(std::span<const double> values, double low, double high);

// Digits after the decimal point that show every tick of a step of interval exactly.
int decimalsFor(double interval);

}  // namespace varrow
