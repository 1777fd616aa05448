#pragma once
// Precondition checks for programmer errors (bad indices, mismatched ranges). They are live in
// debug builds and in the sanitizer build (VARROW_CHECKED), and cost nothing in release builds.

#if !defined(NDEBUG) || defined(VARROW_CHECKED)
#include <cstdio>
#include <cstdlib>
#define VARROW_CHECKS_ENABLED 1
#define VARROW_ASSERT(condition)                                                                   \
  do {                                                                                             \
    if (!(condition)) {                                                                            \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);           \
      std::abort();                                                                                \
    }                                                                                              \
  } while (false)
#else
#define VARROW_CHECKS_ENABLED 0
// Unevaluated, so the condition's variables still count as used.
#define VARROW_ASSERT(condition) static_cast<void>(sizeof(!(condition)))
#endif
