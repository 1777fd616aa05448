#pragma once
// The run report: settings header, then per X raw score the statistics over replications,
// the weighted "Mean" row and the distribution of rounded conversions, or, for a population
// pass, the single conversion.

#include <cstdint>
#include <span>
#include <string>

#include "engine/run_parameters.h"

namespace varrow {

struct RunSummary {
  bool populationPass = false;
  int xCount = 0;
  double xTotal = 0.0;  // totals of the frequency columns, printed as the sample sizes
  double yTotal = 0.0;
  // Population pass only, xCount entries each.
  std::span<const double> equated, unroundedScale, roundedScale;
  // Replicated run only, xCount entries each.
  std::span<const double> meanEquated, sdEquated;
  std::span<const double> meanUnroundedScale, sdUnroundedScale;
  std::span<const double> meanRoundedScale, sdRoundedScale;
  std::span<const double> xWeights;  // population relative frequencies of X
  int gridSize = 0;
  // Row-major, xCount rows of gridSize cells: replications in which score i rounded to grid point j.
  std::span<const std::int32_t> conversionCounts;
};

// For the first count entries: sums become means S/n, sumsOfSquares become standard
// deviations sqrt(Q/n - (S/n)^2), 0 when that difference is not positive.
void sumsToMeanSd(int count, int replicationsDone, std::span<double> sums, std::span<double> sumsOfSquares);

inline constexpr const char* kOpenOutputError = "Error when opening output file.";
inline constexpr const char* kWriteOutputError = "Error when writing output file.";

// Writes the report to outputPath, or to standard output when it is empty. Returns the empty
// text on success or one of the two messages above. A regular file (new, or existing and
// writable) is written through a temporary file beside it and renamed into place, so an
// existing report survives a failed write; the file keeps the permissions it had, a new one
// gets 0666 less the umask, and a link keeps pointing at the file it names. A device or pipe
// is written in place. Numbers are printed with a decimal point whatever the locale.
// Preconditions: the arrays of the summary's shape hold xCount entries (conversionCounts
// xCount * gridSize).
std::string writeRunReport(const std::string& outputPath, const std::string& inputPath, const RunParameters& parameters,
                           const RunSummary& summary);

}  // namespace varrow
