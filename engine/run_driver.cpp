/*
 * Runs one equating study from a population file to a report. It reads and checks the frequencies,
 * scale, seed and sizes, then normalises the frequencies to proportions. It may also equate the
 * populations themselves for the observer. With replications ≤ 0 it equates the populations once.
 * Otherwise it draws multinomial samples per replication from the process-wide generator, equates
 * them by the chosen method, converts them to scale, and accumulates sums, squares and
 * rounded-conversion counts. Those become means and deviations for the report.
 */
#include "engine/run_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <span>
#include <vector>

#include "engine/conversion.h"
#include "engine/population_input.h"
#include "engine/report.h"
#include "engine/sampling.h"
#include "methods/equipercentile.h"
#include "methods/log_linear.h"
#include "methods/mean_linear.h"
#include "methods/postsmooth.h"

namespace varrow {
namespace {

// K for buildCumulative: a table of trunc(10) + 1 = 11 entries, matching kTableSize.
constexpr double kBuckets = 10.0;
constexpr std::size_t kTableSize = 11;
constexpr double kPercentileCut = 0.005;
// A seed that is a multiple of this is rejected below before seedRandom, so the generator's
// replacement of such seeds is never reached.
constexpr std::int32_t kModulus = 2147483647;

// The degree is the parameter truncated toward zero; values beyond the 16-bit range behave as
// its ends, which the fit clamps to the number of score points anyway.
int presmoothingDegree(double parameter) {
  // Truncates toward zero: 3.9 gives 3 and −2.7 gives −2, while NaN gives 0.
  if (std::isnan(parameter)) return 0;
  if (parameter >= 32767.0) return 32767;
  if (parameter <= -32768.0) return -32768;
  return static_cast<int>(parameter);
}

bool scaleIsValid(const ScaleSpec& s) {
  // inc must be positive because the grid size divides by it, and min ≤ max keeps the point count
  // non-negative.
  return std::isfinite(s.min) && std::isfinite(s.max) && std::isfinite(s.inc) && s.min <= s.max && s.inc > 0.0;
}

// Sample sizes become ints; a total that rounds to nothing or beyond an int has no sample.
bool sampleSizeFrom(double total, int& size) {
  // Rounds to nearest: 199.6 becomes 200.1, which gives 200.
  const double rounded = total + 0.5;
  // The negated test also rejects NaN.
  if (!(rounded < static_cast<double>(std::numeric_limits<int>::max()))) return false;
  size = static_cast<int>(rounded);
  return true;
}

// Everything one run owns; the loop below only reads and writes these.
struct RunBuffers {
  std::vector<std::int32_t> conversionCounts;  // xCount rows of gridSize cells
  std::vector<double> work;                     // 12 arrays of L doubles
  std::vector<std::int32_t> sampleCounts;       // xCounts, then yCounts
  std::vector<std::int32_t> tables;             // xTable, then yTable

  // Slice k is work[k·L, (k+1)·L).
  std::span<double> slice(std::size_t index, std::size_t lineCount) {
    return std::span<double>(work).subspan(index * lineCount, lineCount);
  }
};

bool callMethod(const RunParameters& p, int degree, double xSize, double ySize, std::span<const double> xSample,
                std::span<const double> ySample, std::span<double> equated) {
  // Success conventions differ by method: postsmoothing returns 0, presmoothing a positive value
  // read as 16 bits, and the others nonzero.
  switch (p.method) {
    case kPostSmooth: {
      const std::span<double> outputs[1] = {equated};
      const double parameters[1] = {p.smoothingParameter};
      const auto hiX = static_cast<int>(xSample.size()) - 1;
      const auto hiY = static_cast<int>(ySample.size()) - 1;
      return equatePostsmoothed(0, hiX, 0, hiY, xSize, ySize, xSample, ySample, outputs, parameters,
                                kPercentileCut) == 0;
    }
    case kPreSmooth:
      return static_cast<std::int16_t>(equatePresmoothed(xSize, ySize, xSample, ySample, degree, degree, equated)) > 0;
    case kUnsmoothed:
      return equateEquipercentile(xSample, ySample, equated) != 0;
    case kLinear:
      // The flag picks the variant: 0 here for linear, 1 below for mean equating.
      return equateMeanOrLinear(xSample, ySample, 0, equated) != 0;
    case kMeanEqu:
      return equateMeanOrLinear(xSample, ySample, 1, equated) != 0;
    default:
      return false;
  }
}

// A method that reports success but leaves a score that is not a finite number has failed as
// well: a diverged log-linear fit, for one, would otherwise print "nan" means beside standard
// deviations of 0.
bool equateOnce(const RunParameters& p, int degree, double xSize, double ySize, std::span<const double> xSample,
                std::span<const double> ySample, std::span<double> equated) {
  // The finiteness check runs only after the method reports success.
  return callMethod(p, degree, xSize, ySize, xSample, ySample, equated) &&
         std::all_of(equated.begin(), equated.end(), [](double e) { return std::isfinite(e); });
}

void accumulate(double value, double& sum, double& sumOfSquares) {
  sum += value;
  sumOfSquares += value * value;
}

std::string runStudy(const RunParameters& parameters, const std::string& inputPath, const std::string& outputPath,
                     const RunObserver& observer) {
  // replications ≤ 0 selects the population pass: one loop with no draws.
  const bool populationPass = parameters.replications <= 0;
  const std::int32_t loopCount = populationPass ? 1 : parameters.replications;
  const ScaleSpec scale = parameters.scale;
  const int degree = presmoothingDegree(parameters.smoothingParameter);

  PopulationInput input;
  if (readPopulationFile(inputPath, parameters.columns, input) == 0) return kInputFileError;
  const auto L = static_cast<std::size_t>(input.lineCount);
  const int xCount = input.xCount;
  const int yCount = input.yCount;
  // Either form with fewer than 4 score points is rejected.
  if (xCount < 4 || yCount < 4) return kPopulationError;

  // Checks the generator and the count table need before anything is allocated or drawn.
  if (!scaleIsValid(scale)) return kInvalidScaleError;
  // Checked only when sampling, and negative multiples such as −2147483647 are caught as well.
  if (!populationPass && parameters.seed % kModulus == 0) return kInvalidSeedError;

  int gridSize = 0;
  RunBuffers buffers;
  if (!populationPass) {
    // Grid example: min 0, max 40 and inc 1 give points 40.5 and gridSize 41. The cell count is
    // bounded in double before the int product is formed.
    const double points = (scale.max - scale.min) / scale.inc + 0.5;
    const double cells = (std::floor(points) + 1.0) * xCount;
    if (!(cells < 1.0e9)) return kConversionMemoryError;
    gridSize = static_cast<int>(points) + 1;
    try {
      buffers.conversionCounts.assign(static_cast<std::size_t>(xCount) * static_cast<std::size_t>(gridSize), 0);
    } catch (const std::bad_alloc&) {
      return kConversionMemoryError;
    }
  }
  try {
    // Twelve arrays of L for the slices below, two count arrays of L, and two tables of
    // kTableSize.
    buffers.work.assign(12 * L, 0.0);
    buffers.sampleCounts.assign(2 * L, 0);
    buffers.tables.assign(2 * kTableSize, 0);
  } catch (const std::bad_alloc&) {
    return kSimulatedDataError;
  }

  std::vector<double>& xFrequencies = input.xFrequencies;
  std::vector<double>& yFrequencies = input.yFrequencies;
  double xTotal = 0.0;
  double yTotal = 0.0;
  for (std::size_t k = 0; k < L; ++k) {
    xTotal += xFrequencies[k];
    yTotal += yFrequencies[k];
  }
  int xSampleSize = 0;
  int ySampleSize = 0;
  // Totals of zero cannot be normalised, and a replicated run cannot draw empty samples.
  if (!(xTotal > 0.0) || !(yTotal > 0.0) || !sampleSizeFrom(xTotal, xSampleSize) ||
      !sampleSizeFrom(yTotal, ySampleSize) || (!populationPass && (xSampleSize == 0 || ySampleSize == 0))) {
    return kPopulationError;
  }

  // Slices 0–1 are samples, 2 the X weights, 3–5 one equating's scores, and 6–11 sums and sums of
  // squares, which later become means and deviations in place.
  const std::span<double> xSampleAll = buffers.slice(0, L);
  const std::span<double> ySampleAll = buffers.slice(1, L);
  const std::span<double> xWeights = buffers.slice(2, L);
  const std::span<double> equatedAll = buffers.slice(3, L);
  const std::span<double> unroundedAll = buffers.slice(4, L);
  const std::span<double> roundedAll = buffers.slice(5, L);
  const std::span<double> sumEquated = buffers.slice(6, L);
  const std::span<double> sumSqEquated = buffers.slice(7, L);
  const std::span<double> sumUnrounded = buffers.slice(8, L);
  const std::span<double> sumSqUnrounded = buffers.slice(9, L);
  const std::span<double> sumRounded = buffers.slice(10, L);
  const std::span<double> sumSqRounded = buffers.slice(11, L);

  // The weights are copied before the frequencies become cumulative.
  for (std::size_t k = 0; k < L; ++k) {
    // Each distribution now sums to 1 over its lines.
    xFrequencies[k] = xFrequencies[k] / xTotal;
    xWeights[k] = xFrequencies[k];
    yFrequencies[k] = yFrequencies[k] / yTotal;
  }

  const auto xN = static_cast<std::size_t>(xCount);
  const auto yN = static_cast<std::size_t>(yCount);
  // Views into the input's frequency vectors: buildCumulative later overwrites them in place.
  const std::span<double> xDist(xFrequencies.data(), xN);
  const std::span<double> yDist(yFrequencies.data(), yN);
  const std::span<std::int32_t> xTable(buffers.tables.data(), kTableSize);
  const std::span<std::int32_t> yTable(buffers.tables.data() + kTableSize, kTableSize);
  const std::span<std::int32_t> xCounts(buffers.sampleCounts.data(), xN);
  // yCounts starts at offset L in the shared buffer, not at xN.
  const std::span<std::int32_t> yCounts(buffers.sampleCounts.data() + L, yN);
  const std::span<double> xSample = xSampleAll.first(xN);
  const std::span<double> ySample = ySampleAll.first(yN);
  const std::span<double> equated = equatedAll.first(xN);
  const std::span<double> unrounded = unroundedAll.first(xN);
  const std::span<double> rounded = roundedAll.first(xN);
  const std::span<const double> yScale(input.yScaleScores.data(), yN);

  // The observer's reference equating uses the population distributions before they become
  // cumulative; it draws nothing, so the replications see the same deviates as without it.
  RunResults* results = observer.results;
  // Cleared first so nothing from an earlier run remains; a failed reference equating only leaves
  // the population vectors empty.
  if (results != nullptr) {
    *results = RunResults{};
    results->populationPass = populationPass;
    results->xSampleSize = static_cast<double>(xSampleSize);
    results->ySampleSize = static_cast<double>(ySampleSize);
    results->xWeights.assign(xWeights.begin(), xWeights.begin() + xCount);
    results->yWeights.assign(yDist.begin(), yDist.end());
    // The methods read the sample buffers, so the distributions are copied there, as the
    // population pass does inside the loop.
    std::copy(xDist.begin(), xDist.end(), xSample.begin());
    std::copy(yDist.begin(), yDist.end(), ySample.begin());
    if (equateOnce(parameters, degree, static_cast<double>(xSampleSize), static_cast<double>(ySampleSize), xSample,
                   ySample, equated)) {
      convertToScale(scale, 0, equated, yScale, unrounded, rounded);
      results->populationEquated.assign(equated.begin(), equated.end());
      results->populationUnrounded.assign(unrounded.begin(), unrounded.end());
      results->populationRounded.assign(rounded.begin(), rounded.end());
    }
  }

  if (!populationPass) {
    // Must come after the observer's use of the plain proportions; the tables serve the draws
    // below.
    buildCumulative(kBuckets, xDist, xTable);
    buildCumulative(kBuckets, yDist, yTable);
    seedRandom(parameters.seed);
  }

  const double xSize = static_cast<double>(xSampleSize);
  const double ySize = static_cast<double>(ySampleSize);
  std::int32_t replicationsDone = 0;
  for (std::int32_t r = 0; r < loopCount; ++r) {
    if (populationPass) {
      std::copy(xDist.begin(), xDist.end(), xSample.begin());
      std::copy(yDist.begin(), yDist.end(), ySample.begin());
    } else {
      // X is drawn before Y in every replication; swapping them would give each form other
      // deviates and change every result.
      drawMultinomialSample(xSampleSize, kBuckets, xDist, xTable, xCounts);
      drawMultinomialSample(ySampleSize, kBuckets, yDist, yTable, yCounts);
      // Counts sum to the sample size, so these proportions sum to 1.
      for (std::size_t i = 0; i < xN; ++i) xSample[i] = static_cast<double>(xCounts[i]) / xSize;
      for (std::size_t j = 0; j < yN; ++j) ySample[j] = static_cast<double>(yCounts[j]) / ySize;
    }

    // Any failing replication ends the run with kEquatingError and no report.
    if (!equateOnce(parameters, degree, xSize, ySize, xSample, ySample, equated)) return kEquatingError;
    convertToScale(scale, 0, equated, yScale, unrounded, rounded);

    if (!populationPass) {
      for (std::size_t i = 0; i < xN; ++i) {
        accumulate(equated[i], sumEquated[i], sumSqEquated[i]);
        accumulate(unrounded[i], sumUnrounded[i], sumSqUnrounded[i]);
        accumulate(rounded[i], sumRounded[i], sumSqRounded[i]);
        // A rounded score can pass max by less than half an increment when max is off the
        // increment's grid; it is counted in the nearest cell, the last one.
        double cell = (rounded[i] - scale.min) / scale.inc + 0.5;
        // Scores below min, or a NaN cell, go to cell 0. With min 0 and inc 1, a rounded score of
        // 17 gives cell 17.5 and index 17, and −1 gives cell 0.
        if (!(cell >= 0.0)) cell = 0.0;
        auto index = static_cast<int>(std::min(cell, static_cast<double>(gridSize - 1)));
        ++buffers.conversionCounts[i * static_cast<std::size_t>(gridSize) + static_cast<std::size_t>(index)];
      }
      ++replicationsDone;
      // Cancelling returns before any report is written.
      if (observer.progress && !observer.progress(replicationsDone, loopCount)) return kCancelledMessage;
    }
  }

  RunSummary summary;
  summary.populationPass = populationPass;
  summary.xCount = xCount;
  summary.xTotal = xTotal;
  summary.yTotal = yTotal;
  if (populationPass) {
    summary.equated = equated;
    summary.unroundedScale = unrounded;
    summary.roundedScale = rounded;
  } else {
    // In place: the sum arrays now hold means and the square arrays standard deviations.
    sumsToMeanSd(xCount, replicationsDone, sumEquated, sumSqEquated);
    sumsToMeanSd(xCount, replicationsDone, sumUnrounded, sumSqUnrounded);
    sumsToMeanSd(xCount, replicationsDone, sumRounded, sumSqRounded);
    summary.meanEquated = sumEquated.first(xN);
    summary.sdEquated = sumSqEquated.first(xN);
    summary.meanUnroundedScale = sumUnrounded.first(xN);
    summary.sdUnroundedScale = sumSqUnrounded.first(xN);
    summary.meanRoundedScale = sumRounded.first(xN);
    summary.sdRoundedScale = sumSqRounded.first(xN);
    summary.xWeights = xWeights.first(xN);
    summary.gridSize = gridSize;
    // The summary only views the buffers, which stay alive until writeRunReport returns.
    summary.conversionCounts = buffers.conversionCounts;
  }
  std::string message = writeRunReport(outputPath, inputPath, parameters, summary);
  // Copies are kept only when the report was written; a population pass's results come from the
  // earlier reference equating.
  if (message.empty() && results != nullptr && !populationPass) {
    const auto keep = [xN](std::span<const double> from, std::vector<double>& to) {
      to.assign(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(xN));
    };
    keep(sumEquated, results->meanEquated);
    keep(sumSqEquated, results->sdEquated);
    keep(sumUnrounded, results->meanUnrounded);
    keep(sumSqUnrounded, results->sdUnrounded);
    keep(sumRounded, results->meanRounded);
    keep(sumSqRounded, results->sdRounded);
    results->gridSize = gridSize;
    results->conversionCounts = buffers.conversionCounts;
  }
  return message;
}

}  // namespace

std::string runEquatingStudy(const RunParameters& parameters, const std::string& inputPath,
                             const std::string& outputPath, const RunObserver& observer) {
  // The buffers and files catch their own shortages; what is left (the observer's copies, a
  // method's scratch) ends the run like any other want of memory, with nothing written.
  try {
    // Any allocation failure inside the run returns kSimulatedDataError.
    return runStudy(parameters, inputPath, outputPath, observer);
  } catch (const std::bad_alloc&) {
    return kSimulatedDataError;
  }
}

}  // namespace varrow
