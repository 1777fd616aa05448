#include "methods/dvector.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

namespace varrow {

void numeric_error(const char* text) {
  std::fprintf(stderr, "Numerical Recipes run-time error...\n");
  std::fprintf(stderr, "%s\n", text);
  std::fprintf(stderr, "...now exiting to system...\n");
  std::exit(1);
}

DVector::DVector(DVector&& other) noexcept
    : storage_(std::exchange(other.storage_, nullptr)), low_(other.low_), high_(other.high_) {}

DVector& DVector::operator=(DVector&& other) noexcept {
  if (this != &other) {
    release();
    storage_ = std::exchange(other.storage_, nullptr);
    low_ = other.low_;
    high_ = other.high_;
  }
  return *this;
}

DVector::~DVector() { release(); }

std::size_t DVector::allocationSize() const {
  if (storage_ == nullptr) return 0;
  return static_cast<std::size_t>(static_cast<long long>(high_) - low_ + 2);
}

void DVector::release() {
  std::free(storage_);
  storage_ = nullptr;
}

DVector dvector(int low, int high) {
  VARROW_ASSERT(low <= high);
  // Widened so that ranges spanning most of int cannot wrap the element count.
  const auto count = static_cast<std::size_t>(static_cast<long long>(high) - low + 2);
  double* storage = nullptr;
  if (count <= SIZE_MAX / sizeof(double)) storage = static_cast<double*>(std::malloc(count * sizeof(double)));
  // Running out of memory is the caller's to report, never a reason to end the process.
  if (storage == nullptr) throw std::bad_alloc();
  DVector v;
  v.storage_ = storage;
  v.low_ = low;
  v.high_ = high;
  return v;
}

void dvector_free(DVector& v, int low, int high) {
  VARROW_ASSERT(v.storage_ == nullptr || (v.low_ == low && v.high_ == high));
  v.release();
}

}  // namespace varrow
