/*
 * Runs the compare subcommand: options are parsed into CompareArguments, the control file is read,
 * and every candidate is run through runComparison on one design before a CSV table and a summary
 * are written through SummaryOutputs. runCompareCommand parses first, then runs, and turns both
 * results into exit statuses. The control file chooses between the random-groups path, which loads
 * the Input population, and the common-item path, which reads the two groups' files. Both paths
 * check outputs against the inputs, merge duplicate candidates, validate candidates and criterion,
 * show progress and add analytic errors to the tables.
 */
#include "app/compare_command.h"

#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "app/runner_common.h"
#include "app/runner_help.h"
#include "engine/equating/analytic_errors.h"
#include "engine/study/comparison.h"
#include "engine/output/comparison_report.h"
#include "engine/equating/candidates.h"
#include "engine/common_item/common_item_design.h"
#include "engine/output/output_set.h"
#include "engine/study/work_estimate.h"
#include "setup/control_file.h"

namespace varrow {
namespace {

constexpr const char* kCommand = "varrow-run compare";

int usageError(const std::string& what) { return usageFailure(kCommand, what, compareUsage()); }

// --method is the only repeatable option here; --criterion, like the rest, is refused when given
// twice.
constexpr OptionSpec kSpecs[] = {
    {"--method", "", "a candidate", 1, true},
    {"--criterion", "", "a candidate"},
    kCsvOption,
    kOutputOption,
    kGeneratorOption,
    kThreadsOption,
    kSampleSizesOption,
};

}  // namespace

std::string parseCompareArguments(int argc, char** argv, CompareArguments& a) {
  std::string problem = readCommandLine(argc, argv, kSpecs, a.line);
  if (!problem.empty() || a.line.help) return problem;
  // Each --method value may name several candidates, and all values are read, in command-line
  // order, into the one list.
  for (const std::string& value : a.line.values("--method")) {
    problem = parseCandidates(value, a.candidates);
    if (!problem.empty()) return problem;
  }
  if (const std::string* value = a.line.value("--criterion")) {
    std::vector<Candidate> criterion;
    problem = parseCandidates(*value, criterion);
    if (!problem.empty()) return "--criterion: " + problem;
    // A value naming two candidates parses but is refused, since the criterion is a single
    // candidate.
    if (criterion.size() != 1) return "--criterion takes one candidate, not '" + *value + "'";
    a.criterion = criterion.front();
  }
  if (const std::string* value = a.line.value("--generator")) {
    problem = readGeneratorValue(*value, a.generator.emplace());
    if (!problem.empty()) return problem;
  }
  if (const std::string* value = a.line.value("--threads")) {
    problem = readThreadsValue(*value, a.threads);
    if (!problem.empty()) return problem;
  }
  problem = readSampleSizes(a.line, a.sampleSizes);
  if (!problem.empty()) return problem;
  // defaults is recorded before the list is filled, because the run later swaps or filters a
  // default list and must leave candidates the user named as they are.
  a.defaults = a.candidates.empty();
  if (a.defaults) a.candidates = defaultCandidates();
  return {};
}

namespace {

// The comparison's settings from the control file and the options (--generator overrides the file's).
ComparisonSettings comparisonSettings(const CompareArguments& a, RunParameters& parameters) {
  ComparisonSettings settings;
  settings.replications = parameters.replications;
  settings.seed = parameters.seed;
  settings.scale = parameters.scale;
  settings.criterion = a.criterion;
  // Writing the chosen generator back into parameters makes the report header, which is built from
  // parameters, show the generator actually used.
  if (a.generator) parameters.generator = *a.generator;
  settings.generator = parameters.generator;
  settings.threads = a.threads;
  return settings;
}

// The comparison under the common-item design: the groups' files, the design's own default
// candidates and criterion (the population's frequency-estimation equating), and the analytic
// table for the candidates with a formula under the design.
int compareCommonItem(CompareArguments& a, RunParameters& parameters) {
  SummaryOutputs outputs(kCommand, a.line);
  // Outputs are checked against both groups' files and the control file before anything is read,
  // so an output naming an input is a usage error.
  if (const Outcome clash = outputs.set.check({{"the Xgroup file", parameters.commonItem.xGroupPath},
                                               {"the Ygroup file", parameters.commonItem.yGroupPath},
                                               {"the control file", a.line.controlPath}});
      !clash.ok())
    return usageError(clash.message);
  CommonItemPopulation population;
  if (Outcome read = prepareCommonItem(parameters.commonItem, true, population); !read.ok())
    return runFailure(read.message);
  // The sizes are set on the population before the design is built from it, so the design and the
  // header's sizes both use them.
  if (a.sampleSizes) setCommonItemSampleSizes(population, a.sampleSizes->first, a.sampleSizes->second);
  const CommonItemDesign design(population);
  // The general defaults from parsing are replaced by this design's own. The criterion test reads
  // the command line, not a.criterion, because the parsed default could not be told apart from one
  // given.
  if (a.defaults) a.candidates = defaultCandidates(methodTable(), kCommonItem);
  if (a.line.value("--criterion") == nullptr) a.criterion = Candidate(kFrequencyEstimation);
  for (const std::string& note : mergeDuplicateCandidates(a.candidates))
    std::fprintf(stderr, "%s: note: %s\n", kCommand, note.c_str());
  ComparisonSettings settings = comparisonSettings(a, parameters);
  // Candidates are checked before the criterion, so a bad --method is reported first; both are
  // usage errors.
  if (std::string problem = checkComparison(design, a.candidates, settings); !problem.empty())
    return usageError("--method: " + problem);
  if (std::string problem = designProblem(a.criterion, design); !problem.empty())
    return usageError("--criterion " + candidateText(a.criterion) + ": " + problem);
  ProgressLine progress("replications compared");
  // The callback is installed only when the line is shown; it holds progress by reference, and
  // progress lives until the function returns.
  if (progress.enabled()) {
    settings.progress = [&progress](std::int32_t done, std::int32_t total) { return progress.update(done, total); };
  }
  ComparisonResult result;
  const Outcome outcome = runComparison(design, a.candidates, settings, result);
  // The line is cleared before any message is printed, whether the run failed or not.
  progress.clear();
  if (!outcome.ok()) return runFailure(outcome.message);
  // A run that finished but compared nothing still fails, with the message nothingComparedMessage
  // gives.
  if (std::string message = nothingComparedMessage(result); !message.empty()) return runFailure(message);
  const std::vector<AnalyticErrors> analytic = comparedAnalyticErrors(design, result, parameters.scale);
  // The sizes come from the design, so they reflect any --sample-sizes.
  const ComparisonHeader header{"", parameters, static_cast<double>(design.xSampleSize()),
                                static_cast<double>(design.ySampleSize()), commonItemReportLines(design)};
  const Outcome written =
      outputs.write([&](const std::string& path) { return writeComparisonCsv(path, result, analytic); },
                    [&](const std::string& path) { return writeComparisonSummary(path, header, result, analytic); });
  if (!written.ok()) return runFailure(written.message);
  return 0;
}

int compare(CompareArguments& a) {
  RunParameters parameters = controlFileDefaults();
  std::string inputPath;
  std::string ignoredOutput;
  // The control file's Output is read but not used; compare writes only to --output and --csv.
  std::string message = readControlFile(a.line.controlPath, parameters, inputPath, ignoredOutput);
  if (!message.empty()) return runFailure(message);
  // The common-item branch comes before the input check, since that design reads the group files,
  // not the Input file.
  if (parameters.design == StudyDesign::commonItem) return compareCommonItem(a, parameters);
  if (inputPath.empty()) return runFailure("Please choose an input file.");
  SummaryOutputs outputs(kCommand, a.line);
  if (const Outcome clash = checkOutputs(outputs.set, inputPath, a.line.controlPath); !clash.ok())
    return usageError(clash.message);

  Population population;
  Outcome outcome = loadComparisonPopulation(inputPath, parameters, population);
  if (!outcome.ok()) return runFailure(outcome.message);
  if (a.sampleSizes) population = withSampleSizes(population, a.sampleSizes->first, a.sampleSizes->second);

  if (a.defaults) {
    // Only a default list is filtered: a default the forms cannot take is dropped quietly, while a
    // named candidate is left for checkComparison to judge.
    std::erase_if(a.candidates, [&](const Candidate& c) {
      return !candidateProblem(c, population.xCount, population.yCount).empty();
    });
  }
  for (const std::string& note : mergeDuplicateCandidates(a.candidates))
    std::fprintf(stderr, "%s: note: %s\n", kCommand, note.c_str());
  ComparisonSettings settings = comparisonSettings(a, parameters);
  if (std::string problem = checkComparison(population, a.candidates, settings); !problem.empty())
    return usageError("--method: " + problem);
  if (std::string problem = candidateProblem(a.criterion, population.xCount, population.yCount); !problem.empty())
    return usageError("--criterion " + candidateText(a.criterion) + ": " + problem);
  // The estimate is made after merging and after the generator is settled, so it reflects the work
  // that will actually run.
  const double seconds = comparisonSeconds(measureWorkCost(population, a.candidates, settings.generator), population,
                                           parameters.replications, coresFor(settings.threads));
  if (seconds > kLongWorkSeconds)
    std::fprintf(stderr, "%s: note: this comparison is expected to take %s\n", kCommand, durationText(seconds).c_str());
  ProgressLine progress("replications compared");
  if (progress.enabled()) {
    settings.progress = [&progress](std::int32_t done, std::int32_t total) { return progress.update(done, total); };
  }
  ComparisonResult result;
  outcome = runComparison(population, a.candidates, settings, result);
  progress.clear();
  if (!outcome.ok()) return runFailure(outcome.message);
  message = nothingComparedMessage(result);
  if (!message.empty()) return runFailure(message);

  // From the population, after the comparison and apart from it.
  const std::vector<AnalyticErrors> analytic = comparedAnalyticErrors(population, result, parameters.scale);

  // With --sample-sizes the header shows the drawn sizes; without it, the population's frequency
  // totals.
  const ComparisonHeader header{inputPath, parameters,
                                a.sampleSizes ? static_cast<double>(a.sampleSizes->first) : population.xTotal,
                                a.sampleSizes ? static_cast<double>(a.sampleSizes->second) : population.yTotal, ""};
  outcome = outputs.write(
      [&](const std::string& path) { return writeComparisonCsv(path, result, analytic); },
      [&](const std::string& path) { return writeComparisonSummary(path, header, result, analytic); });
  if (!outcome.ok()) return runFailure(outcome.message);
  return 0;
}

}  // namespace

int runCompareCommand(int argc, char** argv) {
  CompareArguments arguments;
  const std::string problem = parseCompareArguments(argc, argv, arguments);
  // Parsing problems come before --help is looked at, but parsing returns no problem once --help
  // is seen.
  if (!problem.empty()) return usageError(problem);
  if (arguments.line.help) {
    std::fputs(compareUsage().c_str(), stdout);
    return 0;
  }
  // Running out of memory anywhere in the comparison ends it through runFailure with a fixed
  // message.
  try {
    return compare(arguments);
  } catch (const std::bad_alloc&) {
    return runFailure("Error when allocating space for simulated data.");
  }
}

}  // namespace varrow
