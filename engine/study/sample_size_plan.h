#pragma once
// The sample-size planner: the standard errors of equating at a sweep of sample sizes, and per
// candidate the smallest size at which they meet a target at every judged X raw score.
//
// Each size is a comparison without a criterion (engine/study/comparison.h) drawn from the same seed, so
// a plan, or any one size of it run alone, gives the same numbers. The answer is found by bootstrap runs at the sizes
// in question; the law that the standard error falls as 1/sqrt(N), which holds for every method
// here when samples are much larger than the number of score points but not, for instance, for an
// equipercentile equating onto a form with an empty score, only proposes where to look.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/study/comparison.h"
#include "engine/equating/candidates.h"
#include "engine/design/design.h"
#include "engine/design/population.h"

namespace varrow {

// What a standard error is held against: at most value x the SD of X's population raw scores
// (sdFraction), at most value (standardError), or twice it at most value (differenceThatMatters).
struct PlanTarget {
  enum class Kind { sdFraction, standardError, differenceThatMatters };
  Kind kind = Kind::sdFraction;
  double value = 0.1;
};

// Parses "sd:F", "se:V" or "dtm:D" ("dtm" alone is dtm:0.5, "sd" alone sd:0.1); values must be
// positive finite numbers. Returns the empty text, or a message naming what was wrong.
std::string parsePlanTarget(std::string_view text, PlanTarget& target);
std::string planTargetText(const PlanTarget& target);

// The largest standard error the target allows, given the SD of X's population raw scores.
double targetLimit(const PlanTarget& target, double xSd);

// Which score's standard error is judged: the equated raw score or the unrounded scale score.
enum class PlanScore { raw, scale };

struct PlanSize {
  int nx = 0;
  int ny = 0;
  bool operator==(const PlanSize&) const = default;
};

// Mean and SD of X's population raw scores, and the scores within two SDs of the mean.
struct XScoreMoments {
  double mean = 0.0;
  double sd = 0.0;
  int lowest = 0;   // the smallest score at least mean - 2 sd
  int highest = 0;  // the largest score at most mean + 2 sd
};
XScoreMoments xScoreMoments(const Population& population);
// The same from X's population relative frequencies (at least one entry).
XScoreMoments xScoreMoments(std::span<const double> xWeights);

// The largest sample a plan draws per form; one more is where sizes stop fitting.
inline constexpr int kMaxPlanSize = 2147483646;

// NY for a per-form size NX at the ratio NY / NX, rounded to the nearest whole number, at least 1;
// 2147483647 when it does not fit below that (checkPlanSettings refuses such sizes).
int sizeAtRatio(int nx, double ratio);

// The sweep when none is given: eight per-form sizes, geometric from 100 to 20000 and rounded to
// two significant digits, each with NY at the ratio.
std::vector<PlanSize> defaultPlanSizes(double ratio);

// Parses a sweep written "N1,N2,..." (per-form sizes, NY at the ratio) or with "NX:NY" pairs among
// them; sizes are whole numbers of at least 1. Returns the empty text, or a message; sizes is
// replaced only on success.
std::string parsePlanSizes(std::string_view text, double ratio, std::vector<PlanSize>& sizes);

// Rounds a positive size up to three significant digits, which keeps the step under 1% of it.
int roundUpToResolution(double nx);

using PlanProgress = std::function<bool(std::int64_t done, std::int64_t total)>;

struct PlanSettings {
  std::vector<Candidate> candidates;  // at least one
  PlanTarget target;
  PlanScore on = PlanScore::raw;
  // Judged X raw scores, first and last; unset: those within two SDs of the mean.
  std::optional<std::pair<int, int>> scores;
  std::vector<PlanSize> sizes;  // the sweep; empty for defaultPlanSizes(ratio)
  double ratio = 1.0;           // NY / NX of the answer (positive)
  std::int32_t replications = 0;
  std::int32_t seed = 1;
  ScaleSpec scale;
  int threads = 0;  // 0 lets the scheduler choose, 1 keeps to one core; the numbers do not change
  // The random numbers of every size (see ComparisonSettings::generator); philox by default,
  // whose cost does not grow with the sample sizes.
  GeneratorKind generator = GeneratorKind::philox;
  // Replications done over the whole plan. Called from worker threads, one call at a time; false
  // cancels the plan.
  PlanProgress progress;

  // The rules that need no population, in this order: some candidate, at least 2 replications,
  // the seed, the scale, threads (0 .. kMaxThreads), a positive ratio, and sizes (each from 1 to
  // kMaxPlanSize, NY at the ratio included). badInput with the first broken rule's message.
  Outcome validate() const;
};

// The judged standard errors of one candidate at one size.
struct PlanPoint {
  PlanSize size;
  int failures = 0;           // replications the candidate could not equate
  std::string failureMessage; // the first of them
  bool equated = false;       // at least one replication equated
  std::vector<double> se, seError;  // per X raw score: the SE and its Monte-Carlo SE
  double weightedSe = 0.0;    // sqrt(sum of w se^2) over every score, weighted by X's population
  double maxSe = 0.0;         // the largest judged SE
  double maxSeError = 0.0;    // the Monte-Carlo SE of that SE
  bool holds = false;         // every judged SE within the limit, and no failure
};

struct CandidatePlan {
  Candidate candidate;
  std::vector<PlanPoint> curve;  // one point per swept size, in the sweep's order
  bool reached = false;          // some swept size meets the target
  PlanSize needed;               // the answer, when reached: a size whose run meets the target
  // One Monte-Carlo SE of needed.nx, in examinees, plus what the search left unresolved (the gap
  // to belowNeeded, one grid step when resolved).
  double uncertainty = 0.0;
  // The runs at the answer (it meets the target) and at the largest size below it that was run
  // and misses (empty, NX 0, when no such size exists).
  PlanPoint atNeeded, belowNeeded;
  bool resolved = false;         // belowNeeded is the grid size just below the answer
  int probes = 0;                // bootstrap runs the search took after the sweep
  int failures = 0;              // over the sweep
  std::string failureMessage;    // the first of them
};

// What a plan, by bootstrap or by formulas, judges against.
struct PlanFrame {
  std::vector<PlanSize> sizes;  // the sweep, smallest NX first, each once
  std::vector<double> weights;  // X's population relative frequencies
  XScoreMoments moments;
  int firstScore = 0, lastScore = 0;  // the judged scores
  double limit = 0.0;                 // the largest SE the target allows
};

// The frame of a plan with these settings on this design's population (X's relative frequencies
// are the design's xWeights: under the common-item design, P's distribution of X).
PlanFrame planFrame(const Design& design, const PlanSettings& settings);
PlanFrame planFrame(const Population& population, const PlanSettings& settings);

struct PlanResult : PlanFrame {
  std::vector<CandidatePlan> candidates;  // in the order asked for
};

// Checks the settings (PlanSettings::validate), then them against the population: each candidate
// able to equate these forms (see candidateProblem) and the judged scores inside 0..xCount - 1,
// first <= last. Returns the empty text or a message naming the setting.
std::string checkPlanSettings(const PlanSettings& settings, const Design& design);
std::string checkPlanSettings(const PlanSettings& settings, const Population& population);

// Runs the sweep on every core the settings allow (each size and candidate a task of its own), then
// searches per candidate, by bootstrap runs on the same random numbers, for the smallest size on
// the three-significant-digit grid (roundUpToResolution) whose run meets the target while the grid
// size just below misses it: the 1/sqrt(N) fit (predictNeededNx) only proposes the first size to
// try, then the bracket between the sizes that miss and meet is halved. Fails with badInput
// when checkPlanSettings does, with cancelled when progress says stop, with outOfMemory (the
// run's kSimulatedDataError) when memory runs out. No criterion is equated: the plan judges
// standard errors alone. Each size runs on the design's copy at that size (Design::atSampleSizes):
// under the common-item design NX is NP and NY is NQ.
Outcome runPlan(const Design& design, const PlanSettings& settings, PlanResult& result);
// The same under the random-groups design.
Outcome runPlan(const Population& population, const PlanSettings& settings, PlanResult& result);

// The most bootstrap runs the search after a sweep of these sizes (in any order) takes per
// candidate: the fit's proposal, its neighbour, then halvings of the widest bracket the sweep leaves.
int planSearchRounds(std::span<const PlanSize> sizes);

// The fit's proposal from a curve alone (points in increasing NX): at each judged score the SE is fitted
// as c / sqrt(NX) on the two swept sizes around the point where it meets the limit, and the
// largest NX it predicts is rounded up (roundUpToResolution). Unset when no point holds.
std::optional<int> predictNeededNx(std::span<const PlanPoint> curve, int firstScore, int lastScore, double limit);

}  // namespace varrow
