/*
 * Checks an index-ranged vector of doubles. dvector(low, high) allocates high - low + 2 doubles in
 * one block, with index low - 1 at the block's start so that each index from low to high sits one
 * place further in. dvector_free empties the vector, and a move hands the same block and bounds to
 * the new owner. The death tests check that checked builds stop on an out-of-range index, that
 * numeric_error prints three lines and exits with status 1, and that an allocation the address
 * space cannot hold arrives as std::bad_alloc.
 */
#include "methods/dvector.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <utility>

namespace varrow {
namespace {

struct RangeCase {
  const char* name;
  int low;
  int high;
};

class DvectorRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(DvectorRange, AddressesEveryIndexInOneAllocationAfterTheSpareElement) {
  const RangeCase range = GetParam();
  DVector v = dvector(range.low, range.high);
  // For FromMinusOne (-1..10) this is 12 + 2 = 14 doubles, with v[-2] at the start and v[-1] one
  // element in.
  ASSERT_EQ(v.allocationSize(), static_cast<std::size_t>(range.high - range.low + 2));
  EXPECT_EQ(&v[range.low - 1], v.allocation());
  for (int i = range.low; i <= range.high; ++i) {
    EXPECT_EQ(&v[i], v.allocation() + (i - range.low + 1)) << "index " << i;
    v[i] = 10.0 * i + 0.5;
  }
  for (int i = range.low; i <= range.high; ++i) EXPECT_EQ(v[i], 10.0 * i + 0.5) << "index " << i;
}

INSTANTIATE_TEST_SUITE_P(Ranges, DvectorRange,
                         ::testing::Values(RangeCase{"SingleElement", 5, 5}, RangeCase{"FromMinusOne", -1, 10},
                                           RangeCase{"FromZero", 0, 0}, RangeCase{"AllNegative", -7, -3},
                                           RangeCase{"FromOne", 1, 40}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Dvector, FreeReleasesTheStorage) {
  DVector v = dvector(-1, 10);
  dvector_free(v, -1, 10);
  EXPECT_EQ(v.allocation(), nullptr);
  EXPECT_EQ(v.allocationSize(), 0u);
}

TEST(Dvector, MoveHandsTheSameStorageOn) {
  DVector v = dvector(3, 6);
  v[6] = 2.5;
  const double* storage = v.allocation();
  DVector w = std::move(v);
  EXPECT_EQ(w.allocation(), storage);
  EXPECT_EQ(w[6], 2.5);
  EXPECT_EQ(w.low(), 3);
  EXPECT_EQ(w.high(), 6);
}

#if VARROW_CHECKS_ENABLED
// Indices 5 and 0 lie one past each end of 2..4.
TEST(DvectorDeathTest, IndexOutsideTheRangeIsCaughtInCheckedBuilds) {
  DVector v = dvector(2, 4);
  EXPECT_DEATH(v[5] = 0.0, "check failed");
  EXPECT_DEATH(v[0] = 0.0, "check failed");
}
#endif

// Matched in full against the child's stderr, so any extra output fails the test.
const char* const kAllocationFailureText =
    "Numerical Recipes run-time error...\n"
    "allocation failure in dvector()\n"
    "...now exiting to system...\n";

TEST(DvectorDeathTest, NumericErrorWritesThreeLinesAndExitsWithStatusOne) {
  EXPECT_EXIT(numeric_error("allocation failure in dvector()"), ::testing::ExitedWithCode(1),
              ::testing::Eq(std::string(kAllocationFailureText)));
}

// Caps the address space a little above what the process already maps, so that a large
// request fails however much memory the machine has.
void capAddressSpace() {
  // The first field of statm is the process's total mapped size in pages; adding 64 MiB of
  // headroom keeps ordinary allocations working while the 2 GiB request below cannot fit.
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{64} << 20);
  const rlimit cap{limit, limit};
  setrlimit(RLIMIT_AS, &cap);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

TEST(DvectorDeathTest, AllocationFailureThrowsInsteadOfEndingTheProcess) {
  // The flag and environment are changed only under the sanitizer, so both are saved here and put
  // back after the child has run.
  const std::string savedStyle = GTEST_FLAG_GET(death_test_style);
  std::string savedOptions;
  const char* options = std::getenv("ASAN_OPTIONS");
  if (options != nullptr) savedOptions = options;
  if (kAddressSanitizer) {
    // The sanitizer's allocator would report the failure itself; let malloc return null, in a
    // fresh child that reads these options.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("ASAN_OPTIONS", (savedOptions + ":allocator_may_return_null=1:detect_leaks=0").c_str(), 1);
  }
  // The child exits 3 only when the failure arrived as std::bad_alloc and nothing was printed.
  EXPECT_EXIT(
      {
        capAddressSpace();
        try {
          DVector v = dvector(0, 1 << 28);  // 2 GiB
          // Writing an element makes the test use the storage, so a request that somehow succeeded
          // still reaches exit 0 and fails the expectation.
          v[0] = 1.0;
        } catch (const std::bad_alloc&) {
          // _Exit skips destructors and atexit handlers, so the status and the empty stderr come
          // only from this path.
          std::_Exit(3);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(3), ::testing::Eq(std::string()));
  if (kAddressSanitizer) {
    GTEST_FLAG_SET(death_test_style, savedStyle);
    if (options != nullptr) {
      setenv("ASAN_OPTIONS", savedOptions.c_str(), 1);
    } else {
      unsetenv("ASAN_OPTIONS");
    }
  }
}

}  // namespace
}  // namespace varrow
