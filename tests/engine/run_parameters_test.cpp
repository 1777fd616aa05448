/*
 * Checks that methodName gives each of the five method codes its report label and an empty string
 * for 0, 6 and -1.
 */
#include "engine/run_parameters.h"

#include <gtest/gtest.h>

namespace varrow {
namespace {

TEST(MethodName, NamesEachCodeAndNothingElse) {
  EXPECT_EQ(methodName(kPostSmooth), "Post-Smoothing");
  EXPECT_EQ(methodName(kPreSmooth), "Pre-Smoothing");
  EXPECT_EQ(methodName(kUnsmoothed), "Unsmoothed equipercentile");
  EXPECT_EQ(methodName(kLinear), "Linear");
  EXPECT_EQ(methodName(kMeanEqu), "Mean");
  EXPECT_EQ(methodName(0), "");
  EXPECT_EQ(methodName(6), "");
  EXPECT_EQ(methodName(-1), "");
}

}  // namespace
}  // namespace varrow
