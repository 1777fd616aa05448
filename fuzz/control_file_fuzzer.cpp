// readControlFile on arbitrary file contents, through a real file. The reader gives the empty
// text or one of its messages; what it accepts then drives a run on a fixed population file
// (the control file's own paths are not followed), which must end in a complete report or one
// of the driver's messages.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "fuzz/scratch_file.h"
#include "fuzz/study_check.h"
#include "setup/control_file.h"

namespace {

constexpr std::time_t kNow = 1700000000;

// Six numeric columns; the third form-Y-like column runs out early so that some column choices
// meet placeholders.
constexpr char kPopulation[] =
    "0 2 1 1.0 3 -\n1 6 3 2.5 7 -\n2 15 9 4.0 12 5\n3 26 20 6.0 20 9\n4 30 28 8.5 25 14\n"
    "5 24 27 11.0 21 11\n6 13 18 13.5 9 6\n7 5 9 15.0 3 2\n8 1 3 16.0 1 1\n";
// Two small groups with an anchor that fits inside the total score (internal or external alike).
constexpr char kXGroup[] = "0 0 2\n1 0 2\n1 1 3\n2 1 4\n2 2 3\n3 1 2\n3 2 4\n4 2 2\n4 3 1\n";
constexpr char kYGroup[] = "0 0 1\n1 0 3\n1 1 2\n2 1 3\n2 2 4\n3 2 3\n3 3 2\n4 3 1\n";
constexpr int kPopulationXCount[7] = {0, 9, 9, 9, 9, 9, 7};

bool isReaderMessage(const std::string& message) {
  for (const char* known :
       {"Can't open the control file", "Error when reading Columns.", "Error when reading input file.",
        "Error when reading output file.", "Error when reading parameter.", "Error when reading replication.",
        "Error when reading seed.", "Error when reading smooth.", "Error when reading scale.",
        "Error format of control file.", "Invalid parameter for smoothing.\n",
        "Error when reading generator: use legacy or philox.", "Error when reading method."}) {
    if (message == known) return true;
  }
  // A Method line's message says what was wrong with its candidate; the common-item design's
  // lines say what they take.
  for (const char* prefix : {"Error when reading method: ", "Error when reading design: ", "Error when reading Xgroup file",
                             "Error when reading Ygroup file", "Error when reading table file.",
                             "Error when reading weight: ", "Error when reading anchor: "}) {
    if (message.starts_with(prefix) && message.ends_with(".")) return true;
  }
  return false;
}

// A common-item run on fixed group files (the control file's paths are not followed either): a
// report, or a message and no report.
void runCommonItem(varrow::RunParameters parameters) {
  auto& scratch = varrow::fuzz::scratch();
  static const std::string p = scratch.write("p.txt", kXGroup, sizeof kXGroup - 1);
  static const std::string q = scratch.write("q.txt", kYGroup, sizeof kYGroup - 1);
  parameters.commonItem.xGroupPath = p;
  parameters.commonItem.yGroupPath = q;
  parameters.commonItem.tablePath.clear();
  const std::string reportPath = scratch.write("report.txt", "", 0);
  std::remove(reportPath.c_str());
  const std::string message = varrow::runEquatingStudy(parameters, "", reportPath);
  const std::string report = varrow::fuzz::readWhole(reportPath);
  if (message.empty() != !report.empty()) std::abort();
  if (message.empty() && !report.starts_with(std::string(varrow::kProgramTitle) + "\n\n")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& scratch = varrow::fuzz::scratch();
  static const std::string population = scratch.write("population.txt", kPopulation, sizeof kPopulation - 1);
  const std::string path = scratch.write("run.ctl", data, size);

  varrow::RunParameters parameters = varrow::controlFileDefaults();
  std::string inputPath = "unset";
  std::string outputPath = "unset";
  const std::string message =
      varrow::readControlFile(path, parameters, inputPath, outputPath, [] { return kNow; });
  if (!message.empty()) {
    if (!isReaderMessage(message)) std::abort();
    return 0;
  }
  if (parameters.seed == 0 || (parameters.seed < 0 && parameters.seed != INT32_MIN)) std::abort();
  if (inputPath.find_first_of(" \t\r\n") != std::string::npos) std::abort();

  // Keep every run short: few replications, and a scale whose count table stays small.
  if (parameters.replications > 3) parameters.replications = 3;
  const double points = (parameters.scale.max - parameters.scale.min) / parameters.scale.inc;
  if (parameters.replications > 0 && !(points < 1.0e5)) parameters.replications = 0;

  if (parameters.design == varrow::StudyDesign::commonItem) {
    runCommonItem(parameters);
    return 0;
  }
  const auto& c = parameters.columns;
  const int xCount = c[0] >= 1 && c[0] <= 6 ? kPopulationXCount[c[0]] : 0;
  varrow::fuzz::runAndCheck(parameters, population, xCount, false);
  return 0;
}
