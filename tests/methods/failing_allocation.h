#pragma once
// Makes one chosen operator new in the test binary throw std::bad_alloc, to drive the methods'
// out-of-memory paths. Unavailable under AddressSanitizer, which keeps its own operator new.

namespace varrow::testing_support {

// Whether this binary carries the replaceable operator new that the guard needs.
bool allocationFailuresAvailable();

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

}  // namespace varrow::testing_support
