#include "engine/random/multinomial_sampler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

#include "methods/check.h"

namespace varrow {
namespace {

// A binomial costs about as much as placing this many examinees one at a time (measured with
// ./bench.sh), so a category expected to hold fewer is cheaper placed examinee by examinee.
constexpr double kSmallCount = 16.0;

// The alias table's columns are a power of two, at most this many, so that one output's top
// bits pick a column and the rest, at least 20 of them, decide between its two categories.
constexpr std::size_t kMostColumns = 4096;

}  // namespace

MultinomialSampler::MultinomialSampler(std::span<const double> proportions, std::int32_t plannedSize)
    : categories_(proportions.size()) {
  VARROW_ASSERT(plannedSize >= 0);
  double total = 0.0;
  for (std::size_t k = 0; k < proportions.size(); ++k) {
    VARROW_ASSERT(proportions[k] >= 0.0);
    total += proportions[k];
    if (proportions[k] > 0.0) order_.push_back(static_cast<std::uint32_t>(k));
  }
  VARROW_ASSERT(total > 0.0);
  std::stable_sort(order_.begin(), order_.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return proportions[a] > proportions[b]; });
  std::vector<double> sorted(order_.size());
  for (std::size_t i = 0; i < order_.size(); ++i) sorted[i] = proportions[order_[i]];
  std::vector<double> conditional(sorted.size());
  conditionalProportions(sorted, conditional);
  chain_.resize(sorted.size());
  prepareChain(conditional, chain_);

  const double planned = plannedSize;
  head_ = 0;
  while (head_ < sorted.size() && planned * (sorted[head_] / total) >= kSmallCount) ++head_;
  const std::size_t positive = sorted.size();
  if (positive - head_ > kMostColumns) head_ = positive - kMostColumns;
  if (positive - head_ < 2) {
    head_ = positive;
    return;
  }
  buildAlias(std::span(sorted).subspan(head_));
  oneByOneLimit_ = static_cast<std::int32_t>(2.0 * kSmallCount * static_cast<double>(positive - head_));
}

// Integer weights of exactly 2^32 in all, then Vose's pairing of a column's short category with
// a long one, in integers, so that no rounding leaks probability from one category to another.
void MultinomialSampler::buildAlias(std::span<const double> tail) {
  constexpr double kUnits = 4294967296.0;  // 2^32
  const double tailTotal = std::accumulate(tail.begin(), tail.end(), 0.0);
  const std::size_t columns = std::bit_ceil(tail.size());
  std::vector<std::uint64_t> weight(columns, 0);
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    weight[i] = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(tail[i] / tailTotal * kUnits)));
    sum += weight[i];
  }
  // The first is the largest, far above the few units rounding moves.
  weight[0] = weight[0] + (std::uint64_t{1} << 32) - sum;
  shift_ = 32 - std::countr_zero(columns);
  const std::uint64_t capacity = (std::uint64_t{1} << 32) / columns;
  const std::size_t head = head_;
  auto category = [&](std::size_t i) { return i < tail.size() ? order_[head + i] : order_[head]; };
  std::vector<std::size_t> shorter, longer;
  for (std::size_t i = columns; i-- > 0;) (weight[i] < capacity ? shorter : longer).push_back(i);
  columns_.assign(3 * columns, 0);
  auto set = [&](std::size_t i, std::uint64_t threshold, std::uint32_t own, std::uint32_t alias) {
    columns_[3 * i] = static_cast<std::uint32_t>(threshold);
    columns_[3 * i + 1] = own;
    columns_[3 * i + 2] = alias;
  };
  while (!shorter.empty() && !longer.empty()) {
    const std::size_t s = shorter.back(), l = longer.back();
    shorter.pop_back();
    set(s, weight[s], category(s), category(l));
    weight[l] -= capacity - weight[s];
    if (weight[l] < capacity) {
      longer.pop_back();
      shorter.push_back(l);
    }
  }
  // Exact sums leave only full columns here.
  for (const std::size_t i : longer) set(i, capacity, category(i), category(i));
  for (const std::size_t i : shorter) set(i, capacity, category(i), category(i));
}

namespace {

// One examinee's category from one output: its top bits pick a column, the rest the column's own
// category or its alias, without a branch, as the choice is a coin toss the processor cannot foresee.
struct AliasPick {
  const std::uint32_t* table;  // threshold, own, alias per column
  int shift;
  std::uint32_t low;
  std::uint32_t operator()(std::uint32_t u) const {
    const std::uint32_t* c = table + 3 * static_cast<std::size_t>(u >> shift);
    const std::uint32_t own = 0u - static_cast<std::uint32_t>((u & low) < c[0]);
    return (c[1] & own) | (c[2] & ~own);
  }
};

}  // namespace

void MultinomialSampler::placeOneByOne(PhiloxStream& stream, std::int32_t n, std::span<std::int32_t> counts) const {
  const AliasPick pick{columns_.data(), shift_, (std::uint32_t{1} << shift_) - 1};
  std::int32_t* const out = counts.data();
  std::int32_t i = 0;
  for (; i < n && !stream.atBlockEnd(); ++i) ++out[pick(stream.bits32())];
  // Eight blocks at a time, 32 examinees: the blocks' rounds then run side by side. A count does
  // not depend on the order its examinees are placed in, only on which outputs place them.
  PhiloxStream::EightBlocks eight;
  for (; n - i >= 32; i += 32) {
    stream.takeEightBlocks(eight);
    for (const std::uint32_t u : eight) ++out[pick(u)];
  }
  // Whole blocks, four examinees each, the stream's state kept out of the loop.
  for (; n - i >= 4; i += 4) {
    const r123::Philox4x32::ctr_type b = stream.takeBlock();
    const std::uint32_t j0 = pick(b[0]), j1 = pick(b[1]), j2 = pick(b[2]), j3 = pick(b[3]);
    ++out[j0];
    ++out[j1];
    ++out[j2];
    ++out[j3];
  }
  for (; i < n; ++i) ++out[pick(stream.bits32())];
}

void MultinomialSampler::finish(PhiloxStream& stream, std::int32_t left, std::span<std::int32_t> counts) const {
  if (left == 0) return;
  if (!columns_.empty() && left <= oneByOneLimit_) {
    placeOneByOne(stream, left, counts);
    return;
  }
  for (std::size_t k = head_; k < chain_.size() && left > 0; ++k) {
    const std::int32_t drawn = drawBinomial(stream, left, chain_[k]);
    counts[order_[k]] = drawn;
    left -= drawn;
  }
  VARROW_ASSERT(left == 0);
}

void MultinomialSampler::draw(PhiloxStream& stream, std::int32_t n, std::span<std::int32_t> counts) const {
  VARROW_ASSERT(n >= 0 && counts.size() == categories_);
  std::fill(counts.begin(), counts.end(), 0);
  std::int32_t left = n;
  for (std::size_t k = 0; k < head_ && left > 0; ++k) {
    const std::int32_t drawn = drawBinomial(stream, left, chain_[k]);
    counts[order_[k]] = drawn;
    left -= drawn;
  }
  finish(stream, left, counts);
}

void MultinomialSampler::finishDraw(PhiloxStream& stream, std::int32_t n, std::span<const std::int32_t> head,
                                    std::span<std::int32_t> counts) const {
  VARROW_ASSERT(n >= 0 && head.size() == head_ && counts.size() == categories_);
  std::fill(counts.begin(), counts.end(), 0);
  std::int32_t left = n;
  for (std::size_t k = 0; k < head_; ++k) {
    counts[order_[k]] = head[k];
    left -= head[k];
  }
  finish(stream, left, counts);
}

void MultinomialSampler::drawPair(const Draw& first, const Draw& second) {
  const MultinomialSampler& a = *first.sampler;
  const MultinomialSampler& b = *second.sampler;
  VARROW_ASSERT(first.n >= 0 && first.counts.size() == a.categories_);
  VARROW_ASSERT(second.n >= 0 && second.counts.size() == b.categories_);
  std::fill(first.counts.begin(), first.counts.end(), 0);
  std::fill(second.counts.begin(), second.counts.end(), 0);
  std::int32_t aLeft = first.n, bLeft = second.n;
  const std::size_t longest = std::max(a.head_, b.head_);
  for (std::size_t k = 0; k < longest; ++k) {
    if (k < a.head_ && aLeft > 0) {
      const std::int32_t drawn = drawBinomial(*first.stream, aLeft, a.chain_[k]);
      first.counts[a.order_[k]] = drawn;
      aLeft -= drawn;
    }
    if (k < b.head_ && bLeft > 0) {
      const std::int32_t drawn = drawBinomial(*second.stream, bLeft, b.chain_[k]);
      second.counts[b.order_[k]] = drawn;
      bLeft -= drawn;
    }
  }
  a.finish(*first.stream, aLeft, first.counts);
  b.finish(*second.stream, bLeft, second.counts);
}

}  // namespace varrow
