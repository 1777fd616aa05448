// varrow-run: runs one study from a control file without any window.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "app/compare_command.h"
#include "app/plan_command.h"
#include "app/runner_common.h"
#include "app/runner_help.h"
#include "engine/csv_export.h"
#include "engine/run_driver.h"
#include "engine/version.h"
#include "setup/control_file.h"

namespace {

int usageError(const std::string& what) { return varrow::usageFailure("varrow-run", what, varrow::runnerUsage()); }

// Reads the path of an option at argv[i]; false when the argument is not that option. A missing
// or empty path is a usage error left in error.
bool takePath(std::string_view name, int argc, char** argv, int& i, std::string& path, std::string& error) {
  if (!varrow::takeOptionValue(name, "a path", argc, argv, i, path, error)) return false;
  if (error.empty() && path.empty()) error = std::string(name) + " needs a path";
  return true;
}

// The tables for other programs, written once the report is; "-" means standard output.
std::string writeCsvFiles(const std::string& scorePath, const std::string& conversionsPath,
                          const varrow::RunResults& results, const varrow::ScaleSpec& scale) {
  const auto target = [](const std::string& path) { return path == "-" ? std::string() : path; };
  if (!scorePath.empty()) {
    std::string message = varrow::writeScoreCsv(target(scorePath), results);
    if (!message.empty()) return message;
  }
  if (!conversionsPath.empty()) return varrow::writeConversionsCsv(target(conversionsPath), results, scale);
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "compare") return varrow::runCompareCommand(argc - 2, argv + 2);
  if (argc > 1 && std::string_view(argv[1]) == "plan") return varrow::runPlanCommand(argc - 1, argv + 1);
  varrow::RunOptions options;
  std::string controlPath;
  std::string outputOverride;
  bool haveOutputOverride = false;
  bool haveControl = false;
  bool optionsDone = false;
  std::string csvPath;
  std::string conversionsCsvPath;
  std::string optionError;
  std::string value;
  std::optional<varrow::GeneratorKind> generator;

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!optionsDone && arg == "--help") {
      std::fputs(varrow::runnerUsage().c_str(), stdout);
      return 0;
    }
    if (!optionsDone && arg == "--version") {
      std::puts(varrow::kProgramTitle);
      return 0;
    }
    // Not in the help: the build prints the manual page with it.
    if (!optionsDone && arg == "--man") {
      std::fputs(varrow::runnerManPage(varrow::kProgramVersion).c_str(), stdout);
      return 0;
    }
    if (!optionsDone && (takePath("--csv", argc, argv, i, csvPath, optionError) ||
                         takePath("--conversions-csv", argc, argv, i, conversionsCsvPath, optionError))) {
      if (!optionError.empty()) return usageError(optionError);
      continue;
    }
    if (!optionsDone && varrow::takeOptionValue("--generator", varrow::kGeneratorChoices, argc, argv, i, value,
                                                optionError)) {
      if (optionError.empty()) optionError = varrow::readGeneratorValue(value, generator.emplace());
      if (!optionError.empty()) return usageError(optionError);
      continue;
    }
    if (!optionsDone && varrow::takeOptionValue("--threads", "a number", argc, argv, i, value, optionError)) {
      if (optionError.empty()) optionError = varrow::readThreadsValue(value, options.threads);
      if (!optionError.empty()) return usageError(optionError);
      continue;
    }
    if (!optionsDone && arg == "--") {
      optionsDone = true;
      continue;
    }
    if (!optionsDone && (arg == "--output" || arg == "-o")) {
      if (i + 1 >= argc) return usageError("--output needs a path");
      outputOverride = argv[++i];
      haveOutputOverride = true;
      continue;
    }
    if (!optionsDone && arg.starts_with("--output=")) {
      outputOverride = std::string(arg.substr(std::strlen("--output=")));
      haveOutputOverride = true;
      continue;
    }
    if (!optionsDone && arg == "--sample-sizes") {
      int nx = 0, ny = 0;
      if (i + 2 >= argc || !varrow::parseSampleSize(argv[i + 1], nx) || !varrow::parseSampleSize(argv[i + 2], ny))
        return usageError("--sample-sizes needs two whole numbers of at least 1");
      options.sampleSizes = {nx, ny};
      i += 2;
      continue;
    }
    if (!optionsDone && arg.size() > 1 && arg.front() == '-') {
      return usageError("unknown option " + std::string(arg));
    }
    if (haveControl) return usageError("only one control file may be given");
    controlPath = std::string(arg);
    haveControl = true;
  }
  if (!haveControl) return usageError("no control file given");

  varrow::RunParameters parameters = varrow::controlFileDefaults();
  std::string inputPath;
  std::string outputPath;
  std::string message = varrow::readControlFile(controlPath, parameters, inputPath, outputPath);
  if (!message.empty()) return varrow::runFailure(message);

  if (generator) parameters.generator = *generator;
  if (haveOutputOverride) outputPath = outputOverride;
  if (inputPath.empty() || outputPath.empty()) return varrow::runFailure("Please choose input and output files.");
  const std::string reportPath = outputPath == "-" ? std::string() : outputPath;

  varrow::ProgressLine progress("replications");
  varrow::RunResults results;
  varrow::RunObserver observer;
  if (!csvPath.empty() || !conversionsCsvPath.empty()) observer.results = &results;
  if (progress.enabled()) {
    observer.progress = [&progress](std::int32_t done, std::int32_t total) { return progress.update(done, total); };
  }
  message = varrow::runEquatingStudy(parameters, inputPath, reportPath, observer, options);
  progress.clear();
  if (!message.empty()) return varrow::runFailure(message);
  message = writeCsvFiles(csvPath, conversionsCsvPath, results, parameters.scale);
  if (!message.empty()) return varrow::runFailure(message);
  return 0;
}
