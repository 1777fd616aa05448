#include "engine/random/philox_stream.h"

namespace varrow {

PhiloxStream::PhiloxStream(std::uint32_t seed, std::uint64_t replication, std::uint32_t form)
    : key_{{seed, form}},
      counter_{{0, static_cast<std::uint32_t>(replication), static_cast<std::uint32_t>(replication >> 32), 0}},
      block_{} {}

r123::Philox4x32::ctr_type PhiloxStream::block(r123::Philox4x32::ctr_type counter, r123::Philox4x32::key_type key) {
  return r123::Philox4x32()(counter, key);
}

}  // namespace varrow
