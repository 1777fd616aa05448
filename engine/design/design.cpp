/*
 * Checks whether a candidate's method, and any base candidate that it names, accepts a design, and
 * puts that check ahead of the candidate's own problem check. It also gives the default drawRun,
 * which draws each replication in turn.
 */
#include "engine/design/design.h"

#include "engine/equating/candidates.h"

namespace varrow {

void DesignDraws::drawRun(std::int64_t first, std::span<DesignSamples* const> samples) {
  for (std::size_t i = 0; i < samples.size(); ++i) draw(first + static_cast<std::int64_t>(i), *samples[i]);
}

std::string designMismatch(const Candidate& candidate, const Design& design) {
  const MethodInfo* method = findMethod(candidate.method);
  // An unknown method is candidateProblem's to name, and the equating's to fail.
  if (method == nullptr) return {};
  if ((method->designs & design.designBit()) == 0)
    return std::string(method->word) + " does not equate under the " + design.name() + " design";
  for (std::size_t k = 0; k < method->parameters.size(); ++k) {
    if (!method->parameters[k].candidate) continue;
    // A parameter marked candidate holds a base method's number in values[k] and its value in
    // values[k + 1]. The base is checked recursively, so the first mismatch down a chain of bases
    // is returned with a "base of" prefix.
    const Candidate base(static_cast<int>(candidate.values[k]), candidate.values[k + 1]);
    const std::string problem = designMismatch(base, design);
    if (!problem.empty()) return "base of " + std::string(method->word) + ": " + problem;
  }
  return {};
}

std::string designProblem(const Candidate& candidate, const Design& design) {
  std::string problem = designMismatch(candidate, design);
  // A design mismatch is reported before candidateProblem is asked.
  return problem.empty() ? candidateProblem(candidate, design.xCount(), design.yCount()) : problem;
}

}  // namespace varrow
