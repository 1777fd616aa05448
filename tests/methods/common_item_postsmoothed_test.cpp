// Frequency estimation with cubic-spline postsmoothing: its limits in S and its invariants.

#include "methods/common_item/postsmoothed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "methods/common_item/frequency_estimation.h"
#include "methods/common_item_fixtures.h"

namespace varrow {
namespace {

constexpr double kCut = 0.005;

struct Tables {
  std::vector<double> p, q;
  std::size_t scoresP, scoresQ, anchors;
  JointView pView() const { return {p, scoresP, anchors}; }
  JointView qView() const { return {q, scoresQ, anchors}; }
};

Tables randomTables(std::uint64_t seed, std::size_t scoresP, std::size_t scoresQ, std::size_t anchors) {
  std::mt19937_64 engine(seed);
  Tables t{testutil::randomTable(engine, scoresP, anchors, false).cells,
           testutil::randomTable(engine, scoresQ, anchors, false).cells, scoresP, scoresQ, anchors};
  for (std::vector<double>* cells : {&t.p, &t.q}) {
    double total = 0.0;
    for (const double c : *cells) total += c;
    for (double& c : *cells) c /= total;
  }
  return t;
}

// Every S gives a rising equating inside the real limits of Y's scores; S = 0 interpolates both
// directions, so at X scores away from the ends it stays within a tenth of a score of the
// unsmoothed equating (the inverse of the Y-to-X curve differs from X-to-Y only by the
// interpolation between the discrete points).
TEST(FrequencyEstimationPostsmoothed, RisesWithinTheLimitsAndInterpolatesAtZero) {
  for (const std::uint64_t seed : {1u, 2u, 3u}) {
    const Tables t = randomTables(seed, 21, 19, 6);
    std::vector<double> unsmoothed(t.scoresP);
    equateFrequencyEstimation(t.pView(), t.qView(), 0.6, unsmoothed);
    for (const double S : {0.0, 0.2, 1.0, 5.0}) {
      std::vector<double> eq(t.scoresP);
      ASSERT_TRUE(equateFrequencyEstimationPostsmoothed(t.pView(), 900.0, t.qView(), 700.0, 0.6, S, kCut, eq));
      for (std::size_t i = 0; i < eq.size(); ++i) {
        EXPECT_GE(eq[i], -0.5) << "seed " << seed << " S " << S << " score " << i;
        EXPECT_LE(eq[i], static_cast<double>(t.scoresQ) - 0.5);
        if (i > 0) {
          EXPECT_GT(eq[i], eq[i - 1]) << "seed " << seed << " S " << S << " score " << i;
        }
        if (S == 0.0 && i >= 3 && i + 3 < eq.size()) {
          EXPECT_NEAR(eq[i], unsmoothed[i], 0.1) << "score " << i;
        }
      }
    }
  }
}

// As S grows the spline becomes the weighted least-squares line of each direction, so the
// average of a line and the inverse of a line is a line over the fitted range: second
// differences vanish there, where at S = 0 they do not.
TEST(FrequencyEstimationPostsmoothed, BecomesALineAsSGrows) {
  const Tables t = randomTables(7, 21, 21, 6);
  std::vector<double> rough(t.scoresP), straight(t.scoresP);
  ASSERT_TRUE(equateFrequencyEstimationPostsmoothed(t.pView(), 900.0, t.qView(), 700.0, 0.5, 0.0, kCut, rough));
  ASSERT_TRUE(equateFrequencyEstimationPostsmoothed(t.pView(), 900.0, t.qView(), 700.0, 0.5, 1e9, kCut, straight));
  double roughest = 0.0;
  for (std::size_t i = 4; i + 4 < t.scoresP; ++i) {
    const double second = straight[i - 1] - 2.0 * straight[i] + straight[i + 1];
    EXPECT_NEAR(second, 0.0, 1e-3) << "score " << i;
    roughest = std::max(roughest, std::fabs(rough[i - 1] - 2.0 * rough[i] + rough[i + 1]));
  }
  EXPECT_GT(roughest, 1e-2) << "the tables are not themselves linear";
}

// The spline's weights are the standard errors, which shrink as the samples grow: at the same S
// the fit of larger samples keeps closer to the unsmoothed equating.
TEST(FrequencyEstimationPostsmoothed, LargerSamplesBindTheFitCloser) {
  const Tables t = randomTables(9, 21, 21, 6);
  std::vector<double> unsmoothed(t.scoresP), small(t.scoresP), large(t.scoresP);
  equateFrequencyEstimation(t.pView(), t.qView(), 0.5, unsmoothed);
  ASSERT_TRUE(equateFrequencyEstimationPostsmoothed(t.pView(), 200.0, t.qView(), 200.0, 0.5, 1.0, kCut, small));
  ASSERT_TRUE(equateFrequencyEstimationPostsmoothed(t.pView(), 20000.0, t.qView(), 20000.0, 0.5, 1.0, kCut, large));
  double fromSmall = 0.0, fromLarge = 0.0;
  for (std::size_t i = 3; i + 3 < t.scoresP; ++i) {
    fromSmall += std::fabs(small[i] - unsmoothed[i]);
    fromLarge += std::fabs(large[i] - unsmoothed[i]);
  }
  EXPECT_LT(fromLarge, 0.5 * fromSmall);
}

TEST(FrequencyEstimationPostsmoothed, RefusesWhatItCannotEquate) {
  const Tables t = randomTables(5, 9, 9, 3);
  std::vector<double> eq(t.scoresP, -7.0);
  EXPECT_FALSE(equateFrequencyEstimationPostsmoothed(t.pView(), 100.0, t.qView(), 100.0, 0.5, NAN, kCut, eq));
  EXPECT_FALSE(equateFrequencyEstimationPostsmoothed(t.pView(), 100.0, t.qView(), 100.0, 0.5, -1.0, kCut, eq));
  // No score's rank lies strictly between the cut and its complement.
  EXPECT_FALSE(equateFrequencyEstimationPostsmoothed(t.pView(), 100.0, t.qView(), 100.0, 0.5, 0.3, 0.5, eq));
  for (const double e : eq) EXPECT_EQ(e, -7.0);
}

}  // namespace
}  // namespace varrow
