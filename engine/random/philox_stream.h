#pragma once
// A counter-based stream of random numbers: Philox4x32-10 of Salmon, Moraes, Dror and Shaw (2011),
// "Parallel random numbers: as easy as 1, 2, 3" (SC11), from their Random123 headers. A stream is
// named by (seed, replication, form) and computed, not stepped, so replication r's samples are
// the same whichever thread draws them and whatever was drawn before.

#include <array>
#include <cstddef>
#include <cstdint>

#include <Random123/philox.h>

namespace varrow {

class PhiloxStream {
 public:
  // 53-bit integers, so that a uniform deviate formed as value / 2^53 is exact and below 1.
  using result_type = std::uint64_t;
  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return (result_type{1} << 53) - 1; }

  // The key is (seed, form); the counter's top three words are the replication's two halves
  // and a zero, its lowest word counts the blocks of four outputs within the stream (2^32 blocks,
  // far more than any sample takes).
  PhiloxStream(std::uint32_t seed, std::uint64_t replication, std::uint32_t form);

  // The next value: two 32-bit outputs of the block in turn, high then low, cut to 53 bits.
  result_type operator()() {
    if (next_ > 2) refill();
    const std::uint64_t high = block_[next_];
    const std::uint64_t low = block_[next_ + 1];
    next_ += 2;
    return ((high << 32) | low) >> 11;
  }

  // A uniform deviate in [0, 1): the next value times 2^-53.
  double uniform() { return static_cast<double>((*this)()) * 0x1p-53; }

  // A coarser deviate in (0, 1) from one 32-bit output alone, (output + 1/2) 2^-32, at half the
  // cost in blocks. After it the next value starts a new block if fewer than two outputs are left.
  double openUniform32() {
    if (next_ == 4) refill();
    return (static_cast<double>(block_[next_++]) + 0.5) * 0x1p-32;
  }

  // The next 32-bit output itself, uniform on 0 .. 2^32 - 1; as for openUniform32, a later value
  // starts a new block if fewer than two outputs are left.
  std::uint32_t bits32() {
    if (next_ == 4) refill();
    return block_[next_++];
  }

  // Whether the current block is used up, so that the next four bits32() are the next block.
  bool atBlockEnd() const { return next_ == 4; }

  // Where the stream stands for its 32-bit reads: the next bits32() or openUniform32() gives word
  // `word` (0 to 3) of block `block`.
  struct Position {
    std::uint32_t block = 0;
    int word = 0;
  };
  Position position() const { return next_ == 4 ? Position{counter_[0], 0} : Position{counter_[0] - 1, next_}; }

  // Moves a stream to a position, as if it had been read up to there.
  void seek(Position at) {
    counter_[0] = at.block;
    next_ = 4;
    if (at.word == 0) return;
    refill();
    next_ = at.word;
  }

  // At a block's end (atBlockEnd()), the next block's four outputs: what four bits32() would give.
  r123::Philox4x32::ctr_type takeBlock() {
    const r123::Philox4x32::ctr_type out = r123::Philox4x32()(counter_, key_);
    ++counter_[0];
    return out;
  }

  // Eight blocks' outputs word by word: entry 8 w + b is word w of the b-th block.
  using EightBlocks = std::array<std::uint32_t, 32>;

  // At a block's end (atBlockEnd()), the next eight blocks, as eight takeBlock() would give them
  // but in the order above; the stream moves past them.
  void takeEightBlocks(EightBlocks& out) {
    if (ahead_) {
      takeEightAhead(out);
    } else {
      eightBlocks(counter_, key_, wide_, out);
    }
    counter_[0] += 8;
  }

  // Whether this processor computes eight blocks at once in 256-bit vectors (AVX2).
  static bool wideAvailable();

  // Whether refills take their blocks from sixteen computed ahead at once in vectors rather than
  // one at a time. The outputs are the same; it pays when a stream is read far enough to use
  // most of the sixteen, as a sample's chain of binomials is.
  void computeAhead(bool ahead) { ahead_ = ahead && wideAvailable(); }

  // Whether takeEightBlocks uses the vectors (the default where the processor has them) or the
  // blocks one at a time; both give the same outputs, and a test draws by each.
  void useWide(bool wide) { wide_ = wide && wideAvailable(); }

  // Sixteen blocks' outputs word by word: entry 16 w + b is word w of the b-th block.
  using SixteenBlocks = std::array<std::uint32_t, 64>;

  // Whether this processor computes sixteen blocks at once in 512-bit vectors (AVX-512F).
  static bool wide512Available();

  // As eightBlocks for sixteen counters: in 512-bit vectors when wide and the processor has
  // them, else as two eightBlocks.
  static void sixteenBlocks(r123::Philox4x32::ctr_type first, r123::Philox4x32::key_type key, bool wide,
                            SixteenBlocks& out);

  // Sixteen blocks of stream (seed, replication, form) from block first on, laid out as
  // sixteenBlocks lays them out: output j of a fresh stream read by bits32() alone (or by
  // openUniform32()) is entry 16 (j % 4) + (j / 4) % 16 of the batch from block 16 (j / 64).
  static void streamBlocks(std::uint32_t seed, std::uint64_t replication, std::uint32_t form, std::uint32_t first,
                           SixteenBlocks& out) {
    sixteenBlocks({{first, static_cast<std::uint32_t>(replication), static_cast<std::uint32_t>(replication >> 32), 0}},
                  {{seed, form}}, true, out);
  }

  // The raw bijection, for a known-answer test: Philox4x32-10 of counter under key.
  static r123::Philox4x32::ctr_type block(r123::Philox4x32::ctr_type counter, r123::Philox4x32::key_type key);

  // Philox4x32-10 of the eight counters (first[0] + b mod 2^32, first[1], first[2], first[3]),
  // b = 0..7, under key, into out as above; wide asks for the vectors when the processor has them.
  static void eightBlocks(r123::Philox4x32::ctr_type first, r123::Philox4x32::key_type key, bool wide,
                          EightBlocks& out);

 private:
  void refill() {
    if (!ahead_) {
      block_ = r123::Philox4x32()(counter_, key_);
    } else {
      const std::uint32_t offset = aheadOffset(1);
      for (std::size_t w = 0; w < 4; ++w) block_[w] = aheadBlocks_[16 * w + offset];
    }
    ++counter_[0];
    next_ = 0;
  }

  // Where counter_'s block lies among the sixteen computed ahead, computing sixteen from it when
  // they do not hold it and the blocks - 1 after it. They are a cache of the bijection at their
  // counters, so takeBlock, which computes its own, need not know of them. Only the lowest
  // counter word ever moves.
  std::uint32_t aheadOffset(std::uint32_t blocks) {
    const std::uint32_t offset = counter_[0] - aheadFirst_;
    if (aheadReady_ && offset <= 16 - blocks) return offset;
    computeSixteenAhead();
    return 0;
  }

  // The sixteen blocks from counter_ on.
  void computeSixteenAhead();

  // takeEightBlocks from the blocks computed ahead.
  void takeEightAhead(EightBlocks& out);

  r123::Philox4x32::key_type key_;
  r123::Philox4x32::ctr_type counter_;
  r123::Philox4x32::ctr_type block_;
  int next_ = 4;
  bool wide_ = wideAvailable();
  bool ahead_ = false;
  bool aheadReady_ = false;
  std::uint32_t aheadFirst_ = 0;  // the lowest counter word of the first block computed ahead
  SixteenBlocks aheadBlocks_;  // read only once computed: a stream is made per sample, and clearing
                               // them first would cost as much as a block
};

}  // namespace varrow
