// The self-checks of the comparison's and the planner's settings (declared with the settings in
// engine/study/comparison.h and engine/study/sample_size_plan.h). The seed and scale rules are the run's own
// (engine/study/run_parameters.h); these only say where in the order each comes.

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "engine/study/comparison.h"
#include "engine/study/sample_size_plan.h"

namespace varrow {
namespace {

Outcome badInput(std::string message) { return Outcome::failure(Status::badInput, std::move(message)); }

// Sizes that a plan cannot draw: below 1, or above kMaxPlanSize on either form.
Outcome validatePlanSizes(const PlanSettings& s) {
  for (const PlanSize& size : s.sizes.empty() ? defaultPlanSizes(s.ratio) : s.sizes) {
    if (size.nx < 1 || size.ny < 1) return badInput("every sample size must be at least 1");
    if (size.nx <= kMaxPlanSize && size.ny <= kMaxPlanSize) continue;
    if (size.nx <= kMaxPlanSize && std::round(s.ratio * size.nx) > kMaxPlanSize) {
      char ratio[32];
      std::snprintf(ratio, sizeof ratio, "%g", s.ratio);
      return badInput("--ratio " + std::string(ratio) + " makes NY larger than " + std::to_string(kMaxPlanSize) +
                      " at NX " + std::to_string(size.nx));
    }
    return badInput("--sizes: every sample size must be at most " + std::to_string(kMaxPlanSize));
  }
  return Outcome::success();
}

}  // namespace

Outcome ComparisonSettings::validate() const {
  if (Outcome valid = scale.validate(); !valid.ok()) return valid;
  if (replications < 2) return badInput("A comparison needs at least 2 replications.");
  if (Outcome valid = validateSeed(seed); !valid.ok()) return valid;
  if (threads < 0 || threads > kMaxThreads)
    return badInput("The number of threads must be from 0 to " + std::to_string(kMaxThreads) + ".");
  return Outcome::success();
}

Outcome PlanSettings::validate() const {
  if (candidates.empty()) return badInput("no method to plan for");
  if (replications < 2) return badInput("a plan needs at least 2 replications");
  if (Outcome valid = validateSeed(seed); !valid.ok()) return valid;
  if (Outcome valid = scale.validate(); !valid.ok()) return valid;
  if (threads < 0 || threads > kMaxThreads) return badInput("--threads takes 0 to " + std::to_string(kMaxThreads));
  if (!(std::isfinite(ratio) && ratio > 0.0)) return badInput("the ratio must be a positive number");
  return validatePlanSizes(*this);
}

}  // namespace varrow
