/// @file  cache_size.h
/// @brief The segment size: half the core's L2 cache as the system reports it
///        (sysconf(_SC_LEVEL2_CACHE_SIZE) on Linux), rounded down to a power of two and kept
///        within 32 KiB .. 1 MiB; 256 KiB when the system does not say.
#pragma once

#include <cstdint>

namespace parprimes::segsieve {

/// Bytes of one segment (a power of two), read from the system once.
uint64_t segment_bytes();

}  // namespace parprimes::segsieve
