#pragma once
// The 40-item example forms as the planner's tests use them, and the variance of a score
// distribution, which the closed forms of mean equating need.

#include <gtest/gtest.h>

#include <vector>

#include "engine/design/population.h"
#include "engine/design/population_input.h"

namespace varrow::testutil {

inline constexpr const char* kExampleForms = VARROW_EXAMPLES "/forms40.txt";

inline Population exampleFormsPopulation() {
  PopulationInput input;
  EXPECT_GT(readPopulationFile(kExampleForms, {2, 3, 4}, input), 0);
  Population population;
  EXPECT_TRUE(preparePopulation(input, true, population).ok());
  return population;
}

// Of the scores 0, 1, ... with these relative frequencies.
inline double scoreVariance(const std::vector<double>& weights) {
  double mean = 0.0, square = 0.0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    mean += weights[i] * static_cast<double>(i);
    square += weights[i] * static_cast<double>(i * i);
  }
  return square - mean * mean;
}

}  // namespace varrow::testutil
