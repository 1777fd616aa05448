// readPopulationFile on arbitrary file contents, through a real file, with several column
// choices. A read either fails with nothing handed out, or hands out arrays that keep the
// format's promises. An input that reads with enough score points then goes through the whole
// run, as a population pass and a short replicated run of one method.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/equating/method_table.h"
#include "engine/design/population_input.h"
#include "fuzz/scratch_file.h"
#include "fuzz/study_check.h"

namespace {

using varrow::PopulationInput;

bool zeroFrom(const std::vector<double>& values, int first) {
  for (std::size_t k = static_cast<std::size_t>(first); k < values.size(); ++k) {
    if (values[k] != 0.0) return false;
  }
  return true;
}

// Moderate values: no method may turn them into a non-number.
bool moderate(const PopulationInput& input) {
  for (const auto* column : {&input.xFrequencies, &input.yFrequencies, &input.yScaleScores}) {
    for (const double v : *column) {
      if (std::fabs(v) > 1.0e6 || (v != 0.0 && std::fabs(v) < 1.0e-6)) return false;
    }
  }
  return true;
}

int checkedRead(const std::string& path, const std::array<std::int16_t, 3>& columns, PopulationInput& input) {
  input.xCount = -1;
  input.yCount = -1;
  input.xFrequencies.assign(3, 1.0);
  const int lineCount = varrow::readPopulationFile(path, columns, input);
  if (lineCount == 0) {
    if (input.xCount != 0 || input.yCount != 0 || !input.xFrequencies.empty() || !input.yFrequencies.empty() ||
        !input.yScaleScores.empty())
      std::abort();
    return 0;
  }
  const auto lines = static_cast<std::size_t>(lineCount);
  if (lineCount < 1 || lineCount > 32767 || input.lineCount != lineCount) std::abort();
  if (input.xFrequencies.size() != lines || input.yFrequencies.size() != lines || input.yScaleScores.size() != lines)
    std::abort();
  if (input.xCount < 0 || input.xCount > lineCount || input.yCount < 0 || input.yCount > lineCount) std::abort();
  // Frequencies are unsigned numbers, and a form's score points come first.
  for (const auto* column : {&input.xFrequencies, &input.yFrequencies, &input.yScaleScores}) {
    for (const double v : *column) {
      if (!std::isfinite(v)) std::abort();
    }
  }
  for (std::size_t k = 0; k < lines; ++k) {
    if (input.xFrequencies[k] < 0.0 || input.yFrequencies[k] < 0.0) std::abort();
  }
  if (!zeroFrom(input.xFrequencies, input.xCount) || !zeroFrom(input.yFrequencies, input.yCount) ||
      !zeroFrom(input.yScaleScores, input.yCount))
    std::abort();
  return lineCount;
}

// A population pass and, when replicate is set, a short replicated run.
void runStudy(const std::string& path, std::size_t size, const std::array<std::int16_t, 3>& columns,
              const PopulationInput& input, bool replicate) {
  varrow::RunParameters p;
  p.columns = columns;
  p.scale = {1.0, 36.0, 1.0};
  p.seed = 4242;
  const bool finite = moderate(input);
  // Every method in turn would slow the target severalfold; the input's length picks the method
  // of the table's runnable rows (and its parameter among the method's defaults), and mutations
  // that change the length move them on.
  std::vector<const varrow::MethodInfo*> runnable;
  for (const varrow::MethodInfo& m : varrow::methodTable()) {
    if (m.controlKey != nullptr) runnable.push_back(&m);
  }
  const varrow::MethodInfo& method = *runnable[size % runnable.size()];
  p.method = static_cast<std::int16_t>(method.code);
  if (const varrow::ParameterInfo* parameter = varrow::formParameter(method)) {
    p.smoothingParameter = parameter->defaults.empty() ? parameter->defaultValue
                                                       : parameter->defaults[size % parameter->defaults.size()];
  }
  p.replications = 0;
  varrow::fuzz::runAndCheck(p, path, input.xCount, finite);
  if (!replicate) return;
  p.replications = 2;
  varrow::fuzz::runAndCheck(p, path, input.xCount, finite);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = varrow::fuzz::scratch().write("population.txt", data, size);
  constexpr std::array<std::array<std::int16_t, 3>, 5> kColumnChoices{
      {{2, 3, 4}, {1, 2, 3}, {3, 2, 1}, {25, 24, 23}, {1, 1, 1}}};
  bool ranStudy = false;
  for (const auto& columns : kColumnChoices) {
    PopulationInput input;
    if (checkedRead(path, columns, input) == 0) continue;
    // One study per input keeps the target quick; the first usable column choice gets it.
    if (ranStudy || input.xCount < 4 || input.yCount < 4) continue;
    ranStudy = true;
    double xTotal = 0.0;
    double yTotal = 0.0;
    for (std::size_t k = 0; k < input.xFrequencies.size(); ++k) {
      xTotal += input.xFrequencies[k];
      yTotal += input.yFrequencies[k];
    }
    // A replicated run draws as many scores as the totals say; between these bounds it would
    // only be slow, and beyond the upper one the driver refuses it before drawing.
    const bool replicate = xTotal + yTotal < 1.0e5 || std::max(xTotal, yTotal) > 2.2e9;
    runStudy(path, size, columns, input, replicate);
  }
  return 0;
}
