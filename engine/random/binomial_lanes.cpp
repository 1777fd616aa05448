#include "engine/random/binomial_lanes.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "methods/check.h"
#include "methods/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VARROW_LANES_AVX512 1
// AVX-512 includes fused multiply-adds: engine/CMakeLists.txt turns contraction off for this file,
// so that every lane rounds each product and each sum as the scalar code does.
#define VARROW_AVX512 __attribute__((target("avx512f,avx512dq")))
#else
#define VARROW_LANES_AVX512 0
#endif

namespace varrow {
namespace {

void checkGroup(const LaneGroup& g) {
  VARROW_ASSERT(g.n >= 0 && !g.counts.empty() && g.counts.size() <= kBinomialLanes);
  for (const std::span<std::int32_t> c : g.counts) VARROW_ASSERT(c.size() == g.chain.size());
  VARROW_ASSERT(g.ends.empty() || g.ends.size() == g.counts.size());
  (void)g;
}

// Sample i's stream, as a single replication's draw makes it.
PhiloxStream laneStream(const LaneGroup& g, std::size_t i) {
  PhiloxStream stream(g.seed, g.first + i, g.form);
  stream.computeAhead(true);
  return stream;
}

void drawOneByOne(const LaneGroup& g) {
  for (std::size_t i = 0; i < g.counts.size(); ++i) {
    PhiloxStream stream = laneStream(g, i);
    if (g.open) {
      std::int32_t left = g.n;
      for (std::size_t k = 0; k < g.chain.size(); ++k) {
        g.counts[i][k] = left == 0 ? 0 : drawBinomial(stream, left, g.chain[k]);
        left -= g.counts[i][k];
      }
    } else {
      drawMultinomialByBinomials(stream, g.n, g.chain, g.counts[i]);
    }
    if (!g.ends.empty()) g.ends[i] = stream.position();
  }
}

#if VARROW_LANES_AVX512

// GCC 12's min, sqrt and conversion intrinsics pass an undefined vector on purpose, which its
// -Wuninitialized takes for a fault.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// One group's chain under way: each lane's examinees left (0 in lanes beyond the group's), and
// each lane's stream sixteen blocks at a time: the blocks as sixteenBlocks lays them out, how many
// of their outputs the lane has used (64 before the first) and the block the next sixteen start at.
struct LaneChain {
  const LaneGroup* group;
  alignas(64) double remaining[kBinomialLanes];
  __mmask8 lanes;     // the group's lanes
  bool done = false;  // nobody left in any lane
  alignas(64) std::int32_t used[16];  // lanes 8 to 15 unused, for 512-bit vectors of 32-bit lanes
  std::uint32_t nextBlock[kBinomialLanes];
  alignas(64) std::uint32_t outputs[kBinomialLanes * 64];
};

void startChain(const LaneGroup& g, LaneChain& s) {
  s.group = &g;
  s.lanes = static_cast<__mmask8>((1u << g.counts.size()) - 1u);
  for (std::size_t i = 0; i < kBinomialLanes; ++i) {
    s.remaining[i] = i < g.counts.size() ? g.n : 0.0;
    s.nextBlock[i] = 0;
  }
  std::fill(std::begin(s.used), std::end(s.used), 64);
}

inline std::size_t lowestLane(unsigned mask) { return static_cast<std::size_t>(__builtin_ctz(mask)); }

// The next sixteen blocks of each masked lane's stream.
[[gnu::noinline]] void refill(LaneChain& s, unsigned mask) {
  PhiloxStream::SixteenBlocks blocks;
  for (unsigned m = mask; m != 0; m &= m - 1) {
    const std::size_t i = lowestLane(m);
    PhiloxStream::streamBlocks(s.group->seed, s.group->first + i, s.group->form, s.nextBlock[i], blocks);
    std::copy(blocks.begin(), blocks.end(), s.outputs + 64 * i);
    s.nextBlock[i] += 16;
    s.used[i] = 0;
  }
}

// The next deviate of each masked lane's stream (0 elsewhere), openUniform32's (output + 1/2) 2^-32:
// output j of lane i's batch is at 64 i + 16 (j % 4) + j / 4.
[[gnu::always_inline]] VARROW_AVX512 inline __m512d deviates(LaneChain& s, __mmask8 mask) {
  __m512i used = _mm512_load_si512(s.used);
  const __mmask16 spent = _mm512_mask_cmpeq_epi32_mask(mask, used, _mm512_set1_epi32(64));
  if (spent != 0) {
    refill(s, spent);
    used = _mm512_load_si512(s.used);
  }
  const __m512i base = _mm512_setr_epi32(0, 64, 128, 192, 256, 320, 384, 448, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m512i within = _mm512_add_epi32(_mm512_slli_epi32(_mm512_and_si512(used, _mm512_set1_epi32(3)), 4),
                                          _mm512_srli_epi32(used, 2));
  const __m512i bits = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), mask, _mm512_add_epi32(base, within),
                                                   s.outputs, 4);
  _mm512_store_si512(s.used, _mm512_mask_add_epi32(used, mask, used, _mm512_set1_epi32(1)));
  const __m512d value = _mm512_cvtepu32_pd(_mm512_castsi512_si256(bits));
  return _mm512_mul_pd(_mm512_add_pd(value, _mm512_set1_pd(0.5)), _mm512_set1_pd(0x1p-32));
}

// One search of the inversion in the masked lanes, in step across them. Each lane's first x with
// u <= f, x up to its last, is the least such x, so a minimum keeps it while the lanes that have
// it go on computing: only u and f carry from step to step, never a mask. Returns the lanes that
// ran out of steps without one.
VARROW_AVX512 __mmask8 searchLanes(__m512d u, __m512d f, __m512d scaledOdds, __m512d odds, __m512d last, __mmask8 mask,
                                   __m512d& drawn) {
  const __m512d none = _mm512_set1_pd(kInversionSteps + 1.0);
  __m512d first = none;
  for (std::size_t x = 0;; ++x) {
    const __m512d at = _mm512_set1_pd(static_cast<double>(x));
    const __mmask8 inReach = _mm512_mask_cmp_pd_mask(mask, at, last, _CMP_LE_OQ);
    const __mmask8 found = _mm512_mask_cmp_pd_mask(inReach, u, f, _CMP_LE_OQ);
    first = _mm512_mask_min_pd(first, found, first, at);
    // Every lane has found its x or passed its last.
    if (_mm512_mask_cmp_pd_mask(mask, _mm512_min_pd(first, last), at, _CMP_GT_OQ) == 0) break;
    u = _mm512_mask_sub_pd(u, mask, u, f);
    const __m512d ratio = _mm512_sub_pd(_mm512_mul_pd(scaledOdds, _mm512_set1_pd(kInversionReciprocals[x + 1])), odds);
    f = _mm512_mask_mul_pd(f, mask, f, ratio);
  }
  const __mmask8 ran = _mm512_mask_cmp_pd_mask(mask, first, none, _CMP_EQ_OQ);
  drawn = _mm512_mask_mov_pd(drawn, static_cast<__mmask8>(mask & ~ran), first);
  return ran;
}

// Inversion in the masked lanes; a lane that runs out of steps starts a fresh search from a new
// deviate, as the scalar draw does.
VARROW_AVX512 __m512d invertLanes(LaneChain& s, const BinomialProbability& bp, __m512d n, __mmask8 mask,
                                  __m512d drawn) {
  alignas(64) double start[kBinomialLanes];
  _mm512_store_pd(start, _mm512_mul_pd(n, _mm512_set1_pd(bp.logQ)));
  for (unsigned m = mask; m != 0; m &= m - 1) start[lowestLane(m)] = std::exp(start[lowestLane(m)]);
  const __m512d atZero = _mm512_load_pd(start);
  const __m512d odds = _mm512_set1_pd(bp.odds);
  const __m512d scaledOdds = _mm512_mul_pd(_mm512_add_pd(n, _mm512_set1_pd(1.0)), odds);
  const __m512d last = _mm512_min_pd(n, _mm512_set1_pd(kInversionSteps));
  for (__mmask8 pending = mask; pending != 0;)
    pending = searchLanes(deviates(s, pending), atZero, scaledOdds, odds, last, pending, drawn);
  return drawn;
}

// BTRD's constants for each lane's n, as btrdConstants and completeBtrdConstants work them out.
struct BtrdHat {
  __m512d n, npq, spread, a, b, c, inverseVr, mode, alpha, vr;
};

VARROW_AVX512 BtrdHat btrdHat(const BinomialProbability& bp, __m512d n) {
  BtrdHat h;
  const __m512d one = _mm512_set1_pd(1.0);
  h.n = n;
  h.npq = _mm512_mul_pd(n, _mm512_set1_pd(bp.pq));
  h.spread = _mm512_sqrt_pd(h.npq);
  h.b = _mm512_add_pd(_mm512_set1_pd(1.15), _mm512_mul_pd(_mm512_set1_pd(2.53), h.spread));
  h.a = _mm512_add_pd(_mm512_add_pd(_mm512_set1_pd(-0.0873), _mm512_mul_pd(_mm512_set1_pd(0.0248), h.b)),
                      _mm512_set1_pd(0.01 * bp.p));
  h.c = _mm512_add_pd(_mm512_mul_pd(n, _mm512_set1_pd(bp.p)), _mm512_set1_pd(0.5));
  h.inverseVr = _mm512_div_pd(h.b, _mm512_sub_pd(_mm512_mul_pd(_mm512_set1_pd(0.92), h.b), _mm512_set1_pd(4.2)));
  h.mode = _mm512_roundscale_pd(_mm512_mul_pd(_mm512_add_pd(n, one), _mm512_set1_pd(bp.p)),
                                _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  const __m512d inverseB = _mm512_div_pd(one, h.b);
  h.alpha = _mm512_mul_pd(_mm512_add_pd(_mm512_set1_pd(2.83), _mm512_mul_pd(_mm512_set1_pd(5.1), inverseB)), h.spread);
  h.vr = _mm512_sub_pd(_mm512_set1_pd(0.92), _mm512_mul_pd(_mm512_set1_pd(4.2), inverseB));
  return h;
}

VARROW_AVX512 inline __m512d magnitude(__m512d x) { return _mm512_andnot_pd(_mm512_set1_pd(-0.0), x); }

VARROW_AVX512 inline __m512d hatPoint(const BtrdHat& h, __m512d u, __m512d us) {
  const __m512d slope = _mm512_div_pd(_mm512_mul_pd(_mm512_set1_pd(2.0), h.a), us);
  return _mm512_add_pd(_mm512_mul_pd(_mm512_add_pd(slope, h.b), u), h.c);
}

// f(to) / f(from) in the masked lanes, as probabilityRatio forms it, for from <= to <= from + 15.
VARROW_AVX512 __m512d ratioLanes(const BtrdHat& h, double odds, __m512d from, __m512d to, __mmask8 mask) {
  const __m512d one = _mm512_set1_pd(1.0);
  const __m512d above = _mm512_add_pd(h.n, one);
  __m512d numerator = one, denominator = one, power = one, i = _mm512_add_pd(from, one);
  for (__mmask8 m = _mm512_mask_cmp_pd_mask(mask, i, to, _CMP_LE_OQ); m != 0;
       m = _mm512_mask_cmp_pd_mask(mask, i, to, _CMP_LE_OQ)) {
    numerator = _mm512_mask_mul_pd(numerator, m, numerator, _mm512_sub_pd(above, i));
    denominator = _mm512_mask_mul_pd(denominator, m, denominator, i);
    power = _mm512_mask_mul_pd(power, m, power, _mm512_set1_pd(odds));
    i = _mm512_add_pd(i, one);
  }
  return _mm512_div_pd(_mm512_mul_pd(numerator, power), denominator);
}

// The lanes whose point (k, v) btrdAccepts takes: near the mode by the ratios of neighbouring
// probabilities in vectors, farther (logarithms) in scalar code lane by lane.
VARROW_AVX512 __mmask8 acceptedLanes(LaneChain& s, const BinomialProbability& bp, const BtrdHat& h, __m512d k,
                                     __m512d v, __mmask8 mask) {
  const __m512d one = _mm512_set1_pd(1.0);
  const __m512d distance = magnitude(_mm512_sub_pd(k, h.mode));
  const __mmask8 near = _mm512_mask_cmp_pd_mask(mask, distance, _mm512_set1_pd(15.0), _CMP_LE_OQ);
  __mmask8 accepted = 0;
  if (near != 0) {
    const __m512d ratio = ratioLanes(h, bp.odds, _mm512_min_pd(k, h.mode), _mm512_max_pd(k, h.mode), near);
    const __mmask8 up = _mm512_mask_cmp_pd_mask(near, k, h.mode, _CMP_GE_OQ);
    accepted = _mm512_mask_cmp_pd_mask(up, v, ratio, _CMP_LE_OQ) |
               _mm512_mask_cmp_pd_mask(static_cast<__mmask8>(near & ~up), _mm512_mul_pd(v, ratio), one, _CMP_LE_OQ);
  }
  const unsigned far = mask & static_cast<unsigned>(~near);
  if (far == 0) return accepted;
  alignas(64) double ks[kBinomialLanes], vs[kBinomialLanes], npq[kBinomialLanes], mode[kBinomialLanes];
  _mm512_store_pd(ks, k);
  _mm512_store_pd(vs, v);
  _mm512_store_pd(npq, h.npq);
  _mm512_store_pd(mode, h.mode);
  for (unsigned m = far; m != 0; m &= m - 1) {
    const std::size_t i = lowestLane(m);
    if (btrdAcceptsPoint({s.remaining[i], bp.odds, npq[i], mode[i]}, ks[i], vs[i])) accepted |= 1u << i;
  }
  return accepted;
}

// The masked lanes' deviates v fell outside the box (u = v / v_r above 0.86): each takes a second
// deviate for a point under the hat's tails or strips, as the scalar BTRD does, and keeps it if it
// is accepted. Returns the lanes that must start again from a fresh deviate.
VARROW_AVX512 __mmask8 outsideBox(LaneChain& s, const BinomialProbability& bp, const BtrdHat& h, __m512d v,
                                  __m512d u, __mmask8 mask, __m512d& drawn) {
  const __mmask8 tail = _mm512_mask_cmp_pd_mask(mask, u, _mm512_set1_pd(1.0), _CMP_GE_OQ);
  const __m512d w = deviates(s, mask);
  const __m512d t = _mm512_sub_pd(u, _mm512_set1_pd(0.93));
  const __m512d halfWithSign = _mm512_or_pd(_mm512_and_pd(t, _mm512_set1_pd(-0.0)), _mm512_set1_pd(0.5));
  u = _mm512_mask_blend_pd(tail, _mm512_sub_pd(halfWithSign, t), _mm512_sub_pd(w, _mm512_set1_pd(0.5)));
  v = _mm512_mask_blend_pd(tail, _mm512_mul_pd(w, h.vr), v);
  const __m512d us = _mm512_sub_pd(_mm512_set1_pd(0.5), magnitude(u));
  const __m512d k = _mm512_roundscale_pd(hatPoint(h, u, us), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  const __mmask8 inRange = _mm512_mask_cmp_pd_mask(mask, k, _mm512_setzero_pd(), _CMP_NLT_UQ) &
                           _mm512_mask_cmp_pd_mask(mask, k, h.n, _CMP_NGT_UQ);
  if (inRange == 0) return mask;
  const __m512d height = _mm512_div_pd(_mm512_mul_pd(v, h.alpha),
                                       _mm512_add_pd(_mm512_div_pd(h.a, _mm512_mul_pd(us, us)), h.b));
  const __mmask8 accepted = acceptedLanes(s, bp, h, k, height, inRange);
  drawn = _mm512_mask_mov_pd(drawn, accepted, k);
  return static_cast<__mmask8>(mask & ~accepted);
}

// BTRD in the masked lanes, every step in vectors but the acceptance far from the mode: a deviate
// per lane, taken at once in the hat's box, else a point outside it, until every lane has a draw.
VARROW_AVX512 __m512d btrdLanes(LaneChain& s, const BinomialProbability& bp, __m512d n, __mmask8 mask,
                                __m512d drawn) {
  const BtrdHat h = btrdHat(bp, n);
  for (__mmask8 pending = mask; pending != 0;) {
    const __m512d v = deviates(s, pending);
    const __m512d u = _mm512_mul_pd(v, h.inverseVr);
    const __mmask8 box = _mm512_mask_cmp_pd_mask(pending, u, _mm512_set1_pd(0.86), _CMP_LE_OQ);
    const __m512d shifted = _mm512_sub_pd(u, _mm512_set1_pd(0.43));
    const __m512d k = hatPoint(h, shifted, _mm512_sub_pd(_mm512_set1_pd(0.5), magnitude(shifted)));
    drawn = _mm512_mask_roundscale_pd(drawn, box, k, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const auto outside = static_cast<__mmask8>(pending & ~box);
    pending = outside == 0 ? outside : outsideBox(s, bp, h, v, u, outside, drawn);
  }
  return drawn;
}

// Category k in every lane, as drawMultinomialByBinomials takes it: no deviate where nobody is
// left or p is 0 or 1, else inversion for a mean below 10 and BTRD above, then the reflection.
VARROW_AVX512 void drawCategory(LaneChain& s, std::size_t k) {
  const BinomialProbability& bp = s.group->chain[k];
  const __m512d n = _mm512_load_pd(s.remaining);
  const __mmask8 live = _mm512_mask_cmp_pd_mask(s.lanes, n, _mm512_setzero_pd(), _CMP_GT_OQ);
  __m512d drawn = _mm512_setzero_pd();
  if (live != 0 && bp.p != 0.0) {
    const __m512d mean = _mm512_mul_pd(_mm512_add_pd(n, _mm512_set1_pd(1.0)), _mm512_set1_pd(bp.p));
    const __mmask8 small = _mm512_mask_cmp_pd_mask(live, mean, _mm512_set1_pd(kBtrdSmallestMode), _CMP_LT_OQ);
    const auto large = static_cast<__mmask8>(live & ~small);
    if (small != 0) drawn = invertLanes(s, bp, n, small, drawn);
    if (large != 0) drawn = btrdLanes(s, bp, n, large, drawn);
  }
  const __m512d count = bp.reflected ? _mm512_sub_pd(n, drawn) : drawn;
  const __m512d left = _mm512_sub_pd(n, count);
  _mm512_store_pd(s.remaining, left);
  alignas(32) std::int32_t whole[kBinomialLanes];
  _mm256_store_si256(reinterpret_cast<__m256i*>(whole), _mm512_cvtpd_epi32(count));
  for (std::size_t i = 0; i < s.group->counts.size(); ++i) s.group->counts[i][k] = whole[i];
  s.done = _mm512_mask_cmp_pd_mask(s.lanes, left, _mm512_setzero_pd(), _CMP_GT_OQ) == 0;
}

// Once nobody is left in any lane the chain draws nothing more: its later counts are 0.
void finishChain(LaneChain& s, std::size_t from) {
  const LaneGroup& g = *s.group;
  for (const std::span<std::int32_t> counts : g.counts) std::fill(counts.begin() + from, counts.end(), 0);
  for (std::size_t i = 0; i < g.counts.size(); ++i) VARROW_ASSERT(g.open || s.remaining[i] == 0.0);
  if (g.ends.empty()) return;
  // Output j of a batch is word j % 4 of block j / 4 from the batch's first; a spent batch (or
  // none yet) leaves the stream at the block its next batch would start at.
  for (std::size_t i = 0; i < g.ends.size(); ++i) {
    const auto used = static_cast<std::uint32_t>(s.used[i]);
    g.ends[i] = used == 64 ? PhiloxStream::Position{s.nextBlock[i], 0}
                           : PhiloxStream::Position{s.nextBlock[i] - 16 + used / 4, static_cast<int>(used % 4)};
  }
}

// The groups' categories taken in turn, so that the processor has several chains to work on.
VARROW_AVX512 void drawInVectors(std::span<const LaneGroup> groups) {
  std::array<LaneChain, kLaneGroupsAtOnce> chains;
  std::array<std::size_t, kLaneGroupsAtOnce> next{};
  for (std::size_t g = 0; g < groups.size(); ++g) startChain(groups[g], chains[g]);
  for (bool drawing = true; drawing;) {
    drawing = false;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      if (chains[g].done || next[g] == groups[g].chain.size()) continue;
      drawCategory(chains[g], next[g]++);
      drawing = true;
    }
  }
  for (std::size_t g = 0; g < groups.size(); ++g) finishChain(chains[g], next[g]);
}

#pragma GCC diagnostic pop
#endif

}  // namespace

bool binomialLanesInVectors() {
#if VARROW_LANES_AVX512
  return processorHasAvx512();
#else
  return false;
#endif
}

void drawMultinomialLaneGroups(std::span<const LaneGroup> groups, bool vectors) {
  VARROW_ASSERT(groups.size() <= kLaneGroupsAtOnce);
  for (const LaneGroup& g : groups) checkGroup(g);
#if VARROW_LANES_AVX512
  if (vectors && binomialLanesInVectors()) {
    drawInVectors(groups);
    return;
  }
#endif
  (void)vectors;
  for (const LaneGroup& g : groups) drawOneByOne(g);
}

}  // namespace varrow
