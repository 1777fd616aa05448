/*
 * Reports whether the running x86 processor has AVX2, or AVX-512F with AVX-512DQ. Each answer is
 * probed once and then cached; other architectures always get false.
 */
#include "methods/cpu_features.h"

namespace varrow {

#if defined(__x86_64__) || defined(__i386__)

bool processorHasAvx2() {
  // A static local is initialised once, even with threads, so the probe runs only on the first
  // call.
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

bool processorHasAvx512() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512dq") != 0;
  }();
  return has;
}

#else

bool processorHasAvx2() { return false; }
bool processorHasAvx512() { return false; }

#endif

}  // namespace varrow
