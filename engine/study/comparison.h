#pragma once
// A comparison of candidates on the same draws: one stream of samples, every replication
// equated by every candidate (the loop of engine/study/replications.h), each judged against one criterion
// (the population equating of a chosen candidate, by default the unsmoothed equipercentile). Also
// the engine of the sample-size planner, which runs comparisons at several sample sizes without a
// criterion.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/study/accumulator.h"
#include "engine/equating/candidates.h"
#include "engine/design/design.h"
#include "engine/design/population.h"
#include "engine/study/replications.h"
#include "engine/design/sample_draws.h"

namespace varrow {

// The most threads a comparison or plan may ask for: more than machines have, and far below the
// arena sizes (past 65536) at which the scheduler crashes.
inline constexpr int kMaxThreads = 1024;
// The most candidates a comparison takes: the paired statistics of every two of them take 24 bytes
// a pair, 12 MB at this bound, whatever the number of replications.
inline constexpr std::size_t kMaxCandidates = 1000;

struct ComparisonSettings {
  std::int32_t replications = 0;  // at least 2: one replication has no spread to judge
  std::int32_t seed = 1;          // must be a valid seed (see seedIsValid)
  ScaleSpec scale;
  Candidate criterion{kUnsmoothed, 0.0};
  // Whether the candidates are judged against the criterion. When not, the criterion is never
  // equated, and a candidate's bias, rmse and the ranking stay empty: its spread alone is measured
  // (its weighted se and maxSe), which is all the planner asks.
  bool judged = true;
  // What each candidate's statistics keep when not judged (a judged comparison keeps all): the
  // planner asks for the score it judges alone.
  KeptScores kept = KeptScores::all;
  // Draws every replication from streams of its own, one for X and one for Y, seeded from the seed
  // and the replication's number, so that runs at different sample sizes share their random
  // numbers: replication r's sample of N examinees is the first N of its sample of 2N. The
  // sample-size planner draws this way; a comparison that must match single runs does not.
  bool commonRandomNumbers = false;
  // The random numbers: legacy as described above; philox draws replication r from its own
  // streams keyed by (seed, r, form) whatever commonRandomNumbers says, on several threads.
  GeneratorKind generator = GeneratorKind::legacy;
  // Threads that draw and equate blocks of replications side by side, 0 .. kMaxThreads: 0 lets the
  // scheduler choose, 1 keeps to the calling thread. The numbers are the same for any count.
  int threads = 0;
  ProgressCallback progress;  // called on one thread at a time; false cancels

  // The settings' own rules, checked in this order: the scale, at least 2 replications, the seed,
  // the threads. badInput with the first broken rule's message.
  Outcome validate() const;
};

// Weighted by the population relative frequencies of X, as root mean squares over the scores:
// se = sqrt(sum w se^2), bias = sqrt(sum w bias^2), rmse = sqrt(sum w rmse^2), so that
// rmse^2 = se^2 + bias^2 holds for the summary as it does for each score.
struct WeightedSummary {
  double se = 0.0;
  double bias = 0.0;
  double rmse = 0.0;
  double maxSe = 0.0;  // the largest se over the scores X's population reaches (weight > 0)
  // The bias an unbiased method shows from Monte-Carlo noise alone: each score's mean misses its
  // expectation by about SE / sqrt(R), so the root mean square is se / sqrt(R - 1) (the SDs divide
  // by R). A bias near this floor cannot be told from none.
  double biasNoise = 0.0;
};

// One candidate's numbers, per X raw score (xCount entries each).
struct CandidateComparison {
  Candidate candidate;
  int failures = 0;             // replications in which the candidate could not equate
  std::string failureMessage;   // the message of the first of them
  ScoreStatistics statistics;    // over the replications it equated (empty when none)
  std::vector<double> biasEquated, rmseEquated;  // against the criterion
  std::vector<double> biasUnrounded, rmseUnrounded;
  std::vector<double> biasRounded, rmseRounded;
  WeightedSummary equated, unrounded;

  bool failed() const { return failures > 0; }
};

struct ComparisonResult {
  std::vector<double> weights;  // population relative frequencies of X
  Candidate criterion;
  EquatedConversion criterionScores;
  std::vector<CandidateComparison> candidates;  // in the order asked for
  int xSampleSize = 0;
  int ySampleSize = 0;
  std::int32_t replications = 0;
  // The candidate with the smallest weighted rmse of the equated score among those that never
  // failed, and the runner-up; -1 when there is none.
  int best = -1;
  int secondBest = -1;
  // Whether best and second best differ by at most twice the Monte-Carlo standard error of the
  // difference of their weighted mean squared errors (paired over the same draws): always for two
  // candidates that equate alike.
  bool bestWithinNoise = false;
  double bestDifferenceError = 0.0;  // that standard error, in squared score points
  // The weighted rmse of the equated score had X not been equated at all (X score i taken as Y
  // score i): what an equating has to beat to be worth doing. Computed whether or not the
  // identity is among the candidates.
  double identityRmse = 0.0;

  // Whether the candidate's weighted rmse of the equated score is below identityRmse; never for the
  // identity itself or a candidate that failed.
  bool beatsIdentity(const CandidateComparison& candidate) const;
};

// Checks the settings and the candidates against the design: the number of candidates, the
// settings (ComparisonSettings::validate), and each candidate (see designProblem). Returns the
// empty text or a message.
std::string checkComparison(const Design& design, std::span<const Candidate> candidates,
                            const ComparisonSettings& settings);
std::string checkComparison(const Population& population, std::span<const Candidate> candidates,
                            const ComparisonSettings& settings);

// The empty text when some candidate equated every replication; else a message naming each
// candidate's first failure. A comparison that judged nothing has no answer to give.
std::string nothingComparedMessage(const ComparisonResult& result);

// Runs the comparison. Fails with badInput when checkComparison does, with methodFailed (a message
// naming the criterion) when the criterion is judged by and cannot equate the populations, with
// cancelled when the progress callback says stop; a candidate that fails in some replication is
// marked in its CandidateComparison and does not stop the others. Memory does not grow with the
// replications; memory running out ends it with outOfMemory (the run's kSimulatedDataError).
Outcome runComparison(const Design& design, std::span<const Candidate> candidates,
                      const ComparisonSettings& settings, ComparisonResult& result);
// The same under the random-groups design.
Outcome runComparison(const Population& population, std::span<const Candidate> candidates,
                      const ComparisonSettings& settings, ComparisonResult& result);

}  // namespace varrow
