#pragma once
// The two populations a study samples from, prepared once from the population file and never
// changed afterwards.

#include <array>
#include <cstdint>
#include <vector>

#include "engine/outcome.h"
#include "engine/design/population_input.h"

namespace varrow {

// Buckets of the sampler's coarse search table (see buildCumulative).
inline constexpr double kSamplerBuckets = 10.0;
inline constexpr std::size_t kSamplerTableSize = 11;

struct Population {
  int xCount = 0;  // X raw scores 0..xCount - 1
  int yCount = 0;
  // Totals of the frequency columns, which the report prints as the sample sizes.
  double xTotal = 0.0;
  double yTotal = 0.0;
  // The totals plus 0.5, truncated: how many examinees each replication draws.
  int xSampleSize = 0;
  int ySampleSize = 0;
  // Relative frequencies (xCount and yCount entries); xProportions also weight the report's
  // "Mean" row.
  std::vector<double> xProportions, yProportions;
  // The sampler's cumulative proportions and search tables, built from the proportions above.
  std::vector<double> xCumulative, yCumulative;
  std::array<std::int32_t, kSamplerTableSize> xTable{}, yTable{};
  std::vector<double> yScale;  // form Y's scale score of each Y raw score (yCount entries)
};

inline constexpr const char* kPopulationError =
    "Error when reading population distributions and population equating function.";

// Prepares the population from a file that was read. Fails with kPopulationError when either form
// has fewer than four score points, a total is not positive or too large for a sample size, or,
// when forSampling, a sample size comes to 0. Throws std::bad_alloc when memory runs out.
Outcome preparePopulation(const PopulationInput& input, bool forSampling, Population& population);

// The same populations drawn at other sample sizes (each at least 1): the copy differs from the
// original only in xSampleSize and ySampleSize.
Population withSampleSizes(const Population& population, int xSampleSize, int ySampleSize);

// The check on score points alone, which a run makes before anything else.
bool hasEnoughScorePoints(const PopulationInput& input);

}  // namespace varrow
