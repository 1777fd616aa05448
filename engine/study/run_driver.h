#pragma once
// The engine's single entry: one population pass or a parametric bootstrap of the equating,
// ending in the report. The pieces it joins: engine/design/random_groups.h (the design: the populations,
// prepared once, and their draws), engine/equating/method_table.h, engine/study/replications.h (the loop, here
// over one candidate) and engine/study/accumulator.h (what is kept of each replication).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/outcome.h"
#include "engine/output/output_set.h"
#include "engine/design/population.h"
#include "engine/design/population_input.h"
#include "engine/study/replications.h"
#include "engine/study/run_parameters.h"

namespace varrow {

inline constexpr const char* kConversionMemoryError = "Error when allocating memory for distribution of conversions.";
inline constexpr const char* kSimulatedDataError = "Error when allocating space for simulated data.";
inline constexpr const char* kInvalidSampleSizesError = "Invalid sample sizes: each must be a whole number of at least 1.";

// What a successful run computed, per X raw score (xCount entries each), for plotting and export:
// the statistics of its one candidate over the replications (the same shape a comparison keeps
// per candidate; replicated runs only, the Monte-Carlo errors of the SDs left empty), and around
// them the population and its equating.
struct RunResults : ScoreStatistics {
  bool populationPass = false;
  std::vector<double> xWeights;  // population relative frequencies of X
  std::vector<double> yWeights;  // population relative frequencies of Y (yCount entries)
  // The equating of the population distributions by the run's method and parameter. Empty
  // when that equating failed (a replicated run can still succeed on its samples).
  std::vector<double> populationEquated, populationUnrounded, populationRounded;
  double xSampleSize = 0.0;
  double ySampleSize = 0.0;
};

struct RunObserver {
  ProgressCallback progress;      // may be empty
  RunResults* results = nullptr;  // filled when the run succeeds
};

// Choices a run may make beyond its parameters.
struct RunOptions {
  // Examinees drawn from forms X and Y (each at least 1) in place of the frequency totals; the
  // report's sample sizes are then these. A population pass equates the population at these
  // sizes, which only the smoothing methods notice.
  std::optional<std::pair<int, int>> sampleSizes;
  // When given, the report is handed to it instead of written to the output path: it calls the
  // writer with the path to write (a command's set of outputs stages it, engine/output/output_set.h) and
  // returns the empty text or the failure's message.
  std::function<std::string(const PathWriter& writeReport)> deliverReport;
  // Threads for a replicated run with the philox generator: 0 lets the scheduler choose, 1 keeps
  // to the calling thread. The report is the same for any count.
  int threads = 0;
};

// Runs one study and writes its report to outputPath (standard output when empty). The observer
// sees the run without changing a digit of its report. Equated scores that are not finite
// numbers count as the method's failure, and memory running out anywhere in the run ends it with
// one of the messages, never an exception. Safe to call from several threads at once.
Outcome runStudy(const RunParameters& parameters, const std::string& inputPath, const std::string& outputPath,
                 const RunObserver& observer = {}, const RunOptions& options = {});

// The same, returning the empty text when the report was written, otherwise the outcome's message.
std::string runEquatingStudy(const RunParameters& parameters, const std::string& inputPath,
                             const std::string& outputPath, const RunObserver& observer = {},
                             const RunOptions& options = {});

// ScaleSpec::validate and validateSeed (engine/study/run_parameters.h) as a yes or no, for callers
// that show a message of their own.
inline bool scaleIsValid(const ScaleSpec& scale) { return scale.validate().ok(); }
inline bool seedIsValid(std::int32_t seed) { return validateSeed(seed).ok(); }

}  // namespace varrow
