#include "engine/comparison.h"

#include <algorithm>
#include <cmath>

#include "engine/conversion.h"
#include "engine/parallel.h"

namespace varrow {
namespace {

// Replications drawn ahead before the candidates equate them side by side.
constexpr std::int32_t kBlock = 128;

// The samples of one block of replications, as proportions, replication after replication.
struct DrawnBlock {
  std::size_t xN = 0, yN = 0;
  std::int32_t count = 0;
  std::vector<double> x, y;
  std::vector<std::int32_t> xCounts, yCounts;

  explicit DrawnBlock(const Population& p)
      : xN(static_cast<std::size_t>(p.xCount)),
        yN(static_cast<std::size_t>(p.yCount)),
        x(xN * kBlock),
        y(yN * kBlock),
        xCounts(xN * kBlock),
        yCounts(yN * kBlock) {}

  std::span<const double> xSample(std::int32_t r) const { return std::span(x).subspan(r * xN, xN); }
  std::span<const double> ySample(std::int32_t r) const { return std::span(y).subspan(r * yN, yN); }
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
  std::vector<double> losses;
  int failures = 0;
  std::string failureMessage;

  CandidateState(const Candidate& s, const Population& p, const ScaleSpec& scale, int gridSize)
      : candidate(s),
        accumulator(p.xCount, scale, gridSize, true),
        equated(static_cast<std::size_t>(p.xCount)),
        unrounded(static_cast<std::size_t>(p.xCount)),
        rounded(static_cast<std::size_t>(p.xCount)) {}
};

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
    EquatingInput input = base;
    input.x = block.xSample(r);
    input.y = block.ySample(r);
    Outcome outcome = equateCandidate(s.candidate, input, s.workspace, s.equated);
    if (!outcome.ok()) {
      if (s.failures++ == 0) s.failureMessage = std::move(outcome.message);
      continue;
    }
    convertToScale(scale, 0, s.equated, p.yScale, s.unrounded, s.rounded);
    s.accumulator.add({s.equated, s.unrounded, s.rounded});
    s.losses.push_back(weightedLoss(s.equated, criterion, p.xProportions));
  }
}

void biasAndRmse(std::span<const double> mean, std::span<const double> sd, std::span<const double> criterion,
                 std::vector<double>& bias, std::vector<double>& rmse) {
  bias.resize(mean.size());
  rmse.resize(mean.size());
  for (std::size_t i = 0; i < mean.size(); ++i) {
    bias[i] = mean[i] - criterion[i];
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
  c.weightedLoss = std::move(s.losses);
  if (s.accumulator.replications() == 0) return c;
  c.statistics = s.accumulator.finish();
  const ScoreStatistics& t = c.statistics;
  biasAndRmse(t.meanEquated, t.sdEquated, criterion.equated, c.biasEquated, c.rmseEquated);
  biasAndRmse(t.meanUnrounded, t.sdUnrounded, criterion.unrounded, c.biasUnrounded, c.rmseUnrounded);
  biasAndRmse(t.meanRounded, t.sdRounded, criterion.rounded, c.biasRounded, c.rmseRounded);
  c.equated = summarise(t.sdEquated, c.biasEquated, weights);
  c.unrounded = summarise(t.sdUnrounded, c.biasUnrounded, weights);
  return c;
}

// The same root mean square as summarise, for an equating without error that returns X itself.
double notEquatingRmse(std::span<const double> criterion, std::span<const double> weights) {
  double squaredBias = 0.0;
  for (std::size_t i = 0; i < criterion.size(); ++i) {
    const double bias = static_cast<double>(i) - criterion[i];
    squaredBias += weights[i] * bias * bias;
  }
  return std::sqrt(squaredBias);
}

// Ranks the candidates that never failed by weighted rmse and judges the best two's difference
// against its Monte-Carlo error: the losses of the two are paired replication by replication.
void rankCandidates(ComparisonResult& result) {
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
  const std::vector<double>& a = result.candidates[static_cast<std::size_t>(result.best)].weightedLoss;
  const std::vector<double>& b = result.candidates[static_cast<std::size_t>(result.secondBest)].weightedLoss;
  const double n = static_cast<double>(a.size());
  double sum = 0.0;
  double sumOfSquares = 0.0;
  for (std::size_t r = 0; r < a.size(); ++r) {
    const double d = b[r] - a[r];
    sum += d;
    sumOfSquares += d * d;
  }
  const double mean = sum / n;
  const double variance = n > 1.0 ? std::max(0.0, (sumOfSquares - n * mean * mean) / (n - 1.0)) : 0.0;
  result.bestDifferenceError = std::sqrt(variance / n);
  result.bestWithinNoise = std::fabs(mean) < 2.0 * result.bestDifferenceError;
}

// The replications, a block at a time: drawn (the legacy generator on this thread, in order), then
// equated by the candidates side by side, each candidate on its own state and in replication order.
Outcome runBlocks(const Population& population, const ComparisonSettings& settings, const EquatedConversion& criterion,
                  std::vector<CandidateState>& states) {
  ReplicationDraws draws(population, settings.generator, settings.seed,
                         settings.commonRandomNumbers ? LegacyStreams::perReplication : LegacyStreams::one);
  DrawnBlock block(population);
  tbb::task_arena arena(settings.threads > 0 ? settings.threads : tbb::task_arena::automatic);
  for (std::int32_t done = 0; done < settings.replications;) {
    const std::int32_t count = std::min(kBlock, settings.replications - done);
    drawBlock(draws, arena, done, count, block);
    forEachOnArena(arena, states.size(), [&](std::size_t k) {
      equateBlock(population, block, settings.scale, criterion.equated, states[k]);
    });
    done += count;
    if (settings.progress && !settings.progress(done, settings.replications))
      return Outcome::failure(Status::cancelled, kCancelledMessage);
  }
  return Outcome::success();
}

}  // namespace

Outcome runComparison(const Population& population, std::span<const Candidate> candidates,
                      const ComparisonSettings& settings, ComparisonResult& result) {
  if (candidates.empty()) return Outcome::failure(Status::badInput, "No method to compare.");
  if (settings.replications < 1) return Outcome::failure(Status::badInput, "A comparison needs replications.");
  const int gridSize = conversionGridSize(settings.scale, population.xCount);
  if (gridSize == 0) return Outcome::failure(Status::outOfMemory, "The scale has too many points.");

  result = ComparisonResult{};
  result.weights = population.xProportions;
  result.criterion = settings.criterion;
  result.xSampleSize = population.xSampleSize;
  result.ySampleSize = population.ySampleSize;
  result.replications = settings.replications;
  EquatingWorkspace workspace;
  if (!equatePopulation(population, settings.criterion, settings.scale, workspace, result.criterionScores).ok())
    return Outcome::failure(Status::methodFailed, kCriterionError);
  result.identityRmse = notEquatingRmse(result.criterionScores.equated, result.weights);

  std::vector<CandidateState> states;
  states.reserve(candidates.size());
  for (const Candidate& candidate : candidates) {
    states.emplace_back(candidate, population, settings.scale, gridSize);
    states.back().losses.reserve(static_cast<std::size_t>(settings.replications));
  }
  Outcome outcome = runBlocks(population, settings, result.criterionScores, states);
  if (!outcome.ok()) return outcome;
  for (CandidateState& s : states) result.candidates.push_back(finishCandidate(s, result.criterionScores, result.weights));
  rankCandidates(result);
  return outcome;
}

bool ComparisonResult::beatsIdentity(const CandidateComparison& candidate) const {
  if (candidate.candidate.method == kIdentityMethod || candidate.failed() || candidate.statistics.replications == 0) return false;
  return candidate.equated.rmse < identityRmse;
}

}  // namespace varrow
