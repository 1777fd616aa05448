/*
 * Backs the two guards with file-scope state that the replaced global operator new reads on each
 * call. FailNthAllocation arms a countdown that makes one call throw. LargestAllocation turns on a
 * running maximum of request sizes. The replacements exist only when VARROW_ALLOCATION_FAILURES is
 * 1, and the array forms go through the scalar one.
 */
#include "methods/failing_allocation.h"

#include <cstdlib>
#include <new>

namespace {

// Counts down to the allocation that fails; 0 means none is armed.
int countdown = 0;
bool fired = false;
bool measuring = false;
std::size_t largest = 0;

}  // namespace

namespace varrow::testing_support {

FailNthAllocation::FailNthAllocation(int n) {
  fired = false;
  countdown = n;
}

FailNthAllocation::~FailNthAllocation() { countdown = 0; }

bool FailNthAllocation::triggered() const { return fired; }

LargestAllocation::LargestAllocation() {
  largest = 0;
  measuring = true;
}

LargestAllocation::~LargestAllocation() { measuring = false; }

std::size_t LargestAllocation::bytes() const { return largest; }

}  // namespace varrow::testing_support

#if VARROW_ALLOCATION_FAILURES
void* operator new(std::size_t size) {
  // This decrements only while armed, so with n = 2 the first call leaves 1 and passes, and the
  // second reaches 0, sets fired and throws.
  if (countdown > 0 && --countdown == 0) {
    fired = true;
    throw std::bad_alloc();
  }
  if (measuring && size > largest) largest = size;
  // malloc(0) may return null, so a zero-byte request asks for one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif
