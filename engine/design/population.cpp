/*
 * Turns a read population file into the Population that a study samples from. For X and Y it
 * computes totals, rounded sample sizes, relative frequencies and the samplers' cumulative tables,
 * and it keeps Y's scale scores. preparePopulation refuses, with kPopulationError, fewer than four
 * score points on either form, a total that is not positive, and a sample size that does not fit
 * an int. withSampleSizes copies a prepared population at other sample sizes.
 */
#include "engine/design/population.h"

#include <limits>

#include "engine/random/sampling.h"

namespace varrow {
namespace {

// Sample sizes become ints; a total that rounds to nothing or beyond an int has no sample.
bool sampleSizeFrom(double total, int& size) {
  // Rounds half up, e.g. a total of 1234.5 gives 1235; the negated comparison also refuses NaN.
  const double rounded = total + 0.5;
  if (!(rounded < static_cast<double>(std::numeric_limits<int>::max()))) return false;
  size = static_cast<int>(rounded);
  return true;
}

// Every line's frequency counts, placeholders (read as 0) included, in line order.
double totalOf(const std::vector<double>& frequencies, std::size_t lines) {
  double total = 0.0;
  // The total sums all lineCount entries, while the proportions take only the first xCount or
  // yCount of them.
  for (std::size_t k = 0; k < lines; ++k) total += frequencies[k];
  return total;
}

std::vector<double> proportionsOf(const std::vector<double>& frequencies, int count, double total) {
  std::vector<double> proportions(static_cast<std::size_t>(count));
  for (std::size_t k = 0; k < proportions.size(); ++k) proportions[k] = frequencies[k] / total;
  return proportions;
}

}  // namespace

bool hasEnoughScorePoints(const PopulationInput& input) { return input.xCount >= 4 && input.yCount >= 4; }

Outcome preparePopulation(const PopulationInput& input, bool forSampling, Population& p) {
  const Outcome invalid = Outcome::failure(Status::badInput, kPopulationError);
  if (!hasEnoughScorePoints(input)) return invalid;
  const auto lines = static_cast<std::size_t>(input.lineCount);
  p.xCount = input.xCount;
  p.yCount = input.yCount;
  p.xTotal = totalOf(input.xFrequencies, lines);
  p.yTotal = totalOf(input.yFrequencies, lines);
  // Totals of zero cannot be normalised, and a replicated run cannot draw empty samples.
  if (!(p.xTotal > 0.0) || !(p.yTotal > 0.0) || !sampleSizeFrom(p.xTotal, p.xSampleSize) ||
      !sampleSizeFrom(p.yTotal, p.ySampleSize) || (forSampling && (p.xSampleSize == 0 || p.ySampleSize == 0))) {
    // With forSampling, a total below 0.5 rounds to a sample size of 0 and is refused; without it,
    // such a population is still prepared.
    return invalid;
  }
  // Each count is divided by its form's total, e.g. counts 2, 3 and 5 of a total of 10 give 0.2,
  // 0.3 and 0.5.
  p.xProportions = proportionsOf(input.xFrequencies, p.xCount, p.xTotal);
  p.yProportions = proportionsOf(input.yFrequencies, p.yCount, p.yTotal);
  // The cumulative vectors start as copies and are handed to buildCumulative with the tables, so
  // the proportions themselves stay as computed.
  p.xCumulative = p.xProportions;
  p.yCumulative = p.yProportions;
  buildCumulative(kSamplerBuckets, p.xCumulative, p.xTable);
  buildCumulative(kSamplerBuckets, p.yCumulative, p.yTable);
  // Only the first yCount scale scores are kept.
  p.yScale.assign(input.yScaleScores.begin(), input.yScaleScores.begin() + p.yCount);
  return Outcome::success();
}

Population withSampleSizes(const Population& population, int xSampleSize, int ySampleSize) {
  // Only the two sample sizes change; the proportions and sampler tables remain those of the
  // original.
  Population resized = population;
  resized.xSampleSize = xSampleSize;
  resized.ySampleSize = ySampleSize;
  return resized;
}

}  // namespace varrow
