#pragma once
// The settings of one run, shared by the form, the control file and the run driver.

#include <array>
#include <cstdint>
#include <string>

#include "engine/random/generator_kind.h"
#include "engine/outcome.h"
#include "methods/common_item/joint_table.h"

namespace varrow {

// Method codes as stored in RunParameters::method.
enum EquatingMethod : std::int16_t {
  kPostSmooth = 1,  // equipercentile with cubic-spline postsmoothing
  kPreSmooth = 2,   // log-linear presmoothing, then equipercentile
  kUnsmoothed = 3,  // unsmoothed equipercentile
  kLinear = 4,
  kMeanEqu = 5,
  // Selectable by a candidate (a Method line, --method) only: no Smooth word, no button.
  kCircleArc = 6,           // simplified circle-arc
  kCircleArcSymmetric = 7,  // symmetric circle-arc
  kSynthetic = 8,           // w x a base equating + (1 - w) x the identity
  kKernel = 9,              // kernel equating
  // The common-item design's methods (see methods/common_item/).
  kTucker = 10,
  kLevine = 11,             // Levine observed-score
  kLevineTrue = 12,         // Levine true-score
  kBraunHolland = 13,
  kChainedLinear = 14,
  kTuckerMean = 15,
  kChainedMean = 16,
  kFrequencyEstimation = 17,     // unsmoothed frequency-estimation equipercentile
  kChainedEquipercentile = 18,   // unsmoothed chained equipercentile
  kFrequencyEstimationPre = 19,  // frequency estimation of bivariate log-linear presmoothed tables
  kChainedPre = 20,              // chained equipercentile of presmoothed tables
  kKernelPse = 21,               // post-stratification kernel equating of presmoothed tables
  kKernelChained = 22,           // chained kernel equating of presmoothed tables
  kFrequencyEstimationPost = 23, // frequency estimation with cubic-spline postsmoothing
  kChainedPost = 24,             // chained equipercentile with cubic-spline postsmoothing
};

inline constexpr const char* kInvalidSeedError = "Invalid seed: it must not be 0 or a multiple of 2147483647.";
inline constexpr const char* kInvalidScaleError =
    "Invalid scale: the minimum must not exceed the maximum and the increment must be positive.";

// Reporting scale: scale scores are rounded to multiples of inc and limited to [min, max].
struct ScaleSpec {
  double min = 0.0;
  double max = 0.0;
  double inc = 0.0;

  // badInput with kInvalidScaleError unless all three are finite, min <= max and inc > 0.
  Outcome validate() const;
};

// The generator's seed rule: a multiple of 2147483647, 0 included, cannot drive it (see
// engine/random/generator.h). badInput with kInvalidSeedError for such a seed.
Outcome validateSeed(std::int32_t seed);

// How the population's data were collected.
enum class StudyDesign : std::uint8_t {
  randomGroups,  // one population file: X's and Y's score distributions
  commonItem,    // two group files: each group's joint table of total and anchor scores
};

// Weight's word "proportional": w1 = NP / (NP + NQ).
inline constexpr double kProportionalWeight = -1.0;

// The common-item design's own settings (control-file lines Xgroup, Ygroup, Table, Weight and
// Anchor); a random-groups run ignores them.
struct CommonItemRun {
  std::string xGroupPath;  // population P: form X and the anchor
  std::string yGroupPath;  // population Q: form Y and the anchor
  std::string tablePath;   // Y's raw-to-scale conversion; empty: the scale score is the raw score
  // The synthetic population's weight w1 on P, from 0 to 1; kProportionalWeight: NP / (NP + NQ)
  // at the run's sample sizes.
  double w1 = kProportionalWeight;
  AnchorKind anchor = AnchorKind::internal;
};

struct RunParameters {
  std::int32_t replications = 0;  // 0 or less asks for one pass over the population
  std::int32_t seed = 0;
  double smoothingParameter = 0.0;  // spline parameter, or the log-linear degree
  std::int16_t method = kPostSmooth;
  // A method with more than one parameter, set by a control file's Method line: its values in
  // the order the method table declares them (the form parameter's own is smoothingParameter),
  // and which were left for the method to choose (bit k for parameter k).
  std::array<double, 4> methodValues{};
  std::uint8_t chosenByMethod = 0;
  // 1-based columns of the population file: X frequencies, Y frequencies, Y scale scores.
  std::array<std::int16_t, 3> columns{1, 2, 3};
  ScaleSpec scale;
  GeneratorKind generator = GeneratorKind::legacy;
  StudyDesign design = StudyDesign::randomGroups;
  CommonItemRun commonItem;

  // The checks a run makes before it allocates or draws anything: the scale, then, for a
  // replicated run, the seed. A population pass draws nothing, so any seed will do.
  Outcome validate() const;
};

// The report name of a method code; empty for any code outside 1..5 (see engine/equating/method_table.h).
std::string methodName(int code);

}  // namespace varrow
