/*
 * Runs one equating study from input files to a written report. `runStudy` guards `study` against
 * running out of memory. `study` sends common-item designs to `commonItemStudy`; otherwise it
 * reads the random-groups file, validates, allocates the accumulator and prepares the population.
 * Both paths then clear the observer's results, run either `populationPass` or `replicate` into a
 * `RunResults`, turn it into a `RunSummary`, and pass it to `deliver`. `deliver` writes the report
 * and only afterwards moves the results to the observer.
 */
#include "engine/study/run_driver.h"

#include <new>
#include <optional>

#include "engine/equating/candidates.h"
#include "engine/common_item/common_item_design.h"
#include "engine/random/generator.h"
#include "engine/design/population_input.h"
#include "engine/design/random_groups.h"
#include "engine/output/report.h"

namespace varrow {
namespace {

Outcome badInput(const char* message) { return Outcome::failure(Status::badInput, message); }
Outcome outOfMemory(const char* message) { return Outcome::failure(Status::outOfMemory, message); }

// Sample sizes become doubles for the results, and the population's proportions are copied in as
// the X and Y weights.
RunResults resultsFrom(const Population& population, bool populationPass) {
  RunResults results;
  results.populationPass = populationPass;
  results.xSampleSize = static_cast<double>(population.xSampleSize);
  results.ySampleSize = static_cast<double>(population.ySampleSize);
  results.xWeights = population.xProportions;
  results.yWeights = population.yProportions;
  return results;
}

void keepPopulationEquating(EquatedConversion&& conversion, RunResults& results) {
  results.populationEquated = std::move(conversion.equated);
  results.populationUnrounded = std::move(conversion.unrounded);
  results.populationRounded = std::move(conversion.rounded);
}

// The report's view of the results: the numbers stay where they are.
RunSummary summaryOf(const RunResults& r, int xCount, double xTotal, double yTotal, const RunOptions& options) {
  RunSummary summary;
  summary.populationPass = r.populationPass;
  summary.xCount = xCount;
  // Sample sizes given in the options replace the frequency totals, so the report shows the sizes
  // actually drawn.
  summary.xTotal = options.sampleSizes ? static_cast<double>(options.sampleSizes->first) : xTotal;
  summary.yTotal = options.sampleSizes ? static_cast<double>(options.sampleSizes->second) : yTotal;
  // A population pass reports only the population's three conversions. A replicated run reports
  // the replication means, SDs and conversion counts, not the population equating it also kept.
  if (r.populationPass) {
    summary.equated = r.populationEquated;
    summary.unroundedScale = r.populationUnrounded;
    summary.roundedScale = r.populationRounded;
    return summary;
  }
  summary.meanEquated = r.meanEquated;
  summary.sdEquated = r.sdEquated;
  summary.meanUnroundedScale = r.meanUnrounded;
  summary.sdUnroundedScale = r.sdUnrounded;
  summary.meanRoundedScale = r.meanRounded;
  summary.sdRoundedScale = r.sdRounded;
  summary.xWeights = r.xWeights;
  summary.gridSize = r.gridSize;
  summary.conversionCounts = r.conversionCounts;
  return summary;
}

// The replicated run proper, once the population and the accumulator exist: the loop over one
// candidate, which stops at its first failure.
Outcome replicate(const RunParameters& parameters, const Design& design, ScoreAccumulator& accumulator,
                  const ProgressCallback& progress, int threads, RunResults& results) {
  // The same candidate serves the population equating here and every replication below.
  const Candidate candidate = runCandidate(parameters);
  EquatingWorkspace workspace;
  // The population equating draws nothing, so the replications see the same deviates without it.
  EquatedConversion reference;
  // A failed population equating does not end the run: the results' population vectors just stay
  // empty, and the replications go on.
  if (equatePopulation(design, candidate, parameters.scale, workspace, reference).ok()) {
    keepPopulationEquating(std::move(reference), results);
  }
  // The track starts with no failures. With `stopOnFailure` left at its default, the first failed
  // replication ends the loop anyway.
  CandidateTrack track{candidate, &accumulator, 0, {}};
  ReplicationSettings settings;
  settings.replications = parameters.replications;
  settings.scale = parameters.scale;
  settings.draws = {parameters.generator, parameters.seed, LegacyStreams::one};
  settings.progress = progress;
  // The legacy generator's single stream keeps a run to the calling thread.
  settings.threads = parameters.generator == GeneratorKind::philox ? threads : 1;
  // A span of one track: the shared replication loop over a single candidate.
  Outcome outcome = runReplications(design, std::span(&track, 1), settings);
  // Assigns through the base class, so only the statistics fields are replaced; the population
  // fields and weights set earlier stay.
  if (outcome.ok()) static_cast<ScoreStatistics&>(results) = accumulator.finish();
  return outcome;
}

// Unlike `replicate`, a failed population equating here is the run's own failure.
Outcome populationPass(const RunParameters& parameters, const Design& design, RunResults& results) {
  EquatingWorkspace workspace;
  EquatedConversion conversion;
  Outcome outcome = equatePopulation(design, runCandidate(parameters), parameters.scale, workspace, conversion);
  if (outcome.ok()) keepPopulationEquating(std::move(conversion), results);
  return outcome;
}

// Writes the report (through the options' delivery when given) and, once it is written, hands
// the results to the observer.
Outcome deliver(const RunSummary& summary, const RunParameters& parameters, const std::string& inputPath,
                const std::string& outputPath, const RunObserver& observer, const RunOptions& options,
                RunResults& results) {
  // Captures the summary and paths by reference, so it must be called before `deliver` returns.
  // `deliverReport` may call it with a staged path of its own.
  const PathWriter writeReportTo = [&](const std::string& path) {
    return writeReport(path, inputPath, parameters, summary);
  };
  Outcome written = options.deliverReport ? options.deliverReport(writeReportTo) : writeReportTo(outputPath);
  if (!written.ok()) return written;
  // Results reach the observer only after the report is written; if writing fails, the observer
  // keeps the cleared `RunResults`.
  if (observer.results != nullptr) *observer.results = std::move(results);
  return Outcome::success();
}

std::optional<ScoreAccumulator> newAccumulator(const RunParameters& parameters, int xCount, Outcome& outcome) {
  std::optional<ScoreAccumulator> accumulator;
  // A grid size of zero is taken to mean the conversion distribution cannot be held. It is
  // reported as out of memory without trying to allocate.
  const int gridSize = conversionGridSize(parameters.scale, xCount);
  if (gridSize == 0) {
    outcome = outOfMemory(kConversionMemoryError);
    return accumulator;
  }
  // Constructing the accumulator may throw `bad_alloc`, which is turned into the same message.
  // Callers check `outcome`, not the optional.
  try {
    accumulator.emplace(xCount, parameters.scale, gridSize);
  } catch (const std::bad_alloc&) {
    outcome = outOfMemory(kConversionMemoryError);
  }
  return accumulator;
}

// The common-item design's study: the groups' files in place of the population file, the same
// loop, the same report with the design's lines added to its header.
Outcome commonItemStudy(const RunParameters& parameters, const std::string& inputPath,
                        const std::string& outputPath, const RunObserver& observer, const RunOptions& options) {
  // Zero or negative replications means a single population pass, with no accumulator and no
  // draws.
  const bool pass = parameters.replications <= 0;
  CommonItemPopulation population;
  // Told whether the run is replicated before anything is validated or allocated.
  if (Outcome read = prepareCommonItem(parameters.commonItem, !pass, population); !read.ok()) return read;
  if (Outcome valid = parameters.validate(); !valid.ok()) return valid;
  // Sizes from the options are applied to the population before the design is built from it.
  if (options.sampleSizes) setCommonItemSampleSizes(population, options.sampleSizes->first, options.sampleSizes->second);
  const CommonItemDesign design(population);
  Outcome outcome = Outcome::success();
  std::optional<ScoreAccumulator> accumulator;
  if (!pass) accumulator = newAccumulator(parameters, design.xCount(), outcome);
  if (!outcome.ok()) return outcome;
  // Cleared before the run starts, so a failure leaves the observer no results from an earlier
  // run.
  if (observer.results != nullptr) *observer.results = RunResults{};
  RunResults results;
  results.populationPass = pass;
  results.xSampleSize = design.xSampleSize();
  results.ySampleSize = design.ySampleSize();
  results.xWeights = population.xMarginal;
  results.yWeights = population.yMarginal;
  outcome = pass ? populationPass(parameters, design, results)
                 : replicate(parameters, design, *accumulator, observer.progress, options.threads, results);
  if (!outcome.ok()) return outcome;

  // The group totals `p` and `q` stand in for the X and Y totals, unless the options give sample
  // sizes.
  RunSummary summary = summaryOf(results, design.xCount(), population.p.total, population.q.total, options);
  summary.designLines = commonItemReportLines(design);
  return deliver(summary, parameters, inputPath, outputPath, observer, options, results);
}

Outcome study(const RunParameters& parameters, const std::string& inputPath, const std::string& outputPath,
              const RunObserver& observer, const RunOptions& options) {
  // Checked first, before any file is read. A size of 0 or below is rejected here, whatever the
  // design.
  if (options.sampleSizes && (options.sampleSizes->first < 1 || options.sampleSizes->second < 1))
    return badInput(kInvalidSampleSizesError);
  if (parameters.design == StudyDesign::commonItem)
    return commonItemStudy(parameters, inputPath, outputPath, observer, options);
  const bool pass = parameters.replications <= 0;
  PopulationInput input;
  // The file is read before the parameters are validated, so a read failure is reported first.
  if (Outcome read = readRandomGroups(inputPath, parameters.columns, input); !read.ok()) return read;
  // Checks the generator and the count table need before anything is allocated or drawn.
  if (Outcome valid = parameters.validate(); !valid.ok()) return valid;

  Outcome outcome = Outcome::success();
  std::optional<ScoreAccumulator> accumulator;
  // The accumulator is allocated before the population is prepared. A shortage of conversion
  // memory then ends the run before that work.
  if (!pass) accumulator = newAccumulator(parameters, input.xCount, outcome);
  if (!outcome.ok()) return outcome;

  Population population;
  outcome = preparePopulation(input, !pass, population);
  if (!outcome.ok()) return outcome;
  // Replaces the prepared population with one at the requested sizes; only then are the results
  // and design built from it.
  if (options.sampleSizes) population = withSampleSizes(population, options.sampleSizes->first, options.sampleSizes->second);
  // A failure from here on leaves the observer no results of an earlier run to show.
  if (observer.results != nullptr) *observer.results = RunResults{};
  RunResults results = resultsFrom(population, pass);
  const RandomGroupsDesign design(population);
  outcome = pass ? populationPass(parameters, design, results)
                 : replicate(parameters, design, *accumulator, observer.progress, options.threads, results);
  if (!outcome.ok()) return outcome;

  const RunSummary summary = summaryOf(results, population.xCount, population.xTotal, population.yTotal, options);
  return deliver(summary, parameters, inputPath, outputPath, observer, options, results);
}

}  // namespace

Outcome runStudy(const RunParameters& parameters, const std::string& inputPath, const std::string& outputPath,
                 const RunObserver& observer, const RunOptions& options) {
  // The accumulator and files catch their own shortages; what is left (the population, the
  // results, a method's storage) ends the run like any other want of memory, with nothing written.
  try {
    // Any `bad_alloc` not caught further down ends here with `kSimulatedDataError`. By then the
    // observer may already hold cleared results.
    return study(parameters, inputPath, outputPath, observer, options);
  } catch (const std::bad_alloc&) {
    return outOfMemory(kSimulatedDataError);
  }
}

std::string runEquatingStudy(const RunParameters& parameters, const std::string& inputPath,
                             const std::string& outputPath, const RunObserver& observer,
                             const RunOptions& options) {
  // Only the message is kept, so callers cannot tell a failure's status from its text.
  return runStudy(parameters, inputPath, outputPath, observer, options).message;
}

}  // namespace varrow
