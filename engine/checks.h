#pragma once
// Precondition checks for programmer errors (mismatched lengths, indices past a table). They
// stay active in debug builds and in the sanitizer build, which defines VARROW_CHECKED, and
// compile to nothing in release builds.

namespace varrow::detail {

[[noreturn]] void expectFailed(const char* condition, const char* file, int line);

}  // namespace varrow::detail

#if !defined(NDEBUG) || defined(VARROW_CHECKED)
#define VARROW_EXPECT(condition) \
  ((condition) ? static_cast<void>(0) : ::varrow::detail::expectFailed(#condition, __FILE__, __LINE__))
#else
// Unevaluated, so the condition's variables still count as used.
#define VARROW_EXPECT(condition) static_cast<void>(sizeof(!(condition)))
#endif
