/// @file  isqrt.h
/// @brief floor(sqrt(n)) for every 64-bit n (isqrt(2^64 - 1) = 4294967295), the one integer
///        square root of the engine, for its units that need nothing else of it. The same
///        function is declared for callers in <parprimes/segsieve.h>; it is defined in isqrt.cpp.
#pragma once

#include <cstdint>

namespace parprimes::segsieve {

uint64_t isqrt(uint64_t n) noexcept;

}  // namespace parprimes::segsieve
