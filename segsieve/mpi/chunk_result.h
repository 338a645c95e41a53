/// @file  chunk_result.h
/// @brief What counting a chunk gives, or several chunks added up: the primes, their sum
///        modulo 2^64 (with --sum, else 0) and, with -c, the k-tuplets of each kind asked for
///        (those that start in the chunk: tuplet_edges.h). Between ranks it travels as kWords
///        64-bit numbers; the journal writes it as a line (journal.h). No MPI here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace parprimes::segsieve_mpi {

struct ChunkResult {
  uint64_t count = 0;                 ///< the primes (k = 1)
  uint64_t sum = 0;                   ///< their sum modulo 2^64, with --sum
  std::array<uint64_t, 5> tuplets{};  ///< the k-tuplets, k = 2 to 6, at [k - 2]

  static constexpr int kWords = 7;

  /// The count of the k-tuplets, k = 1 (the primes) to 6.
  uint64_t of_kind(int k) const { return k == 1 ? count : tuplets[static_cast<size_t>(k - 2)]; }
  uint64_t& of_kind(int k) { return k == 1 ? count : tuplets[static_cast<size_t>(k - 2)]; }

  ChunkResult& operator+=(const ChunkResult& other) {
    count += other.count;
    sum += other.sum;
    for (size_t i = 0; i < tuplets.size(); ++i) tuplets[i] += other.tuplets[i];
    return *this;
  }

  /// As 64-bit numbers, and back: count, sum, then the tuplets by k.
  std::array<uint64_t, kWords> words() const {
    return {count, sum, tuplets[0], tuplets[1], tuplets[2], tuplets[3], tuplets[4]};
  }
  static ChunkResult from_words(const uint64_t* words) {
    return {words[0], words[1], {words[2], words[3], words[4], words[5], words[6]}};
  }

  friend bool operator==(const ChunkResult&, const ChunkResult&) = default;
};

}  // namespace parprimes::segsieve_mpi
