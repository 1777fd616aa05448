/*
 * Runs the replication loop in one of two ways, chosen by whether the draws may be taken in any
 * order. In turn, each replication is drawn into the caller's workspace, every candidate equates
 * it, and its scores are converted to scale and accumulated at once. In blocks, fixed blocks of
 * replications are drawn, equated and converted into per-slot buffers on an arena's threads. They
 * are then consumed in block order with the same stop, failure and progress rules as the serial
 * loop. Also holds the single equating of the populations.
 */
#include "engine/replications.h"

#include <algorithm>

#include "engine/conversion.h"
#include "engine/candidates.h"
#include "engine/parallel.h"

namespace varrow {
namespace {

// Replications in a block of the threaded loop: fixed, so that blocks, and with them the order of
// everything accumulated, never depend on the count of threads.
constexpr std::int32_t kReplicationBlock = 64;

// The draws fill the workspace's count and sample vectors, which this bundles in the order
// SampleSlots lists them.
SampleSlots slotsOf(ReplicationWorkspace& w) { return {w.xCounts, w.yCounts, w.xSample, w.ySample}; }

// The loop on the calling thread, replication after replication: the only order the legacy
// generator's single stream allows.
Outcome runInTurn(const Population& population, std::span<CandidateTrack> candidates,
                  const ReplicationSettings& settings, ReplicationDraws& draws, ReplicationWorkspace& w) {
  // Built once outside the loop because it refers to the workspace's sample vectors, which each
  // draw overwrites in place.
  const EquatingInput input{w.xSample, w.ySample, static_cast<double>(population.xSampleSize),
                            static_cast<double>(population.ySampleSize)};
  // Views of the workspace arrays that every candidate refills, so each accumulator reads them
  // right after that candidate's conversion and before the next equating overwrites them.
  const EquatedScores scores{w.equated, w.unrounded, w.rounded};
  // done advances only after every candidate has had the replication, so progress sees 1, 2, … up
  // to replications.
  for (std::int32_t done = 0; done < settings.replications;) {
    draws.draw(done, slotsOf(w));
    for (CandidateTrack& track : candidates) {
      Outcome outcome = equateCandidate(track.candidate, input, w.equating, w.equated);
      if (!outcome.ok()) {
        if (settings.stopOnFailure) return outcome;
        // The post-increment keeps only the first failure: at 0 it stores the outcome, and later
        // failures are only counted.
        if (track.failures++ == 0) track.firstFailure = std::move(outcome);
        continue;
      }
      convertToScale(settings.scale, 0, w.equated, population.yScale, w.unrounded, w.rounded);
      track.accumulator->add(scores);
    }
    ++done;
    // A false from the callback cancels even after the last replication, and the run then returns
    // the cancelled outcome instead of success.
    if (settings.progress && !settings.progress(done, settings.replications)) {
      return Outcome::failure(Status::cancelled, kCancelledMessage);
    }
  }
  return Outcome::success();
}

// One block of the threaded loop: its draws and every candidate's scores and outcome per
// replication, kept until the block's turn to be accumulated.
struct BlockSlot {
  // Each slot has its own workspace for draws and equating scratch, while the scores live apart so
  // that a block's replications do not overwrite one another.
  ReplicationWorkspace work;
  std::size_t xN;
  std::size_t candidates;
  std::int32_t first = 0, count = 0;
  std::vector<double> scores;     // per replication and candidate: equated, unrounded, rounded
  std::vector<Outcome> outcomes;  // per replication and candidate

  // Sizes for a full block: with xCount 41 and 3 candidates, scores hold 64·3·3·41 = 23616 doubles
  // and outcomes 192.
  BlockSlot(const Population& p, std::size_t candidateCount)
      : work(p),
        xN(static_cast<std::size_t>(p.xCount)),
        candidates(candidateCount),
        scores(kReplicationBlock * candidateCount * 3 * xN),
        outcomes(kReplicationBlock * candidateCount) {}

  // Layout is replication-major, then candidate, then the three score kinds. For r 2, c 1, 3
  // candidates and which 2, the cell is 7 and the slice starts at (7·3+2)·xN = 23·xN.
  std::span<double> score(std::int32_t r, std::size_t c, int which) {
    const std::size_t cell = static_cast<std::size_t>(r) * candidates + c;
    return std::span(scores).subspan((cell * 3 + static_cast<std::size_t>(which)) * xN, xN);
  }
};

void produceBlock(const Population& population, std::span<const CandidateTrack> candidates,
                  const ReplicationSettings& settings, ReplicationDraws& draws, BlockSlot& b) {
  ReplicationWorkspace& w = b.work;
  const EquatingInput input{w.xSample, w.ySample, static_cast<double>(population.xSampleSize),
                            static_cast<double>(population.ySampleSize)};
  // count is below kReplicationBlock only for the last block.
  for (std::int32_t r = 0; r < b.count; ++r) {
    // Draws are asked for by absolute replication number, b.first + r, not by the position within
    // the block.
    draws.draw(b.first + r, slotsOf(w));
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      Outcome& outcome = b.outcomes[static_cast<std::size_t>(r) * b.candidates + c];
      // The outcome is stored even on success, because consumeBlock decides from it whether to
      // read the block's scores.
      outcome = equateCandidate(candidates[c].candidate, input, w.equating, b.score(r, c, 0));
      if (outcome.ok())
        convertToScale(settings.scale, 0, b.score(r, c, 0), population.yScale, b.score(r, c, 1), b.score(r, c, 2));
    }
  }
}

// Accumulates a block in replication order; false ends the loop with its outcome in result.
bool consumeBlock(std::span<CandidateTrack> candidates, const ReplicationSettings& settings, BlockSlot& b,
                  Outcome& result) {
  // Mirrors runInTurn's body so that the accumulators, failure counts and progress calls follow
  // replication order.
  for (std::int32_t r = 0; r < b.count; ++r) {
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      CandidateTrack& track = candidates[c];
      Outcome& outcome = b.outcomes[static_cast<std::size_t>(r) * b.candidates + c];
      if (!outcome.ok()) {
        if (settings.stopOnFailure) {
          result = std::move(outcome);
          return false;
        }
        if (track.failures++ == 0) track.firstFailure = std::move(outcome);
        continue;
      }
      track.accumulator->add({b.score(r, c, 0), b.score(r, c, 1), b.score(r, c, 2)});
    }
    // done counts from the start of the run: block 2 (first 128) at r 5 gives 134.
    const std::int32_t done = b.first + r + 1;
    if (settings.progress && !settings.progress(done, settings.replications)) {
      result = Outcome::failure(Status::cancelled, kCancelledMessage);
      return false;
    }
  }
  return true;
}

// Blocks drawn and equated on the arena's threads, accumulated one after another in order.
Outcome runInBlocks(const Population& population, std::span<CandidateTrack> candidates,
                    const ReplicationSettings& settings, ReplicationDraws& draws) {
  // A threads setting of 0 leaves the concurrency to TBB.
  tbb::task_arena arena(settings.threads > 0 ? settings.threads : tbb::task_arena::automatic);
  // Two slots per thread the arena may run, at least two, each holding a whole block's buffers, so
  // memory grows with the thread count.
  const auto slotCount = static_cast<std::size_t>(2 * std::max(1, arena.max_concurrency()));
  std::vector<BlockSlot> slots;
  slots.reserve(slotCount);
  for (std::size_t k = 0; k < slotCount; ++k) slots.emplace_back(population, candidates.size());
  // Ceiling division: 150 replications give 3 blocks, the last with 22.
  const auto blocks = static_cast<std::size_t>((settings.replications + kReplicationBlock - 1) / kReplicationBlock);
  Outcome result = Outcome::success();
  inOrderBlocksOnArena(
      arena, blocks, slotCount,
      [&](std::size_t block, std::size_t slot) {
        BlockSlot& b = slots[slot];
        b.first = static_cast<std::int32_t>(block) * kReplicationBlock;
        // Only the final block gets fewer than kReplicationBlock, here settings.replications −
        // b.first.
        b.count = std::min(kReplicationBlock, settings.replications - b.first);
        produceBlock(population, candidates, settings, draws, b);
      },
      [&](std::size_t, std::size_t slot) { return consumeBlock(candidates, settings, slots[slot], result); });
  return result;
}

}  // namespace

Outcome equatePopulation(const Population& population, const Candidate& candidate, const ScaleSpec& scale,
                         EquatingWorkspace& workspace, EquatedConversion& out) {
  // Equates the population proportions themselves with no draw, and out is assigned only when the
  // equating succeeds.
  const auto xN = static_cast<std::size_t>(population.xCount);
  std::vector<double> equated(xN), unrounded(xN), rounded(xN);
  const EquatingInput input{population.xProportions, population.yProportions,
                            static_cast<double>(population.xSampleSize), static_cast<double>(population.ySampleSize)};
  Outcome outcome = equateCandidate(candidate, input, workspace, equated);
  if (!outcome.ok()) return outcome;
  convertToScale(scale, 0, equated, population.yScale, unrounded, rounded);
  out = {std::move(equated), std::move(unrounded), std::move(rounded)};
  return outcome;
}

// X arrays and the three score arrays have xCount entries because scores are per X score, and Y
// arrays have yCount entries.
ReplicationWorkspace::ReplicationWorkspace(const Population& population)
    : xCounts(static_cast<std::size_t>(population.xCount)),
      yCounts(static_cast<std::size_t>(population.yCount)),
      xSample(static_cast<std::size_t>(population.xCount)),
      ySample(static_cast<std::size_t>(population.yCount)),
      equated(static_cast<std::size_t>(population.xCount)),
      unrounded(static_cast<std::size_t>(population.xCount)),
      rounded(static_cast<std::size_t>(population.xCount)) {}

Outcome runReplications(const Population& population, std::span<CandidateTrack> candidates,
                        const ReplicationSettings& settings, ReplicationDraws& draws, ReplicationWorkspace& w) {
  // The block path builds its own per-slot workspaces and leaves w untouched.
  if (draws.anyOrder()) return runInBlocks(population, candidates, settings, draws);
  return runInTurn(population, candidates, settings, draws, w);
}

}  // namespace varrow
