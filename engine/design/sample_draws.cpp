#include "engine/design/sample_draws.h"

#include <algorithm>
#include <array>

#include "engine/random/binomial_lanes.h"
#include "engine/random/sampling.h"
#include "methods/check.h"

namespace varrow {
namespace {

void toProportions(std::span<const std::int32_t> counts, int size, std::span<double> sample) {
  if (sample.empty()) return;
  const double n = static_cast<double>(size);
  for (std::size_t i = 0; i < sample.size(); ++i) sample[i] = static_cast<double>(counts[i]) / n;
}

// The chain's constants depend on the proportions alone, so every replication and sample size
// shares them.
std::vector<BinomialProbability> binomialChain(std::span<const double> proportions) {
  std::vector<double> conditional(proportions.size());
  conditionalProportions(proportions, conditional);
  std::vector<BinomialProbability> chain(proportions.size());
  prepareChain(conditional, chain);
  return chain;
}

}  // namespace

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
  if (kind_ != GeneratorKind::philox) return;
  if (sampling == PhiloxSampling::binomialChain) {
    xChain_ = binomialChain(population.xProportions);
    yChain_ = binomialChain(population.yProportions);
    return;
  }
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
  PhiloxStream xStream(key, r, 0);
  PhiloxStream yStream(key, r, 1);
  xStream.computeAhead(true);
  yStream.computeAhead(true);
  if (!xSampler_) {
    drawMultinomialPair({&xStream, p.xSampleSize, xChain_, out.xCounts}, {&yStream, p.ySampleSize, yChain_, out.yCounts});
  } else {
    MultinomialSampler::drawPair({&*xSampler_, &xStream, p.xSampleSize, out.xCounts},
                                 {&*ySampler_, &yStream, p.ySampleSize, out.yCounts});
  }
  toProportions(out.xCounts, p.xSampleSize, out.x);
  toProportions(out.yCounts, p.ySampleSize, out.y);
}

// Replications taken together: each eight's X samples in one group of lanes, their Y samples in
// another.
constexpr std::size_t kReplicationsAtOnce = kLaneGroupsAtOnce / 2 * kBinomialLanes;

void ReplicationDraws::drawRun(std::int64_t first, std::span<const SampleSlots> out) const {
  VARROW_ASSERT(anyOrder());
  if (!binomialLanesInVectors()) {
    for (std::size_t i = 0; i < out.size(); ++i) drawPhilox(first + static_cast<std::int64_t>(i), out[i]);
    return;
  }
  for (std::size_t done = 0; done < out.size(); done += kReplicationsAtOnce) {
    const std::size_t m = std::min(kReplicationsAtOnce, out.size() - done);
    if (xSampler_) {
      drawSamplerLanes(first + static_cast<std::int64_t>(done), out.subspan(done, m));
    } else {
      drawLanes(first + static_cast<std::int64_t>(done), out.subspan(done, m));
    }
  }
}

// The mixed sampler's binomials for its largest categories in lanes, as drawLanes draws a whole
// chain; then each sample's stream, moved to where its lane left it, finishes the sample.
void ReplicationDraws::drawSamplerLanes(std::int64_t first, std::span<const SampleSlots> out) const {
  VARROW_ASSERT(first >= 0 && !out.empty() && out.size() <= kBinomialLanes);
  const Population& p = population_;
  const MultinomialSampler* samplers[2] = {&*xSampler_, &*ySampler_};
  const std::int32_t sizes[2] = {p.xSampleSize, p.ySampleSize};
  const std::size_t m = out.size();
  std::array<std::vector<std::int32_t>, 2> heads;
  std::array<std::array<std::span<std::int32_t>, kBinomialLanes>, 2> headSpans;
  std::array<std::array<PhiloxStream::Position, kBinomialLanes>, 2> ends;
  std::array<LaneGroup, 2> groups;
  const auto key = static_cast<std::uint32_t>(seed_);
  for (std::size_t f = 0; f < 2; ++f) {
    const std::size_t length = samplers[f]->headChain().size();
    heads[f].assign(m * length, 0);
    for (std::size_t i = 0; i < m; ++i) headSpans[f][i] = std::span(heads[f]).subspan(i * length, length);
    groups[f] = {sizes[f], samplers[f]->headChain(), key, static_cast<std::uint64_t>(first),
                 static_cast<std::uint32_t>(f), std::span(headSpans[f]).first(m), true, std::span(ends[f]).first(m)};
  }
  drawMultinomialLaneGroups(groups);
  for (std::size_t i = 0; i < m; ++i) {
    const std::span<std::int32_t> counts[2] = {out[i].xCounts, out[i].yCounts};
    for (std::size_t f = 0; f < 2; ++f) {
      PhiloxStream stream(key, static_cast<std::uint64_t>(first) + i, static_cast<std::uint32_t>(f));
      stream.computeAhead(true);
      stream.seek(ends[f][i]);
      samplers[f]->finishDraw(stream, sizes[f], headSpans[f][i], counts[f]);
    }
    toProportions(out[i].xCounts, p.xSampleSize, out[i].x);
    toProportions(out[i].yCounts, p.ySampleSize, out[i].y);
  }
}

// Up to kReplicationsAtOnce replications, each eight's X samples in one group of lanes and their
// Y samples in another, from the streams drawPhilox would give each.
void ReplicationDraws::drawLanes(std::int64_t first, std::span<const SampleSlots> out) const {
  VARROW_ASSERT(first >= 0 && !out.empty() && out.size() <= kReplicationsAtOnce);
  const Population& p = population_;
  std::array<std::span<std::int32_t>, kReplicationsAtOnce> xCounts, yCounts;
  for (std::size_t i = 0; i < out.size(); ++i) {
    xCounts[i] = out[i].xCounts;
    yCounts[i] = out[i].yCounts;
  }
  const auto key = static_cast<std::uint32_t>(seed_);
  std::array<LaneGroup, kLaneGroupsAtOnce> groups;
  std::size_t count = 0;
  for (std::size_t at = 0; at < out.size(); at += kBinomialLanes) {
    const std::size_t m = std::min(kBinomialLanes, out.size() - at);
    const std::uint64_t r = static_cast<std::uint64_t>(first) + at;
    groups[count++] = {p.xSampleSize, xChain_, key, r, 0, std::span(xCounts).subspan(at, m)};
    groups[count++] = {p.ySampleSize, yChain_, key, r, 1, std::span(yCounts).subspan(at, m)};
  }
  drawMultinomialLaneGroups(std::span(groups).first(count));
  for (const SampleSlots& slots : out) {
    toProportions(slots.xCounts, p.xSampleSize, slots.x);
    toProportions(slots.yCounts, p.ySampleSize, slots.y);
  }
}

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
