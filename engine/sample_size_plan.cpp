/*
 * Finds, for each candidate method, the sample size at which the bootstrap SE of its equated
 * scores meets a limit across the judged scores. runPlan checks the settings, runs one
 * single-candidate comparison per size and candidate across threads, and gathers the results into
 * curves that rise with NX. predictNeededNx fits c / sqrt(NX) where each score's SE first meets
 * the limit, and runPlan then confirms at that size and one just below. One SharedProgress counts
 * replications over every task and passes a stop to all of them.
 */
#include "engine/sample_size_plan.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>

#include "engine/run_driver.h"
#include "engine/parallel.h"

namespace varrow {
namespace {

// These are the values a target takes when it is written without a colon.
constexpr double kDefaultSdFraction = 0.1;
constexpr double kDefaultDifference = 0.5;
// The default sweep is eight NX values spaced geometrically from 100 to 20000.
constexpr double kSweepLow = 100.0;
constexpr double kSweepHigh = 20000.0;
constexpr int kSweepCount = 8;

// Succeeds only when from_chars consumes the whole text and the number is finite and above zero.
bool parsePositive(std::string_view text, double& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && std::isfinite(value) && value > 0.0;
}

// Keeps two significant digits: 2154.4 has step 10^(3 - 1) = 100, and 21.544 rounds to 22, giving
// 2200.
int roundToTwoDigits(double n) {
  const double step = std::pow(10.0, std::floor(std::log10(n)) - 1.0);
  return static_cast<int>(std::lround(std::round(n / step) * step));
}

// Tells the caller's progress how far the whole plan is, and turns its "stop" into a flag that
// every task sees at its next block of replications.
class SharedProgress {
 public:
  // report_ is a reference, so the caller's PlanProgress must outlive this object.
  SharedProgress(const PlanProgress& report, std::int64_t total) : report_(report), total_(total) {}

  // Passes the running total to the callback under the mutex, so no two threads enter it at once.
  // Once a callback returns false, the flag stays set and every later add returns false, whichever
  // task calls it.
  bool add(std::int64_t done) {
    const std::int64_t now = done_.fetch_add(done) + done;
    if (report_) {
      const std::lock_guard lock(mutex_);
      if (!report_(now, total_)) cancelled_ = true;
    }
    return !cancelled_;
  }
  bool cancelled() const { return cancelled_; }

 private:
  const PlanProgress& report_;
  std::int64_t total_;
  std::atomic<std::int64_t> done_{0};
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
};

struct Task {
  PlanSize size;
  std::size_t candidate = 0;
};

// Takes raw-score SEs when on is raw and unrounded ones otherwise; with no replications the point
// stays unequated. maxSe is the largest SE over first..last, and maxSeError is its error at that
// score: SEs 0.4, 0.6 and 0.5 give 0.6, which holds for a limit of 0.6 or more if nothing failed.
PlanPoint pointFrom(const ComparisonResult& comparison, PlanSize size, PlanScore on, int first, int last,
                    double limit) {
  PlanPoint p;
  p.size = size;
  const CandidateComparison& c = comparison.candidates.front();
  p.failures = c.failures;
  p.failureMessage = c.failureMessage;
  p.equated = c.statistics.replications > 0;
  if (!p.equated) return p;
  p.se = on == PlanScore::raw ? c.statistics.sdEquated : c.statistics.sdUnrounded;
  p.seError = on == PlanScore::raw ? c.statistics.sdErrorEquated : c.statistics.sdErrorUnrounded;
  p.weightedSe = on == PlanScore::raw ? c.equated.se : c.unrounded.se;
  for (int i = first; i <= last; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (i == first || p.se[k] > p.maxSe) {
      p.maxSe = p.se[k];
      p.maxSeError = p.seError[k];
    }
  }
  p.holds = p.failures == 0 && p.maxSe <= limit;
  return p;
}

// One size and candidate: a comparison of the candidate alone at that size, on common random numbers.
Outcome runTask(const Population& population, const PlanSettings& settings, const PlanResult& result,
               const Task& task, SharedProgress& progress, PlanPoint& point) {
  // A task that starts after a stop does no work.
  if (progress.cancelled()) return Outcome::failure(Status::cancelled, kCancelledMessage);
  // Every task gets the plan's seed with common random numbers on, and one thread, since the tasks
  // already run in parallel.
  ComparisonSettings one;
  one.replications = settings.replications;
  one.seed = settings.seed;
  one.commonRandomNumbers = true;
  one.generator = settings.generator;
  one.scale = settings.scale;
  one.threads = 1;
  std::int32_t reported = 0;
  // Turns the comparison's running count into increments of the shared total: reports of 100 and
  // then 250 add 100 and then 150.
  one.progress = [&](std::int32_t done, std::int32_t) {
    const std::int32_t step = done - reported;
    reported = done;
    return progress.add(step);
  };
  ComparisonResult comparison;
  const Population sized = withSampleSizes(population, task.size.nx, task.size.ny);
  Outcome outcome = runComparison(sized, std::span(&settings.candidates[task.candidate], 1), one, comparison);
  // On failure the point keeps the default that runTasks put in its slot.
  if (outcome.ok()) point = pointFrom(comparison, task.size, settings.on, result.firstScore, result.lastScore, result.limit);
  return outcome;
}

// Runs every task on the arena's threads; each writes only its own slot, so the numbers are the
// same for any count of threads.
Outcome runTasks(const Population& population, const PlanSettings& settings, const PlanResult& result,
                 std::span<const Task> tasks, SharedProgress& progress, std::vector<PlanPoint>& points) {
  points.assign(tasks.size(), PlanPoint{});
  std::vector<Outcome> outcomes(tasks.size());
  tbb::task_arena arena(settings.threads > 0 ? settings.threads : tbb::task_arena::automatic);
  forEachOnArena(arena, tasks.size(), [&](std::size_t t) {
    outcomes[t] = runTask(population, settings, result, tasks[t], progress, points[t]);
  });
  // A cancellation wins over any other failure; otherwise the first failing task in task order
  // decides.
  for (Outcome& outcome : outcomes) {
    if (outcome.status == Status::cancelled) return outcome;
  }
  for (Outcome& outcome : outcomes) {
    if (!outcome.ok()) return outcome;
  }
  return Outcome::success();
}

// The largest sizes first, so that no long task starts last while the other cores sit idle.
std::vector<Task> sweepTasks(const PlanResult& result, std::size_t candidateCount) {
  std::vector<Task> tasks;
  for (std::size_t s = result.sizes.size(); s-- > 0;) {
    for (std::size_t k = 0; k < candidateCount; ++k) tasks.push_back({result.sizes[s], k});
  }
  return tasks;
}

// Appends points in task order, largest size first, then reverses each curve so it rises with NX.
// Curves and failure counts must start empty; the message kept is the one from the smallest size
// with a failure.
void collectSweep(std::span<const Task> tasks, std::vector<PlanPoint>& points, PlanResult& result) {
  for (std::size_t t = 0; t < tasks.size(); ++t) {
    CandidatePlan& plan = result.candidates[tasks[t].candidate];
    plan.curve.push_back(std::move(points[t]));
  }
  for (CandidatePlan& plan : result.candidates) {
    std::reverse(plan.curve.begin(), plan.curve.end());
    for (const PlanPoint& p : plan.curve) {
      if (p.failures > 0 && plan.failures == 0) plan.failureMessage = p.failureMessage;
      plan.failures += p.failures;
    }
  }
}

// Takes one percent off NX, at least one, and never goes under 1: 1234 gives 1222, 50 gives 49,
// and 1 stays 1.
PlanSize belowOf(PlanSize needed, double ratio) {
  const int nx = std::max(1, needed.nx - std::max(1, static_cast<int>(std::lround(0.01 * needed.nx))));
  return {nx, sizeAtRatio(nx, ratio)};
}

// Fits c / sqrt(NX) to the score's SE at the given points (those with an SE) and returns the NX
// at which it meets the limit.
double fittedSize(std::span<const PlanPoint* const> points, std::size_t score, double limit) {
  double logC = 0.0;
  int used = 0;
  for (const PlanPoint* p : points) {
    if (!(p->se[score] > 0.0)) return 0.0;
    logC += std::log(p->se[score]) + 0.5 * std::log(static_cast<double>(p->size.nx));
    ++used;
  }
  const double c = std::exp(logC / used);
  return (c / limit) * (c / limit);
}

bool usable(const PlanPoint& p) { return p.equated && p.failures == 0; }

}  // namespace

// The kind is the text before the first colon, and 'se' alone has no default. target changes only
// on success, which returns the empty text.
std::string parsePlanTarget(std::string_view text, PlanTarget& target) {
  const std::size_t colon = text.find(':');
  const std::string_view kind = text.substr(0, colon);
  PlanTarget parsed;
  if (kind == "sd") {
    parsed = {PlanTarget::Kind::sdFraction, kDefaultSdFraction};
  } else if (kind == "se") {
    parsed = {PlanTarget::Kind::standardError, 0.0};
  } else if (kind == "dtm") {
    parsed = {PlanTarget::Kind::differenceThatMatters, kDefaultDifference};
  } else {
    return "unknown target '" + std::string(text) + "' (use sd:F, se:V or dtm:D)";
  }
  if (colon == std::string_view::npos) {
    if (parsed.kind == PlanTarget::Kind::standardError) return "target se needs a value, as in se:0.5";
  } else if (!parsePositive(text.substr(colon + 1), parsed.value)) {
    return "target '" + std::string(text) + "' needs a positive number after the colon";
  }
  target = parsed;
  return {};
}

// A sd target of 0.1 reads 'sd:0.1'; if to_chars fails, only the kind prefix remains.
std::string planTargetText(const PlanTarget& target) {
  const char* kind = target.kind == PlanTarget::Kind::sdFraction      ? "sd:"
                     : target.kind == PlanTarget::Kind::standardError ? "se:"
                                                                       : "dtm:";
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, target.value);
  return kind + std::string(buffer, ec == std::errc() ? end : buffer);
}

// A target of dtm:0.5, for example, gives a limit of 0.25.
double targetLimit(const PlanTarget& target, double xSd) {
  switch (target.kind) {
    case PlanTarget::Kind::sdFraction: return target.value * xSd;
    case PlanTarget::Kind::standardError: return target.value;
    case PlanTarget::Kind::differenceThatMatters: return target.value / 2.0;
  }
  return target.value;
}

// Scores 0..xCount-1 are weighted by their proportions, and the variance is floored at 0 against
// rounding. A mean of 20 and an SD of 5 on 41 scores give lowest 10 and highest 30.
XScoreMoments xScoreMoments(const Population& population) {
  XScoreMoments m;
  double square = 0.0;
  for (int i = 0; i < population.xCount; ++i) {
    const double w = population.xProportions[static_cast<std::size_t>(i)];
    m.mean += w * i;
    square += w * i * i;
  }
  m.sd = std::sqrt(std::max(0.0, square - m.mean * m.mean));
  m.lowest = std::clamp(static_cast<int>(std::ceil(m.mean - 2.0 * m.sd)), 0, population.xCount - 1);
  m.highest = std::clamp(static_cast<int>(std::floor(m.mean + 2.0 * m.sd)), m.lowest, population.xCount - 1);
  return m;
}

// A ratio of 1.5 with NX 101 gives 151.5, rounded to 152; NY is at least 1 and capped at the
// largest int.
int sizeAtRatio(int nx, double ratio) {
  const double ny = std::round(ratio * nx);
  if (!(ny < static_cast<double>(std::numeric_limits<int>::max()))) return std::numeric_limits<int>::max();
  return std::max(1, static_cast<int>(ny));
}

// Each NX is 100 × 200^(k/7) kept to two significant digits: k = 1 gives 213.2, so 210.
std::vector<PlanSize> defaultPlanSizes(double ratio) {
  std::vector<PlanSize> sizes;
  for (int k = 0; k < kSweepCount; ++k) {
    const double n = kSweepLow * std::pow(kSweepHigh / kSweepLow, static_cast<double>(k) / (kSweepCount - 1));
    const int nx = roundToTwoDigits(n);
    sizes.push_back({nx, sizeAtRatio(nx, ratio)});
  }
  return sizes;
}

// With ratio 1, '500,800:1200' gives 500:500 and 800:1200. An empty item, as from a trailing
// comma, is an error, and sizes changes only when every item parses.
std::string parsePlanSizes(std::string_view text, double ratio, std::vector<PlanSize>& sizes) {
  // The leading-digit test rejects signs and blanks.
  const auto whole = [](std::string_view digits, int& value) {
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return false;
    const char* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
    return ec == std::errc() && ptr == end && value >= 1;
  };
  std::vector<PlanSize> parsed;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const std::size_t colon = item.find(':');
    PlanSize size;
    const bool good = whole(item.substr(0, colon), size.nx) &&
                      (colon == std::string_view::npos ? (size.ny = sizeAtRatio(size.nx, ratio), true)
                                                       : whole(item.substr(colon + 1), size.ny));
    if (!good) return "sizes are whole numbers of at least 1, or NX:NY pairs, comma-separated: '" + std::string(item) + "'";
    parsed.push_back(size);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  sizes = std::move(parsed);
  return {};
}

// Rounds up to three significant digits in steps of at least 1: 12345.6 becomes 12400 and 1234
// becomes 1240. An NX at or below 1, or NaN, gives 1.
int roundUpToResolution(double nx) {
  if (!(nx > 1.0)) return 1;
  const double step = std::max(1.0, std::pow(10.0, std::floor(std::log10(nx)) - 2.0));
  // A hair of slack keeps a size that is already on the grid from moving up a step.
  const double rounded = std::ceil(nx / step * (1.0 - 1e-12)) * step;
  if (!(rounded < static_cast<double>(std::numeric_limits<int>::max()))) return std::numeric_limits<int>::max();
  return static_cast<int>(rounded);
}

// Returns the first problem found as a message, or the empty text when every check passes.
std::string checkPlanSettings(const PlanSettings& s, const Population& population) {
  if (s.candidates.empty()) return "no method to plan for";
  if (s.replications < 1) return "a plan needs at least one replication";
  if (!seedIsValid(s.seed)) return kInvalidSeedError;
  if (!scaleIsValid(s.scale)) return kInvalidScaleError;
  if (!(std::isfinite(s.ratio) && s.ratio > 0.0)) return "the ratio must be a positive number";
  for (const PlanSize& size : s.sizes) {
    if (size.nx < 1 || size.ny < 1) return "every sample size must be at least 1";
  }
  if (s.scores) {
    const auto [first, last] = *s.scores;
    if (first < 0 || last >= population.xCount || first > last)
      return "the judged scores must run upwards within 0:" + std::to_string(population.xCount - 1);
  }
  return {};
}

// For each judged score, takes the first usable point whose SE meets the limit, which is the
// smallest such size. It fits over that point and the usable point below it, or else the one
// above, and keeps the largest fitted NX, at least 1. Any score that no usable point brings within
// the limit gives nothing. The curve must rise with NX.
std::optional<int> predictNeededNx(std::span<const PlanPoint> curve, int firstScore, int lastScore, double limit) {
  if (std::none_of(curve.begin(), curve.end(), [](const PlanPoint& p) { return p.holds; })) return std::nullopt;
  double needed = 1.0;
  for (int i = firstScore; i <= lastScore; ++i) {
    const auto score = static_cast<std::size_t>(i);
    std::size_t j = 0;
    while (j < curve.size() && !(usable(curve[j]) && curve[j].se[score] <= limit)) ++j;
    if (j == curve.size()) return std::nullopt;
    std::vector<const PlanPoint*> bracket{&curve[j]};
    if (j > 0 && usable(curve[j - 1])) {
      bracket.insert(bracket.begin(), &curve[j - 1]);
    } else if (j + 1 < curve.size() && usable(curve[j + 1])) {
      bracket.push_back(&curve[j + 1]);
    }
    needed = std::max(needed, fittedSize(bracket, score, limit));
  }
  return roundUpToResolution(needed);
}

// result is reset first, and any failure or stop returns at once.
Outcome runPlan(const Population& population, const PlanSettings& settings, PlanResult& result) {
  const std::string invalid = checkPlanSettings(settings, population);
  if (!invalid.empty()) return Outcome::failure(Status::badInput, invalid);

  result = PlanResult{};
  // Sizes are sorted by NX then NY with repeats removed, so curves rise with NX as predictNeededNx
  // needs.
  result.sizes = settings.sizes.empty() ? defaultPlanSizes(settings.ratio) : settings.sizes;
  std::sort(result.sizes.begin(), result.sizes.end(),
            [](PlanSize a, PlanSize b) { return a.nx != b.nx ? a.nx < b.nx : a.ny < b.ny; });
  result.sizes.erase(std::unique(result.sizes.begin(), result.sizes.end()), result.sizes.end());
  result.weights = population.xProportions;
  result.moments = xScoreMoments(population);
  result.firstScore = settings.scores ? settings.scores->first : result.moments.lowest;
  result.lastScore = settings.scores ? settings.scores->second : result.moments.highest;
  result.limit = targetLimit(settings.target, result.moments.sd);
  for (const Candidate& candidate : settings.candidates) result.candidates.push_back(CandidatePlan{candidate, {}, false, {}, 0.0, {}, {}, 0, {}});

  const std::int64_t perRun = settings.replications;
  const auto candidateCount = static_cast<std::int64_t>(settings.candidates.size());
  // The total is one run per size and candidate plus two confirmations per candidate: 8 sizes, 2
  // candidates and 1000 replications give 20000.
  SharedProgress progress(settings.progress, (static_cast<std::int64_t>(result.sizes.size()) + 2) * candidateCount * perRun);

  const std::vector<Task> sweep = sweepTasks(result, settings.candidates.size());
  std::vector<PlanPoint> points;
  Outcome outcome = runTasks(population, settings, result, sweep, progress, points);
  if (!outcome.ok()) return outcome;
  collectSweep(sweep, points, result);

  std::vector<Task> confirmations;
  for (std::size_t k = 0; k < result.candidates.size(); ++k) {
    CandidatePlan& plan = result.candidates[k];
    const std::optional<int> nx = predictNeededNx(plan.curve, result.firstScore, result.lastScore, result.limit);
    plan.reached = nx.has_value();
    if (!plan.reached) {
      // A candidate that is skipped still adds its two runs, so progress ends at the total.
      if (!progress.add(2 * perRun)) return Outcome::failure(Status::cancelled, kCancelledMessage);
      continue;
    }
    // Confirmations go in pairs, the predicted size and then the one below it; the loop after the
    // run reads them two at a time.
    plan.needed = {*nx, sizeAtRatio(*nx, settings.ratio)};
    confirmations.push_back({plan.needed, k});
    confirmations.push_back({belowOf(plan.needed, settings.ratio), k});
  }
  outcome = runTasks(population, settings, result, confirmations, progress, points);
  if (!outcome.ok()) return outcome;
  for (std::size_t t = 0; t < confirmations.size(); t += 2) {
    CandidatePlan& plan = result.candidates[confirmations[t].candidate];
    plan.atNeeded = std::move(points[t]);
    // An NX of 2000 with maxSe 0.2 and maxSeError 0.005 gives an uncertainty of 2000 × 2 × 0.025 =
    // 100.
    plan.belowNeeded = std::move(points[t + 1]);
    // N goes as SE^2, so its relative error is twice that of the SE it was judged by.
    if (plan.atNeeded.maxSe > 0.0)
      plan.uncertainty = plan.needed.nx * 2.0 * plan.atNeeded.maxSeError / plan.atNeeded.maxSe;
  }
  return Outcome::success();
}

}  // namespace varrow
