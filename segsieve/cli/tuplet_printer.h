/// @file  tuplet_printer.h
/// @brief Prints the prime k-tuplets of a walk (segsieve -p2 .. -p6): fed the batches of
///        segsieve::walk_tuplets (each number where a tuplet of the kinds asked for starts,
///        with the set of kinds starting there), it writes each tuplet as "(a, b, ...)" straight
///        into the writer's buffer, ordered by first member and, for one first member, by k;
///        with kind 1 asked for too, each prime as its own line before the tuplets it starts.
#pragma once

#include <cstdint>
#include <span>

#include "prime_writer.h"

namespace parprimes::segsieve_cli {

class TupletPrinter {
 public:
  explicit TupletPrinter(PrimeWriter& writer) : writer_(writer) {}
  /// Takes the next batch of the walk (pairs: first number, set of kinds); returns false once
  /// a write has failed.
  bool write(std::span<const uint64_t> starts);

 private:
  PrimeWriter& writer_;
};

}  // namespace parprimes::segsieve_cli
