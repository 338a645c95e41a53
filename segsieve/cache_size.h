/// @file  cache_size.h
/// @brief The segment size: half the core's L2 cache as the system reports it
///        (sysconf(_SC_LEVEL2_CACHE_SIZE) on Linux, GetLogicalProcessorInformation on Windows),
///        rounded down to a power of two and kept within 32 KiB .. 1 MiB; 256 KiB when the
///        system does not say; or the one set_segment_bytes (segsieve.h) set, for every stop.
///        Also the L1 data cache, and how each size was found.
#pragma once

#include <cstdint>
#include <string>

namespace parprimes::segsieve {

/// Bytes of one segment (a power of two), read from the system once, or the set length.
uint64_t segment_bytes();

/// The segment for sieving [start, stop]: segment_bytes(), doubled (up to 4 times it) while
/// below 2 isqrt(stop), then (up to kMaxSegmentBytes) while 4 segments are below isqrt(stop)
/// and the interval holds 32 of them; the set length alone when one is set. The medium
/// sieving primes, up to 4 segments, each visit every segment for a few crossings, and the
/// large ones are filed into fewer buckets; a longer segment gives each visit more crossings
/// and moves large primes, whose bucket visits cost about twice a medium crossing, into the
/// medium class, while the tiny primes, most of the crossings, still work in L1-sized blocks
/// of it. The interval must be long against the segment: in a short one (near 2^64) the
/// medium primes' visit to every segment outweighs the gain.
uint64_t segment_bytes_for(uint64_t start, uint64_t stop);

/// The parts of such a segment in which the small sieving primes cross off (segment_sieve.h):
/// the segment itself up to 4 times segment_bytes(), beyond that parts of that size, which the
/// L2 cache holds as it holds the shorter segments.
uint64_t part_bytes_for(uint64_t segment);

/// Why segment_bytes() is what it is, e.g. "half the L2 cache" or "the L2 cache is not known".
std::string segment_reason();

/// A cache's size in bytes (0 when not known) and where it was read ("sysconf", ...).
struct CacheSize {
  uint64_t bytes = 0;
  std::string source;
};
/// The core's L1 data cache and its L2 cache, read from the system once.
const CacheSize& l1d_cache();
const CacheSize& l2_cache();

/// The L1 data cache in bytes, 0 when unknown.
uint64_t l1d_bytes();

}  // namespace parprimes::segsieve
