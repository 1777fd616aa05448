#pragma once
// A comparison of candidates as files: the summary (tab-separated, one row per candidate under the
// settings a report's header shows) and the tidy CSV (one row per candidate and X raw score). Also
// the population a comparison reads, checked as a run checks it.

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "engine/equating/analytic_errors.h"
#include "engine/study/comparison.h"
#include "engine/outcome.h"
#include "engine/design/population.h"
#include "engine/study/run_parameters.h"

namespace varrow {

// What the summary's header shows besides the result: the input file and the settings of the
// control file (columns, replications, seed, scale; its method is not used).
struct ComparisonHeader {
  std::string inputPath;
  RunParameters parameters;
  double xTotal = 0.0;  // the totals of the frequency columns, printed as the sample sizes
  double yTotal = 0.0;
  // A design's report lines after the settings lines (the common-item design's files, sizes,
  // anchor and weight), each ending in a line feed; empty for random groups.
  std::string designLines;
};

// The header row of the summary's table and of the CSV, without a line end.
extern const char* const kSummaryColumns;
extern const char* const kCsvColumns;
// Added to the CSV's header row when it carries the candidates' analytic standard errors.
extern const char* const kCsvAnalyticColumns;
// The header row of the summary's table of bootstrap against analytic standard errors.
extern const char* const kSummaryAnalyticColumns;

// Reads the population file at inputPath with the parameters' columns and makes the checks a
// replicated run makes, in its order and with its messages (engine/study/run_driver.h), plus
// "A comparison needs replications." when replications < 1. Throws std::bad_alloc.
Outcome loadComparisonPopulation(const std::string& inputPath, const RunParameters& parameters,
                                 Population& population);

// Settings header, empty line, header row, one row per candidate in the result's order (a failed
// candidate with its failure count and message and empty numbers), then whether the best two are
// within Monte-Carlo error. Numbers "%.8f". False when any print failed.
// Given analytic errors (one entry per candidate, as candidatesAnalyticErrors gives them), a
// second table follows: an empty line, a title, kSummaryAnalyticColumns, and per candidate the
// ratio of its bootstrap to its analytic standard error for the equated raw and the unrounded
// scale score, each the ratio of the two root mean squares weighted by X's population relative
// frequencies over the same scores, those where the formula holds; then the share of X's
// population at those scores. Cells are empty where the candidate failed or has no analytic
// error, or the analytic one is 0.
bool printComparisonSummary(std::FILE* file, const ComparisonHeader& header, const ComparisonResult& result,
                            std::span<const AnalyticErrors> analytic = {});

// Header row, then per candidate and X raw score the weight, criterion, mean, SD, its Monte-Carlo
// error, bias and rmse of the equated raw score, the unrounded and the rounded scale score.
// Numbers "%.17g" in the C locale; a failed candidate has one row per score with empty numbers.
// Given analytic errors (one entry per candidate), each row ends with kCsvAnalyticColumns' two
// cells, empty where the candidate has none or its formula does not hold at the score.
bool printComparisonCsv(std::FILE* file, const ComparisonResult& result,
                        std::span<const AnalyticErrors> analytic = {});

// Both written as engine/output/output_file.h writes (standard output for an empty path): success,
// otherwise writeOutputFile's failure.
Outcome writeComparisonSummary(const std::string& path, const ComparisonHeader& header,
                               const ComparisonResult& result, std::span<const AnalyticErrors> analytic = {});
Outcome writeComparisonCsv(const std::string& path, const ComparisonResult& result,
                           std::span<const AnalyticErrors> analytic = {});

// A candidate's bootstrap standard errors against its analytic ones, as the summary's second table
// gives them: sqrt(sum w SE_bootstrap^2 / sum w SE_analytic^2) over the scores where the formula
// holds, for the equated raw score and the unrounded scale score, and the share of X's population
// at those scores. NaN where there is none (no formula, a failed candidate, an analytic error of 0).
struct AnalyticRatios {
  double equated = 0.0;
  double unrounded = 0.0;
  double weight = 0.0;
};
AnalyticRatios analyticRatios(const ComparisonResult& result, const CandidateComparison& candidate,
                              const AnalyticErrors& analytic);

// Each compared candidate's analytic errors, in result's order, for the CSV's last columns and the
// summary's ratio table: from the population (or the design) at the sizes the comparison drew,
// after it and apart from it; empty where a candidate has none. Throws std::bad_alloc.
std::vector<AnalyticErrors> comparedAnalyticErrors(const Population& population, const ComparisonResult& result,
                                                   const ScaleSpec& scale);
std::vector<AnalyticErrors> comparedAnalyticErrors(const Design& design, const ComparisonResult& result,
                                                   const ScaleSpec& scale);

}  // namespace varrow
