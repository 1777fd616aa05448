#pragma once
// Whether this build runs checked or under a sanitizer, which slows a bootstrap several times:
// tests that draw thousands of large samples take fewer there and widen their bounds to match.

#include <cstdint>

#if defined(VARROW_CHECKED) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VARROW_SLOW_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VARROW_SLOW_BUILD 1
#endif
#endif

namespace varrow::testutil {

#ifdef VARROW_SLOW_BUILD
inline constexpr std::uint32_t kBootstrapReplications = 1000;
#else
inline constexpr std::uint32_t kBootstrapReplications = 5000;
#endif

}  // namespace varrow::testutil
