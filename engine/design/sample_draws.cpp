/*
 * Draws a random-groups replication's X and Y samples either with the stateful legacy generator or
 * from philox streams keyed by seed, replication and form. The constructor prepares, once, what
 * the chosen philox sampling needs: binomial chains or two multinomial samplers. draw picks the
 * path by generator kind. drawRun and drawLanes draw many philox replications at once, in vector
 * lanes when available, and give the same counts drawPhilox would. Every path turns counts into
 * proportions of the sample size last.
 */
#include "engine/design/sample_draws.h"

#include <algorithm>
#include <array>

#include "engine/random/binomial_lanes.h"
#include "engine/random/sampling.h"
#include "methods/check.h"

namespace varrow {
namespace {

// An empty proportions span means the caller wants counts alone, so nothing is divided; otherwise
// counts 3, 5, 2 at size 10 become 0.3, 0.5, 0.2.
void toProportions(std::span<const std::int32_t> counts, int size, std::span<double> sample) {
  if (sample.empty()) return;
  const double n = static_cast<double>(size);
  for (std::size_t i = 0; i < sample.size(); ++i) sample[i] = static_cast<double>(counts[i]) / n;
}

// The chain's constants depend on the proportions alone, so every replication and sample size
// shares them.
std::vector<BinomialProbability> binomialChain(std::span<const double> proportions) {
  // Built once per form at construction, so no replication repeats this setup.
  std::vector<double> conditional(proportions.size());
  conditionalProportions(proportions, conditional);
  std::vector<BinomialProbability> chain(proportions.size());
  prepareChain(conditional, chain);
  return chain;
}

}  // namespace

// replication * 2 + form gives each (replication, form) pair its own value before mixing:
// replication 3 gives 6 and 7, replication 4 gives 8. The final reduction modulo kGeneratorModulus
// - 1 plus 1 keeps the seed between 1 and kGeneratorModulus - 1, never 0.
std::int32_t legacyStreamSeed(std::int32_t seed, std::int64_t replication, int form) {
  std::uint64_t z = static_cast<std::uint64_t>(static_cast<std::uint32_t>(seed)) * 0x9E3779B97F4A7C15ULL;
  z ^= static_cast<std::uint64_t>(replication) * 2 + static_cast<std::uint64_t>(form) + 0x632BE59BD9B4E019ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  return static_cast<std::int32_t>(z % static_cast<std::uint64_t>(kGeneratorModulus - 1)) + 1;
}

ReplicationDraws::ReplicationDraws(const Population& population, GeneratorKind kind, std::int32_t seed,
                                   LegacyStreams legacy, PhiloxSampling sampling)
    : population_(population), kind_(kind), seed_(seed), legacy_(legacy), generator_(seed) {
  // The legacy generator needs neither chains nor samplers; generator_, seeded above, serves the
  // single-stream mode as it is.
  if (kind_ != GeneratorKind::philox) return;
  if (sampling == PhiloxSampling::binomialChain) {
    xChain_ = binomialChain(population.xProportions);
    yChain_ = binomialChain(population.yProportions);
    return;
  }
  // A negative sample size is clamped to 0 before the sampler is prepared for it.
  xSampler_.emplace(population.xProportions, std::max(0, population.xSampleSize));
  ySampler_.emplace(population.yProportions, std::max(0, population.ySampleSize));
}

void ReplicationDraws::draw(std::int64_t replication, const SampleSlots& out) {
  if (kind_ == GeneratorKind::philox) {
    drawPhilox(replication, out);
  } else {
    drawLegacy(replication, out);
  }
}

void ReplicationDraws::drawLegacy(std::int64_t replication, const SampleSlots& out) {
  const Population& p = population_;
  const bool perReplication = legacy_ == LegacyStreams::perReplication;
  // Reseeding before each form makes a replication's samples independent of earlier draws; without
  // it the one generator carries on, so X must be drawn before Y and replications must come in
  // order.
  if (perReplication) generator_.seed(legacyStreamSeed(seed_, replication, 0));
  drawMultinomialSample(generator_, p.xSampleSize, kSamplerBuckets, p.xCumulative, p.xTable, out.xCounts);
  if (perReplication) generator_.seed(legacyStreamSeed(seed_, replication, 1));
  drawMultinomialSample(generator_, p.ySampleSize, kSamplerBuckets, p.yCumulative, p.yTable, out.yCounts);
  toProportions(out.xCounts, p.xSampleSize, out.x);
  toProportions(out.yCounts, p.ySampleSize, out.y);
}

void ReplicationDraws::drawPhilox(std::int64_t replication, const SampleSlots& out) const {
  VARROW_ASSERT(replication >= 0);
  const Population& p = population_;
  const auto key = static_cast<std::uint32_t>(seed_);
  const auto r = static_cast<std::uint64_t>(replication);
  // Each form's stream depends only on seed, replication and form, so this draw changes no member
  // and any replication can be drawn on any thread.
  PhiloxStream xStream(key, r, 0);
  PhiloxStream yStream(key, r, 1);
  xStream.computeAhead(true);
  yStream.computeAhead(true);
  // The constructor sets both samplers or neither, so testing X's alone chooses the path for both
  // forms.
  if (!xSampler_) {
    drawMultinomialPair({&xStream, p.xSampleSize, xChain_, out.xCounts}, {&yStream, p.ySampleSize, yChain_, out.yCounts});
  } else {
    MultinomialSampler::drawPair({&*xSampler_, &xStream, p.xSampleSize, out.xCounts},
                                 {&*ySampler_, &yStream, p.ySampleSize, out.yCounts});
  }
  toProportions(out.xCounts, p.xSampleSize, out.x);
  toProportions(out.yCounts, p.ySampleSize, out.y);
}

void ReplicationDraws::drawRun(std::int64_t first, std::span<const SampleSlots> out) const {
  VARROW_ASSERT(anyOrder());
  // Without vector lanes each replication is drawn alone; otherwise in groups of kBinomialLanes,
  // the last one smaller: 20 replications with 8 lanes run as 8, 8 and 4.
  if (!binomialLanesInVectors()) {
    for (std::size_t i = 0; i < out.size(); ++i) drawPhilox(first + static_cast<std::int64_t>(i), out[i]);
    return;
  }
  for (std::size_t done = 0; done < out.size(); done += kBinomialLanes) {
    const std::size_t m = std::min(kBinomialLanes, out.size() - done);
    drawLanes(first + static_cast<std::int64_t>(done), out.subspan(done, m));
  }
}

// Up to eight replications, their X samples in one group of lanes and their Y samples in another,
// from the streams drawPhilox would give each. Random groups' chains are drawn whole into the
// counts; the mixed sampler's largest categories are drawn as an open chain, and each sample's
// stream, moved to where its lane left it, finishes the sample.
void ReplicationDraws::drawLanes(std::int64_t first, std::span<const SampleSlots> out) const {
  VARROW_ASSERT(first >= 0 && !out.empty() && out.size() <= kBinomialLanes);
  const Population& p = population_;
  // Both samplers exist or neither, as in drawPhilox.
  const MultinomialSampler* samplers[2] = {xSampler_ ? &*xSampler_ : nullptr, ySampler_ ? &*ySampler_ : nullptr};
  const std::span<const BinomialProbability> chains[2] = {xChain_, yChain_};
  const std::int32_t sizes[2] = {p.xSampleSize, p.ySampleSize};
  const std::size_t m = out.size();
  std::array<std::vector<std::int32_t>, 2> heads;
  std::array<std::array<std::span<std::int32_t>, kBinomialLanes>, 2> counts;
  std::array<std::array<PhiloxStream::Position, kBinomialLanes>, 2> ends;
  std::array<LaneGroup, 2> groups;
  const auto key = static_cast<std::uint32_t>(seed_);
  for (std::size_t f = 0; f < 2; ++f) {
    const MultinomialSampler* sampler = samplers[f];
    const std::span<const BinomialProbability> chain = sampler ? sampler->headChain() : chains[f];
    // With a sampler, the lanes draw only the head chain, into scratch counts of chain.size()
    // entries per replication; lane i owns slice i. Without one, lanes write whole chains straight
    // into the output counts.
    if (sampler) heads[f].assign(m * chain.size(), 0);
    for (std::size_t i = 0; i < m; ++i)
      counts[f][i] = sampler ? std::span(heads[f]).subspan(i * chain.size(), chain.size())
                             : (f == 0 ? out[i].xCounts : out[i].yCounts);
    // End positions are requested only when a sampler will finish each sample from where its lane
    // stopped.
    groups[f] = {sizes[f], chain, key, static_cast<std::uint64_t>(first), static_cast<std::uint32_t>(f),
                 std::span(counts[f]).first(m), sampler != nullptr,
                 sampler ? std::span(ends[f]).first(m) : std::span<PhiloxStream::Position>()};
  }
  drawMultinomialLaneGroups(groups);
  for (std::size_t i = 0; i < m; ++i) {
    const std::span<std::int32_t> sample[2] = {out[i].xCounts, out[i].yCounts};
    // Without samplers the lanes already wrote complete counts, so this loop does nothing and only
    // proportions follow.
    for (std::size_t f = 0; f < 2 && samplers[f] != nullptr; ++f) {
      // Rebuilding the stream drawPhilox would use and seeking it to the lane's end position lets
      // finishDraw continue it as if one stream had drawn the whole sample.
      PhiloxStream stream(key, static_cast<std::uint64_t>(first) + i, static_cast<std::uint32_t>(f));
      stream.computeAhead(true);
      stream.seek(ends[f][i]);
      samplers[f]->finishDraw(stream, sizes[f], counts[f][i], sample[f]);
    }
    toProportions(out[i].xCounts, p.xSampleSize, out[i].x);
    toProportions(out[i].yCounts, p.ySampleSize, out[i].y);
  }
}

// Sample places are gathered a group of kBinomialLanes at a time, and afterwards runs for each
// sample of a group once that group is drawn: 10 samples are drawn as 8, then 2.
void drawRunInGroups(const ReplicationDraws& draws, std::int64_t first, std::size_t count,
                     const std::function<SampleSlots(std::size_t)>& placesOf,
                     const std::function<void(std::size_t)>& afterwards) {
  std::array<SampleSlots, kBinomialLanes> group;
  for (std::size_t done = 0; done < count; done += group.size()) {
    const std::size_t m = std::min(group.size(), count - done);
    for (std::size_t i = 0; i < m; ++i) group[i] = placesOf(done + i);
    draws.drawRun(first + static_cast<std::int64_t>(done), std::span(group).first(m));
    if (afterwards) {
      for (std::size_t i = 0; i < m; ++i) afterwards(done + i);
    }
  }
}

}  // namespace varrow
