/*
 * Prints the failed condition with its file and line to stderr, then aborts.
 */
#include "engine/checks.h"

#include <cstdio>
#include <cstdlib>

namespace varrow::detail {

void expectFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: precondition failed: %s\n", file, line, condition);
  std::abort();
}

}  // namespace varrow::detail
