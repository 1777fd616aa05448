#include "app/plan_command.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "app/runner_common.h"
#include "app/runner_help.h"
#include "engine/study/analytic_plan.h"
#include "engine/output/plan_report.h"
#include "engine/common_item/common_item_design.h"
#include "engine/design/random_groups.h"
#include "engine/design/population_input.h"
#include "engine/study/run_driver.h"
#include "engine/study/sample_size_plan.h"
#include "engine/study/work_estimate.h"
#include "setup/control_file.h"

namespace varrow {
namespace {

constexpr const char* kCommand = "varrow-run plan";

int usageError(const std::string& what) { return usageFailure(kCommand, what, planUsage()); }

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

// Reads one option's value into the arguments; returns a message for a bad one.
std::string readOption(std::string_view name, std::string_view value, PlanArguments& o) {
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
  if (name == "--generator") return readGeneratorValue(value, o.generator.emplace());
  if (name == "--threads") return readThreadsValue(value, s.threads);
  return {};
}

// A switch: it takes no value.
constexpr OptionSpec kAnalyticOption{"--analytic", "", "no value", 0};

// The population and the control file's own settings, checked in a single run's order, so that a
// control file fails here with the message and status it fails with everywhere.
Outcome loadPlanPopulation(const std::string& inputPath, const RunParameters& parameters, Population& population) {
  PopulationInput input;
  if (Outcome read = readRandomGroups(inputPath, parameters.columns, input); !read.ok()) return read;
  if (Outcome valid = parameters.validate(); !valid.ok()) return valid;
  return preparePopulation(input, true, population);
}

constexpr OptionSpec kSpecs[] = {
    {"--method", "", "a candidate", 1, true},
    {"--target", "", "a target"},
    {"--on", "", "raw or scale"},
    {"--scores", "", "A:B"},
    {"--sizes", "", "a list of sizes"},
    {"--ratio", "", "a number"},
    kThreadsOption,
    kGeneratorOption,
    kCsvOption,
    kOutputOption,
    kAnalyticOption,
};

}  // namespace

std::string parsePlanArguments(int argc, char** argv, PlanArguments& o) {
  const std::string problem = readCommandLine(argc, argv, kSpecs, o.line);
  if (!problem.empty() || o.line.help) return problem;
  for (const CommandLine::Given& given : o.line.given) {
    if (given.name == kAnalyticOption.name) {
      o.analytic = true;
      continue;
    }
    const std::string message = readOption(given.name, given.values.front(), o);
    if (!message.empty()) return message;
  }
  if (o.analytic && o.generator) return "--generator does not apply to --analytic, which draws no samples";
  // The sizes again at the ratio, which may come after them.
  if (o.sizesText.empty()) return {};
  const std::string message = parsePlanSizes(o.sizesText, o.settings.ratio, o.settings.sizes);
  return message.empty() ? "" : "--sizes: " + message;
}

namespace {

// The progress line of the plan's replications, when standard error is a terminal.
void showProgress(ProgressLine& progress, PlanSettings& s) {
  if (!progress.enabled()) return;
  s.progress = [&progress](std::int64_t done, std::int64_t total) {
    // The line counts in 32 bits; a plan larger than that is shown in proportion.
    const std::int64_t scale = total / INT32_MAX + 1;
    return progress.update(static_cast<std::int32_t>(done / scale), static_cast<std::int32_t>(total / scale));
  };
}

void noteLongPlan(const Population& population, const PlanSettings& s) {
  const std::vector<PlanSize> sizes = s.sizes.empty() ? defaultPlanSizes(s.ratio) : s.sizes;
  const double seconds = planSeconds(measureWorkCost(population, s.candidates, s.generator), sizes, s.replications,
                                     planSearchRounds(sizes), coresFor(s.threads));
  if (seconds > kLongWorkSeconds)
    std::fprintf(stderr, "%s: note: this plan is expected to take up to %s\n", kCommand, durationText(seconds).c_str());
}

// The plan's settings from the arguments and the control file's run settings.
void takeRunSettings(PlanArguments& o, const RunParameters& parameters) {
  PlanSettings& s = o.settings;
  s.candidates = o.candidates.empty() ? std::vector<Candidate>{runCandidate(parameters)} : o.candidates;
  for (const std::string& note : mergeDuplicateCandidates(s.candidates))
    std::fprintf(stderr, "%s: note: %s\n", kCommand, note.c_str());
  s.replications = parameters.replications;
  s.seed = parameters.seed;
  s.scale = parameters.scale;
  s.generator = o.generator ? *o.generator : parameters.generator;
}

// Where the plan's summary says its population came from: the population file, or the design's
// lines in its place.
struct PlanSource {
  std::string inputPath;
  std::string designLines;
};

// The bootstrap plan: sizes swept and searched by replications, with a progress line.
int runBootstrapPlan(const Design& design, PlanSettings& s, SummaryOutputs& outputs, const PlanSource& source) {
  ProgressLine progress("replications planned");
  showProgress(progress, s);
  PlanResult result;
  const Outcome outcome = runPlan(design, s, result);
  progress.clear();
  if (!outcome.ok()) return runFailure(outcome.message);
  const Outcome written = outputs.write(
      [&](const std::string& path) { return writePlanCsv(path, result); },
      [&](const std::string& path) { return writePlanSummary(path, source.inputPath, s, result, source.designLines); });
  return written.ok() ? 0 : runFailure(written.message);
}

// The plan from the analytic standard errors: no replications, so neither estimate nor progress.
int runFormulaPlan(const Design& design, const PlanSettings& s, SummaryOutputs& outputs, const PlanSource& source) {
  AnalyticPlanResult result;
  const Outcome outcome = runAnalyticPlan(design, s, result);
  if (!outcome.ok()) return runFailure(outcome.message);
  const Outcome written = outputs.write(
      [&](const std::string& path) { return writeAnalyticPlanCsv(path, result); },
      [&](const std::string& path) {
        return writeAnalyticPlanSummary(path, source.inputPath, s, result, source.designLines);
      });
  return written.ok() ? 0 : runFailure(written.message);
}

// The plan under the common-item design: the groups' files in place of the population file, and,
// when no --method is given, the design's own candidates as a comparison takes them.
int planCommonItem(PlanArguments& o, RunParameters& parameters) {
  if (!o.analytic && parameters.replications < 2)
    return runFailure("A plan needs a control file with at least 2 replications.");
  SummaryOutputs outputs(kCommand, o.line);
  if (const Outcome clash = outputs.set.check({{"the Xgroup file", parameters.commonItem.xGroupPath},
                                               {"the Ygroup file", parameters.commonItem.yGroupPath},
                                               {"the control file", o.line.controlPath}});
      !clash.ok())
    return usageError(clash.message);
  if (o.candidates.empty()) o.candidates = defaultCandidates(methodTable(), kCommonItem);
  takeRunSettings(o, parameters);
  PlanSettings& s = o.settings;
  CommonItemPopulation population;
  if (const Outcome read = prepareCommonItem(parameters.commonItem, true, population); !read.ok())
    return runFailure(read.message);
  const CommonItemDesign design(population);
  const std::string invalid = o.analytic ? checkAnalyticPlanSettings(s, design) : checkPlanSettings(s, design);
  if (!invalid.empty()) return usageError(invalid);
  const PlanSource source{"", commonItemReportLines(design)};
  return o.analytic ? runFormulaPlan(design, s, outputs, source) : runBootstrapPlan(design, s, outputs, source);
}

int plan(PlanArguments& o) {
  RunParameters parameters = controlFileDefaults();
  // The planner's own default, which a Generator line in the control file overrides.
  parameters.generator = GeneratorKind::philox;
  std::string inputPath, ignoredOutput;
  const std::string message = readControlFile(o.line.controlPath, parameters, inputPath, ignoredOutput);
  if (!message.empty()) return runFailure(message);
  if (parameters.design == StudyDesign::commonItem) return planCommonItem(o, parameters);
  if (inputPath.empty()) return runFailure("Please choose input and output files.");
  if (!o.analytic && parameters.replications < 2)
    return runFailure("A plan needs a control file with at least 2 replications.");
  SummaryOutputs outputs(kCommand, o.line);
  if (const Outcome clash = checkOutputs(outputs.set, inputPath, o.line.controlPath); !clash.ok())
    return usageError(clash.message);

  takeRunSettings(o, parameters);
  PlanSettings& s = o.settings;
  Population population;
  if (const Outcome loaded = loadPlanPopulation(inputPath, parameters, population); !loaded.ok())
    return runFailure(loaded.message);
  const std::string invalid = o.analytic ? checkAnalyticPlanSettings(s, population) : checkPlanSettings(s, population);
  if (!invalid.empty()) return usageError(invalid);
  const RandomGroupsDesign design(population);
  const PlanSource source{inputPath, ""};
  if (o.analytic) return runFormulaPlan(design, s, outputs, source);
  noteLongPlan(population, s);
  return runBootstrapPlan(design, s, outputs, source);
}

}  // namespace

int runPlanCommand(int argc, char** argv) {
  PlanArguments o;
  const std::string problem = parsePlanArguments(argc, argv, o);
  if (!problem.empty()) return usageError(problem);
  if (o.line.help) {
    std::fputs(planUsage().c_str(), stdout);
    return 0;
  }
  // Reading the population and estimating the work need memory too; running out ends the command
  // as the plan's own shortage does.
  try {
    return plan(o);
  } catch (const std::bad_alloc&) {
    return runFailure(kSimulatedDataError);
  }
}

}  // namespace varrow
