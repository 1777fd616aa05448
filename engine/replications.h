#pragma once
// The replication loop: draw a pair of samples, equate them by each candidate, convert to
// scale scores, accumulate. Also the single equating of the populations themselves.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/accumulator.h"
#include "engine/generator.h"
#include "engine/method_table.h"
#include "engine/population.h"
#include "engine/sample_draws.h"

namespace varrow {

// Called after every completed replication with the number done and the number asked for;
// returning false stops the run.
using ProgressCallback = std::function<bool(std::int32_t done, std::int32_t total)>;

inline constexpr const char* kCancelledMessage = "The run was cancelled.";

// The three scores of one equating, owned, xCount entries each.
struct EquatedConversion {
  std::vector<double> equated, unrounded, rounded;
};

// Equates the population distributions (at the population's sample sizes) by the candidate and
// converts the result to scale scores.
Outcome equatePopulation(const Population& population, const Candidate& candidate, const ScaleSpec& scale,
                         EquatingWorkspace& workspace, EquatedConversion& out);

// One candidate in the loop, with what the loop found of it.
struct CandidateTrack {
  Candidate candidate;
  ScoreAccumulator* accumulator = nullptr;
  int failures = 0;       // replications in which it could not equate
  Outcome firstFailure;   // the outcome of the first of them
};

struct ReplicationSettings {
  std::int32_t replications = 0;
  ScaleSpec scale;
  // When set, the first candidate that fails ends the loop with its outcome; otherwise a failing
  // candidate is only counted and the others go on.
  bool stopOnFailure = true;
  ProgressCallback progress;  // may be empty
  // Threads for draws that may run in any order (philox): 0 lets the scheduler choose. The
  // numbers are the same for any count; the legacy generator always keeps to the calling thread.
  int threads = 0;
};

// The per-thread storage of the loop: the samples, their counts and one equating's scores.
class ReplicationWorkspace {
 public:
  // Throws std::bad_alloc.
  explicit ReplicationWorkspace(const Population& population);

  EquatingWorkspace equating;
  std::vector<std::int32_t> xCounts, yCounts;
  std::vector<double> xSample, ySample;
  std::vector<double> equated, unrounded, rounded;
};

// Draws replications 0 .. settings.replications - 1 from draws (made for this population) and
// runs every candidate on each, accumulating in replication order. With philox, blocks of
// replications are drawn and equated on several threads and accumulated in order, so that the
// accumulators, the failures and the progress calls are the same for any count of threads; the
// progress callback is then called on one thread at a time, not always the caller's. Cancelled
// when the progress callback says stop. Returns the first failure when stopOnFailure is set.
Outcome runReplications(const Population& population, std::span<CandidateTrack> candidates,
                        const ReplicationSettings& settings, ReplicationDraws& draws, ReplicationWorkspace& workspace);

}  // namespace varrow
