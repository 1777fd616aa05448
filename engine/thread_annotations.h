#pragma once
// ThreadSanitizer cannot see the synchronisation inside the task scheduler's own library, which is
// not built for it. These mark the orderings the scheduler guarantees (work handed to a task is
// written before the task starts; a task's results are read after it ends), so that the sanitizer
// checks our own accesses against them. They compile to nothing in other builds.

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace varrow {

// Everything this thread did before is ordered before whatever follows a matching acquire.
inline void releaseTo([[maybe_unused]] const void* address) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(const_cast<void*>(address));
#endif
}

inline void acquireFrom([[maybe_unused]] const void* address) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(const_cast<void*>(address));
#endif
}

}  // namespace varrow
