#pragma once
// Multinomial samples from a Philox stream at a cost of about min(binomial, mean count x one
// examinee) per category, rather than a binomial for every category.
//
// The positive categories are taken largest first. The large ones are drawn as a chain of
// conditional binomials (engine/random/binomial_sampling.h); once only the small ones are left,
// the examinees still to place are placed one at a time by Walker's alias method (Walker, 1977,
// "An efficient method for generating discrete random variables with general distributions", ACM
// Transactions on Mathematical Software 3(3), 253-256; built as Vose, 1991, IEEE Transactions on
// Software Engineering 17(9), 972-975), one 32-bit output each. Either way the sample is
// multinomial: given the count left after the large categories, the small ones' counts are
// multinomial over their proportions rescaled to sum to 1, which is what both routes draw.
//
// The alias table holds each small category's rescaled proportion as a whole number of 2^-32
// (rounded, at least one unit for a positive proportion), so its probabilities are exact to
// about 2^-32 each, the resolution of the binomials' own 32-bit deviates. Where the chain stops
// depends on the sample size the sampler is prepared for, and on the count actually left: a
// count far above that size goes on by binomials, so that every sample costs O(K).

#include <cstdint>
#include <span>
#include <vector>

#include "engine/random/binomial_sampling.h"
#include "engine/random/philox_stream.h"

namespace varrow {

class MultinomialSampler {
 public:
  // proportions: the categories' proportions (none negative, some positive, need not sum to 1);
  // plannedSize: the sample size most draws will take (at least 0), which only sets where the
  // chain of binomials gives way to single examinees. Throws std::bad_alloc.
  MultinomialSampler(std::span<const double> proportions, std::int32_t plannedSize);

  // The number of categories.
  std::size_t size() const { return categories_; }

  // Writes the counts of a sample of n examinees (0 <= n < 2^31) into counts (size() entries).
  void draw(PhiloxStream& stream, std::int32_t n, std::span<std::int32_t> counts) const;

  // One sample to draw with drawSamplePair.
  struct Draw {
    const MultinomialSampler* sampler;
    PhiloxStream* stream;
    std::int32_t n;
    std::span<std::int32_t> counts;
  };

  // Draws two samples, the binomials of the two chains taken in turn so that the processor works
  // on both at once; the counts are those of draw on each alone.
  static void drawPair(const Draw& first, const Draw& second);

  // How many leading categories (largest first) the binomials take before single examinees may,
  // for a test that reaches both routes.
  std::size_t chainLength() const { return head_; }

  // A draw in two parts, for samples whose first binomials are drawn elsewhere (in vector lanes):
  // the chain's first chainLength() entries, as an open chain of binomials; the category of each
  // (largest first); then, from the same stream just after them, the rest of the sample. Given
  // the first part's counts `head` and its stream, finishDraw writes counts exactly as draw does.
  std::span<const BinomialProbability> headChain() const { return std::span(chain_).first(head_); }
  void finishDraw(PhiloxStream& stream, std::int32_t n, std::span<const std::int32_t> head,
                  std::span<std::int32_t> counts) const;

 private:
  // Places n examinees by the alias table, adding to counts.
  void placeOneByOne(PhiloxStream& stream, std::int32_t n, std::span<std::int32_t> counts) const;
  // Draws the categories after the chain's first head_ entries, from `left` examinees.
  void finish(PhiloxStream& stream, std::int32_t left, std::span<std::int32_t> counts) const;
  void buildAlias(std::span<const double> proportions);

  std::size_t categories_ = 0;
  std::vector<std::uint32_t> order_;        // the positive categories, largest first
  std::vector<BinomialProbability> chain_;  // their conditional proportions in that order
  std::size_t head_ = 0;                    // chain entries always drawn by binomials
  // Three entries a column, a power of two of columns (empty: no alias table): the column's own
  // category is taken when an output's low bits lie below the first, the second is that
  // category, the third its alias.
  std::vector<std::uint32_t> columns_;
  int shift_ = 0;                           // 32 - log2(columns)
  std::int32_t oneByOneLimit_ = 0;          // most examinees placed one at a time
};

}  // namespace varrow
