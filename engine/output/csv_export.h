#pragma once
// A run's results as CSV tables for R, Python and spreadsheets: one row per observation under a
// header row of lower_snake_case names, "." decimals whatever the locale, numbers printed with
// 17 significant digits so that they read back as the very doubles the run computed. Lines end
// in CR LF and no cell needs quoting.

#include <string>

#include "engine/equating/analytic_errors.h"
#include "engine/outcome.h"
#include "engine/study/run_driver.h"
#include "engine/study/run_parameters.h"

namespace varrow {

// The header of the per-score table after a replicated run. se is the standard deviation over
// the replications, bias the mean minus the population equating on the same scale, and rmse
// sqrt(se^2 + bias^2).
inline constexpr const char* kReplicatedScoreColumns =
    "score,weight,population_equated,mean_equated,se_equated,bias_equated,rmse_equated,"
    "population_unrounded,mean_unrounded,se_unrounded,bias_unrounded,rmse_unrounded,"
    "population_rounded,mean_rounded,se_rounded,bias_rounded,rmse_rounded";
// The header of the per-score table after a population pass.
inline constexpr const char* kPopulationScoreColumns =
    "score,weight,population_equated,population_unrounded,population_rounded";
// Added after either header when the table carries the run's analytic standard errors
// (engine/equating/analytic_errors.h) of the equated raw score and of the unrounded scale score.
inline constexpr const char* kAnalyticScoreColumns = ",se_analytic_equated,se_analytic_unrounded";
// The header of the distribution of rounded conversions.
inline constexpr const char* kConversionColumns = "score,scale_score,count";

// Writes one row per X raw score (score 0 first) to path, or to standard output when path is
// empty. After a replicated run the population, bias and rmse cells are empty when the
// population equating failed (results.populationEquated empty). Preconditions: the vectors that
// the run's kind fills hold xWeights.size() entries each.
// Returns success, otherwise writeFailed (outOfMemory when the table could not be made) with one
// message that names the file and the system's reason.
// Given analytic errors, the table ends with their two columns, as scoreTable's does.
Outcome writeScoreCsv(const std::string& path, const RunResults& results, const AnalyticErrors* analytic = nullptr);

// Writes the distribution of rounded conversions in long form, one row per X raw score and grid
// point of the scale (scale_score = scale.min + j * scale.inc), zero counts included, score by
// score and within a score by rising scale score. A population pass has no distribution, so
// its file holds the header alone. Preconditions: conversionCounts holds
// xWeights.size() * gridSize entries. Returns as writeScoreCsv.
Outcome writeConversionsCsv(const std::string& path, const RunResults& results, const ScaleSpec& scale);

// The two tables as text, for a caller that writes them itself (numbers must already print in the
// C locale, engine/output/c_locale.h). Throw std::bad_alloc. Given analytic errors, the score table ends
// each line with kAnalyticScoreColumns' two cells, empty where analytic is empty (the method has
// none) or its formula does not hold at the score; without, it is the table above.
std::string scoreTable(const RunResults& results, const AnalyticErrors* analytic = nullptr);
std::string conversionTable(const RunResults& results, const ScaleSpec& scale);

// Both writers write as writeOutput does (engine/output/output_file.h): a failed write leaves an existing
// file as it was.

}  // namespace varrow
