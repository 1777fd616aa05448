/*
 * Tests equateSynthetic, which mixes a base equating with the identity by a weight w: score i gets
 * w * base[i] + (1 - w) * i, and the call returns 1. A weight outside zero to one, NaN included,
 * returns 0 and leaves the output untouched. The cases cover both end weights, a quarter, input
 * and output sharing storage, and rejected weights.
 */
#include "methods/small_sample/synthetic.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace varrow {
namespace {

const std::vector<double> kBase{0.4, 1.7, 2.2, 3.9, 4.05};

struct WeightCase {
  std::string name;
  double w;
  std::vector<double> expected;
};

// Makes gtest show the case's name in failure messages.
void PrintTo(const WeightCase& c, std::ostream* os) { *os << c.name; }

class SyntheticWeight : public testing::TestWithParam<WeightCase> {};

TEST_P(SyntheticWeight, MixesTheBaseWithTheIdentity) {
  std::vector<double> eq(kBase.size(), -99.0);
  ASSERT_EQ(equateSynthetic(kBase, GetParam().w, eq), 1);
  for (std::size_t i = 0; i < eq.size(); ++i) EXPECT_DOUBLE_EQ(eq[i], GetParam().expected[i]) << i;
}

// Quarter at score 1: 0.25 * 1.7 + 0.75 * 1 = 1.175.
INSTANTIATE_TEST_SUITE_P(Cases, SyntheticWeight,
                         testing::Values(WeightCase{"OneIsTheBase", 1.0, kBase},
                                         WeightCase{"ZeroIsTheIdentity", 0.0, {0, 1, 2, 3, 4}},
                                         WeightCase{"Quarter", 0.25, {0.1, 1.175, 2.05, 3.225, 4.0125}}),
                         [](const testing::TestParamInfo<WeightCase>& info) { return info.param.name; });

// Exact equality: the end weights must reproduce the base and the identity bit for bit.
TEST(Synthetic, EndWeightsAreExact) {
  std::vector<double> eq(kBase.size());
  ASSERT_EQ(equateSynthetic(kBase, 1.0, eq), 1);
  EXPECT_EQ(eq, kBase);
  ASSERT_EQ(equateSynthetic(kBase, 0.0, eq), 1);
  EXPECT_EQ(eq, (std::vector<double>{0, 1, 2, 3, 4}));
}

// Score 3 gives 0.5 * 3.9 + 0.5 * 3 = 3.45.
TEST(Synthetic, WorksInPlace) {
  std::vector<double> eq = kBase;
  ASSERT_EQ(equateSynthetic(eq, 0.5, eq), 1);
  EXPECT_DOUBLE_EQ(eq[3], 3.45);
}

// The -99 fill shows that a rejected weight writes nothing.
TEST(Synthetic, WeightOutsideZeroToOneFailsWithoutWriting) {
  for (const double w : {-0.01, 1.01, std::numeric_limits<double>::quiet_NaN()}) {
    std::vector<double> eq(kBase.size(), -99.0);
    EXPECT_EQ(equateSynthetic(kBase, w, eq), 0) << w;
    EXPECT_EQ(eq, std::vector<double>(kBase.size(), -99.0));
  }
}

}  // namespace
}  // namespace varrow
