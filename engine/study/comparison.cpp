/*
 * Runs candidates over shared replications, gathers per-score statistics and, when judged,
 * measures each candidate against a criterion's population equating and ranks them.
 * compareCandidates checks the inputs and has startResult echo the settings and equate the
 * criterion. It then gives each candidate a ScoreAccumulator and a CandidateTrack and lets
 * runReplications feed them, together with the paired loss table. Afterwards finishCandidate turns
 * each accumulator into statistics, bias, rmse and weighted summaries, and rankCandidates picks
 * the best two. runComparison wraps all of this so that exhausted memory becomes an outOfMemory
 * outcome.
 */
#include "engine/study/comparison.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/equating/conversion.h"
#include "engine/design/random_groups.h"
#include "engine/study/run_driver.h"

namespace varrow {
namespace {

// Each score's rmse is sqrt(sd^2 + bias^2): an sd of 3 and a bias of 4 give 5. criterion is read
// at every index of mean, so it needs at least that many entries.
void biasAndRmse(std::span<const double> mean, std::span<const double> sd, std::span<const double> criterion,
                 std::vector<double>& bias, std::vector<double>& rmse) {
  bias.resize(mean.size());
  rmse.resize(mean.size());
  for (std::size_t i = 0; i < mean.size(); ++i) {
    bias[i] = mean[i] - criterion[i];
    rmse[i] = std::sqrt(sd[i] * sd[i] + bias[i] * bias[i]);
  }
}

// bias may be empty: a comparison without a criterion measures spread alone.
WeightedSummary summarise(std::span<const double> se, std::span<const double> bias, std::span<const double> weights) {
  WeightedSummary w;
  double variance = 0.0;
  double squaredBias = 0.0;
  // The weights are relative frequencies, so the sums are weighted means of squares: weights 0.5
  // and 0.5 with se 1 and 3 give a variance of 5 and an se of about 2.236. maxSe ignores scores of
  // weight 0.
  for (std::size_t i = 0; i < se.size(); ++i) {
    variance += weights[i] * se[i] * se[i];
    if (!bias.empty()) squaredBias += weights[i] * bias[i] * bias[i];
    if (weights[i] > 0.0) w.maxSe = std::max(w.maxSe, se[i]);
  }
  w.se = std::sqrt(variance);
  // With no bias, squaredBias stays 0, so bias is 0 and rmse equals se.
  w.bias = std::sqrt(squaredBias);
  w.rmse = std::sqrt(variance + squaredBias);
  return w;
}

CandidateComparison finishCandidate(const CandidateTrack& track, const ScoreAccumulator& accumulator,
                                    const EquatedConversion* criterion, std::span<const double> weights) {
  CandidateComparison c;
  c.candidate = track.candidate;
  c.failures = track.failures;
  c.failureMessage = track.firstFailure.message;
  // A candidate that equated no replication keeps only its failure count and first message, since
  // finish needs at least one replication.
  if (accumulator.replications() == 0) return c;
  c.statistics = accumulator.finish();
  const ScoreStatistics& t = c.statistics;
  // Without a criterion the bias and rmse vectors stay empty, and summarise then measures spread
  // alone.
  if (criterion != nullptr) {
    biasAndRmse(t.meanEquated, t.sdEquated, criterion->equated, c.biasEquated, c.rmseEquated);
    biasAndRmse(t.meanUnrounded, t.sdUnrounded, criterion->unrounded, c.biasUnrounded, c.rmseUnrounded);
    biasAndRmse(t.meanRounded, t.sdRounded, criterion->rounded, c.biasRounded, c.rmseRounded);
  }
  // The rounded score gets per-score bias and rmse here, but no weighted summary.
  c.equated = summarise(t.sdEquated, c.biasEquated, weights);
  c.unrounded = summarise(t.sdUnrounded, c.biasUnrounded, weights);
  // biasNoise is se / sqrt(R - 1), so 101 replications give se / 10; with a single replication it
  // is left at 0 rather than dividing by zero.
  const double noise = t.replications > 1 ? 1.0 / std::sqrt(t.replications - 1.0) : 0.0;
  c.equated.biasNoise = c.equated.se * noise;
  c.unrounded.biasNoise = c.unrounded.se * noise;
  return c;
}

// The same root mean square as summarise, for an equating without error that returns X itself.
double notEquatingRmse(std::span<const double> criterion, std::span<const double> weights) {
  double squaredBias = 0.0;
  for (std::size_t i = 0; i < criterion.size(); ++i) {
    // The identity's equated score is the raw score i itself, so its bias is i minus the criterion
    // at i.
    const double bias = static_cast<double>(i) - criterion[i];
    squaredBias += weights[i] * bias * bias;
  }
  return std::sqrt(squaredBias);
}

// Ranks the candidates that never failed by weighted rmse and judges the best two's difference
// against its Monte-Carlo error: the losses of the two are paired replication by replication.
void rankCandidates(ComparisonResult& result, PairTable& pairs) {
  // One pass keeps the two smallest weighted rmse values; the strict < leaves a tie with the
  // earlier candidate.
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
  // The pair table holds each pair once, keyed with the smaller index first.
  const auto [first, second] = std::minmax(result.best, result.secondBest);
  const PairedDifference& d = pairs.at(static_cast<std::size_t>(first), static_cast<std::size_t>(second));
  const double n = static_cast<double>(d.count);
  // squares over n - 1 gives the sample variance of the paired loss difference, clamped at 0
  // against rounding; the error of its mean is sqrt(variance / n). A single pair gives an error of
  // 0.
  const double variance = n > 1.0 ? std::max(0.0, d.squares / (n - 1.0)) : 0.0;
  result.bestDifferenceError = std::sqrt(variance / n);
  // At most, not below: two candidates that equate alike differ by 0 with an error of 0, and
  // nothing tells them apart.
  result.bestWithinNoise = std::fabs(d.mean) <= 2.0 * result.bestDifferenceError;
}

}  // namespace

std::string checkComparison(const Design& design, std::span<const Candidate> candidates,
                            const ComparisonSettings& settings) {
  // The checks run in this order and return the first problem found: the candidate count, the
  // settings, then each candidate against the design, named in the message.
  if (candidates.empty()) return "No method to compare.";
  if (candidates.size() > kMaxCandidates)
    return "A comparison takes at most " + std::to_string(kMaxCandidates) + " candidates.";
  if (Outcome valid = settings.validate(); !valid.ok()) return valid.message;
  for (const Candidate& candidate : candidates) {
    const std::string problem = designProblem(candidate, design);
    if (!problem.empty()) return candidateText(candidate) + ": " + problem;
  }
  return {};
}

std::string checkComparison(const Population& population, std::span<const Candidate> candidates,
                            const ComparisonSettings& settings) {
  return checkComparison(RandomGroupsDesign(population), candidates, settings);
}

std::string nothingComparedMessage(const ComparisonResult& result) {
  std::string message = "No candidate equated every replication:";
  for (const CandidateComparison& c : result.candidates) {
    // One candidate that never failed and equated something is enough for an empty answer;
    // otherwise every candidate is listed with its first failure.
    if (!c.failed() && c.statistics.replications > 0) return {};
    message.append(" ").append(candidateText(c.candidate)).append(" (").append(c.failureMessage).append(")");
  }
  return message;
}

namespace {

// The result before any replication: the settings it echoes and, when judged, the criterion's
// equating of the population.
Outcome startResult(const Design& design, const ComparisonSettings& settings, ComparisonResult& result) {
  // Resets the whole result, so nothing from an earlier comparison survives.
  result = ComparisonResult{};
  result.weights.assign(design.xWeights().begin(), design.xWeights().end());
  result.criterion = settings.criterion;
  result.xSampleSize = design.xSampleSize();
  result.ySampleSize = design.ySampleSize();
  result.replications = settings.replications;
  // An unjudged comparison skips the criterion, which leaves criterionScores empty and
  // identityRmse at 0.
  if (!settings.judged) return Outcome::success();
  EquatingWorkspace workspace;
  if (!equatePopulation(design, settings.criterion, settings.scale, workspace, result.criterionScores).ok())
    return Outcome::failure(Status::methodFailed, "The criterion " + candidateText(settings.criterion) +
                                                      " cannot equate the population distributions.");
  result.identityRmse = notEquatingRmse(result.criterionScores.equated, result.weights);
  return Outcome::success();
}

Outcome compareCandidates(const Design& design, std::span<const Candidate> candidates,
                          const ComparisonSettings& settings, ComparisonResult& result) {
  const std::string invalid = checkComparison(design, candidates, settings);
  if (!invalid.empty()) return Outcome::failure(Status::badInput, invalid);
  const int gridSize = conversionGridSize(settings.scale, design.xCount());
  // gridSize 0 means the conversion counts would pass a billion cells; this is reported as memory
  // running out before anything is allocated.
  if (gridSize == 0) return Outcome::failure(Status::outOfMemory, "The scale has too many points.");
  Outcome outcome = startResult(design, settings, result);
  if (!outcome.ok()) return outcome;

  std::vector<ScoreAccumulator> accumulators;
  std::vector<CandidateTrack> tracks;
  // Reserving keeps the accumulators from moving while they are added, since each track holds a
  // pointer to its own accumulator.
  accumulators.reserve(candidates.size());
  for (const Candidate& candidate : candidates) {
    // precision true keeps the higher moments for the standard errors of the SDs; a judged
    // comparison keeps all scores because bias is taken on all three.
    accumulators.emplace_back(design.xCount(), settings.scale, gridSize, true,
                              settings.judged ? KeptScores::all : settings.kept);
    tracks.push_back({candidate, &accumulators.back(), 0, {}});
  }
  PairTable pairs(candidates.size());
  const PairedJudging judging{result.criterionScores.equated, result.weights, &pairs};
  ReplicationSettings loop;
  loop.replications = settings.replications;
  loop.scale = settings.scale;
  // With commonRandomNumbers, each replication draws from streams of its own, so runs at different
  // sizes share their draws.
  loop.draws = {settings.generator, settings.seed,
                settings.commonRandomNumbers ? LegacyStreams::perReplication : LegacyStreams::one};
  // A candidate's failure is recorded in its track, and the loop goes on with the others.
  loop.stopOnFailure = false;
  loop.progress = settings.progress;
  loop.threads = settings.threads;
  // The judging, which carries the pair table into the loop, is passed only when judged; otherwise
  // pairs stays unused.
  loop.judging = settings.judged ? &judging : nullptr;
  outcome = runReplications(design, tracks, loop);
  if (!outcome.ok()) return outcome;
  const EquatedConversion* criterion = settings.judged ? &result.criterionScores : nullptr;
  for (std::size_t k = 0; k < tracks.size(); ++k)
    result.candidates.push_back(finishCandidate(tracks[k], accumulators[k], criterion, result.weights));
  // Ranking needs the criterion, so unjudged results keep best and secondBest at -1.
  if (settings.judged) rankCandidates(result, pairs);
  return outcome;
}

}  // namespace

Outcome runComparison(const Design& design, std::span<const Candidate> candidates,
                      const ComparisonSettings& settings, ComparisonResult& result) {
  try {
    return compareCandidates(design, candidates, settings, result);
  } catch (const std::bad_alloc&) {
    return Outcome::failure(Status::outOfMemory, kSimulatedDataError);
  }
}

Outcome runComparison(const Population& population, std::span<const Candidate> candidates,
                      const ComparisonSettings& settings, ComparisonResult& result) {
  // This overload catches too, because the random-groups design is built outside the inner
  // overload's try.
  try {
    return runComparison(RandomGroupsDesign(population), candidates, settings, result);
  } catch (const std::bad_alloc&) {
    return Outcome::failure(Status::outOfMemory, kSimulatedDataError);
  }
}

bool ComparisonResult::beatsIdentity(const CandidateComparison& candidate) const {
  // Without a criterion identityRmse is 0, so no candidate beats it; the comparison is strict, so
  // an equal rmse does not beat it either.
  if (candidate.candidate.method == kIdentityMethod || candidate.failed() || candidate.statistics.replications == 0) return false;
  return candidate.equated.rmse < identityRmse;
}

}  // namespace varrow
