#pragma once
// The engine's single entry: one population pass or a parametric bootstrap of the equating,
// ending in the report.

#include <string>

#include "engine/run_parameters.h"

namespace varrow {

inline constexpr const char* kInputFileError = "Error when opening the input file.";
inline constexpr const char* kPopulationError =
    "Error when reading population distributions and population equating function.";
inline constexpr const char* kConversionMemoryError = "Error when allocating memory for distribution of conversions.";
inline constexpr const char* kSimulatedDataError = "Error when allocating space for simulated data.";
inline constexpr const char* kEquatingError = "Error when calculating equating function.";
inline constexpr const char* kInvalidSeedError = "Invalid seed: it must not be 0 or a multiple of 2147483647.";
inline constexpr const char* kInvalidScaleError =
    "Invalid scale: the minimum must not exceed the maximum and the increment must be positive.";

// Runs one study and writes its report to outputPath (standard output when empty). Returns the
// empty text when the report was written, otherwise exactly one message.
std::string runEquatingStudy(const RunParameters& parameters, const std::string& inputPath,
                             const std::string& outputPath);

}  // namespace varrow
