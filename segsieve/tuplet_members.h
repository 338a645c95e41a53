/// @file  tuplet_members.h
/// @brief The prime k-tuplets of a finished segment (as extract.h describes it), found a word
///        of 8 bytes at a time with the masks of the tuplet count (tuplets.h): either their
///        members, for walk_tuplet_members, or their first numbers with the kinds that start
///        there, for walk_tuplets.
#pragma once

#include <cstdint>
#include <vector>

namespace parprimes::segsieve {

/// Appends to out, ascending, the segment's primes that are members of a k-tuplet of `kinds`
/// (tuplet_kind(k), k = 2 to 6) found a word at a time (tuplets.h), and besides them the primes
/// that may be members of one the segment cannot see whole: its first prime and its last, when
/// twins are asked for and those are at 31 and 29 modulo 30 (a twin across segments), and every
/// prime below 30 (tuplets with 3 or 5). So every member of every such tuplet in the segments
/// of a walk is appended, and only primes are.
void extract_tuplet_members(const uint8_t* seg, uint64_t len, uint64_t first_byte, unsigned kinds,
                            std::vector<uint64_t>& out);

/// Appends to out two values for each number of the segment where a k-tuplet of `kinds`
/// (tuplet_kind(k), k = 1 to 6; kind 1 being a prime alone) starts, ascending: the number and
/// the set of kinds starting there. A twin from the segment's last byte (29 modulo 30) into
/// the next segment is not seen: with twins asked for, that last 29 is left out, for the
/// caller to append once it knows the next segment's first bit (31 modulo 30).
void append_tuplet_starts(const uint8_t* seg, uint64_t len, uint64_t first_byte, unsigned kinds,
                          std::vector<uint64_t>& out);

}  // namespace parprimes::segsieve
