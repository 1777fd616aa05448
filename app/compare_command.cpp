#include "app/compare_command.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "app/runner_help.h"
#include "engine/comparison.h"
#include "engine/comparison_report.h"
#include "engine/candidates.h"
#include "setup/control_file.h"

namespace varrow {
namespace {

int usageError(const std::string& what) {
  std::fprintf(stderr, "varrow-run compare: %s\n%s", what.c_str(), compareUsage().c_str());
  return 2;
}

int fail(std::string message) {
  while (!message.empty() && message.back() == '\n') message.pop_back();
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

// The replications done, redrawn in place on standard error when that is a terminal and wiped at
// the end, so that a summary sent to the same terminal starts on a clean line.
class CompareProgress {
 public:
  CompareProgress() : enabled_(::isatty(STDERR_FILENO) == 1) {}
  CompareProgress(const CompareProgress&) = delete;
  CompareProgress& operator=(const CompareProgress&) = delete;
  ~CompareProgress() { wipe(); }

  ProgressCallback callback() {
    if (!enabled_) return {};
    return [this](std::int32_t done, std::int32_t total) {
      shown_ = std::fprintf(stderr, "\r%ld/%ld replications compared", static_cast<long>(done),
                            static_cast<long>(total));
      std::fflush(stderr);
      return true;
    };
  }

  void wipe() {
    if (shown_ <= 0) return;
    std::fprintf(stderr, "\r%*s\r", shown_ - 1, "");
    std::fflush(stderr);
    shown_ = 0;
  }

 private:
  bool enabled_;
  int shown_ = 0;
};

struct CompareArguments {
  std::vector<Candidate> candidates;
  Candidate criterion{kUnsmoothed, 0.0};
  std::string csvPath;
  std::string outputPath;
  std::string controlPath;
  bool help = false;
};

// The value of an option given as "--name VALUE" or "--name=VALUE"; false when the argument is
// not this option. Missing values are reported through problem.
bool optionValue(std::string_view name, int argc, char** argv, int& i, std::string& value, std::string& problem) {
  const std::string_view arg = argv[i];
  if (arg == name) {
    if (i + 1 >= argc) {
      problem = std::string(name) + " needs " + (name == "--method" || name == "--criterion" ? "a candidate" : "a path");
      return true;
    }
    value = argv[++i];
    return true;
  }
  if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
    value = std::string(arg.substr(name.size() + 1));
    return true;
  }
  return false;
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
  if (!message.empty()) return fail(message);
  if (inputPath.empty()) return fail("Please choose an input file.");

  Population population;
  Outcome outcome = loadComparisonPopulation(inputPath, parameters, population);
  if (!outcome.ok()) return fail(outcome.message);

  CompareProgress progress;
  ComparisonSettings settings;
  settings.replications = parameters.replications;
  settings.seed = parameters.seed;
  settings.scale = parameters.scale;
  settings.criterion = a.criterion;
  settings.progress = progress.callback();
  ComparisonResult result;
  outcome = runComparison(population, a.candidates, settings, result);
  progress.wipe();
  if (!outcome.ok()) return fail(outcome.message);

  if (!a.csvPath.empty()) {
    message = writeComparisonCsv(a.csvPath, result);
    if (!message.empty()) return fail(message + " (" + a.csvPath + ")");
  }
  const ComparisonHeader header{inputPath, parameters, population.xTotal, population.yTotal};
  message = writeComparisonSummary(a.outputPath, header, result);
  if (!message.empty()) return fail(message);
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
    return fail("Error when allocating space for simulated data.");
  }
}

}  // namespace varrow
