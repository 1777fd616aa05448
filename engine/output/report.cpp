/*
 * Writes the run report through writeOutputFile: writeReport first asserts that the summary's
 * spans hold xCount entries (the conversion counts xCount * gridSize), then printReport prints the
 * settings header and design lines, followed either by one conversion row per X score for a
 * population pass or by the replicated statistics, the weighted Mean row and the grid of
 * conversion counts. Every print goes through one ReportStream, so a single failed() check at the
 * end covers the whole file. sumsToMeanSd turns accumulated sums into the means and deviations
 * those rows print.
 */
#include "engine/output/report.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <string>

#include "engine/output/c_locale.h"
#include "engine/equating/candidates.h"
#include "engine/equating/method_table.h"
#include "engine/output/output_file.h"
#include "engine/output/report_stream.h"
#include "engine/version.h"
#include "methods/check.h"

namespace varrow {

namespace {

void printHeader(ReportStream& out, const std::string& inputPath, const RunParameters& parameters,
                 const RunSummary& summary) {
  // The seed and generator lines are printed only for a replicated run, since withSeed is false
  // for a population pass.
  printSettingsLines(out, {inputPath, parameters, true, !summary.populationPass, summary.xTotal, summary.yTotal});
  if (!summary.designLines.empty()) out.print("%s", summary.designLines.c_str());
  out.print("\n");
}

void printPopulationRows(ReportStream& out, const RunSummary& s) {
  for (std::size_t i = 0; i < static_cast<std::size_t>(s.xCount); ++i) {
    out.print("%ld\t%.8lf\t%.8lf\t%.8lf\n", static_cast<long>(i), s.equated[i], s.unroundedScale[i],
              s.roundedScale[i]);
  }
}

void printReplicatedRows(ReportStream& out, const RunSummary& s) {
  const std::size_t xCount = static_cast<std::size_t>(s.xCount);
  // Standard deviations come before means, matching the column order of each score's row and of
  // the Mean row.
  const std::span<const double> columns[6] = {s.sdEquated,   s.sdUnroundedScale,   s.sdRoundedScale,
                                              s.meanEquated, s.meanUnroundedScale, s.meanRoundedScale};
  for (std::size_t i = 0; i < xCount; ++i) {
    out.print("%ld\t%.8lf\t%.8lf\t%.8lf", static_cast<long>(i), columns[0][i], columns[1][i], columns[2][i]);
    out.print("\t%.8lf\t%.8lf\t%.8lf\n", columns[3][i], columns[4][i], columns[5][i]);
  }

  // Weighted by the population proportions of X; they sum to 1, so no division follows.
  double weighted[6] = {};
  for (std::size_t c = 0; c < 6; ++c) {
    // With weights 0.25 and 0.75 and deviations 0.4 and 0.8, the Mean row's first cell is 0.1 +
    // 0.6 = 0.7.
    for (std::size_t i = 0; i < xCount; ++i) weighted[c] += s.xWeights[i] * columns[c][i];
  }
  out.print("Mean\t%.8lf\t%.8lf\t%.8lf", weighted[0], weighted[1], weighted[2]);
  out.print("\t%.8lf\t%.8lf\t%.8lf\n\n", weighted[3], weighted[4], weighted[5]);

  const std::size_t gridSize = static_cast<std::size_t>(s.gridSize);
  for (std::size_t i = 0; i < xCount; ++i) {
    out.print("%ld", static_cast<long>(i));
    // Row i, cell j is conversionCounts[i * gridSize + j]; with gridSize 0 a row holds only its
    // score.
    for (std::size_t j = 0; j < gridSize; ++j) out.print("\t%d", static_cast<int>(s.conversionCounts[i * gridSize + j]));
    out.print("\n");
  }
}

// Prints the whole report; false when any print failed.
bool printReport(std::FILE* file, const std::string& inputPath, const RunParameters& parameters,
                 const RunSummary& summary) {
  ReportStream out(file);
  // The method's name may take memory; without it the report is as incomplete as after a
  // failed write, and the callers clean up the same way.
  try {
    printHeader(out, inputPath, parameters, summary);
  } catch (const std::bad_alloc&) {
    // Returning false makes writeOutputFile handle this the same way it handles a failed write.
    return false;
  }
  if (summary.populationPass) {
    printPopulationRows(out, summary);
  } else {
    printReplicatedRows(out, summary);
  }
  // ReportStream stops printing after its first failure, so this one check covers every line
  // above.
  return !out.failed();
}

void checkSummary(const RunSummary& s) {
  // These assertions keep every indexing loop in the printers within its span.
  VARROW_ASSERT(s.xCount >= 0);
  const std::size_t xCount = static_cast<std::size_t>(s.xCount);
  if (s.populationPass) {
    VARROW_ASSERT(s.equated.size() >= xCount && s.unroundedScale.size() >= xCount &&
                  s.roundedScale.size() >= xCount);
    return;
  }
  VARROW_ASSERT(s.meanEquated.size() >= xCount && s.sdEquated.size() >= xCount);
  VARROW_ASSERT(s.meanUnroundedScale.size() >= xCount && s.sdUnroundedScale.size() >= xCount);
  VARROW_ASSERT(s.meanRoundedScale.size() >= xCount && s.sdRoundedScale.size() >= xCount);
  VARROW_ASSERT(s.xWeights.size() >= xCount);
  VARROW_ASSERT(s.gridSize >= 0 && s.conversionCounts.size() >= xCount * static_cast<std::size_t>(s.gridSize));
}

}  // namespace

void printSettingsLines(ReportStream& out, const SettingsLines& lines) {
  const RunParameters& p = lines.parameters;
  out.print("%s\n\n", kProgramTitle);
  // The common-item design reads no population file: its own lines name the groups' files.
  if (p.design != StudyDesign::commonItem) {
    out.print("Input file:\t%s\n", lines.inputPath.c_str());
    out.print("Columns read:\t%hd\t%hd\t%hd\n", p.columns[0], p.columns[1], p.columns[2]);
  }
  if (lines.withMethod) {
    const MethodInfo* method = findMethod(p.method);
    // An unknown method prints an empty name and skips both parameter lines.
    out.print("Type of equating function:\t%s\n", method != nullptr ? method->reportName : "");
    if (method != nullptr && formParameter(*method) != nullptr)
      out.print("Smoothing parameter:\t%lf\n", p.smoothingParameter);
    // A method whose parameters are more than the form's one names them all.
    if (method != nullptr && method->parameters.size() > 1)
      out.print("Method parameters:\t%s\n", candidateParameterText(runCandidate(p)).c_str());
  }
  out.print("Number of replications:\t%ld\n", static_cast<long>(p.replications));
  if (lines.withSeed) out.print("Seed:\t%ld\n", static_cast<long>(p.seed));
  // Named only when not the report's own generator, so that legacy reports keep their bytes.
  if (lines.withSeed && p.generator != GeneratorKind::legacy)
    out.print("Generator:\t%s\n", std::string(generatorWord(p.generator)).c_str());
  out.print("Scale min, max, inc:\t%lf\t%lf\t%lf\n", p.scale.min, p.scale.max, p.scale.inc);
  out.print("Sample sizes (new, old):\t%lf\t%lf\n", lines.xTotal, lines.yTotal);
}

void sumsToMeanSd(int count, int replicationsDone, std::span<double> sums, std::span<double> sumsOfSquares) {
  VARROW_ASSERT(count >= 0 && sums.size() >= static_cast<std::size_t>(count) &&
                sumsOfSquares.size() >= static_cast<std::size_t>(count));
  // A count of 0 is allowed with no replications done, because then nothing is divided.
  VARROW_ASSERT(count == 0 || replicationsDone > 0);
  const double n = replicationsDone;
  for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
    const double mean = sums[i] / n;
    // With sums 6, squares 20 and n = 3, the mean is 2 and the variance is 20/3 - 4 ≈ 2.667,
    // giving a deviation of about 1.633; a rounding-negative variance yields 0.
    const double variance = sumsOfSquares[i] / n - mean * mean;
    sums[i] = mean;
    sumsOfSquares[i] = variance > 0.0 ? std::sqrt(variance) : 0.0;
  }
}

std::string writeRunReport(const std::string& outputPath, const std::string& inputPath, const RunParameters& parameters,
                           const RunSummary& summary) {
  // The message is empty on success.
  return writeReport(outputPath, inputPath, parameters, summary).message;
}

Outcome writeReport(const std::string& outputPath, const std::string& inputPath, const RunParameters& parameters,
                    const RunSummary& summary) {
  checkSummary(summary);
  // The summary is checked before any file is opened, so a malformed summary stops before output
  // starts.
  return writeOutputFile(outputPath, [&](std::FILE* file) { return printReport(file, inputPath, parameters, summary); });
}

}  // namespace varrow
