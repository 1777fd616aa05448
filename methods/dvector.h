#pragma once
// Vectors of doubles addressed by their own index range low..high, and the fatal numeric error
// handler.

#include <cstddef>

#include "methods/check.h"

namespace varrow {

// Writes "Numerical Recipes run-time error...", text and "...now exiting to system..." to
// standard error, one line each, and ends the process with exit status 1.
[[noreturn]] void numeric_error(const char* text);

// Owner of one allocation of high - low + 2 doubles: a spare element followed by the elements
// low..high. v[i] is element i; v[low - 1] is the spare element at the start of the
// allocation. Elements are not initialised. Indices outside low - 1..high are caught in
// checked builds. Move-only; the storage is released when the vector is destroyed or passed
// to dvector_free.
class DVector {
 public:
  DVector() = default;
  DVector(const DVector&) = delete;
  DVector& operator=(const DVector&) = delete;
  DVector(DVector&& other) noexcept;
  DVector& operator=(DVector&& other) noexcept;
  ~DVector();

  double& operator[](int i) {
    VARROW_ASSERT(addresses(i));
    return storage_[offset(i)];
  }
  const double& operator[](int i) const {
    VARROW_ASSERT(addresses(i));
    return storage_[offset(i)];
  }

  int low() const { return low_; }
  int high() const { return high_; }
  // True when this vector holds elements first..last (first <= last).
  bool covers(int first, int last) const { return storage_ != nullptr && low_ <= first && last <= high_; }
  // The start of the allocation (the spare element) and its length in doubles.
  const double* allocation() const { return storage_; }
  std::size_t allocationSize() const;

 private:
  friend DVector dvector(int low, int high);
  friend void dvector_free(DVector& v, int low, int high);
  void release();
  // The spare element low - 1 is addressable as well as low..high.
  bool addresses(int i) const {
    return storage_ != nullptr && static_cast<long long>(i) + 1 >= low_ && i <= high_;
  }
  std::ptrdiff_t offset(int i) const { return static_cast<std::ptrdiff_t>(i) - low_ + 1; }

  double* storage_ = nullptr;
  int low_ = 0;
  int high_ = -1;
};

// A new vector over low..high (low <= high). Never returns an empty vector: when memory runs
// out it throws std::bad_alloc.
DVector dvector(int low, int high);

// Releases a vector made by dvector(low, high) before its owner goes out of scope.
void dvector_free(DVector& v, int low, int high);

}  // namespace varrow
