#pragma once
// What the processor running the program can do, asked once. The vector code paths chosen by it
// give the same numbers as the plain code they stand in for; only their speed differs.

namespace varrow {

// 256-bit vectors of integers and doubles (AVX2).
bool processorHasAvx2();

// 512-bit vectors with their double-precision conversions (AVX-512F and AVX-512DQ).
bool processorHasAvx512();

}  // namespace varrow
