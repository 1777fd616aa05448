#pragma once
// Up to eight samples of one chain of binomials (engine/random/binomial_sampling.h) drawn side by
// side, one sample to a lane of a 512-bit vector of doubles. A chain is serial within a sample, so
// one sample leaves most of the processor idle; eight samples of the same chain, each with its own
// stream and its own examinees left, share every category's probability and go through the same
// steps most of the time. Each lane does the very IEEE operations of the scalar draw in the same
// order (no fused multiply-adds; exp and log are the C library's, one lane at a time) on its own
// stream's deviates in the same order, so its counts are exactly those of
// drawMultinomialByBinomials on that stream. The lanes part only where a draw must: each search,
// hat point and acceptance goes on, masked, until every lane has its draw; BTRD's acceptance far
// from the mode (logarithms) is the scalar code's, lane by lane.

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/random/binomial_sampling.h"
#include "engine/random/philox_stream.h"

namespace varrow {

constexpr std::size_t kBinomialLanes = 8;

// Samples of N examinees (0 <= N < 2^31) from one prepared chain: sample i draws from the philox
// stream (seed, first + i, form) and writes counts[i] (chain.size() entries each). 1 to
// kBinomialLanes samples.
struct LaneGroup {
  std::int32_t n;
  std::span<const BinomialProbability> chain;
  std::uint32_t seed;
  std::uint64_t first;
  std::uint32_t form;
  std::span<const std::span<std::int32_t>> counts;
  // Whether the chain may leave examinees undrawn (the first categories of a longer one, as
  // MultinomialSampler draws them); a whole chain ends with a probability of 1.
  bool open = false;
  // Where each sample's stream stands after its chain (empty, or one per sample), for the
  // sampler that goes on drawing from it.
  std::span<PhiloxStream::Position> ends = {};
};

// Whether this processor draws lanes in vectors (AVX-512F and DQ); elsewhere the lanes are drawn
// one after another by the scalar code, with the same counts.
bool binomialLanesInVectors();

// Groups drawn at once, their categories taken in turn so that the processor works on several
// chains while each waits for its last category (as drawMultinomialPair does for two samples).
constexpr std::size_t kLaneGroupsAtOnce = 2;

// Draws every group's samples (at most kLaneGroupsAtOnce groups): counts[i] of a group is what
// drawMultinomialByBinomials(stream, n, chain, counts[i]) writes for a fresh
// PhiloxStream(seed, first + i, form). vectors = false asks for the scalar code (a test compares
// the two).
void drawMultinomialLaneGroups(std::span<const LaneGroup> groups, bool vectors = true);

}  // namespace varrow
