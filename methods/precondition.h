#pragma once
// Checks for programmer errors (mismatched lengths and the like) in the numeric kernels. Active in
// debug builds and in the sanitizer build (VARROW_CHECKED); compiled out otherwise.

#if !defined(NDEBUG) || defined(VARROW_CHECKED)
#include <cstdio>
#include <cstdlib>

namespace varrow::detail {

[[noreturn]] inline void preconditionFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: precondition failed: %s\n", file, line, condition);
  std::abort();
}

}  // namespace varrow::detail

#define VARROW_PRECONDITION(condition) \
  ((condition) ? static_cast<void>(0) : ::varrow::detail::preconditionFailed(#condition, __FILE__, __LINE__))
#else
#define VARROW_PRECONDITION(condition) static_cast<void>(0)
#endif
