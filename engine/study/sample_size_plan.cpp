/*
 * Plans sample sizes by bootstrap. Each candidate is run alone at each swept size as a parallel
 * task, all tasks sharing one progress counter, and each run's judged standard errors become a
 * PlanPoint. For each candidate whose sweep reaches the target, a Search brackets the answer
 * between the last swept size that misses and the first that meets it. It then probes the
 * three-significant-digit grid in rounds: first the 1/sqrt(N) fit's proposal, then its neighbour,
 * then bisection. The number of rounds is fixed in advance by planSearchRounds, so progress has a
 * known total, and settings must pass checkPlanSettings before anything is allocated or drawn.
 */
#include "engine/study/sample_size_plan.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

#include "engine/study/run_driver.h"
#include "engine/study/parallel.h"
#include "engine/design/random_groups.h"

namespace varrow {
namespace {

constexpr double kDefaultSdFraction = 0.1;
constexpr double kDefaultDifference = 0.5;
// The default sweep spans 100 to 20000 per form in eight geometric steps.
constexpr double kSweepLow = 100.0;
constexpr double kSweepHigh = 20000.0;
constexpr int kSweepCount = 8;

// Accepts only when from_chars consumes the whole text, so trailing characters, a leading plus
// sign or whitespace, inf, nan, zero and negatives all fail.
bool parsePositive(std::string_view text, double& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && std::isfinite(value) && value > 0.0;
}

// Rounds a positive n to two significant digits. Example: for n = 2129.5, floor(log10 n) is 3, so
// the step is 100 and the result is 2100.
int roundToTwoDigits(double n) {
  const double step = std::pow(10.0, std::floor(std::log10(n)) - 1.0);
  return static_cast<int>(std::lround(std::round(n / step) * step));
}

// Tells the caller's progress how far the whole plan is, and turns its "stop" into a flag that
// every task sees at its next block of replications.
class SharedProgress {
 public:
  SharedProgress(const PlanProgress& report, std::int64_t total) : report_(report), total_(total) {}

  // Adds to the shared count atomically, then calls the report under the mutex so the caller's
  // callback runs one call at a time. Once the callback returns false, the flag stays set and
  // every later add returns false.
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
  // Holds a reference to the caller's callback rather than a copy, so the settings must outlive
  // this object.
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

// Turns a one-candidate comparison into a point. The score kind picks the equated or unrounded
// statistics, and maxSe is the largest SE over the judged scores first..last, with its own
// Monte-Carlo SE carried along. When no replication equated, the point keeps only its size and
// failures and never holds.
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
    // The first judged score seeds the maximum, so an SE of exactly 0 is still recorded.
    if (i == first || p.se[k] > p.maxSe) {
      p.maxSe = p.se[k];
      p.maxSeError = p.seError[k];
    }
  }
  // A single failed replication makes the point miss, whatever its SEs.
  p.holds = p.failures == 0 && p.maxSe <= limit;
  return p;
}

// One size and candidate: a comparison of the candidate alone at that size, on common random numbers.
Outcome runTask(const Design& design, const PlanSettings& settings, const PlanResult& result,
               const Task& task, SharedProgress& progress, PlanPoint& point) {
  // A task that starts after a stop skips its run entirely.
  if (progress.cancelled()) return Outcome::failure(Status::cancelled, kCancelledMessage);
  ComparisonSettings one;
  one.replications = settings.replications;
  one.seed = settings.seed;
  one.commonRandomNumbers = true;
  one.generator = settings.generator;
  one.scale = settings.scale;
  // Each comparison gets one thread because the parallelism is across tasks.
  one.threads = 1;
  // The plan judges spread alone: no criterion to equate, and none to fail.
  one.judged = false;
  one.kept = settings.on == PlanScore::raw ? KeptScores::equated : KeptScores::unrounded;
  std::int32_t reported = 0;
  // runComparison reports a running total per task. Subtracting the last total turns it into an
  // increment, so the shared count sums correctly over tasks.
  one.progress = [&](std::int32_t done, std::int32_t) {
    const std::int32_t step = done - reported;
    reported = done;
    return progress.add(step);
  };
  ComparisonResult comparison;
  const std::unique_ptr<Design> sized = design.atSampleSizes(task.size.nx, task.size.ny);
  // A span of the single candidate, so the comparison holds exactly one and pointFrom may read
  // front().
  Outcome outcome = runComparison(*sized, std::span(&settings.candidates[task.candidate], 1), one, comparison);
  if (outcome.ok()) point = pointFrom(comparison, task.size, settings.on, result.firstScore, result.lastScore, result.limit);
  return outcome;
}

// Runs every task on the arena's threads; each writes only its own slot, so the numbers are the
// same for any count of threads.
Outcome runTasks(const Design& design, const PlanSettings& settings, const PlanResult& result,
                 std::span<const Task> tasks, SharedProgress& progress, std::vector<PlanPoint>& points) {
  // Slots are preassigned, so the tasks write disjoint elements without locking.
  points.assign(tasks.size(), PlanPoint{});
  std::vector<Outcome> outcomes(tasks.size());
  tbb::task_arena arena(settings.threads > 0 ? settings.threads : tbb::task_arena::automatic);
  forEachOnArena(arena, tasks.size(), [&](std::size_t t) {
    outcomes[t] = runTask(design, settings, result, tasks[t], progress, points[t]);
  });
  // Cancellation outranks other failures, so a stopped plan reports as cancelled even if some task
  // also failed.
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
  // Sizes descend in the outer loop and candidates ascend in the inner loop, so the points come
  // back largest size first.
  for (std::size_t s = result.sizes.size(); s-- > 0;) {
    for (std::size_t k = 0; k < candidateCount; ++k) tasks.push_back({result.sizes[s], k});
  }
  return tasks;
}

// Points arrive largest size first, so each curve is reversed to put the smallest NX first,
// matching the frame's sorted sizes. A candidate's failure message is taken from the first failing
// point in that ascending order, and its failures are summed over the sweep.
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

// The step of the three-significant-digit grid at n: 1 below 1000, 10 below 10000, ...
std::int64_t gridStep(std::int64_t n) {
  // Example: for n = 12345, the step goes 1, 10, 100, since 12345 / 10 = 1234 is still at least
  // 1000 but 12345 / 100 = 123 is not. The grid keeps three leading digits.
  std::int64_t step = 1;
  while (n / step >= 1000) step *= 10;
  return step;
}

// The largest grid size below n (0 when none), and the smallest above n.
int gridBelow(int n) {
  // Starts from n - 1, so an n already on the grid gives the previous grid size, not itself.
  // Example: n = 1000 gives x = 999 with step 1, so 999; n = 1001 gives 1000.
  if (n <= 1) return 0;
  const std::int64_t x = n - 1;
  return static_cast<int>(x / gridStep(x) * gridStep(x));
}
int gridAbove(int n) {
  // Rounds n + 1 up to its grid step, in 64 bits so that n near the int maximum cannot overflow,
  // and caps the result at kMaxPlanSize. Example: 999 gives 1000, and 1000 gives 1001, which has
  // step 10, so 1010.
  const std::int64_t x = static_cast<std::int64_t>(n) + 1;
  const std::int64_t step = gridStep(x);
  return static_cast<int>(std::min<std::int64_t>((x + step - 1) / step * step, kMaxPlanSize));
}

// The middle one of the grid sizes strictly between low and high (at least one), so that each
// probe halves what is left.
int gridMiddle(int low, int high) {
  // Counts the grid sizes strictly between low and high, then walks (count - 1) / 2 steps past the
  // first. Example: low 1000 and high 1050 leave 1010..1040, a count of 4 and one step, so the
  // result is 1020.
  int count = 0;
  for (int n = gridAbove(low); n < high; n = gridAbove(n)) ++count;
  int middle = gridAbove(low);
  for (int k = 0; k < (count - 1) / 2; ++k) middle = gridAbove(middle);
  return middle;
}

// One candidate's search for the smallest grid size that meets the target, between a size known
// to miss it (below; NX 0 when there is none) and one known to meet it (above). Each probe halves
// the bracket, except the first two: the fit's proposal, then its grid neighbour on the far side,
// which settle it at once when the fit is right.
struct Search {
  std::size_t candidate = 0;
  PlanPoint below, above;
  // A proposal of 0 means the fit gave none, and probing is pure bisection from the start.
  int proposal = 0;
  int probes = 0;
  // Records whether the latest probe met the target; this picks which side the second probe goes.
  bool lastHeld = false;

  // The search is resolved when no grid size lies strictly between the bracket ends. Example: with
  // above 1010 and below 1000, gridBelow(1010) is 1000, so it is resolved.
  bool resolved() const { return gridBelow(above.size.nx) <= below.size.nx; }

  // While the search is unresolved, low <= high. Clamping keeps any probe, a stray proposal
  // included, strictly inside the bracket.
  int nextProbe() const {
    const int low = gridAbove(below.size.nx);
    const int high = gridBelow(above.size.nx);
    int probe = 0;
    if (probes == 0 && proposal > 0) {
      probe = proposal;
    } else if (probes == 1 && proposal > 0) {
      // If the proposal met the target, the grid size just below it is tried to check that it is
      // the smallest; if it missed, the one just above is tried.
      probe = lastHeld ? gridBelow(proposal) : gridAbove(proposal);
    } else {
      probe = gridMiddle(below.size.nx, above.size.nx);
    }
    return std::clamp(probe, low, high);
  }

  // A point that holds becomes the new upper end, and any other point the new lower end. Each
  // probe lies strictly inside the bracket, so it always shrinks.
  void take(PlanPoint point) {
    ++probes;
    lastHeld = point.holds;
    (point.holds ? above : below) = std::move(point);
  }
};

}  // namespace

// Counts the grid sizes strictly between consecutive swept NX values, starting from 0, and takes
// the widest gap w. Bisecting w sizes takes ceil(log2(w + 1)) probes, plus two for the proposal
// and its neighbour. Example: a sweep of 100 and 200 leaves gaps of 99 sizes each, so the result
// is 2 + 7 = 9.
int planSearchRounds(std::span<const PlanSize> sizes) {
  std::vector<int> nxs;
  for (const PlanSize& size : sizes) nxs.push_back(size.nx);
  std::sort(nxs.begin(), nxs.end());
  int widest = 1;
  int low = 0;
  for (const int nx : nxs) {
    int points = 0;
    for (int n = gridAbove(low); n < nx; n = gridAbove(n)) ++points;
    widest = std::max(widest, points);
    low = nx;
  }
  return 2 + static_cast<int>(std::ceil(std::log2(static_cast<double>(widest) + 1.0)));
}

namespace {

// Fits c / sqrt(NX) to the score's SE at the given points (those with an SE) and returns the NX
// at which it meets the limit.
double fittedSize(std::span<const PlanPoint* const> points, std::size_t score, double limit) {
  // Averages log(se) + 0.5 log(NX), which is log c in se = c / sqrt(NX), then solves c / sqrt(NX)
  // = limit, giving NX = (c / limit)^2. Example: se 0.4 at NX 400 gives c = 8, and a limit of 0.2
  // then gives 1600. A point without a positive SE makes the result 0, which leaves the caller's
  // maximum unchanged.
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

// A search per candidate the sweep reached, bracketed by the first swept size that meets the target
// and the swept size before it; the fit's answer is its first proposal.
std::vector<Search> startSearches(PlanResult& result) {
  std::vector<Search> searches;
  for (std::size_t k = 0; k < result.candidates.size(); ++k) {
    CandidatePlan& plan = result.candidates[k];
    const auto first = std::find_if(plan.curve.begin(), plan.curve.end(), [](const PlanPoint& p) { return p.holds; });
    plan.reached = first != plan.curve.end();
    if (!plan.reached) continue;
    Search search;
    search.candidate = k;
    search.above = *first;
    if (first != plan.curve.begin()) search.below = *std::prev(first);
    // A missing fit becomes proposal 0, which sends nextProbe straight to bisection.
    const std::optional<int> fitted = predictNeededNx(plan.curve, result.firstScore, result.lastScore, result.limit);
    search.proposal = fitted.value_or(0);
    searches.push_back(std::move(search));
  }
  return searches;
}

void finishSearch(Search& search, CandidatePlan& plan) {
  plan.resolved = search.resolved();
  plan.needed = search.above.size;
  plan.atNeeded = std::move(search.above);
  plan.belowNeeded = std::move(search.below);
  plan.probes = search.probes;
  // N goes as SE^2, so its relative error is twice that of the SE it was judged by; what the search
  // left between the sizes that miss and meet adds to it.
  const double unresolved = plan.belowNeeded.size.nx > 0 ? plan.needed.nx - plan.belowNeeded.size.nx : 0.0;
  if (plan.atNeeded.maxSe > 0.0)
    plan.uncertainty = plan.needed.nx * 2.0 * plan.atNeeded.maxSeError / plan.atNeeded.maxSe + unresolved;
}

}  // namespace

// The kind is everything before the first colon, or the whole text if there is none. The target
// changes only on success, and "sd:" with nothing after the colon is refused.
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

std::string planTargetText(const PlanTarget& target) {
  const char* kind = target.kind == PlanTarget::Kind::sdFraction      ? "sd:"
                     : target.kind == PlanTarget::Kind::standardError ? "se:"
                                                                       : "dtm:";
  char buffer[64];
  // to_chars without a format writes the shortest text that reads back as the same double; if the
  // conversion fails, only the kind is written.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, target.value);
  return kind + std::string(buffer, ec == std::errc() ? end : buffer);
}

// dtm halves its value: a difference D is held to two SEs, so each SE may be at most D / 2.
// Example: sd:0.1 with an X SD of 5 gives a limit of 0.5.
double targetLimit(const PlanTarget& target, double xSd) {
  switch (target.kind) {
    case PlanTarget::Kind::sdFraction: return target.value * xSd;
    case PlanTarget::Kind::standardError: return target.value;
    case PlanTarget::Kind::differenceThatMatters: return target.value / 2.0;
  }
  return target.value;
}

// The index i is the raw score and the weights are relative frequencies. The variance is E[i^2] -
// mean^2, floored at 0 against rounding. Example: mean 20 and sd 4.3 give lowest ceil(11.4) = 12
// and highest floor(28.6) = 28, and highest is never below lowest.
XScoreMoments xScoreMoments(std::span<const double> xWeights) {
  XScoreMoments m;
  double square = 0.0;
  const auto xCount = static_cast<int>(xWeights.size());
  for (int i = 0; i < xCount; ++i) {
    const double w = xWeights[static_cast<std::size_t>(i)];
    m.mean += w * i;
    square += w * i * i;
  }
  m.sd = std::sqrt(std::max(0.0, square - m.mean * m.mean));
  m.lowest = std::clamp(static_cast<int>(std::ceil(m.mean - 2.0 * m.sd)), 0, xCount - 1);
  m.highest = std::clamp(static_cast<int>(std::floor(m.mean + 2.0 * m.sd)), m.lowest, xCount - 1);
  return m;
}

XScoreMoments xScoreMoments(const Population& population) {
  return xScoreMoments(population.xProportions);
}

int sizeAtRatio(int nx, double ratio) {
  const double ny = std::round(ratio * nx);
  // Written as a negated comparison so that a NaN product also returns the int maximum.
  if (!(ny < static_cast<double>(std::numeric_limits<int>::max()))) return std::numeric_limits<int>::max();
  // Example: nx 1000 at ratio 1.5 gives 1500, while nx 1 at ratio 0.2 rounds to 0 and is lifted to
  // 1.
  return std::max(1, static_cast<int>(ny));
}

std::vector<PlanSize> defaultPlanSizes(double ratio) {
  std::vector<PlanSize> sizes;
  for (int k = 0; k < kSweepCount; ++k) {
    // The k-th size is 100 x 200^(k/7). Example: k = 1 gives about 213.2, which rounds to 210.
    const double n = kSweepLow * std::pow(kSweepHigh / kSweepLow, static_cast<double>(k) / (kSweepCount - 1));
    const int nx = roundToTwoDigits(n);
    sizes.push_back({nx, sizeAtRatio(nx, ratio)});
  }
  return sizes;
}

std::string parsePlanSizes(std::string_view text, double ratio, std::vector<PlanSize>& sizes) {
  const auto whole = [](std::string_view digits, int& value) {
    // A leading digit is required because from_chars would accept a minus sign.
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
    // Without a colon, NY comes from the ratio; the comma operator assigns it and yields true
    // inside the condition.
    const bool good = whole(item.substr(0, colon), size.nx) &&
                      (colon == std::string_view::npos ? (size.ny = sizeAtRatio(size.nx, ratio), true)
                                                       : whole(item.substr(colon + 1), size.ny));
    if (!good) return "sizes are whole numbers of at least 1, or NX:NY pairs, comma-separated: '" + std::string(item) + "'";
    parsed.push_back(size);
    // A trailing comma leaves an empty item on the next pass, which fails the digit check.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  sizes = std::move(parsed);
  return {};
}

int roundUpToResolution(double nx) {
  if (!(nx > 1.0)) return 1;
  // Example: 12345.6 has step 100 and rounds up to 12400. Below 1000 the step is 1, matching
  // gridStep.
  const double step = std::max(1.0, std::pow(10.0, std::floor(std::log10(nx)) - 2.0));
  // A hair of slack keeps a size that is already on the grid from moving up a step.
  const double rounded = std::ceil(nx / step * (1.0 - 1e-12)) * step;
  if (!(rounded < static_cast<double>(std::numeric_limits<int>::max()))) return std::numeric_limits<int>::max();
  return static_cast<int>(rounded);
}

std::string checkPlanSettings(const PlanSettings& s, const Design& design) {
  // Checks run in order and return the first problem: the settings alone, then each candidate
  // against the design, then the judged score range.
  if (Outcome valid = s.validate(); !valid.ok()) return valid.message;
  for (const Candidate& candidate : s.candidates) {
    const std::string problem = designProblem(candidate, design);
    if (!problem.empty()) return "--method " + candidateText(candidate) + ": " + problem;
  }
  if (s.scores) {
    const auto [first, last] = *s.scores;
    if (first < 0 || last >= design.xCount() || first > last)
      return "the judged scores must run upwards within 0:" + std::to_string(design.xCount() - 1);
  }
  return {};
}

std::string checkPlanSettings(const PlanSettings& s, const Population& population) {
  return checkPlanSettings(s, RandomGroupsDesign(population));
}

// For each judged score, finds the first usable point whose SE is within the limit. It fits that
// point with the usable point before it, or failing that the one after, and takes the largest
// fitted NX, at least 1. The result is unset when some score never meets the limit at a usable
// point.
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

PlanFrame planFrame(const Design& design, const PlanSettings& settings) {
  PlanFrame frame;
  frame.sizes = settings.sizes.empty() ? defaultPlanSizes(settings.ratio) : settings.sizes;
  // Sorts by NX, then NY, and drops exact duplicates only; two sizes with the same NX but
  // different NY both stay.
  std::sort(frame.sizes.begin(), frame.sizes.end(),
            [](PlanSize a, PlanSize b) { return a.nx != b.nx ? a.nx < b.nx : a.ny < b.ny; });
  frame.sizes.erase(std::unique(frame.sizes.begin(), frame.sizes.end()), frame.sizes.end());
  frame.weights.assign(design.xWeights().begin(), design.xWeights().end());
  frame.moments = xScoreMoments(frame.weights);
  frame.firstScore = settings.scores ? settings.scores->first : frame.moments.lowest;
  frame.lastScore = settings.scores ? settings.scores->second : frame.moments.highest;
  frame.limit = targetLimit(settings.target, frame.moments.sd);
  return frame;
}

PlanFrame planFrame(const Population& population, const PlanSettings& settings) {
  return planFrame(RandomGroupsDesign(population), settings);
}

namespace {

Outcome plan(const Design& design, const PlanSettings& settings, PlanResult& result) {
  const std::string invalid = checkPlanSettings(settings, design);
  if (!invalid.empty()) return Outcome::failure(Status::badInput, invalid);

  // The result starts from the frame, with one empty plan per candidate in the order asked.
  result = PlanResult{planFrame(design, settings), {}};
  for (const Candidate& candidate : settings.candidates) {
    result.candidates.emplace_back();
    result.candidates.back().candidate = candidate;
  }

  const std::int64_t perRun = settings.replications;
  const auto candidateCount = static_cast<std::int64_t>(settings.candidates.size());
  const int rounds = planSearchRounds(result.sizes);
  // The total counts one run per swept size plus one probe per round for every candidate, so the
  // loop below credits idle candidates each round to reach it.
  SharedProgress progress(settings.progress,
                          (static_cast<std::int64_t>(result.sizes.size()) + rounds) * candidateCount * perRun);

  const std::vector<Task> sweep = sweepTasks(result, settings.candidates.size());
  std::vector<PlanPoint> points;
  Outcome outcome = runTasks(design, settings, result, sweep, progress, points);
  if (!outcome.ok()) return outcome;
  collectSweep(sweep, points, result);

  std::vector<Search> searches = startSearches(result);
  // Each round collects one probe per unresolved search and runs them as one batch. Points are
  // handed back in the same order, which is why the second pass skips resolved searches exactly as
  // the first did.
  for (int round = 0; round < rounds; ++round) {
    std::vector<Task> probes;
    for (const Search& search : searches) {
      if (search.resolved()) continue;
      const int nx = search.nextProbe();
      probes.push_back({{nx, sizeAtRatio(nx, settings.ratio)}, search.candidate});
    }
    // Candidates that are settled, or were never reached, count as done for this round.
    const auto idle = candidateCount - static_cast<std::int64_t>(probes.size());
    if (idle > 0 && !progress.add(idle * perRun)) return Outcome::failure(Status::cancelled, kCancelledMessage);
    // continue rather than break, so idle candidates keep being credited for the rounds left.
    if (probes.empty()) continue;
    outcome = runTasks(design, settings, result, probes, progress, points);
    if (!outcome.ok()) return outcome;
    std::size_t next = 0;
    for (Search& search : searches) {
      if (!search.resolved()) search.take(std::move(points[next++]));
    }
  }
  // Unresolved searches are finished too; their plans keep resolved false and report the bracket
  // as it stands.
  for (Search& search : searches) finishSearch(search, result.candidates[search.candidate]);
  return Outcome::success();
}

}  // namespace

Outcome runPlan(const Design& design, const PlanSettings& settings, PlanResult& result) {
  try {
    return plan(design, settings, result);
  } catch (const std::bad_alloc&) {
    return Outcome::failure(Status::outOfMemory, kSimulatedDataError);
  }
}

Outcome runPlan(const Population& population, const PlanSettings& settings, PlanResult& result) {
  return runPlan(RandomGroupsDesign(population), settings, result);
}

}  // namespace varrow
