/*
 * Formats a finished ComparisonResult as two files, a tab-separated summary and a tidy CSV, and
 * loads the population a comparison runs on with a run's checks. The public printers build a
 * ReportStream on the given FILE and emit rows through the helpers in candidate order. Failure
 * shows only through the stream's failed flag, and the write functions wrap the printers in
 * writeOutputFile. Analytic standard errors are optional throughout: an empty span drops the ratio
 * table and the CSV's analytic columns. analyticRatios reduces one candidate's bootstrap and
 * analytic errors to the summary's three ratio cells.
 */
#include "engine/output/comparison_report.h"

#include <cmath>
#include <span>

#include "engine/output/output_file.h"
#include "engine/design/population_input.h"
#include "engine/output/report.h"
#include "engine/output/report_stream.h"
#include "engine/study/run_driver.h"

namespace varrow {

// Sixteen columns; printCandidateRow fills them as method and parameter, ten numbers (four
// equated, four unrounded, the two maxima), the best mark, beats_identity, the failure count and
// the message.
const char* const kSummaryColumns =
    "method\tparameter\trms_se_equated\tbias_equated\tbias_noise_equated\trmse_equated\t"
    "rms_se_unrounded\tbias_unrounded\tbias_noise_unrounded\trmse_unrounded\t"
    "max_se_equated\tmax_se_unrounded\tbest\tbeats_identity\tfailed_replications\tmessage";

// Four leading columns, then the same six statistics for the equated raw, the unrounded and the
// rounded scale score, 22 cells in all, in the order of the ScoreColumns that printCsvRows walks.
const char* const kCsvColumns =
    "method,parameter,score,weight,criterion,mean,se,se_mc,bias,rmse,"
    "criterion_unrounded,mean_unrounded,se_unrounded,se_mc_unrounded,bias_unrounded,rmse_unrounded,"
    "criterion_rounded,mean_rounded,se_rounded,se_mc_rounded,bias_rounded,rmse_rounded";

const char* const kCsvAnalyticColumns = ",se_analytic,se_analytic_unrounded";

const char* const kSummaryAnalyticColumns =
    "method\tparameter\tse_ratio_equated\tse_ratio_unrounded\tanalytic_weight";

namespace {

// An unknown code prints as "?" rather than as an empty cell.
std::string methodWord(const Candidate& candidate) {
  const MethodInfo* method = findMethod(candidate.method);
  return method != nullptr ? method->word : "?";
}

// A message is one cell of a tab-separated line.
std::string oneCell(std::string text) {
  // Each tab, carriage return or line feed becomes a space, so a failure message cannot add cells
  // or rows.
  for (char& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// RFC 4180: a field with a comma, quote or line end goes in quotes, its quotes doubled.
std::string csvField(const std::string& text) {
  // A field is quoted only when it needs it: a,b is written with quotes around it, and each quote
  // inside is doubled.
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

void printHeader(ReportStream& out, const ComparisonHeader& h, const ComparisonResult& result) {
  printSettingsLines(out, {h.inputPath, h.parameters, false, true, h.xTotal, h.yTotal});
  if (!h.designLines.empty()) out.print("%s", h.designLines.c_str());
  out.print("Criterion:\t%s\n\n", candidateText(result.criterion).c_str());
}

void printCandidateRow(ReportStream& out, const ComparisonResult& result, std::size_t k) {
  const CandidateComparison& c = result.candidates[k];
  out.print("%s\t%s", methodWord(c.candidate).c_str(), candidateParameterText(c.candidate).c_str());
  // A failed or unreplicated candidate: thirteen tabs leave the twelve cells from rms_se_equated
  // to beats_identity empty and put the failure count under failed_replications.
  if (c.failed() || c.statistics.replications == 0) {
    out.print("\t\t\t\t\t\t\t\t\t\t\t\t\t%d\t%s\n", c.failures, oneCell(c.failureMessage).c_str());
    return;
  }
  const WeightedSummary& e = c.equated;
  const WeightedSummary& u = c.unrounded;
  out.print("\t%.8f\t%.8f\t%.8f\t%.8f", e.se, e.bias, e.biasNoise, e.rmse);
  out.print("\t%.8f\t%.8f\t%.8f\t%.8f", u.se, u.bias, u.biasNoise, u.rmse);
  out.print("\t%.8f\t%.8f", e.maxSe, u.maxSe);
  // Only the row whose index equals result.best gets "*"; a successful row always shows 0 failures
  // and an empty message.
  out.print("\t%s\t%s\t0\t\n", static_cast<int>(k) == result.best ? "*" : "", result.beatsIdentity(c) ? "yes" : "no");
}

void printVerdict(ReportStream& out, const ComparisonResult& result) {
  out.print("\nWeighted RMSE of not equating (identity):\t%.8f\n", result.identityRmse);
  // The identity RMSE always prints; the best-two line needs both a best and a second best, and
  // either index is negative when absent.
  if (result.best < 0 || result.secondBest < 0) return;
  out.print("Best two within Monte-Carlo error:\t%s\t(%s, %s)\n", result.bestWithinNoise ? "yes" : "no",
            candidateText(result.candidates[static_cast<std::size_t>(result.best)].candidate).c_str(),
            candidateText(result.candidates[static_cast<std::size_t>(result.secondBest)].candidate).c_str());
}

// One score's six numbers of one kind of score: criterion, mean, se, se_mc, bias, rmse.
struct ScoreColumns {
  std::span<const double> criterion, mean, se, seMc, bias, rmse;
};

void printScoreColumns(ReportStream& out, const ScoreColumns& s, std::size_t i) {
  out.print(",%.17g,%.17g,%.17g,%.17g,%.17g,%.17g", s.criterion[i], s.mean[i], s.se[i], s.seMc[i], s.bias[i],
            s.rmse[i]);
}

// The two analytic cells of score i, each after a comma; nothing without analytic errors.
void printAnalyticCells(ReportStream& out, const AnalyticErrors* analytic, std::size_t i) {
  if (analytic == nullptr) return;
  // A score past the end of holds, or one where the formula does not hold, gets two empty cells,
  // so the row keeps its column count.
  if (i < analytic->holds.size() && analytic->holds[i] != 0) {
    out.print(",%.17g,%.17g", analytic->raw[i], analytic->unrounded[i]);
  } else {
    out.print(",,");
  }
}

void printCsvRows(ReportStream& out, const ComparisonResult& result, const CandidateComparison& c,
                  const AnalyticErrors* analytic) {
  const std::string prefix = csvField(methodWord(c.candidate)) + "," + csvField(candidateParameterText(c.candidate));
  const bool empty = c.failed() || c.statistics.replications == 0;
  const ScoreStatistics& t = c.statistics;
  const EquatedConversion& k = result.criterionScores;
  const ScoreColumns kinds[3] = {
      {k.equated, t.meanEquated, t.sdEquated, t.sdErrorEquated, c.biasEquated, c.rmseEquated},
      {k.unrounded, t.meanUnrounded, t.sdUnrounded, t.sdErrorUnrounded, c.biasUnrounded, c.rmseUnrounded},
      {k.rounded, t.meanRounded, t.sdRounded, t.sdErrorRounded, c.biasRounded, c.rmseRounded}};
  // One row per X raw score, counted by result.weights; a failed or unreplicated candidate still
  // gets every row, with its 18 statistic cells left empty.
  for (std::size_t i = 0; i < result.weights.size(); ++i) {
    out.print("%s,%zu,%.17g", prefix.c_str(), i, result.weights[i]);
    if (empty) {
      out.print(",,,,,,,,,,,,,,,,,,");
    } else {
      for (const ScoreColumns& kind : kinds) printScoreColumns(out, kind, i);
    }
    printAnalyticCells(out, analytic, i);
    out.print("\n");
  }
}

// sqrt(sum w b^2 / sum w a^2) over the scores where the formula holds: the ratio of the weighted
// root mean squares of the bootstrap's b and the formula's a. NaN where it has no meaning.
double weightedRatio(std::span<const double> weights, std::span<const double> bootstrap,
                     std::span<const double> formula, std::span<const char> holds) {
  // Example: weights 0.5 and 0.5, bootstrap 2 and 2, formula 1 and 1 give sqrt(4 / 1) = 2. Scores
  // that do not hold add to neither sum. When no holding score has a nonzero formula error, a
  // stays 0 and the ratio is NaN. holds must be as long as weights, which analyticRatios checks
  // before calling.
  double b = 0.0;
  double a = 0.0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    if (holds[i] == 0) continue;
    b += weights[i] * bootstrap[i] * bootstrap[i];
    a += weights[i] * formula[i] * formula[i];
  }
  return a > 0.0 ? std::sqrt(b / a) : std::nan("");
}

void printRatioCell(ReportStream& out, double ratio) {
  // A NaN or infinite ratio prints as an empty cell.
  if (std::isfinite(ratio)) {
    out.print("\t%.8f", ratio);
  } else {
    out.print("\t");
  }
}

void printAnalyticRow(ReportStream& out, const CandidateComparison& c, const AnalyticRatios& ratios) {
  out.print("%s\t%s", methodWord(c.candidate).c_str(), candidateParameterText(c.candidate).c_str());
  printRatioCell(out, ratios.equated);
  printRatioCell(out, ratios.unrounded);
  printRatioCell(out, ratios.weight);
  out.print("\n");
}

void printAnalyticTable(ReportStream& out, const ComparisonResult& result, std::span<const AnalyticErrors> analytic) {
  out.print("\nBootstrap against analytic standard errors, over the scores where the formula holds:\n");
  out.print("%s\n", kSummaryAnalyticColumns);
  // A candidate with no entry in analytic gets an empty AnalyticErrors, which analyticRatios turns
  // into three NaN, so its row has three empty cells.
  for (std::size_t k = 0; k < result.candidates.size(); ++k)
    printAnalyticRow(out, result.candidates[k],
                     analyticRatios(result, result.candidates[k], k < analytic.size() ? analytic[k] : AnalyticErrors{}));
}

}  // namespace

Outcome loadComparisonPopulation(const std::string& inputPath, const RunParameters& parameters,
                                 Population& population) {
  // The checks run in this order and the first that fails decides the message; only when all pass
  // does preparePopulation fill population and supply the Outcome.
  PopulationInput input;
  if (readPopulationFile(inputPath, parameters.columns, input) == 0)
    return Outcome::failure(Status::badInput, kInputFileError);
  if (!hasEnoughScorePoints(input)) return Outcome::failure(Status::badInput, kPopulationError);
  if (!scaleIsValid(parameters.scale)) return Outcome::failure(Status::badInput, kInvalidScaleError);
  if (parameters.replications < 2)
    return Outcome::failure(Status::badInput, "A comparison needs at least 2 replications.");
  if (!seedIsValid(parameters.seed)) return Outcome::failure(Status::badInput, kInvalidSeedError);
  return preparePopulation(input, true, population);
}

bool printComparisonSummary(std::FILE* file, const ComparisonHeader& header, const ComparisonResult& result,
                            std::span<const AnalyticErrors> analytic) {
  ReportStream out(file);
  printHeader(out, header, result);
  out.print("%s\n", kSummaryColumns);
  for (std::size_t k = 0; k < result.candidates.size(); ++k) printCandidateRow(out, result, k);
  printVerdict(out, result);
  if (!analytic.empty()) printAnalyticTable(out, result, analytic);
  return !out.failed();
}

bool printComparisonCsv(std::FILE* file, const ComparisonResult& result, std::span<const AnalyticErrors> analytic) {
  ReportStream out(file);
  out.print("%s%s\n", kCsvColumns, analytic.empty() ? "" : kCsvAnalyticColumns);
  for (std::size_t k = 0; k < result.candidates.size(); ++k) {
    // With no span, no row and no header carries analytic cells; a candidate past the span's end
    // gets a null pointer, so its rows carry none either.
    const AnalyticErrors* errors = analytic.empty() ? nullptr : k < analytic.size() ? &analytic[k] : nullptr;
    printCsvRows(out, result, result.candidates[k], errors);
  }
  return !out.failed();
}

Outcome writeComparisonSummary(const std::string& path, const ComparisonHeader& header,
                               const ComparisonResult& result, std::span<const AnalyticErrors> analytic) {
  // The lambda captures by reference, and writeOutputFile calls it while the arguments are still
  // alive.
  return writeOutputFile(path,
                         [&](std::FILE* file) { return printComparisonSummary(file, header, result, analytic); });
}

Outcome writeComparisonCsv(const std::string& path, const ComparisonResult& result,
                           std::span<const AnalyticErrors> analytic) {
  return writeOutputFile(path, [&](std::FILE* file) { return printComparisonCsv(file, result, analytic); });
}

AnalyticRatios analyticRatios(const ComparisonResult& result, const CandidateComparison& c,
                              const AnalyticErrors& analytic) {
  const double none = std::nan("");
  // Holds of a different length from the weights cannot be matched score by score, so all three
  // values are NaN.
  if (analytic.holds.size() != result.weights.size()) return {none, none, none};
  double total = 0.0;
  double covered = 0.0;
  // Example: weights 0.2, 0.3 and 0.5 with holds 1, 0 and 1 give covered 0.7 over a total of 1.0,
  // a weight of 0.7.
  for (std::size_t i = 0; i < result.weights.size(); ++i) {
    total += result.weights[i];
    if (analytic.holds[i] != 0) covered += result.weights[i];
  }
  // The ratios need bootstrap SDs, which a failed or unreplicated candidate lacks; the coverage
  // share does not depend on them.
  const bool bootstrapped = !c.failed() && c.statistics.replications > 0;
  const ScoreStatistics& t = c.statistics;
  return {bootstrapped ? weightedRatio(result.weights, t.sdEquated, analytic.raw, analytic.holds) : none,
          bootstrapped ? weightedRatio(result.weights, t.sdUnrounded, analytic.unrounded, analytic.holds) : none,
          total > 0.0 ? covered / total : none};
}

namespace {

std::vector<Candidate> comparedCandidates(const ComparisonResult& result) {
  // Copies only the candidates, in result's order, so the analytic errors come back indexed like
  // result.candidates.
  std::vector<Candidate> compared;
  for (const CandidateComparison& c : result.candidates) compared.push_back(c.candidate);
  return compared;
}

}  // namespace

std::vector<AnalyticErrors> comparedAnalyticErrors(const Population& population, const ComparisonResult& result,
                                                   const ScaleSpec& scale) {
  return candidatesAnalyticErrors(population, comparedCandidates(result), scale);
}

std::vector<AnalyticErrors> comparedAnalyticErrors(const Design& design, const ComparisonResult& result,
                                                   const ScaleSpec& scale) {
  return candidatesAnalyticErrors(design, comparedCandidates(result), scale);
}

}  // namespace varrow
