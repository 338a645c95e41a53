/// @file  tuplet_printer.h
/// @brief Prints the prime k-tuplets of a walk (segsieve -p2 .. -p6): fed the walk's primes
///        in order, it writes every tuplet of the kinds asked for as "(a, b, ...)", ordered by
///        first member and, for one first member, by k; with kind 1 asked for too, each prime
///        as its own line before the tuplets it starts. A tuplet is k consecutive primes that
///        segsieve::is_tuplet accepts, so each prime waits until the 5 after it are known (or
///        the walk ended). Without kind 1 it may be fed only the primes of a walk of tuplet
///        members (segsieve::walk_tuplet_members): it finds the same tuplets in them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "prime_writer.h"

namespace parprimes::segsieve_cli {

class TupletPrinter {
 public:
  /// kinds: a set of segsieve::tuplet_kind(k), k = 1 to 6.
  TupletPrinter(unsigned kinds, PrimeWriter& writer) : kinds_(kinds), writer_(writer) {}
  /// Takes the next primes of the walk; returns false once a write has failed.
  bool write(std::span<const uint64_t> primes);
  /// Writes the tuplets of the last primes (the walk ended); returns false when a write failed.
  bool finish();

 private:
  static constexpr size_t kLongest = 6;
  // Writes what starts at window_[0] (with the primes after it that are known), then drops it.
  bool emit_first();

  unsigned kinds_;
  PrimeWriter& writer_;
  std::array<uint64_t, kLongest> window_{};  // the primes not yet written as a first member
  size_t size_ = 0;
};

}  // namespace parprimes::segsieve_cli
