#include "engine/study/work_estimate.h"

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <thread>

#include "engine/design/sample_draws.h"
#include "engine/random/sampling.h"

namespace varrow {
namespace {

// Long enough that a clock's resolution and a first call's set-up barely matter (the estimate only
// has to tell a minute from less), short enough to go unseen beside a plan of a few tenths of a second.
constexpr double kPilotSeconds = 0.001;
constexpr int kPilotExaminees = 65536;

// Processor time, not the wall clock: on a busy machine a pilot of milliseconds can wait far longer
// than it runs, and the estimate would be of the other programs.
double secondsSince(std::clock_t start) { return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC; }

// Runs work until the pilot's time has passed (at least twice) and returns seconds per call.
template <class Work>
double timePerCall(const Work& work) {
  const std::clock_t start = std::clock();
  int calls = 0;
  do {
    work();
    ++calls;
  } while (calls < 2 || secondsSince(start) < kPilotSeconds);
  return secondsSince(start) / calls;
}

}  // namespace

WorkCost measureWorkCost(const Population& population, std::span<const Candidate> candidates, GeneratorKind generator) {
  WorkCost cost;
  if (generator == GeneratorKind::philox) {
    // A run of replications, as the loop draws them, several at once where the processor can.
    constexpr std::int64_t kRun = 8;
    ReplicationDraws draws(population, GeneratorKind::philox, 1);
    const std::size_t xN = population.xProportions.size(), yN = population.yProportions.size();
    std::vector<std::int32_t> xCounts(kRun * xN), yCounts(kRun * yN);
    std::vector<double> x(kRun * xN), y(kRun * yN);
    std::vector<SampleSlots> slots;
    for (std::size_t r = 0; r < static_cast<std::size_t>(kRun); ++r)
      slots.push_back({std::span(xCounts).subspan(r * xN, xN), std::span(yCounts).subspan(r * yN, yN),
                       std::span(x).subspan(r * xN, xN), std::span(y).subspan(r * yN, yN)});
    std::int64_t first = 0;
    cost.secondsPerDraw = timePerCall([&] {
      draws.drawRun(first, slots);
      first += kRun;
    }) / static_cast<double>(kRun);
    cost.drawsOnEveryCore = true;
  } else {
    Generator legacy(1);
    std::vector<std::int32_t> counts(static_cast<std::size_t>(population.xCount));
    const int examinees = std::clamp(population.xSampleSize, 1, kPilotExaminees);
    cost.secondsPerExaminee = timePerCall([&] {
      drawMultinomialSample(legacy, examinees, kSamplerBuckets, population.xCumulative, population.xTable, counts);
    }) / examinees;
  }
  const EquatingInput input{population.xProportions, population.yProportions,
                            static_cast<double>(population.xSampleSize), static_cast<double>(population.ySampleSize)};
  EquatingWorkspace workspace;
  std::vector<double> equated(static_cast<std::size_t>(population.xCount));
  for (const Candidate& candidate : candidates)
    cost.secondsPerEquating.push_back(timePerCall([&] { (void)equateCandidate(candidate, input, workspace, equated); }));
  return cost;
}

double comparisonSeconds(const WorkCost& cost, const Population& population, double replications, int cores) {
  double equating = 0.0;
  for (const double seconds : cost.secondsPerEquating) equating += seconds;
  const double drawing =
      (static_cast<double>(population.xSampleSize) + population.ySampleSize) * cost.secondsPerExaminee + cost.secondsPerDraw;
  const double shared = std::max(1, cores);
  return replications * (cost.drawsOnEveryCore ? (drawing + equating) / shared : drawing + equating / shared);
}

double planSeconds(const WorkCost& cost, std::span<const PlanSize> sizes, double replications, int searchRounds,
                   int cores) {
  if (sizes.empty()) return 0.0;
  double equating = 0.0;
  for (const double seconds : cost.secondsPerEquating) equating += seconds;
  const auto candidates = static_cast<double>(cost.secondsPerEquating.size());
  double sweep = 0.0;
  for (const PlanSize& size : sizes)
    sweep += replications *
             (((static_cast<double>(size.nx) + size.ny) * cost.secondsPerExaminee + cost.secondsPerDraw) * candidates +
              equating);
  const double search = sweep / static_cast<double>(sizes.size()) * searchRounds;
  return (sweep + search) / std::max(1, cores);
}

int coresFor(int threads) {
  const int available = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return threads > 0 ? std::min(threads, available) : available;
}

std::string durationText(double seconds) {
  char text[64];
  if (seconds < 120.0) {
    std::snprintf(text, sizeof text, "about %.0f seconds", seconds);
  } else if (seconds < 7200.0) {
    std::snprintf(text, sizeof text, "about %.0f minutes", seconds / 60.0);
  } else if (seconds < 172800.0) {
    std::snprintf(text, sizeof text, "about %.1f hours", seconds / 3600.0);
  } else {
    std::snprintf(text, sizeof text, "about %.1f days", seconds / 86400.0);
  }
  return text;
}

}  // namespace varrow
