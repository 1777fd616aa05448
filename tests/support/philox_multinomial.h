#pragma once
// Multinomial samples for checking analytic standard errors against a bootstrap, independent of
// the program's own generator: one Philox4x32 uniform per examinee, mapped to a score by the
// inverse of the cumulative distribution. Counter-based, so every (stream, draw) pair has its own
// uniforms and a sample never depends on the order samples are taken in.

#include <Random123/philox.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace varrow::testutil {

class PhiloxMultinomial {
 public:
  // p: the probabilities of the scores 0..n-1 (a total of 1 up to rounding).
  PhiloxMultinomial(std::span<const double> p, std::uint32_t seed) : cumulative_(p.size()), key_{{seed, 0u}} {
    double sum = 0.0;
    for (std::size_t k = 0; k < p.size(); ++k) cumulative_[k] = sum += p[k];
    // Every uniform lies below 1, so the last score must take whatever rounding left over.
    cumulative_.back() = 1.0;
    guide_.resize(4 * p.size());
    std::size_t k = 0;
    for (std::size_t t = 0; t < guide_.size(); ++t) {
      const double u = static_cast<double>(t) / static_cast<double>(guide_.size());
      while (cumulative_[k] <= u) ++k;
      guide_[t] = k;
    }
  }

  // counts (n entries) receives the score counts of N examinees: sample `draw` of stream `stream`.
  void sample(std::uint32_t stream, std::uint32_t draw, std::uint32_t N, std::span<double> counts) const {
    for (double& c : counts) c = 0.0;
    r123::Philox4x32 philox;
    for (std::uint32_t block = 0; 4 * block < N; ++block) {
      const r123::Philox4x32::ctr_type counter{{draw, stream, block, 0u}};
      const r123::Philox4x32::ctr_type bits = philox(counter, key_);
      for (std::uint32_t q = 0; q < 4 && 4 * block + q < N; ++q) counts[scoreOf(bits.v[q])] += 1.0;
    }
  }

 private:
  std::size_t scoreOf(std::uint32_t bits) const {
    const double u = (static_cast<double>(bits) + 0.5) * 0x1p-32;
    std::size_t k = guide_[static_cast<std::size_t>(u * static_cast<double>(guide_.size()))];
    while (cumulative_[k] <= u) ++k;
    return k;
  }

  std::vector<double> cumulative_;
  std::vector<std::size_t> guide_;
  r123::Philox4x32::key_type key_;
};

}  // namespace varrow::testutil
