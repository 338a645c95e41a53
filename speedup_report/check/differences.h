/// @file  compare.h
/// @brief Verification: where a parallel result first differs from its serial form's, in
///        words a reader can act on. Each function returns nothing when the two agree.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace parprimes::report {

/// Element by element: the first index where the two differ, or the first value one of them
/// lacks when they differ in length.
std::optional<std::string> first_difference(std::span<const uint64_t> expected,
                                            std::span<const uint64_t> actual);

/// As sets, in any order: the smallest value `actual` lacks and the smallest it has too many
/// of (one it should not have, or one more often than `expected` has it), each when there
/// is one: "7 is missing and 9 is extra (expected 4 values, got 4)".
std::optional<std::string> first_set_difference(std::vector<uint64_t> expected,
                                                std::vector<uint64_t> actual);

/// Two counts.
std::optional<std::string> count_difference(uint64_t expected, uint64_t actual);

/// The message for a disagreement: "trial: find_primes_multi_naive (2 threads) disagrees with
/// find_primes_single_naive at bound 2000000: <difference>".
std::string disagreement(std::string_view pair, std::string_view form, int threads,
                         std::string_view reference, uint64_t bound, std::string_view difference);

}  // namespace parprimes::report
