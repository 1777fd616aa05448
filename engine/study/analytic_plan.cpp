/*
 * Finds, for each candidate, the smallest size on a three-significant-digit grid at which its
 * analytic standard errors meet the plan's limit, without drawing any sample. runAnalyticPlan
 * checks the settings, builds the plan frame and hands each candidate to planCandidate.
 * planCandidate first evaluates the errors at the largest grid size to fix which judged scores are
 * usable, then sweeps the frame's sizes into the curve, then bisects the grid in search. Evaluator
 * binds a candidate to the design and settings and turns each size into an AnalyticPlanPoint
 * through pointAt. A candidate whose formula fails keeps its message and loses its curve, while
 * the plan as a whole still succeeds.
 */
#include "engine/study/analytic_plan.h"

#include <algorithm>

#include "engine/design/random_groups.h"
#include "engine/equating/analytic_errors.h"

namespace varrow {
namespace {

// Below 1000 every size; from there on 900 sizes per decade, steps of 10, 100, ...
constexpr int kFineSizes = 999;
constexpr int kPerDecade = 900;

// What a candidate's plan judges by, fixed once: the scores where the formula holds at the
// largest size, and the judged ones among them.
struct Judging {
  // Per X raw score, nonzero where the formula holds at the largest size; only these scores enter
  // the weighted SE, maxSe and meets.
  std::vector<char> usable;
  // Inclusive range of the judged X raw scores, taken from the plan frame.
  int first = 0, last = 0;
  double limit = 0.0;
};

AnalyticPlanPoint pointAt(const AnalyticErrors& errors, PlanSize size, PlanScore on, const std::vector<double>& weights,
                          const Judging& judging) {
  AnalyticPlanPoint p;
  p.size = size;
  p.se = on == PlanScore::raw ? errors.raw : errors.unrounded;
  p.holds = errors.holds;
  p.weightedSe = weightedAnalyticError(weights, p.se, judging.usable);
  // judgedHolding counts every judged score that holds at this size, usable or not, because the
  // count comes before the usable check; maxSe starts from the first usable score rather than from
  // 0.
  int judged = 0;
  for (int i = judging.first; i <= judging.last; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (p.holds[k]) ++p.judgedHolding;
    if (!judging.usable[k]) continue;
    p.maxSe = judged == 0 ? p.se[k] : std::max(p.maxSe, p.se[k]);
    ++judged;
  }
  // With no usable judged score, maxSe stays 0, so the judged > 0 test keeps such a point from
  // meeting trivially.
  p.meets = judged > 0 && p.maxSe <= judging.limit;
  return p;
}

struct Evaluator {
  const Design& design;
  const PlanSettings& settings;
  const std::vector<double>& weights;
  const Candidate& candidate;
  Judging judging;

  Outcome operator()(PlanSize size, AnalyticPlanPoint& point, AnalyticErrors* raw = nullptr) const {
    AnalyticErrors errors;
    // A failing formula passes its outcome straight up and leaves point untouched.
    const Outcome outcome = analyticErrors(*design.atSampleSizes(size.nx, size.ny), candidate, settings.scale, errors);
    if (!outcome.ok()) return outcome;
    // Only planCandidate asks for the full errors, once, at the largest size, to read where the
    // formula holds.
    if (raw != nullptr) *raw = errors;
    point = pointAt(errors, size, settings.on, weights, judging);
    return outcome;
  }
};

// The largest grid index whose size and NY at the ratio both fit.
int topIndex(double ratio) {
  int top = planGridCount() - 1;
  while (top > 0 && sizeAtRatio(planGridSize(top), ratio) > kMaxPlanSize) --top;
  return top;
}

PlanSize sizeAt(int index, double ratio) { return {planGridSize(index), sizeAtRatio(planGridSize(index), ratio)}; }

// Bisection on the grid: low always misses (or is -1, below the grid), high always meets.
Outcome search(const Evaluator& evaluate, int top, AnalyticCandidatePlan& plan) {
  const double ratio = evaluate.settings.ratio;
  AnalyticPlanPoint atHigh, atLow;
  Outcome outcome = evaluate(sizeAt(top, ratio), atHigh);
  // When even the top size misses, this returns success with reached left false, so the candidate
  // has a curve but no answer.
  if (!outcome.ok() || !atHigh.meets) return outcome;
  int high = top;
  int low = -1;
  // Each pass halves the gap while low stays missing and high stays meeting; at adjacency high is
  // the smallest meeting index. A grid of about 1900 sizes takes about eleven evaluations.
  while (high - low > 1) {
    const int middle = low + (high - low) / 2;
    AnalyticPlanPoint point;
    outcome = evaluate(sizeAt(middle, ratio), point);
    if (!outcome.ok()) return outcome;
    if (point.meets) {
      high = middle;
      atHigh = std::move(point);
    } else {
      low = middle;
      atLow = std::move(point);
    }
  }
  plan.reached = true;
  plan.needed = atHigh.size;
  for (int i = evaluate.judging.first; i <= evaluate.judging.last; ++i) {
    const auto k = static_cast<std::size_t>(i);
    // Scores usable at the largest size that do not hold at the answer are the ones judged by the
    // carried SE.
    if (evaluate.judging.usable[k] && !atHigh.holds[k]) plan.carried.push_back(i);
  }
  plan.atNeeded = std::move(atHigh);
  // If every tested middle met, low stays -1 and belowNeeded is the default point, with NX 0.
  plan.belowNeeded = std::move(atLow);
  return Outcome::success();
}

Outcome planCandidate(const Design& design, const PlanSettings& settings, const AnalyticPlanResult& result,
                      AnalyticCandidatePlan& plan) {
  plan.available = hasAnalyticErrors(plan.candidate);
  if (!plan.available) return Outcome::success();
  Evaluator evaluate{design, settings, result.weights, plan.candidate,
                     {{}, result.firstScore, result.lastScore, result.limit}};
  // Where the formula holds at the largest size decides which scores can be judged at all.
  const int top = topIndex(settings.ratio);
  AnalyticErrors largest;
  AnalyticPlanPoint ignored;
  // Before usable is known every score counts, so this first evaluation's point is thrown away;
  // only its holds matter.
  evaluate.judging.usable.assign(result.weights.size(), 1);
  const Outcome outcome = evaluate(sizeAt(top, settings.ratio), ignored, &largest);
  if (!outcome.ok()) return outcome;
  // From here on, every point in the sweep and the search judges only the scores where the formula
  // holds at the largest size.
  evaluate.judging.usable = largest.holds;
  for (int i = result.firstScore; i <= result.lastScore; ++i) {
    if (!largest.holds[static_cast<std::size_t>(i)]) plan.leftOut.push_back(i);
  }
  for (const PlanSize& size : result.sizes) {
    const Outcome swept = evaluate(size, plan.curve.emplace_back());
    if (!swept.ok()) return swept;
  }
  return search(evaluate, top, plan);
}

}  // namespace

namespace {

// Example: index 998 gives 999; index 999 gives j = 0, so 100 multiplied by 10 once, 1000; index
// 1000 gives 1010; index 1898 gives 9990; index 1899 gives j = 900, so 100 times 100, 10000.
long long gridValue(int index) {
  if (index < kFineSizes) return index + 1;
  const int j = index - kFineSizes;
  long long value = 100 + j % kPerDecade;
  for (int d = 0; d <= j / kPerDecade; ++d) value *= 10;
  return value;
}

}  // namespace

int planGridSize(int index) { return static_cast<int>(gridValue(index)); }

int planGridCount() {
  int count = kFineSizes;
  while (gridValue(count) <= kMaxPlanSize) ++count;
  return count;
}

std::string checkAnalyticPlanSettings(const PlanSettings& settings, const Design& design) {
  // Fills the replications, seed and threads with accepted values, so that checkPlanSettings only
  // rejects on rules a formula plan depends on.
  PlanSettings checked = settings;
  checked.replications = 2;
  checked.seed = 1;
  checked.threads = 0;
  return checkPlanSettings(checked, design);
}

std::string checkAnalyticPlanSettings(const PlanSettings& settings, const Population& population) {
  return checkAnalyticPlanSettings(settings, RandomGroupsDesign(population));
}

Outcome runAnalyticPlan(const Population& population, const PlanSettings& settings, AnalyticPlanResult& result) {
  return runAnalyticPlan(RandomGroupsDesign(population), settings, result);
}

Outcome runAnalyticPlan(const Design& design, const PlanSettings& settings, AnalyticPlanResult& result) {
  const std::string invalid = checkAnalyticPlanSettings(settings, design);
  if (!invalid.empty()) return Outcome::failure(Status::badInput, invalid);
  // Resets the result to the new frame, dropping any candidates from an earlier run.
  result = AnalyticPlanResult{planFrame(design, settings), {}};
  for (const Candidate& candidate : settings.candidates) {
    AnalyticCandidatePlan& plan = result.candidates.emplace_back();
    plan.candidate = candidate;
    const Outcome outcome = planCandidate(design, settings, result, plan);
    if (outcome.ok()) continue;
    // A formula that fails for these forms leaves the candidate without an answer, not the plan.
    plan.curve.clear();
    plan.failureMessage = outcome.message.empty() ? std::string(kEquatingError) : outcome.message;
  }
  return Outcome::success();
}

}  // namespace varrow
