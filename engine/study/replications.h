#pragma once
// The replication loop of every command (single runs, comparisons, the planner): draw one
// replication's samples from the design, equate them by each candidate, convert to scale scores,
// accumulate; optionally, judge each candidate's equating against a criterion, paired replication
// by replication. Also the single equating of the population itself.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/study/accumulator.h"
#include "engine/design/design.h"
#include "engine/equating/method_table.h"

namespace varrow {

// Called after every completed replication with the number done and the number asked for;
// returning false stops the run.
using ProgressCallback = std::function<bool(std::int32_t done, std::int32_t total)>;

inline constexpr const char* kCancelledMessage = "The run was cancelled.";

// The three scores of one equating, owned, xCount entries each.
struct EquatedConversion {
  std::vector<double> equated, unrounded, rounded;
};

// Equates the design's population (at its sample sizes) by the candidate and converts the result
// to scale scores. Fails with badInput when the candidate does not take the design
// (designMismatch), as an equating failure does otherwise (see equateMethod).
Outcome equatePopulation(const Design& design, const Candidate& candidate, const ScaleSpec& scale,
                         EquatingWorkspace& workspace, EquatedConversion& out);

// One candidate in the loop, with what the loop found of it.
struct CandidateTrack {
  Candidate candidate;
  ScoreAccumulator* accumulator = nullptr;
  int failures = 0;       // replications in which it could not equate
  Outcome firstFailure;   // the outcome of the first of them
};

// The running mean and sum of squared deviations (Welford) of the difference of two candidates'
// weighted squared errors, over the replications both equated.
struct PairedDifference {
  double mean = 0.0;
  double squares = 0.0;
  std::int32_t count = 0;

  void add(double d) {
    ++count;
    const double step = d - mean;
    mean += step / count;
    squares += step * (d - mean);
  }
};

// Every pair i < j of n candidates, in a fixed size whatever the number of replications: what
// judging any two of them needs.
class PairTable {
 public:
  explicit PairTable(std::size_t n) : n_(n), pairs_(n * (n - 1) / 2) {}

  PairedDifference& at(std::size_t i, std::size_t j) { return pairs_[rowStart(i) + (j - i - 1)]; }

  // Adds one replication's losses (n entries, NaN where a candidate failed): the difference
  // losses[j] - losses[i] of every pair that both equated.
  void add(std::span<const double> losses);

 private:
  std::size_t rowStart(std::size_t i) const { return i * (2 * n_ - i - 1) / 2; }

  std::size_t n_;
  std::vector<PairedDifference> pairs_;
};

// The loss of one equating: its weighted squared error against the criterion's equated scores.
struct PairedJudging {
  std::span<const double> criterion;  // xCount entries
  std::span<const double> weights;    // xCount entries
  PairTable* pairs = nullptr;         // sized for the candidates
};

struct ReplicationSettings {
  std::int32_t replications = 0;
  ScaleSpec scale;
  DrawSettings draws;
  // When set, the first candidate that fails ends the loop with its outcome; otherwise a failing
  // candidate is only counted and the others go on.
  bool stopOnFailure = true;
  ProgressCallback progress;  // may be empty
  // Threads that draw and equate blocks of replications side by side: 0 lets the scheduler choose,
  // 1 keeps to the calling thread. Draws that must be made in order (the legacy generator) are
  // made one block at a time while other blocks are equated. The numbers are the same for any
  // count.
  int threads = 0;
  const PairedJudging* judging = nullptr;  // when set, every replication feeds judging->pairs
};

// Draws replications 0 .. settings.replications - 1 from the design and runs every candidate on
// each, accumulating in replication order, so that the accumulators, the pairs, the failures and
// the progress calls are the same for any count of threads; on several threads the progress
// callback is called on one thread at a time, not always the caller's. Fails with badInput before
// drawing anything when a candidate does not take the design (see designMismatch); with cancelled
// when the progress callback says stop; with the first failure when stopOnFailure is set. Throws
// std::bad_alloc.
Outcome runReplications(const Design& design, std::span<CandidateTrack> candidates,
                        const ReplicationSettings& settings);

}  // namespace varrow
