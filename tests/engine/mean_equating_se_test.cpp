// The standard error of mean equating has a closed form, sqrt(var X / NX + var Y / NY), since the
// equated score x - mean X + mean Y varies only through the two sample means. With the philox
// generator the bootstrap must find it within its own Monte-Carlo error at sizes where the
// legacy generator's deviates are too regular to (see the README's "Random numbers").

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/study/accumulator.h"
#include "engine/design/random_groups.h"
#include "engine/study/replications.h"
#include "engine/design/sample_draws.h"
#include "example_forms.h"

namespace varrow {
namespace {

// 56 000 replications give the SD a Monte-Carlo error of 1 / sqrt(2 R) = 0.30% of itself; the
// accumulator estimates that error from the replications' own fourth moment.
TEST(MeanEquatingStandardError, PhiloxMatchesTheClosedFormAtFiveThousandPerForm) {
  constexpr int kSize = 5000;
  constexpr std::int32_t kReplications = 56000;
  const Population population = withSampleSizes(testutil::exampleFormsPopulation(), kSize, kSize);
  const ScaleSpec scale{1.0, 36.0, 1.0};
  ScoreAccumulator accumulator(population.xCount, scale, conversionGridSize(scale, population.xCount), true);
  CandidateTrack track{{kMeanEqu, 0.0}, &accumulator, 0, {}};
  ReplicationSettings settings;
  settings.replications = kReplications;
  settings.scale = scale;
  settings.draws = {GeneratorKind::philox, 20261216};
  ASSERT_TRUE(runReplications(RandomGroupsDesign(population), std::span(&track, 1), settings).ok());

  const ScoreStatistics statistics = accumulator.finish();
  const double closedForm = std::sqrt(testutil::scoreVariance(population.xProportions) / kSize +
                                      testutil::scoreVariance(population.yProportions) / kSize);
  const std::size_t score = 20;
  const double se = statistics.sdEquated[score];
  const double monteCarlo = statistics.sdErrorEquated[score];
  EXPECT_LT(monteCarlo / se, 0.0031);
  EXPECT_NEAR(se, closedForm, 3.0 * monteCarlo) << "ratio " << se / closedForm;
  RecordProperty("ratio_to_closed_form", std::to_string(se / closedForm));
}

}  // namespace
}  // namespace varrow
