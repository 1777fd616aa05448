#pragma once
// The one place a random-groups replication's samples are drawn, for every command: single runs,
// comparisons and the planner all reach a ReplicationDraws (through engine/design/random_groups.h) for
// replication r's samples of X and Y.
//
// legacy: the report's generator (engine/random/generator.h), one deviate per examinee through
// drawMultinomialSample. Either one generator seeded once and drawn in replication order, or (the
// planner's way) a generator seeded afresh for each replication and form.
// philox: replication r's form-f sample from the stream keyed (seed, r, f) (engine/random/philox_stream.h),
// drawn either as a chain of binomials in score order (engine/random/binomial_sampling.h: random
// groups' stream, kept as it was first released so that studies run with it can be repeated) or
// by engine/random/multinomial_sampler.h, prepared for the population's sample sizes (cheaper where
// most cells hold few examinees, as a joint table's do); any replication on any thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "engine/design/design.h"
#include "engine/random/binomial_sampling.h"
#include "engine/random/generator.h"
#include "engine/random/generator_kind.h"
#include "engine/random/multinomial_sampler.h"
#include "engine/design/population.h"

namespace varrow {

// Where one replication's samples go: counts (xCount and yCount entries) and the same as
// proportions of the sample size (empty spans: the counts alone, for a caller that forms them).
struct SampleSlots {
  std::span<std::int32_t> xCounts, yCounts;
  std::span<double> x, y;
};

enum class PhiloxSampling { binomialChain, mixed };

class ReplicationDraws {
 public:
  // The population must outlive this object. seed must be valid (see seedIsValid). Throws
  // std::bad_alloc.
  ReplicationDraws(const Population& population, GeneratorKind kind, std::int32_t seed,
                   LegacyStreams legacy = LegacyStreams::one,
                   PhiloxSampling sampling = PhiloxSampling::binomialChain);

  GeneratorKind kind() const { return kind_; }
  // Whether draw may be called for several replications at once, from any threads, in any
  // order; true for philox, whose draws change no state here.
  bool anyOrder() const { return kind_ == GeneratorKind::philox; }

  // Draws replication r's samples at the population's sample sizes. With the legacy generator in
  // one stream, r must be the replication after the last one drawn, starting from 0.
  void draw(std::int64_t replication, const SampleSlots& out);

  // Draws replications first, first + 1, ... into out[0], out[1], ..., as draw would one at a
  // time; philox only (anyOrder()). Random groups' binomial chains are drawn eight replications at
  // a time in vector lanes where the processor has them (engine/random/binomial_lanes.h).
  void drawRun(std::int64_t first, std::span<const SampleSlots> out) const;

 private:
  void drawLegacy(std::int64_t replication, const SampleSlots& out);
  void drawPhilox(std::int64_t replication, const SampleSlots& out) const;
  void drawLanes(std::int64_t first, std::span<const SampleSlots> out) const;

  const Population& population_;
  GeneratorKind kind_;
  std::int32_t seed_;
  LegacyStreams legacy_;
  Generator generator_;
  std::vector<BinomialProbability> xChain_, yChain_;      // binomialChain
  std::optional<MultinomialSampler> xSampler_, ySampler_;  // mixed
};

// Draws replications first .. first + count - 1 through draws.drawRun, a lane group's worth at a
// time: placesOf(i) gives sample i's places, afterwards(i) (may be empty) follows it once drawn.
void drawRunInGroups(const ReplicationDraws& draws, std::int64_t first, std::size_t count,
                     const std::function<SampleSlots(std::size_t)>& placesOf,
                     const std::function<void(std::size_t)>& afterwards);

// The seed of the legacy generator for one form's stream in one replication (LegacyStreams::
// perReplication): a 64-bit mix of the study's seed, the replication and the form, reduced to a
// valid seed.
std::int32_t legacyStreamSeed(std::int32_t seed, std::int64_t replication, int form);

}  // namespace varrow
