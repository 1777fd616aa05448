#pragma once
// How long a comparison or a sample-size plan is expected to take, so that a command can say so
// before it starts work that runs for long: the cost of drawing an examinee and of equating a
// sample are measured here, on the population's own forms, and multiplied out.

#include <span>
#include <string>
#include <vector>

#include "engine/equating/candidates.h"
#include "engine/design/population.h"
#include "engine/random/generator_kind.h"
#include "engine/study/sample_size_plan.h"

namespace varrow {

// Work expected to run longer than this gets a note before it starts.
inline constexpr double kLongWorkSeconds = 60.0;

struct WorkCost {
  double secondsPerExaminee = 0.0;  // legacy: drawing one examinee into a sample
  double secondsPerDraw = 0.0;      // philox: drawing a replication's two samples, whatever their size
  bool drawsOnEveryCore = false;    // philox: replications are drawn side by side
  std::vector<double> secondsPerEquating;  // per candidate: equating one pair of samples
};

// Times a pilot in processor time: with legacy, samples of up to 65536 examinees drawn from X's
// population; with philox, replications' pairs of samples at the population's sizes (a chain of
// binomials costs about the same at any size); and every candidate equating the population's own
// proportions; each repeated until it has run about a millisecond. On a machine busy with other
// work the run takes longer than estimated. The numbers of a run never depend on it. Throws
// std::bad_alloc.
WorkCost measureWorkCost(const Population& population, std::span<const Candidate> candidates,
                         GeneratorKind generator = GeneratorKind::legacy);

// Seconds of a comparison: every replication draws NX + NY examinees on one thread (with philox,
// its pair of samples on any core), then the candidates equate it side by side on the given cores.
double comparisonSeconds(const WorkCost& cost, const Population& population, double replications, int cores);

// Seconds of a plan: every size and candidate draws and equates its own replications, the tasks
// spread over the cores; the search after the sweep is counted as searchRounds more sizes of the
// sweep's average.
double planSeconds(const WorkCost& cost, std::span<const PlanSize> sizes, double replications, int searchRounds,
                   int cores);

// Cores the scheduler uses for a thread setting (0: all of them).
int coresFor(int threads);

// "about 40 minutes", "about 3.5 hours": an estimate as a reader takes it in.
std::string durationText(double seconds);

}  // namespace varrow
