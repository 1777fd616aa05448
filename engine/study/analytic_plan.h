#pragma once
// The sample-size plan answered from the analytic (large-sample) standard errors alone
// (engine/equating/analytic_errors.h): no replication is drawn, so it takes milliseconds where the
// bootstrap plan (engine/study/sample_size_plan.h) takes minutes. It judges the same target over the
// same scores.
//
// Where the formula holds. Each formula's SE falls exactly as 1/sqrt(N) at a fixed ratio NY / NX
// (its variance is A / NX + B / NY), but its check that the linearisation holds at a score needs
// a large enough sample there, and in the tails of an equipercentile equating it fails at the
// sizes a plan asks about. A judged score where the formula holds at the size in question is
// judged by its SE. One where it fails there but holds at the largest size is judged by the SE
// that law carries back from where it holds, which is the formula's own value at the size; the
// answer lists those scores, as the bootstrap plan, whose SE may differ there, should confirm it.
// A judged score where the formula holds at no size is left out of the answer, and listed.

#include <string>
#include <vector>

#include "engine/equating/candidates.h"
#include "engine/outcome.h"
#include "engine/design/design.h"
#include "engine/design/population.h"
#include "engine/study/sample_size_plan.h"

namespace varrow {

// The analytic standard errors of one candidate at one size.
struct AnalyticPlanPoint {
  PlanSize size;
  std::vector<double> se;    // per X raw score, on the judged scale (raw or unrounded scale)
  std::vector<char> holds;   // per X raw score: the formula holds there at this size
  double weightedSe = 0.0;   // root mean square over the scores the formula holds at some size,
                             // weighted by X's population
  double maxSe = 0.0;        // the largest SE over the judged scores it holds at some size
  int judgedHolding = 0;     // judged scores where the formula holds at this size
  bool meets = false;        // some judged score is judged, and every judged SE is within the limit
};

struct AnalyticCandidatePlan {
  Candidate candidate;
  bool available = false;         // the method has analytic standard errors
  std::string failureMessage;     // when available but the formula fails for these forms
  std::vector<AnalyticPlanPoint> curve;  // one point per swept size, in the sweep's order
  bool reached = false;           // some size up to kMaxPlanSize meets the target
  PlanSize needed;                // the smallest size on the three-digit grid that meets it
  AnalyticPlanPoint atNeeded;
  AnalyticPlanPoint belowNeeded;  // the grid size just below the answer (NX 0 when the answer is 1)
  std::vector<int> carried;       // judged scores judged by the carried SE at the answer
  std::vector<int> leftOut;       // judged scores where the formula holds at no size
};

struct AnalyticPlanResult : PlanFrame {
  std::vector<AnalyticCandidatePlan> candidates;  // in the order asked for
};

// Checks the settings a plan from formulas uses: those of checkPlanSettings except the
// replications, the seed, the threads and the generator, which it does not read.
std::string checkAnalyticPlanSettings(const PlanSettings& settings, const Design& design);
std::string checkAnalyticPlanSettings(const PlanSettings& settings, const Population& population);

// Evaluates every candidate's analytic standard errors at the sweep's sizes, and finds by bisection
// over the three-significant-digit grid (roundUpToResolution) from 1 to kMaxPlanSize (NY at the
// ratio included) the smallest size that meets the target while the grid size just below misses
// it; as the judged SEs fall as 1/sqrt(N), that size is unique. A candidate without analytic
// standard errors is kept with available false; one whose formula fails for these forms keeps
// its message and no answer. Fails with badInput when checkAnalyticPlanSettings does. Throws
// std::bad_alloc.
Outcome runAnalyticPlan(const Design& design, const PlanSettings& settings, AnalyticPlanResult& result);
// The same under the random-groups design.
Outcome runAnalyticPlan(const Population& population, const PlanSettings& settings, AnalyticPlanResult& result);

// The n-th size of the three-significant-digit grid (0 is 1; 1..999, then 1000, 1010, ...), and the
// number of grid sizes up to kMaxPlanSize.
int planGridSize(int index);
int planGridCount();

}  // namespace varrow
