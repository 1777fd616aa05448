#include "engine/replications.h"

#include <algorithm>

#include "engine/conversion.h"
#include "engine/candidates.h"
#include "engine/sampling.h"

namespace varrow {
namespace {

void drawSample(Generator& generator, int size, std::span<const double> cumulative,
                std::span<const std::int32_t> table, std::span<std::int32_t> counts, std::span<double> sample) {
  drawMultinomialSample(generator, size, kSamplerBuckets, cumulative, table, counts);
  const double n = static_cast<double>(size);
  for (std::size_t i = 0; i < sample.size(); ++i) sample[i] = static_cast<double>(counts[i]) / n;
}

}  // namespace

Outcome equatePopulation(const Population& population, const Candidate& candidate, const ScaleSpec& scale,
                         EquatingWorkspace& workspace, EquatedConversion& out) {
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

ReplicationWorkspace::ReplicationWorkspace(const Population& population)
    : xCounts(static_cast<std::size_t>(population.xCount)),
      yCounts(static_cast<std::size_t>(population.yCount)),
      xSample(static_cast<std::size_t>(population.xCount)),
      ySample(static_cast<std::size_t>(population.yCount)),
      equated(static_cast<std::size_t>(population.xCount)),
      unrounded(static_cast<std::size_t>(population.xCount)),
      rounded(static_cast<std::size_t>(population.xCount)) {}

Outcome runReplications(const Population& population, std::span<CandidateTrack> candidates,
                        const ReplicationSettings& settings, Generator& generator, ReplicationWorkspace& w) {
  const EquatingInput input{w.xSample, w.ySample, static_cast<double>(population.xSampleSize),
                            static_cast<double>(population.ySampleSize)};
  const EquatedScores scores{w.equated, w.unrounded, w.rounded};
  for (std::int32_t done = 0; done < settings.replications;) {
    drawSample(generator, population.xSampleSize, population.xCumulative, population.xTable, w.xCounts, w.xSample);
    drawSample(generator, population.ySampleSize, population.yCumulative, population.yTable, w.yCounts, w.ySample);
    for (CandidateTrack& track : candidates) {
      Outcome outcome = equateCandidate(track.candidate, input, w.equating, w.equated);
      if (!outcome.ok()) {
        if (settings.stopOnFailure) return outcome;
        if (track.failures++ == 0) track.firstFailure = std::move(outcome);
        continue;
      }
      convertToScale(settings.scale, 0, w.equated, population.yScale, w.unrounded, w.rounded);
      track.accumulator->add(scores);
    }
    ++done;
    if (settings.progress && !settings.progress(done, settings.replications)) {
      return Outcome::failure(Status::cancelled, kCancelledMessage);
    }
  }
  return Outcome::success();
}

}  // namespace varrow
