/*
 * Compares candidate equating methods by simulation against a criterion equating of the
 * population. compareCandidates validates the inputs and equates the population with the
 * criterion, then runBlocks draws replications kBlock at a time into one shared DrawnBlock and has
 * every candidate equate that block on its own CandidateState, with candidates in parallel. After
 * each block, PairTable gathers the paired differences of every two candidates' weighted squared
 * errors, one row per task. finishCandidate then turns each accumulator into bias, rmse and
 * weighted summaries, and rankCandidates picks the two lowest rmse and judges their gap against
 * Monte-Carlo noise. runComparison turns bad_alloc into an outcome.
 */
#include "engine/comparison.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>

#include "engine/conversion.h"
#include "engine/run_driver.h"
#include "engine/parallel.h"

namespace varrow {
namespace {

// Replications drawn ahead before the candidates equate them side by side.
constexpr std::int32_t kBlock = 128;

// The samples of one block of replications, as proportions, replication after replication.
struct DrawnBlock {
  // xN and yN are score counts per form; count is how many replications of the block are filled.
  std::size_t xN = 0, yN = 0;
  std::int32_t count = 0;
  std::vector<double> x, y;
  std::vector<std::int32_t> xCounts, yCounts;

  // Room for kBlock replications, each replication's sample stored contiguously.
  explicit DrawnBlock(const Population& p)
      : xN(static_cast<std::size_t>(p.xCount)),
        yN(static_cast<std::size_t>(p.yCount)),
        x(xN * kBlock),
        y(yN * kBlock),
        xCounts(xN * kBlock),
        yCounts(yN * kBlock) {}

  // Replication r starts at r * xN; with xN 41, replication 3 starts at 123.
  std::span<const double> xSample(std::int32_t r) const { return std::span(x).subspan(r * xN, xN); }
  std::span<const double> ySample(std::int32_t r) const { return std::span(y).subspan(r * yN, yN); }
  // Counts for the sampler to fill, and the proportion slices it writes next to them.
  SampleSlots slots(std::size_t r) {
    return {std::span(xCounts).subspan(r * xN, xN), std::span(yCounts).subspan(r * yN, yN),
            std::span(x).subspan(r * xN, xN), std::span(y).subspan(r * yN, yN)};
  }
};

// Draws replications first .. first + count - 1; those that may be drawn in any order side by side.
void drawBlock(ReplicationDraws& draws, tbb::task_arena& arena, std::int64_t first, std::int32_t count,
               DrawnBlock& block) {
  block.count = count;
  const auto drawOne = [&](std::size_t r) { draws.draw(first + static_cast<std::int64_t>(r), block.slots(r)); };
  // When the draws allow any order, replications are drawn in parallel; otherwise they are drawn
  // in sequence on this thread.
  if (draws.anyOrder()) {
    forEachOnArena(arena, static_cast<std::size_t>(count), drawOne);
  } else {
    for (std::size_t r = 0; r < static_cast<std::size_t>(count); ++r) drawOne(r);
  }
}

// Everything one candidate owns while the loop runs; only its own task touches it.
struct CandidateState {
  Candidate candidate;
  ScoreAccumulator accumulator;
  EquatingWorkspace workspace;
  std::vector<double> equated, unrounded, rounded;
  // This block's weighted squared errors, one a replication; NaN where the candidate failed.
  std::array<double, kBlock> losses{};
  int failures = 0;
  std::string failureMessage;

  // The result buffers are sized to X's score count.
  CandidateState(const Candidate& s, const Population& p, const ScaleSpec& scale, int gridSize)
      : candidate(s),
        accumulator(p.xCount, scale, gridSize, true),
        equated(static_cast<std::size_t>(p.xCount)),
        unrounded(static_cast<std::size_t>(p.xCount)),
        rounded(static_cast<std::size_t>(p.xCount)) {}
};

// Sum of w times the squared error: weights 0.5 and 0.5 with errors 1 and -2 give 0.5 + 2 = 2.5.
double weightedLoss(std::span<const double> equated, std::span<const double> criterion,
                    std::span<const double> weights) {
  double loss = 0.0;
  for (std::size_t i = 0; i < equated.size(); ++i) {
    const double e = equated[i] - criterion[i];
    loss += weights[i] * e * e;
  }
  return loss;
}

void equateBlock(const Population& p, const DrawnBlock& block, const ScaleSpec& scale,
                 std::span<const double> criterion, CandidateState& s) {
  const EquatingInput base{{}, {}, static_cast<double>(p.xSampleSize), static_cast<double>(p.ySampleSize)};
  for (std::int32_t r = 0; r < block.count; ++r) {
    // A fresh copy each replication, so nothing set by one candidate's previous equating carries
    // over.
    EquatingInput input = base;
    input.x = block.xSample(r);
    input.y = block.ySample(r);
    Outcome outcome = equateCandidate(s.candidate, input, s.workspace, s.equated);
    if (!outcome.ok()) {
      // Every failure is counted, but only the first message is kept.
      if (s.failures++ == 0) s.failureMessage = std::move(outcome.message);
      // NaN marks the failure so PairTable leaves this replication out of the candidate's pairs.
      s.losses[static_cast<std::size_t>(r)] = std::numeric_limits<double>::quiet_NaN();
      continue;
    }
    convertToScale(scale, 0, s.equated, p.yScale, s.unrounded, s.rounded);
    // Only successful replications enter the accumulator.
    s.accumulator.add({s.equated, s.unrounded, s.rounded});
    s.losses[static_cast<std::size_t>(r)] = weightedLoss(s.equated, criterion, p.xProportions);
  }
}

// The running mean and sum of squared deviations (Welford) of the difference of two candidates'
// weighted squared errors, over the replications both equated: what judging any two of them
// needs, in a fixed size whatever the number of replications.
struct PairedDifference {
  double mean = 0.0;
  double squares = 0.0;
  std::int32_t count = 0;

  // Welford step: adding 2 then 4 gives mean 3 and squares 2, a sample variance of 2 / (2 - 1) =
  // 2.
  void add(double d) {
    ++count;
    const double step = d - mean;
    mean += step / count;
    squares += step * (d - mean);
  }
};

// Every pair i < j of candidates, row by row: row i holds j = i + 1 .. n - 1.
class PairTable {
 public:
  // n(n - 1) / 2 pairs: 4 candidates give 6.
  explicit PairTable(std::size_t n) : n_(n), pairs_(n * (n - 1) / 2) {}

  PairedDifference& at(std::size_t i, std::size_t j) { return pairs_[rowStart(i) + (j - i - 1)]; }

  // Adds one block's losses of candidate i against each later one; touches row i only.
  void addRow(std::size_t i, std::span<const CandidateState> states, std::int32_t count) {
    // Each task writes only row i and reads other candidates' losses, which must already be final
    // for the block.
    for (std::size_t j = i + 1; j < n_; ++j) {
      PairedDifference& pair = at(i, j);
      for (std::int32_t r = 0; r < count; ++r) {
        const double a = states[i].losses[static_cast<std::size_t>(r)];
        const double b = states[j].losses[static_cast<std::size_t>(r)];
        // b - a is positive when candidate i had the smaller loss in that replication.
        if (!std::isnan(a) && !std::isnan(b)) pair.add(b - a);
      }
    }
  }

 private:
  // With n = 4 the rows start at 0, 3 and 5, so pair (2, 3) is entry 5, the last.
  std::size_t rowStart(std::size_t i) const { return i * (2 * n_ - i - 1) / 2; }

  std::size_t n_;
  std::vector<PairedDifference> pairs_;
};

void biasAndRmse(std::span<const double> mean, std::span<const double> sd, std::span<const double> criterion,
                 std::vector<double>& bias, std::vector<double>& rmse) {
  bias.resize(mean.size());
  rmse.resize(mean.size());
  for (std::size_t i = 0; i < mean.size(); ++i) {
    bias[i] = mean[i] - criterion[i];
    // sd 0.3 and bias 0.4 give rmse 0.5.
    rmse[i] = std::sqrt(sd[i] * sd[i] + bias[i] * bias[i]);
  }
}

WeightedSummary summarise(std::span<const double> se, std::span<const double> bias, std::span<const double> weights) {
  WeightedSummary w;
  double variance = 0.0;
  double squaredBias = 0.0;
  for (std::size_t i = 0; i < se.size(); ++i) {
    variance += weights[i] * se[i] * se[i];
    squaredBias += weights[i] * bias[i] * bias[i];
    // Scores of weight 0 add nothing to se and are kept out of maxSe.
    if (weights[i] > 0.0) w.maxSe = std::max(w.maxSe, se[i]);
  }
  w.se = std::sqrt(variance);
  w.bias = std::sqrt(squaredBias);
  w.rmse = std::sqrt(variance + squaredBias);
  return w;
}

CandidateComparison finishCandidate(CandidateState& s, const EquatedConversion& criterion, std::span<const double> weights) {
  CandidateComparison c;
  c.candidate = s.candidate;
  c.failures = s.failures;
  c.failureMessage = std::move(s.failureMessage);
  // With no successful replication, only the failure count and message are filled in.
  if (s.accumulator.replications() == 0) return c;
  c.statistics = s.accumulator.finish();
  const ScoreStatistics& t = c.statistics;
  biasAndRmse(t.meanEquated, t.sdEquated, criterion.equated, c.biasEquated, c.rmseEquated);
  biasAndRmse(t.meanUnrounded, t.sdUnrounded, criterion.unrounded, c.biasUnrounded, c.rmseUnrounded);
  biasAndRmse(t.meanRounded, t.sdRounded, criterion.rounded, c.biasRounded, c.rmseRounded);
  c.equated = summarise(t.sdEquated, c.biasEquated, weights);
  c.unrounded = summarise(t.sdUnrounded, c.biasUnrounded, weights);
  // 1 / sqrt(R - 1); 101 replications give 0.1, so biasNoise is a tenth of se.
  const double noise = t.replications > 1 ? 1.0 / std::sqrt(t.replications - 1.0) : 0.0;
  c.equated.biasNoise = c.equated.se * noise;
  c.unrounded.biasNoise = c.unrounded.se * noise;
  return c;
}

// The same root mean square as summarise, for an equating without error that returns X itself.
double notEquatingRmse(std::span<const double> criterion, std::span<const double> weights) {
  double squaredBias = 0.0;
  for (std::size_t i = 0; i < criterion.size(); ++i) {
    // The score index itself serves as the equated value.
    const double bias = static_cast<double>(i) - criterion[i];
    squaredBias += weights[i] * bias * bias;
  }
  return std::sqrt(squaredBias);
}

// Ranks the candidates that never failed by weighted rmse and judges the best two's difference
// against its Monte-Carlo error: the losses of the two are paired replication by replication.
void rankCandidates(ComparisonResult& result, PairTable& pairs) {
  // A single pass keeps the best and second best by equated rmse.
  for (int k = 0; k < static_cast<int>(result.candidates.size()); ++k) {
    const CandidateComparison& c = result.candidates[static_cast<std::size_t>(k)];
    if (c.failed() || c.statistics.replications == 0) continue;
    const auto rmseOf = [&](int index) { return result.candidates[static_cast<std::size_t>(index)].equated.rmse; };
    if (result.best < 0 || c.equated.rmse < rmseOf(result.best)) {
      result.secondBest = result.best;
      result.best = k;
    } else if (result.secondBest < 0 || c.equated.rmse < rmseOf(result.secondBest)) {
      result.secondBest = k;
    }
  }
  if (result.best < 0 || result.secondBest < 0) return;
  // PairTable stores only pairs with i < j, so the indices are ordered first.
  const auto [first, second] = std::minmax(result.best, result.secondBest);
  const PairedDifference& d = pairs.at(static_cast<std::size_t>(first), static_cast<std::size_t>(second));
  const double n = static_cast<double>(d.count);
  // The sample variance of the paired differences, or 0 with fewer than two.
  const double variance = n > 1.0 ? std::max(0.0, d.squares / (n - 1.0)) : 0.0;
  result.bestDifferenceError = std::sqrt(variance / n);
  // At most, not below: two candidates that equate alike differ by 0 with an error of 0, and
  // nothing tells them apart.
  result.bestWithinNoise = std::fabs(d.mean) <= 2.0 * result.bestDifferenceError;
}

// The replications, a block at a time: drawn (the legacy generator on this thread, in order), then
// equated by the candidates side by side, each candidate on its own state and in replication order.
Outcome runBlocks(const Population& population, const ComparisonSettings& settings, const EquatedConversion& criterion,
                  std::vector<CandidateState>& states, PairTable& pairs) {
  ReplicationDraws draws(population, settings.generator, settings.seed,
                         settings.commonRandomNumbers ? LegacyStreams::perReplication : LegacyStreams::one);
  DrawnBlock block(population);
  tbb::task_arena arena(settings.threads > 0 ? settings.threads : tbb::task_arena::automatic);
  for (std::int32_t done = 0; done < settings.replications;) {
    // The last block may be short: 300 replications run as 128, 128 and 44.
    const std::int32_t count = std::min(kBlock, settings.replications - done);
    drawBlock(draws, arena, done, count, block);
    // The candidates' states are disjoint, so they equate the shared block in parallel.
    forEachOnArena(arena, states.size(), [&](std::size_t k) {
      equateBlock(population, block, settings.scale, criterion.equated, states[k]);
    });
    // A separate pass, because row i reads later candidates' losses, which must be complete for
    // the block.
    forEachOnArena(arena, states.size(), [&](std::size_t k) { pairs.addRow(k, states, count); });
    done += count;
    // The callback runs after each block; returning false cancels with the block just finished as
    // the last.
    if (settings.progress && !settings.progress(done, settings.replications))
      return Outcome::failure(Status::cancelled, kCancelledMessage);
  }
  return Outcome::success();
}

}  // namespace

std::string checkComparison(const Population& population, std::span<const Candidate> candidates,
                            const ComparisonSettings& settings) {
  // The empty text means the comparison may run.
  if (candidates.empty()) return "No method to compare.";
  if (candidates.size() > kMaxCandidates)
    return "A comparison takes at most " + std::to_string(kMaxCandidates) + " candidates.";
  if (Outcome valid = settings.validate(); !valid.ok()) return valid.message;
  for (const Candidate& candidate : candidates) {
    const std::string problem = candidateProblem(candidate, population.xCount, population.yCount);
    if (!problem.empty()) return candidateText(candidate) + ": " + problem;
  }
  return {};
}

std::string nothingComparedMessage(const ComparisonResult& result) {
  std::string message = "No candidate equated every replication:";
  for (const CandidateComparison& c : result.candidates) {
    // One usable candidate is enough to return the empty text; otherwise every candidate is listed
    // with its first failure.
    if (!c.failed() && c.statistics.replications > 0) return {};
    message.append(" ").append(candidateText(c.candidate)).append(" (").append(c.failureMessage).append(")");
  }
  return message;
}

namespace {

Outcome compareCandidates(const Population& population, std::span<const Candidate> candidates,
                          const ComparisonSettings& settings, ComparisonResult& result) {
  const std::string invalid = checkComparison(population, candidates, settings);
  if (!invalid.empty()) return Outcome::failure(Status::badInput, invalid);
  // A grid size of 0 means the scale is too large to lay out.
  const int gridSize = conversionGridSize(settings.scale, population.xCount);
  if (gridSize == 0) return Outcome::failure(Status::outOfMemory, "The scale has too many points.");

  // result is reset before anything is stored in it.
  result = ComparisonResult{};
  result.weights = population.xProportions;
  result.criterion = settings.criterion;
  result.xSampleSize = population.xSampleSize;
  result.ySampleSize = population.ySampleSize;
  result.replications = settings.replications;
  EquatingWorkspace workspace;
  if (!equatePopulation(population, settings.criterion, settings.scale, workspace, result.criterionScores).ok())
    return Outcome::failure(Status::methodFailed, "The criterion " + candidateText(settings.criterion) +
                                                      " cannot equate the population distributions.");
  // The rmse of reporting X unchanged, which beatsIdentity compares against.
  result.identityRmse = notEquatingRmse(result.criterionScores.equated, result.weights);

  std::vector<CandidateState> states;
  // Reserved so emplace_back never moves the states while they are built.
  states.reserve(candidates.size());
  for (const Candidate& candidate : candidates) states.emplace_back(candidate, population, settings.scale, gridSize);
  PairTable pairs(states.size());
  Outcome outcome = runBlocks(population, settings, result.criterionScores, states, pairs);
  if (!outcome.ok()) return outcome;
  for (CandidateState& s : states) result.candidates.push_back(finishCandidate(s, result.criterionScores, result.weights));
  // Ranking reads the summaries, so it runs after every candidate is finished.
  rankCandidates(result, pairs);
  return outcome;
}

}  // namespace

Outcome runComparison(const Population& population, std::span<const Candidate> candidates,
                      const ComparisonSettings& settings, ComparisonResult& result) {
  try {
    // A bad_alloc from any step, including the draws, becomes outOfMemory.
    return compareCandidates(population, candidates, settings, result);
  } catch (const std::bad_alloc&) {
    return Outcome::failure(Status::outOfMemory, kSimulatedDataError);
  }
}

bool ComparisonResult::beatsIdentity(const CandidateComparison& candidate) const {
  // The identity method itself, any candidate that failed, and any with no replications never beat
  // the identity.
  if (candidate.candidate.method == kIdentityMethod || candidate.failed() || candidate.statistics.replications == 0) return false;
  return candidate.equated.rmse < identityRmse;
}

}  // namespace varrow
