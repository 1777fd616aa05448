#include "app/compare_command.h"

#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/runner_common.h"
#include "app/runner_help.h"
#include "engine/comparison.h"
#include "engine/comparison_report.h"
#include "engine/candidates.h"
#include "setup/control_file.h"

namespace varrow {
namespace {

int usageError(const std::string& what) { return usageFailure("varrow-run compare", what, compareUsage()); }

struct CompareArguments {
  std::vector<Candidate> candidates;
  Candidate criterion{kUnsmoothed, 0.0};
  std::string csvPath;
  std::string outputPath;
  std::string controlPath;
  std::optional<GeneratorKind> generator;  // unset: the control file's
  int threads = 0;
  bool help = false;
};

// The value of an option at argv[i]; false when the argument is not this option. A missing
// value is reported through problem.
bool optionValue(std::string_view name, int argc, char** argv, int& i, std::string& value, std::string& problem) {
  const std::string_view what = name == "--method" || name == "--criterion" ? "a candidate" : "a path";
  return takeOptionValue(name, what, argc, argv, i, value, problem);
}

// The empty text, or what was wrong with the arguments.
std::string parseArguments(int argc, char** argv, CompareArguments& a) {
  bool optionsDone = false;
  bool haveControl = false;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string value;
    std::string problem;
    if (!optionsDone && arg == "--help") {
      a.help = true;
      return {};
    }
    if (!optionsDone && arg == "--") {
      optionsDone = true;
      continue;
    }
    if (!optionsDone && optionValue("--method", argc, argv, i, value, problem)) {
      if (problem.empty()) problem = parseCandidates(value, a.candidates);
      if (!problem.empty()) return problem;
      continue;
    }
    if (!optionsDone && optionValue("--criterion", argc, argv, i, value, problem)) {
      if (!problem.empty()) return problem;
      std::vector<Candidate> criterion;
      problem = parseCandidates(value, criterion);
      if (!problem.empty()) return "--criterion: " + problem;
      if (criterion.size() != 1) return "--criterion takes one candidate, not '" + value + "'";
      a.criterion = criterion.front();
      continue;
    }
    if (!optionsDone && takeOptionValue("--generator", kGeneratorChoices, argc, argv, i, value, problem)) {
      if (problem.empty()) problem = readGeneratorValue(value, a.generator.emplace());
      if (!problem.empty()) return problem;
      continue;
    }
    if (!optionsDone && takeOptionValue("--threads", "a number", argc, argv, i, value, problem)) {
      if (problem.empty()) problem = readThreadsValue(value, a.threads);
      if (!problem.empty()) return problem;
      continue;
    }
    if (!optionsDone && optionValue("--csv", argc, argv, i, value, problem)) {
      if (!problem.empty()) return problem;
      if (value.empty()) return "--csv needs a path";
      a.csvPath = value;
      continue;
    }
    if (!optionsDone && (optionValue("--output", argc, argv, i, value, problem) ||
                         optionValue("-o", argc, argv, i, value, problem))) {
      if (!problem.empty()) return problem;
      a.outputPath = value == "-" ? std::string() : value;
      continue;
    }
    if (!optionsDone && arg.size() > 1 && arg.front() == '-') return "unknown option " + std::string(arg);
    if (haveControl) return "only one control file may be given";
    a.controlPath = std::string(arg);
    haveControl = true;
  }
  if (!haveControl) return "no control file given";
  if (a.candidates.empty()) a.candidates = defaultCandidates();
  return {};
}

int compare(const CompareArguments& a) {
  RunParameters parameters = controlFileDefaults();
  std::string inputPath;
  std::string ignoredOutput;
  std::string message = readControlFile(a.controlPath, parameters, inputPath, ignoredOutput);
  if (!message.empty()) return runFailure(message);
  if (inputPath.empty()) return runFailure("Please choose an input file.");
  if (a.generator) parameters.generator = *a.generator;

  Population population;
  Outcome outcome = loadComparisonPopulation(inputPath, parameters, population);
  if (!outcome.ok()) return runFailure(outcome.message);

  ProgressLine progress("replications compared");
  ComparisonSettings settings;
  settings.replications = parameters.replications;
  settings.seed = parameters.seed;
  settings.scale = parameters.scale;
  settings.criterion = a.criterion;
  settings.generator = parameters.generator;
  settings.threads = a.threads;
  if (progress.enabled()) {
    settings.progress = [&progress](std::int32_t done, std::int32_t total) { return progress.update(done, total); };
  }
  ComparisonResult result;
  outcome = runComparison(population, a.candidates, settings, result);
  progress.clear();
  if (!outcome.ok()) return runFailure(outcome.message);

  if (!a.csvPath.empty()) {
    message = writeComparisonCsv(a.csvPath, result);
    if (!message.empty()) return runFailure(message + " (" + a.csvPath + ")");
  }
  const ComparisonHeader header{inputPath, parameters, population.xTotal, population.yTotal};
  message = writeComparisonSummary(a.outputPath, header, result);
  if (!message.empty()) return runFailure(message);
  return 0;
}

}  // namespace

int runCompareCommand(int argc, char** argv) {
  CompareArguments arguments;
  const std::string problem = parseArguments(argc, argv, arguments);
  if (!problem.empty()) return usageError(problem);
  if (arguments.help) {
    std::fputs(compareUsage().c_str(), stdout);
    return 0;
  }
  try {
    return compare(arguments);
  } catch (const std::bad_alloc&) {
    return runFailure("Error when allocating space for simulated data.");
  }
}

}  // namespace varrow
