#include "engine/study/replications.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "engine/equating/candidates.h"
#include "engine/equating/conversion.h"
#include "engine/study/parallel.h"

namespace varrow {
namespace {

// Equatings in a block (replications times candidates), at least one replication: the block's
// length depends on the number of candidates alone, never on the count of threads, and the
// scores a block keeps do not grow with the number of candidates.
constexpr std::size_t kEquatingsPerBlock = 64;

std::int32_t blockLength(std::size_t candidates) {
  return static_cast<std::int32_t>(std::max<std::size_t>(1, kEquatingsPerBlock / std::max<std::size_t>(1, candidates)));
}

double weightedLoss(std::span<const double> equated, std::span<const double> criterion,
                    std::span<const double> weights) {
  double loss = 0.0;
  for (std::size_t i = 0; i < equated.size(); ++i) {
    const double e = equated[i] - criterion[i];
    loss += weights[i] * e * e;
  }
  return loss;
}

// One candidate's part of a block: its method workspace (whose kept log-linear designs then serve
// it from replication to replication), and per replication its scores, loss and outcome.
struct CandidateBlock {
  EquatingWorkspace workspace;
  std::vector<double> scores;     // per replication: equated, unrounded, rounded
  std::vector<double> losses;     // per replication, when judged
  std::vector<Outcome> outcomes;  // per replication
};

// One block of replications under way: its samples and every candidate's part, kept until the
// block's turn to be accumulated.
struct BlockSlot {
  std::vector<std::unique_ptr<DesignSamples>> samples;  // one per replication of the block
  std::vector<DesignSamples*> drawn;                    // the same, as a run for drawRun
  std::vector<CandidateBlock> candidates;
  std::vector<double> lossRow;  // one replication's losses, in the candidates' order
  std::size_t xN;
  std::int32_t first = 0, count = 0;

  BlockSlot(const Design& design, std::size_t candidateCount, std::int32_t length)
      : candidates(candidateCount), lossRow(candidateCount), xN(static_cast<std::size_t>(design.xCount())) {
    const auto n = static_cast<std::size_t>(length);
    for (CandidateBlock& c : candidates) {
      c.scores.resize(n * 3 * xN);
      c.losses.resize(n);
      c.outcomes.resize(n);
    }
    for (std::size_t r = 0; r < n; ++r) {
      samples.push_back(design.newSamples());
      drawn.push_back(samples.back().get());
    }
  }

  std::span<double> score(std::int32_t r, std::size_t c, int which) {
    const std::size_t at = static_cast<std::size_t>(r) * 3 + static_cast<std::size_t>(which);
    return std::span(candidates[c].scores).subspan(at * xN, xN);
  }
};

// What every step of the loop reads.
struct Loop {
  const Design& design;
  std::span<CandidateTrack> candidates;
  const ReplicationSettings& settings;
  DesignDraws& draws;
  std::int32_t length;

  void place(std::size_t block, BlockSlot& b) const {
    b.first = static_cast<std::int32_t>(block) * length;
    b.count = std::min(length, settings.replications - b.first);
  }

  // Draws that must come in order are made here, one block at a time.
  void prepare(std::size_t block, BlockSlot& b) const {
    place(block, b);
    if (draws.anyOrder()) return;
    for (std::int32_t r = 0; r < b.count; ++r) draws.draw(b.first + r, *b.samples[static_cast<std::size_t>(r)]);
  }

  // The block's draws go first, as one run, so that a design can draw several at once.
  void produce(BlockSlot& b) const {
    if (draws.anyOrder()) draws.drawRun(b.first, std::span(b.drawn).first(static_cast<std::size_t>(b.count)));
    for (std::int32_t r = 0; r < b.count; ++r) {
      const EquatingInput input = b.samples[static_cast<std::size_t>(r)]->input();
      for (std::size_t c = 0; c < candidates.size(); ++c) equateOne(input, b, r, c);
    }
  }

  void equateOne(const EquatingInput& input, BlockSlot& b, std::int32_t r, std::size_t c) const {
    CandidateBlock& own = b.candidates[c];
    const auto k = static_cast<std::size_t>(r);
    Outcome& outcome = own.outcomes[k];
    outcome = equateCandidate(candidates[c].candidate, input, own.workspace, b.score(r, c, 0));
    if (!outcome.ok()) {
      own.losses[k] = std::numeric_limits<double>::quiet_NaN();
      return;
    }
    if (candidates[c].accumulator->needsScale())
      convertToScale(settings.scale, 0, b.score(r, c, 0), design.yScale(), b.score(r, c, 1), b.score(r, c, 2));
    if (settings.judging != nullptr)
      own.losses[k] = weightedLoss(b.score(r, c, 0), settings.judging->criterion, settings.judging->weights);
  }

  // Accumulates a block in replication order; false ends the loop with its outcome in result.
  bool consume(BlockSlot& b, Outcome& result) const {
    for (std::int32_t r = 0; r < b.count; ++r) {
      for (std::size_t c = 0; c < candidates.size(); ++c) {
        CandidateTrack& track = candidates[c];
        Outcome& outcome = b.candidates[c].outcomes[static_cast<std::size_t>(r)];
        b.lossRow[c] = b.candidates[c].losses[static_cast<std::size_t>(r)];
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
      if (settings.judging != nullptr) settings.judging->pairs->add(b.lossRow);
      const std::int32_t done = b.first + r + 1;
      if (settings.progress && !settings.progress(done, settings.replications)) {
        result = Outcome::failure(Status::cancelled, kCancelledMessage);
        return false;
      }
    }
    return true;
  }
};

// In 64 bits: the largest count a control file can give is within a block of the 32-bit limit.
std::size_t blockCount(const ReplicationSettings& settings, std::int32_t length) {
  return static_cast<std::size_t>((std::int64_t{settings.replications} + length - 1) / length);
}

// Every step on the calling thread, block after block.
Outcome runInTurn(const Loop& loop) {
  BlockSlot slot(loop.design, loop.candidates.size(), loop.length);
  Outcome result = Outcome::success();
  for (std::size_t block = 0, blocks = blockCount(loop.settings, loop.length); block < blocks; ++block) {
    loop.prepare(block, slot);
    loop.produce(slot);
    if (!loop.consume(slot, result)) break;
  }
  return result;
}

// Blocks drawn and equated on the arena's threads, accumulated one after another in order.
Outcome runInBlocks(const Loop& loop) {
  tbb::task_arena arena(loop.settings.threads > 0 ? loop.settings.threads : tbb::task_arena::automatic);
  const auto slotCount = static_cast<std::size_t>(2 * std::max(1, arena.max_concurrency()));
  std::vector<BlockSlot> slots;
  slots.reserve(slotCount);
  for (std::size_t k = 0; k < slotCount; ++k) slots.emplace_back(loop.design, loop.candidates.size(), loop.length);
  Outcome result = Outcome::success();
  inOrderBlocksOnArena(
      arena, blockCount(loop.settings, loop.length), slotCount,
      [&](std::size_t block, std::size_t slot) { loop.prepare(block, slots[slot]); },
      [&](std::size_t, std::size_t slot) { loop.produce(slots[slot]); },
      [&](std::size_t, std::size_t slot) { return loop.consume(slots[slot], result); });
  return result;
}

}  // namespace

void PairTable::add(std::span<const double> losses) {
  for (std::size_t i = 0; i < n_; ++i) {
    if (std::isnan(losses[i])) continue;
    for (std::size_t j = i + 1; j < n_; ++j) {
      if (!std::isnan(losses[j])) at(i, j).add(losses[j] - losses[i]);
    }
  }
}

Outcome equatePopulation(const Design& design, const Candidate& candidate, const ScaleSpec& scale,
                         EquatingWorkspace& workspace, EquatedConversion& out) {
  if (std::string mismatch = designMismatch(candidate, design); !mismatch.empty())
    return Outcome::failure(Status::badInput, std::move(mismatch));
  const auto xN = static_cast<std::size_t>(design.xCount());
  std::vector<double> equated(xN), unrounded(xN), rounded(xN);
  Outcome outcome = equateCandidate(candidate, design.populationInput(), workspace, equated);
  if (!outcome.ok()) return outcome;
  convertToScale(scale, 0, equated, design.yScale(), unrounded, rounded);
  out = {std::move(equated), std::move(unrounded), std::move(rounded)};
  return outcome;
}

Outcome runReplications(const Design& design, std::span<CandidateTrack> candidates,
                        const ReplicationSettings& settings) {
  for (const CandidateTrack& track : candidates) {
    const std::string mismatch = designMismatch(track.candidate, design);
    if (!mismatch.empty()) return Outcome::failure(Status::badInput, candidateText(track.candidate) + ": " + mismatch);
  }
  if (settings.replications <= 0) return Outcome::success();
  const std::unique_ptr<DesignDraws> draws = design.newDraws(settings.draws);
  const Loop loop{design, candidates, settings, *draws, blockLength(candidates.size())};
  return settings.threads == 1 ? runInTurn(loop) : runInBlocks(loop);
}

}  // namespace varrow
