#pragma once
// Makes one chosen operator new in the test binary throw std::bad_alloc, to drive the methods'
// out-of-memory paths. Unavailable under AddressSanitizer, which keeps its own operator new.

#include <cstddef>

// 1 when this binary carries the replaceable operator new that the guard needs. Tests that need
// it are compiled only then, so that a build without it shows no skipped test.
#if defined(__SANITIZE_ADDRESS__)
#define VARROW_ALLOCATION_FAILURES 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARROW_ALLOCATION_FAILURES 0
#endif
#endif
#ifndef VARROW_ALLOCATION_FAILURES
#define VARROW_ALLOCATION_FAILURES 1
#endif

namespace varrow::testing_support {

// While alive, the nth operator new from now (1 = the next) throws std::bad_alloc; later ones
// succeed again.
class FailNthAllocation {
 public:
  explicit FailNthAllocation(int n);
  ~FailNthAllocation();
  FailNthAllocation(const FailNthAllocation&) = delete;
  FailNthAllocation& operator=(const FailNthAllocation&) = delete;

  // Whether the chosen allocation happened (and failed).
  bool triggered() const;
};

// While alive, records the largest single operator new request (0 when the binary has no operator
// new of its own). One at a time.
class LargestAllocation {
 public:
  LargestAllocation();
  ~LargestAllocation();
  LargestAllocation(const LargestAllocation&) = delete;
  LargestAllocation& operator=(const LargestAllocation&) = delete;

  std::size_t bytes() const;
};

}  // namespace varrow::testing_support
