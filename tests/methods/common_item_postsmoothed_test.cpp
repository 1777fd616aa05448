// Frequency estimation and chained equipercentile with cubic-spline postsmoothing: their limits
// in S and their invariants, for both methods.

#include "methods/common_item/postsmoothed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "methods/common_item/chained_equipercentile.h"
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

void unsmoothedEquating(PostsmoothedEquating method, const Tables& t, double w1, std::vector<double>& eq) {
  if (method == PostsmoothedEquating::frequencyEstimation) {
    equateFrequencyEstimation(t.pView(), t.qView(), w1, eq);
  } else {
    equateChainedEquipercentile(t.pView(), t.qView(), eq);
  }
}

class CommonItemPostsmoothed : public ::testing::TestWithParam<PostsmoothedEquating> {
 protected:
  bool equate(const Tables& t, double nP, double nQ, double w1, double S, std::vector<double>& eq,
              double cut = kCut) const {
    return equateCommonItemPostsmoothed(GetParam(), t.pView(), nP, t.qView(), nQ, w1, S, cut, eq);
  }
};

// Every S gives a rising equating (the ends may pass Y's real limits a little, as the inverse of the
// Y-to-X curve extends its last chord, so they are not checked); S = 0 interpolates both
// directions, so at X scores away from the ends it stays within a tenth of a score of the
// unsmoothed equating (the inverse of the Y-to-X curve differs from X-to-Y only by the
// interpolation between the discrete points).
TEST_P(CommonItemPostsmoothed, RisesAndInterpolatesAtZero) {
  for (const std::uint64_t seed : {1u, 2u, 3u}) {
    const Tables t = randomTables(seed, 21, 19, 6);
    std::vector<double> unsmoothed(t.scoresP);
    unsmoothedEquating(GetParam(), t, 0.6, unsmoothed);
    for (const double S : {0.0, 0.2, 1.0, 5.0}) {
      std::vector<double> eq(t.scoresP);
      ASSERT_TRUE(equate(t, 900.0, 700.0, 0.6, S, eq));
      for (std::size_t i = 0; i < eq.size(); ++i) {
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
TEST_P(CommonItemPostsmoothed, BecomesALineAsSGrows) {
  const Tables t = randomTables(7, 21, 21, 6);
  std::vector<double> rough(t.scoresP), straight(t.scoresP);
  ASSERT_TRUE(equate(t, 900.0, 700.0, 0.5, 0.0, rough));
  ASSERT_TRUE(equate(t, 900.0, 700.0, 0.5, 1e9, straight));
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
TEST_P(CommonItemPostsmoothed, LargerSamplesBindTheFitCloser) {
  const Tables t = randomTables(9, 21, 21, 6);
  std::vector<double> unsmoothed(t.scoresP), small(t.scoresP), large(t.scoresP);
  unsmoothedEquating(GetParam(), t, 0.5, unsmoothed);
  ASSERT_TRUE(equate(t, 200.0, 200.0, 0.5, 1.0, small));
  ASSERT_TRUE(equate(t, 20000.0, 20000.0, 0.5, 1.0, large));
  double fromSmall = 0.0, fromLarge = 0.0;
  for (std::size_t i = 3; i + 3 < t.scoresP; ++i) {
    fromSmall += std::fabs(small[i] - unsmoothed[i]);
    fromLarge += std::fabs(large[i] - unsmoothed[i]);
  }
  EXPECT_LT(fromLarge, 0.5 * fromSmall);
}

TEST_P(CommonItemPostsmoothed, RefusesWhatItCannotEquate) {
  const Tables t = randomTables(5, 9, 9, 3);
  std::vector<double> eq(t.scoresP, -7.0);
  EXPECT_FALSE(equate(t, 100.0, 100.0, 0.5, NAN, eq));
  EXPECT_FALSE(equate(t, 100.0, 100.0, 0.5, -1.0, eq));
  // No score's rank lies strictly between the cut and its complement.
  EXPECT_FALSE(equate(t, 100.0, 100.0, 0.5, 0.3, eq, 0.5));
  for (const double e : eq) EXPECT_EQ(e, -7.0);
}

INSTANTIATE_TEST_SUITE_P(Methods, CommonItemPostsmoothed,
                         ::testing::Values(PostsmoothedEquating::frequencyEstimation, PostsmoothedEquating::chained),
                         [](const auto& info) {
                           return info.param == PostsmoothedEquating::chained ? "Chained" : "FrequencyEstimation";
                         });

}  // namespace
}  // namespace varrow
