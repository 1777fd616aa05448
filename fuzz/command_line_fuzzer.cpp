// The command-line readers of "varrow-run compare" and "varrow-run plan" on arbitrary arguments
// (the input split at zero bytes and line feeds): candidates, targets, scores, sizes, ratios,
// threads and paths. A reader either names a problem or gives settings the commands can use as
// they are: candidates with finite parameters, sizes of at least 1 on both forms, a finite
// positive ratio, a thread count of at least 0, no empty path and exactly one control file.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/compare_command.h"
#include "app/plan_command.h"

namespace {

std::vector<std::string> argumentsOf(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments(1);
  for (std::size_t i = 0; i < size && arguments.size() <= 64; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\0' || c == '\n') {
      arguments.emplace_back();
    } else {
      arguments.back() += c;
    }
  }
  return arguments;
}

void checkCandidates(const std::vector<varrow::Candidate>& candidates) {
  for (const varrow::Candidate& c : candidates) {
    for (const double value : c.values) {
      if (!std::isfinite(value)) std::abort();
    }
  }
}

void checkPaths(const varrow::CommandLine& line) {
  for (const char* option : {"--output", "--csv"}) {
    const std::string* path = line.value(option);
    if (path != nullptr && path->empty()) std::abort();
  }
}

// Reads the arguments as a command does; true when it took them and was not asked for its help.
template <class Arguments>
bool accepted(std::string (*parse)(int, char**, Arguments&), std::vector<std::string> arguments, Arguments& parsed) {
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  return parse(static_cast<int>(argv.size()), argv.data(), parsed).empty() && !parsed.line.help;
}

void checkCompare(const std::vector<std::string>& arguments) {
  varrow::CompareArguments parsed;
  if (!accepted(varrow::parseCompareArguments, arguments, parsed)) return;
  if (parsed.candidates.empty()) std::abort();
  checkCandidates(parsed.candidates);
  checkCandidates({parsed.criterion});
  checkPaths(parsed.line);
}

void checkPlan(const std::vector<std::string>& arguments) {
  varrow::PlanArguments parsed;
  if (!accepted(varrow::parsePlanArguments, arguments, parsed)) return;
  const varrow::PlanSettings& s = parsed.settings;
  checkCandidates(parsed.candidates);
  checkPaths(parsed.line);
  if (!(std::isfinite(s.ratio) && s.ratio > 0.0) || s.threads < 0) std::abort();
  if (!parsed.sizesText.empty() && s.sizes.empty()) std::abort();
  for (const varrow::PlanSize& size : s.sizes) {
    if (size.nx < 1 || size.ny < 1) std::abort();
  }
  if (s.scores && (s.scores->first < 0 || s.scores->first > s.scores->second)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> arguments = argumentsOf(data, size);
  checkCompare(arguments);
  checkPlan(arguments);
  return 0;
}
