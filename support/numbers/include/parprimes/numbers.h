/// @file  numbers.h
/// @brief Whole numbers as people type them on our command lines ("10000000", "1e7", "2.5e6",
///        "10^7", "2^64-1", "(2^32)*3") and as the report shows them back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace parprimes {

/// Reads a whole number from 0 to 2^64 - 1 written as an expression:
///   - literals: digits ("10000000"), or digits with a fraction and/or an exponent
///     ("2.5e9", ".5e1", "1E10", "1e+6", "100e-2"); the literal's value must be whole;
///   - `^` or `**` for powers, right-associative ("2^3^2" is 2^9), binding tighter than a
///     sign on their left ("-2^2" is -4); a negative exponent is refused;
///   - `* /` over `+ -`, left to right; `/` divides whole numbers, truncating toward zero;
///   - unary `-` and `+`, parentheses, and blanks (space, tab) between tokens, not around
///     the whole text.
/// Values are computed exactly, as a sign and a 128-bit magnitude: any literal or
/// intermediate value whose magnitude passes 2^128 - 1 is refused (so "2^127*2-2^127*2" is
/// refused while "(2^127-1)*2+1-(2^127-1)*2" is 1), nothing wraps, and only the final value
/// must lie in 0..2^64 - 1 ("1-2+5" is 4). Parentheses, signs and exponents nest at most
/// 1000 deep. Returns nothing for anything else (empty text, junk, trailing text, division
/// by zero, a value that is not whole or out of range).
std::optional<uint64_t> parse_count(std::string_view text);

/// parse_count with the reason for a refusal.
struct CountParse {
  std::optional<uint64_t> value;
  /// Empty when value is set; otherwise a short phrase for messages: "not a number" (bad
  /// syntax anywhere) or "nested too deep", else the first fault met on the way ("not a
  /// whole number", "a negative exponent", "past 2^128 - 1", "division by zero"), else
  /// the final value's: "below 0" or "past 2^64 - 1".
  std::string_view refusal;
};
CountParse parse_count_explained(std::string_view text);

/// The same expressions with a final value from -2^63 to 2^63 - 1 ("-3", "5-8", "-2^63"), for
/// a count that may go backwards; refusals as parse_count_explained's, the final value's
/// being "below -2^63" or "past 2^63 - 1".
struct SignedParse {
  std::optional<int64_t> value;
  std::string_view refusal;
};
SignedParse parse_signed_explained(std::string_view text);

/// A short form for tables: "1e7" for exact powers of ten times 1..9 from 1000 on ("2e6"),
/// else the plain digits.
std::string short_count(uint64_t value);

}  // namespace parprimes
