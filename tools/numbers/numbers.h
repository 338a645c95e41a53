/// @file  numbers.h
/// @brief Whole numbers as people type them on our command lines ("10000000", "1e7", "2.5e6",
///        "10^7") and as the report shows them back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace parprimes {

/// Reads a non-negative whole number written as plain digits, as M e K (M may have a
/// fraction, as long as the value is whole: "2.5e6") or as B ^ K. Returns nothing for any
/// other text, for a value that is not whole, and for a value above 2^64 - 1.
std::optional<uint64_t> parse_count(std::string_view text);

/// A short form for tables: "1e7" for exact powers of ten times 1..9 from 1000 on ("2e6"),
/// else the plain digits.
std::string short_count(uint64_t value);

}  // namespace parprimes
