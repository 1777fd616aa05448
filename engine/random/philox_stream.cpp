/*
 * Computes Philox4x32-10 blocks for PhiloxStream, either one at a time through Random123 or eight
 * or sixteen at once in AVX2 or AVX-512F vectors, with the route chosen at run time from processor
 * feature checks. eightBlocks and sixteenBlocks are the entry points. Both store word w of block b
 * at 8 w + b or 16 w + b, so callers read the same layout whichever route ran. computeSixteenAhead
 * fills a stream's cache from its current counter and records where the cache starts;
 * takeEightAhead copies eight blocks from the offset that aheadOffset finds.
 */
#include "engine/random/philox_stream.h"

#include "methods/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// The macro is defined on any x86 build, but each call still checks wideAvailable or
// wide512Available, so the same binary also runs on processors without the vector instructions.
#define VARROW_PHILOX_AVX2 1
#endif

namespace varrow {
namespace {

void eightBlocksPlain(r123::Philox4x32::ctr_type counter, r123::Philox4x32::key_type key,
                      PhiloxStream::EightBlocks& out) {
  for (std::size_t b = 0; b < 8; ++b) {
    const r123::Philox4x32::ctr_type block = r123::Philox4x32()(counter, key);
    // Transposes the block into word-major order, the same layout the vector routes store with one
    // vector per word.
    for (std::size_t w = 0; w < 4; ++w) out[8 * w + b] = block[w];
    // Only the lowest counter word steps, wrapping mod 2^32 in the same way as the vector lanes'
    // 32-bit adds.
    ++counter[0];
  }
}

#ifdef VARROW_PHILOX_AVX2

// The 32 x 32 -> 64-bit products of every lane by m: _mm256_mul_epu32 multiplies the even lanes,
// so the odd ones are shifted down for a second product, and the halves are put back in place.
__attribute__((target("avx2"))) inline void mulHiLo(__m256i a, __m256i m, __m256i& hi, __m256i& lo) {
  const __m256i even = _mm256_mul_epu32(a, m);
  const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(a, 32), m);
  // Mask 0xAA takes the odd 32-bit lanes from the second operand. Even lanes keep the low half of
  // their own product, and odd lanes take the low half of theirs, shifted up into place.
  lo = _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
  // Even lanes take their product's high half shifted down, and odd lanes already hold theirs in
  // the upper half.
  hi = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
}

// Ten rounds of Philox4x32 on eight counters side by side, one vector per word, each round as
// Random123's: the key bumped before every round after the first.
__attribute__((target("avx2"))) void eightBlocksAvx2(r123::Philox4x32::ctr_type counter,
                                                     r123::Philox4x32::key_type key,
                                                     PhiloxStream::EightBlocks& out) {
  const __m256i m0 = _mm256_set1_epi32(static_cast<int>(PHILOX_M4x32_0));
  const __m256i m1 = _mm256_set1_epi32(static_cast<int>(PHILOX_M4x32_1));
  // Lane b holds counter[0] + b, so the eight lanes are eight consecutive blocks sharing the other
  // three counter words.
  __m256i c0 = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(counter[0])), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  __m256i c1 = _mm256_set1_epi32(static_cast<int>(counter[1]));
  __m256i c2 = _mm256_set1_epi32(static_cast<int>(counter[2]));
  __m256i c3 = _mm256_set1_epi32(static_cast<int>(counter[3]));
  std::uint32_t k0 = key[0], k1 = key[1];
  for (int round = 0; round < 10; ++round) {
    if (round > 0) {
      k0 += PHILOX_W32_0;
      k1 += PHILOX_W32_1;
    }
    __m256i hi0, lo0, hi1, lo1;
    // Both products are taken before c0 and c2 are overwritten, because the new words depend on
    // their old values.
    mulHiLo(c0, m0, hi0, lo0);
    mulHiLo(c2, m1, hi1, lo1);
    c0 = _mm256_xor_si256(_mm256_xor_si256(hi1, c1), _mm256_set1_epi32(static_cast<int>(k0)));
    c1 = lo1;
    c2 = _mm256_xor_si256(_mm256_xor_si256(hi0, c3), _mm256_set1_epi32(static_cast<int>(k1)));
    c3 = lo0;
  }
  // Unaligned stores are used because a std::array of uint32_t guarantees only 4-byte alignment.
  // Vector w lands at entries 8 w to 8 w + 7.
  auto* words = reinterpret_cast<__m256i*>(out.data());
  _mm256_storeu_si256(words, c0);
  _mm256_storeu_si256(words + 1, c1);
  _mm256_storeu_si256(words + 2, c2);
  _mm256_storeu_si256(words + 3, c3);
}

// The same rounds on sixteen counters in 512-bit vectors, into out as word w of block b at 16 w + b.
// GCC 12's shift and multiply intrinsics pass an undefined vector on purpose, which its
// -Wuninitialized (and, in unoptimised builds, -Wmaybe-uninitialized) takes for a fault.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f"))) inline void mulHiLo512(__m512i a, __m512i m, __m512i& hi, __m512i& lo) {
  const __m512i even = _mm512_mul_epu32(a, m);
  const __m512i odd = _mm512_mul_epu32(_mm512_srli_epi64(a, 32), m);
  lo = _mm512_mask_blend_epi32(0xAAAA, even, _mm512_slli_epi64(odd, 32));
  hi = _mm512_mask_blend_epi32(0xAAAA, _mm512_srli_epi64(even, 32), odd);
}

__attribute__((target("avx512f"))) void sixteenBlocksAvx512(r123::Philox4x32::ctr_type counter,
                                                           r123::Philox4x32::key_type key, std::uint32_t* out) {
  const __m512i m0 = _mm512_set1_epi32(static_cast<int>(PHILOX_M4x32_0));
  const __m512i m1 = _mm512_set1_epi32(static_cast<int>(PHILOX_M4x32_1));
  __m512i c0 = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(counter[0])),
                                _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
  __m512i c1 = _mm512_set1_epi32(static_cast<int>(counter[1]));
  __m512i c2 = _mm512_set1_epi32(static_cast<int>(counter[2]));
  __m512i c3 = _mm512_set1_epi32(static_cast<int>(counter[3]));
  std::uint32_t k0 = key[0], k1 = key[1];
  for (int round = 0; round < 10; ++round) {
    if (round > 0) {
      k0 += PHILOX_W32_0;
      k1 += PHILOX_W32_1;
    }
    __m512i hi0, lo0, hi1, lo1;
    mulHiLo512(c0, m0, hi0, lo0);
    mulHiLo512(c2, m1, hi1, lo1);
    c0 = _mm512_xor_si512(_mm512_xor_si512(hi1, c1), _mm512_set1_epi32(static_cast<int>(k0)));
    c1 = lo1;
    c2 = _mm512_xor_si512(_mm512_xor_si512(hi0, c3), _mm512_set1_epi32(static_cast<int>(k1)));
    c3 = lo0;
  }
  _mm512_storeu_si512(out, c0);
  _mm512_storeu_si512(out + 16, c1);
  _mm512_storeu_si512(out + 32, c2);
  _mm512_storeu_si512(out + 48, c3);
}
#pragma GCC diagnostic pop

#endif

}  // namespace

// next_ starts at 4, so the first read computes block 0 with a counter of (0, low half of
// replication, high half, 0).
PhiloxStream::PhiloxStream(std::uint32_t seed, std::uint64_t replication, std::uint32_t form)
    : key_{{seed, form}},
      counter_{{0, static_cast<std::uint32_t>(replication), static_cast<std::uint32_t>(replication >> 32), 0}},
      block_{} {}

r123::Philox4x32::ctr_type PhiloxStream::block(r123::Philox4x32::ctr_type counter, r123::Philox4x32::key_type key) {
  return r123::Philox4x32()(counter, key);
}

bool PhiloxStream::wideAvailable() {
#ifdef VARROW_PHILOX_AVX2
  return processorHasAvx2();
#else
  return false;
#endif
}

void PhiloxStream::computeSixteenAhead() {
  sixteenBlocks(counter_, key_, wide_, aheadBlocks_);
  // Later blocks are then found at counter_[0] - aheadFirst_. For example, a cache computed at
  // block 40 serves block 45 from column 5.
  aheadFirst_ = counter_[0];
  aheadReady_ = true;
}

void PhiloxStream::takeEightAhead(EightBlocks& out) {
  const std::uint32_t offset = aheadOffset(8);
  // aheadOffset(8) returns at most 8, so offset + b stays below 16.
  for (std::size_t w = 0; w < 4; ++w)
    for (std::size_t b = 0; b < 8; ++b) out[8 * w + b] = aheadBlocks_[16 * w + offset + b];
}

void PhiloxStream::sixteenBlocks(r123::Philox4x32::ctr_type first, r123::Philox4x32::key_type key, bool wide,
                                 SixteenBlocks& out) {
#ifdef VARROW_PHILOX_AVX2
  // The 512-bit route is taken only when wide is set, so a stream with useWide(false) computes its
  // cache from plain blocks, which give the same outputs.
  if (wide && wide512Available()) {
    sixteenBlocksAvx512(first, key, out.data());
    return;
  }
#endif
  // The two halves fill columns 8 half + b, with first[0] moved on by 8 for the second,
  // reproducing the 512-bit layout.
  for (std::size_t half = 0; half < 2; ++half) {
    EightBlocks eight;
    eightBlocks(first, key, wide, eight);
    for (std::size_t w = 0; w < 4; ++w)
      for (std::size_t b = 0; b < 8; ++b) out[16 * w + 8 * half + b] = eight[8 * w + b];
    first[0] += 8;
  }
}

bool PhiloxStream::wide512Available() {
#ifdef VARROW_PHILOX_AVX2
  return processorHasAvx512();
#else
  return false;
#endif
}

void PhiloxStream::eightBlocks(r123::Philox4x32::ctr_type first, r123::Philox4x32::key_type key, bool wide,
                               EightBlocks& out) {
#ifdef VARROW_PHILOX_AVX2
  if (wide && wideAvailable()) {
    eightBlocksAvx2(first, key, out);
    return;
  }
#endif
  (void)wide;
  // This route is taken when wide is off, the processor lacks AVX2, or the build is not x86.
  eightBlocksPlain(first, key, out);
}

}  // namespace varrow
