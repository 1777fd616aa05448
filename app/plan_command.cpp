#include "app/plan_command.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/runner_common.h"
#include "app/runner_help.h"
#include "engine/plan_report.h"
#include "engine/population_input.h"
#include "engine/run_driver.h"
#include "engine/sample_size_plan.h"
#include "setup/control_file.h"

namespace varrow {
namespace {

int usageError(const std::string& what) { return usageFailure("varrow-run plan", what, planUsage()); }

bool parseInt(std::string_view text, int& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return !text.empty() && ec == std::errc() && ptr == end;
}

bool parseScores(std::string_view text, std::pair<int, int>& scores) {
  const std::size_t colon = text.find(':');
  return colon != std::string_view::npos && parseInt(text.substr(0, colon), scores.first) &&
         parseInt(text.substr(colon + 1), scores.second);
}

bool parseRatio(std::string_view text, double& ratio) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, ratio);
  return !text.empty() && ec == std::errc() && ptr == end && std::isfinite(ratio) && ratio > 0.0;
}

struct PlanOptions {
  PlanSettings settings;
  std::vector<Candidate> candidates;
  std::string sizesText;
  std::string csvPath, outputPath, controlPath;
  std::optional<GeneratorKind> generator;  // unset: the control file's, else philox
  bool haveCsv = false, haveTarget = false;
};

// Reads one option and its value; returns a message for a bad one.
std::string readOption(std::string_view name, std::string_view value, PlanOptions& o) {
  PlanSettings& s = o.settings;
  if (name == "--method") {
    const std::string message = parseCandidates(value, o.candidates);
    return message.empty() ? "" : "--method: " + message;
  }
  if (name == "--target") {
    const std::string message = parsePlanTarget(value, s.target);
    return message.empty() ? "" : "--target: " + message;
  }
  if (name == "--on") {
    if (value != "raw" && value != "scale") return "--on takes raw or scale";
    s.on = value == "raw" ? PlanScore::raw : PlanScore::scale;
    return {};
  }
  if (name == "--scores") {
    std::pair<int, int> scores;
    if (!parseScores(value, scores) || scores.first < 0 || scores.first > scores.second)
      return "--scores takes A:B, whole numbers with 0 <= A <= B";
    s.scores = scores;
    return {};
  }
  if (name == "--sizes") {
    // Checked now, read again once the ratio is known.
    std::vector<PlanSize> sizes;
    const std::string message = parsePlanSizes(value, 1.0, sizes);
    o.sizesText = value;
    return message.empty() ? "" : "--sizes: " + message;
  }
  if (name == "--ratio") return parseRatio(value, s.ratio) ? "" : "--ratio takes a positive number";
  if (name == "--threads") {
    return parseInt(value, s.threads) && s.threads >= 0 ? "" : "--threads takes a whole number of at least 0";
  }
  if (name == "--generator") return readGeneratorValue(value, o.generator.emplace());
  if (name == "--csv") {
    o.csvPath = std::string(value);
    o.haveCsv = true;
    return o.csvPath.empty() ? "--csv needs a path" : "";
  }
  o.outputPath = value == "-" ? std::string() : std::string(value);
  return {};
}

bool takesValue(std::string_view name) {
  for (const char* known : {"--method", "--target", "--on", "--scores", "--sizes", "--ratio", "--threads", "--csv",
                            "--output", "--generator"}) {
    if (name == known) return true;
  }
  return false;
}

// Returns -1 when the arguments are good, else the exit status to end with.
int parseArguments(int argc, char** argv, PlanOptions& o) {
  bool haveControl = false;
  bool optionsDone = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!optionsDone && arg == "--help") {
      std::fputs(planUsage().c_str(), stdout);
      return 0;
    }
    if (!optionsDone && arg == "--") {
      optionsDone = true;
      continue;
    }
    if (!optionsDone && arg.size() > 1 && arg.front() == '-') {
      const std::size_t equals = arg.find('=');
      const std::string_view name = arg.substr(0, equals);
      if (!takesValue(name)) return usageError("unknown option " + std::string(arg));
      std::string_view value;
      if (equals != std::string_view::npos) {
        value = arg.substr(equals + 1);
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        return usageError(std::string(name) + " needs a value");
      }
      const std::string message = readOption(name, value, o);
      if (!message.empty()) return usageError(message);
      continue;
    }
    if (haveControl) return usageError("only one control file may be given");
    o.controlPath = std::string(arg);
    haveControl = true;
  }
  if (!haveControl) return usageError("no control file given");
  return -1;
}

}  // namespace

bool parseSampleSize(std::string_view text, int& size) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  return parseInt(text, size) && size >= 1;
}

int runPlanCommand(int argc, char** argv) {
  PlanOptions o;
  if (const int status = parseArguments(argc, argv, o); status >= 0) return status;

  RunParameters parameters = controlFileDefaults();
  // The planner's own default, which a Generator line in the control file overrides.
  parameters.generator = GeneratorKind::philox;
  std::string inputPath, ignoredOutput;
  const std::string message = readControlFile(o.controlPath, parameters, inputPath, ignoredOutput);
  if (!message.empty()) return runFailure(message);
  if (inputPath.empty()) return runFailure("Please choose input and output files.");
  if (parameters.replications < 1) return runFailure("A plan needs a control file with at least one replication.");

  PlanSettings& s = o.settings;
  s.candidates = o.candidates.empty() ? std::vector<Candidate>{{parameters.method, parameters.smoothingParameter}} : o.candidates;
  if (!o.sizesText.empty()) parsePlanSizes(o.sizesText, s.ratio, s.sizes);
  s.replications = parameters.replications;
  s.seed = parameters.seed;
  s.scale = parameters.scale;
  s.generator = o.generator ? *o.generator : parameters.generator;

  PopulationInput input;
  if (readPopulationFile(inputPath, parameters.columns, input) == 0) return runFailure(kInputFileError);
  Population population;
  if (const Outcome prepared = preparePopulation(input, true, population); !prepared.ok()) return runFailure(prepared.message);
  const std::string invalid = checkPlanSettings(s, population);
  if (!invalid.empty()) return usageError(invalid);

  PlanResult result;
  try {
    const Outcome outcome = runPlan(population, s, result);
    if (!outcome.ok()) return runFailure(outcome.message);
  } catch (const std::bad_alloc&) {
    return runFailure(kSimulatedDataError);
  }
  // The CSV first: when it cannot be written, no summary claims a plan that has no curve file.
  if (o.haveCsv) {
    const std::string written = writePlanCsv(o.csvPath, result);
    if (!written.empty()) return runFailure(written);
  }
  const std::string written = writePlanSummary(o.outputPath, inputPath, s, result);
  if (!written.empty()) return runFailure(written);
  return 0;
}

}  // namespace varrow
