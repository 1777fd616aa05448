#pragma once
// The run report: settings header, then per X raw score the statistics over replications,
// the weighted "Mean" row and the distribution of rounded conversions, or, for a population
// pass, the single conversion.

#include <cstdint>
#include <span>
#include <string>

#include "engine/outcome.h"
#include "engine/output/output_file.h"
#include "engine/output/report_stream.h"
#include "engine/study/run_parameters.h"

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
  // Lines the design adds after the settings lines, each ending in a line feed (the common-item
  // design's files, sizes, anchor and weight); empty for random groups.
  std::string designLines;
};

// The settings lines a report starts with, after the title line and an empty line: input file,
// columns, optionally the method and its parameter, replications, optionally the seed, scale and
// the sample sizes, each ending in a line feed. The comparison's summary shares them.
struct SettingsLines {
  const std::string& inputPath;
  const RunParameters& parameters;
  bool withMethod = true;
  bool withSeed = true;
  double xTotal = 0.0;  // printed as the sample sizes
  double yTotal = 0.0;
};
void printSettingsLines(ReportStream& out, const SettingsLines& lines);

// For the first count entries: sums become means S/n, sumsOfSquares become standard
// deviations sqrt(Q/n - (S/n)^2), 0 when that difference is not positive.
void sumsToMeanSd(int count, int replicationsDone, std::span<double> sums, std::span<double> sumsOfSquares);


// Writes the report to outputPath, or to standard output when it is empty, as writeOutputFile
// does (engine/output/output_file.h). Returns the empty text on success or one of its two messages.
// Preconditions: the arrays of the summary's shape hold xCount entries (conversionCounts
// xCount * gridSize).
std::string writeRunReport(const std::string& outputPath, const std::string& inputPath, const RunParameters& parameters,
                           const RunSummary& summary);

// The same as an outcome: success, or writeFailed with one of the two messages (errno left at the
// system's reason). writeRunReport is its message.
Outcome writeReport(const std::string& outputPath, const std::string& inputPath, const RunParameters& parameters,
                    const RunSummary& summary);

}  // namespace varrow
