// varrow-run: runs one study from a control file without any window.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_line.h"
#include "app/compare_command.h"
#include "app/plan_command.h"
#include "app/runner_common.h"
#include "app/runner_help.h"
#include "engine/equating/analytic_errors.h"
#include "engine/output/c_locale.h"
#include "engine/output/csv_export.h"
#include "engine/output/output_file.h"
#include "engine/output/output_set.h"
#include "engine/study/run_driver.h"
#include "engine/output/temporary_files.h"
#include "engine/version.h"
#include "setup/control_file.h"

namespace {

constexpr const char* kCommand = "varrow-run";

int usageError(const std::string& what) { return varrow::usageFailure(kCommand, what, varrow::runnerUsage()); }

// These are the single-study options. compare and plan use their own tables, and --help, --version
// and --man are handled before this table is used.
constexpr varrow::OptionSpec kSpecs[] = {
    varrow::kOutputOption,
    varrow::kCsvOption,
    {"--conversions-csv", "", varrow::kPath},
    varrow::kSampleSizesOption,
    varrow::kGeneratorOption,
    varrow::kThreadsOption,
};

// --help, --version and --man print and end the program wherever they come before "--".
bool printedAndDone(int argc, char** argv) {
  // Scanning starts after the program name, and nothing after "--" is taken as one of these
  // switches.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") return false;
    if (arg == "--help") {
      std::fputs(varrow::runnerUsage().c_str(), stdout);
      return true;
    }
    if (arg == "--version") {
      std::puts(varrow::kProgramTitle);
      return true;
    }
    // Not in the help: the build prints the manual page with it.
    if (arg == "--man") {
      std::fputs(varrow::runnerManPage(varrow::kProgramVersion).c_str(), stdout);
      return true;
    }
  }
  return false;
}

// A table for other programs, made in the C locale and written by the shared output writer.
varrow::PathWriter tableWriter(const std::function<std::string()>& makeTable) {
  // makeTable is copied into the writer, and the table is only built when the writer is called
  // with a path.
  return [makeTable](const std::string& path) -> varrow::Outcome {
    std::string table;
    try {
      // Numbers are formatted in the C locale only while the table is built, so a decimal comma
      // from the user's locale cannot reach a file meant for other programs.
      const varrow::ClassicNumbersScope classicNumbers;
      table = makeTable();
    } catch (const std::bad_alloc&) {
      varrow::Outcome failed = varrow::Outcome::failure(varrow::Status::outOfMemory, varrow::kWriteOutputError);
      errno = ENOMEM;
      return failed;
    }
    return varrow::writeOutputFile(path, [&table](std::FILE* file) {
      return std::fwrite(table.data(), 1, table.size(), file) == table.size();
    });
  };
}

int runOneStudy(const varrow::CommandLine& line) {
  varrow::RunOptions options;
  // Options are checked before the control file is read, so a bad option is reported as a usage
  // error even when the control file is bad too.
  if (const std::string problem = varrow::readSampleSizes(line, options.sampleSizes); !problem.empty())
    return usageError(problem);
  std::optional<varrow::GeneratorKind> generator;
  if (const std::string* value = line.value("--generator")) {
    const std::string problem = varrow::readGeneratorValue(*value, generator.emplace());
    if (!problem.empty()) return usageError(problem);
  }
  if (const std::string* value = line.value("--threads")) {
    const std::string problem = varrow::readThreadsValue(*value, options.threads);
    if (!problem.empty()) return usageError(problem);
  }
  varrow::RunParameters parameters = varrow::controlFileDefaults();
  std::string inputPath, outputPath;
  std::string message = varrow::readControlFile(line.controlPath, parameters, inputPath, outputPath);
  if (!message.empty()) return varrow::runFailure(message);
  // Applied after the file is read, --generator overrides the file's Generator line.
  if (generator) parameters.generator = *generator;
  const std::string* outputOption = line.value("--output");
  if (outputOption != nullptr) outputPath = *outputOption;
  // The common-item design reads its groups' files, named by Xgroup and Ygroup, instead.
  const bool needsInput = parameters.design == varrow::StudyDesign::randomGroups;
  // Under the common-item design only the output path is required here.
  if ((needsInput && inputPath.empty()) || outputPath.empty())
    return varrow::runFailure("Please choose input and output files.");

  // The report keeps its own messages; the tables' failures name their option and path.
  varrow::OutputSet outputs(kCommand);
  // The label names where the report path came from, so a failure message points at the option or
  // at the control file's Output line.
  const std::size_t report = outputs.add(outputOption ? "--output" : "the control file's Output", outputPath,
                                         varrow::OutputSet::Messages::plain);
  const std::string* csvPath = line.value("--csv");
  const std::string* conversionsPath = line.value("--conversions-csv");
  const std::size_t csv = csvPath ? outputs.add("--csv", *csvPath) : varrow::kNoOutput;
  const std::size_t conversions = conversionsPath ? outputs.add("--conversions-csv", *conversionsPath) : varrow::kNoOutput;
  if (const varrow::Outcome clash = varrow::checkOutputs(outputs, inputPath, line.controlPath); !clash.ok())
    return usageError(clash.message);

  varrow::ProgressLine progress("replications");
  varrow::RunResults results;
  varrow::RunObserver observer;
  // Results are gathered only when a table will be written from them.
  if (csvPath || conversionsPath) observer.results = &results;
  if (progress.enabled()) {
    observer.progress = [&progress](std::int32_t done, std::int32_t total) { return progress.update(done, total); };
  }
  // runStudy hands its report writer to the output set, so the report goes through the same path
  // checks and writing as the tables.
  options.deliverReport = [&](const varrow::PathWriter& writeReport) { return outputs.write(report, writeReport); };
  const varrow::Outcome ran = varrow::runStudy(parameters, inputPath, outputPath, observer, options);
  progress.clear();
  if (!ran.ok()) return varrow::runFailure(ran.message);
  // The analytic errors come from the population, after the run and apart from it; a method without
  // them leaves their cells empty.
  varrow::AnalyticErrors analytic;
  // Analytic errors feed only the --csv table. Any failure other than running out of memory leaves
  // them empty and the run goes on.
  if (csvPath) {
    const varrow::Outcome found =
        varrow::runAnalyticErrors(parameters, inputPath, results.xSampleSize, results.ySampleSize, analytic);
    if (found.status == varrow::Status::outOfMemory) return varrow::runFailure(found.message);
  }
  // Each later write runs only if the earlier ones succeeded, and commit comes last, only after
  // every write.
  varrow::Outcome written = outputs.write(csv, tableWriter([&] { return varrow::scoreTable(results, &analytic); }));
  if (written.ok()) {
    written = outputs.write(conversions, tableWriter([&] { return varrow::conversionTable(results, parameters.scale); }));
  }
  if (written.ok()) written = outputs.commit();
  if (!written.ok()) return varrow::runFailure(written.message);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Installed before any subcommand or study starts writing files.
  varrow::removeTemporaryFilesOnSignals();
  // The subcommand word must come first; its handler gets only the arguments after it, without the
  // program name or the word.
  if (argc > 1 && std::string_view(argv[1]) == "compare") return varrow::runCompareCommand(argc - 2, argv + 2);
  if (argc > 1 && std::string_view(argv[1]) == "plan") return varrow::runPlanCommand(argc - 2, argv + 2);
  // These switches are handled before parsing, so they work even when the other arguments are bad.
  if (printedAndDone(argc, argv)) return 0;
  varrow::CommandLine line;
  const std::string problem = varrow::readCommandLine(argc - 1, argv + 1, kSpecs, line);
  if (!problem.empty()) return usageError(problem);
  return runOneStudy(line);
}
