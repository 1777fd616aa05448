#pragma once
// A comparison of candidates as files: the summary (tab-separated, one row per candidate under the
// settings a report's header shows) and the tidy CSV (one row per candidate and X raw score). Also
// the population a comparison reads, checked as a run checks it.

#include <cstdio>
#include <string>

#include "engine/comparison.h"
#include "engine/outcome.h"
#include "engine/population.h"
#include "engine/run_parameters.h"

namespace varrow {

// What the summary's header shows besides the result: the input file and the settings of the
// control file (columns, replications, seed, scale; its method is not used).
struct ComparisonHeader {
  std::string inputPath;
  RunParameters parameters;
  double xTotal = 0.0;  // the totals of the frequency columns, printed as the sample sizes
  double yTotal = 0.0;
};

// The header row of the summary's table and of the CSV, without a line end.
extern const char* const kSummaryColumns;
extern const char* const kCsvColumns;

// Reads the population file at inputPath with the parameters' columns and makes the checks a
// replicated run makes, in its order and with its messages (engine/run_driver.h), plus
// "A comparison needs replications." when replications < 1. Throws std::bad_alloc.
Outcome loadComparisonPopulation(const std::string& inputPath, const RunParameters& parameters,
                                 Population& population);

// Settings header, empty line, header row, one row per candidate in the result's order (a failed
// candidate with its failure count and message and empty numbers), then whether the best two are
// within Monte-Carlo error. Numbers "%.8f". False when any print failed.
bool printComparisonSummary(std::FILE* file, const ComparisonHeader& header, const ComparisonResult& result);

// Header row, then per candidate and X raw score the weight, criterion, mean, SD, its Monte-Carlo
// error, bias and rmse of the equated raw score, the unrounded and the rounded scale score.
// Numbers "%.17g" in the C locale; a failed candidate has one row per score with empty numbers.
bool printComparisonCsv(std::FILE* file, const ComparisonResult& result);

// Both written as engine/output_file.h writes (standard output for an empty path); the empty
// text on success, otherwise its message.
std::string writeComparisonSummary(const std::string& path, const ComparisonHeader& header,
                                   const ComparisonResult& result);
std::string writeComparisonCsv(const std::string& path, const ComparisonResult& result);

}  // namespace varrow
