#pragma once
// Runs a study the way the runner does and checks what came of it: either one of the driver's
// messages and no report, or a report with every line its shape asks for.

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>

#include "engine/equating/method_table.h"
#include "engine/output/report.h"
#include "engine/study/run_driver.h"
#include "engine/version.h"
#include "fuzz/scratch_file.h"

namespace varrow::fuzz {

inline bool isDriverMessage(const std::string& message) {
  for (const char* known : {kInputFileError, kPopulationError, kConversionMemoryError, kSimulatedDataError,
                            kEquatingError, kInvalidSeedError, kInvalidScaleError, kOpenOutputError,
                            kWriteOutputError}) {
    if (message == known) return true;
  }
  return false;
}

inline std::string readWhole(const std::string& path) {
  std::string text;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return text;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  std::fclose(file);
  return text;
}

// The number of lines a complete report of this run has.
inline std::size_t expectedReportLines(const RunParameters& p, int xCount) {
  const bool populationPass = p.replications <= 0;
  const MethodInfo* method = findMethod(p.method);
  const bool parameterLine = method != nullptr && formParameter(*method) != nullptr;
  const bool parametersLine = method != nullptr && method->parameters.size() > 1;
  std::size_t lines = 9 + (parameterLine ? 1 : 0) + (parametersLine ? 1 : 0) + static_cast<std::size_t>(xCount);
  if (!populationPass) lines += 1 + 2 + static_cast<std::size_t>(xCount);
  // The seed's line is followed by the generator's when it is not the legacy one.
  if (!populationPass && p.generator != GeneratorKind::legacy) lines += 1;
  return lines;
}

// finiteExpected: the input was moderate enough that every reported number must be finite.
inline void runAndCheck(const RunParameters& parameters, const std::string& inputPath, int xCount,
                        bool finiteExpected) {
  const std::string reportPath = scratch().write("report.txt", "", 0);
  std::remove(reportPath.c_str());
  const std::string message = runEquatingStudy(parameters, inputPath, reportPath);
  const std::string report = readWhole(reportPath);
  if (!message.empty()) {
    if (!isDriverMessage(message) || !report.empty()) std::abort();
    return;
  }
  if (!report.starts_with(std::string(kProgramTitle) + "\n\n")) std::abort();
  if (static_cast<std::size_t>(std::count(report.begin(), report.end(), '\n')) !=
      expectedReportLines(parameters, xCount))
    std::abort();
  // The input path is printed as given and may hold any letters; the numbers follow it.
  const std::string_view numbers = std::string_view(report).substr(report.find("\nColumns read:"));
  if (finiteExpected && (numbers.find("nan") != std::string_view::npos || numbers.find("inf") != std::string_view::npos))
    std::abort();
}

}  // namespace varrow::fuzz
