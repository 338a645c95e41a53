// Fuzz test of the number parser of our own tools (parprimes::parse_count in
// <parprimes/numbers.h>), by its properties:
//   - it never crashes, hangs, overflows its stack or runs into undefined behaviour on any
//     text, however long or deeply nested;
//   - parse_count and parse_count_explained agree, and a refusal always has a reason;
//   - a number it reads comes back unchanged through its decimal digits and its short form
//     ("2e6"), the two ways the report writes numbers;
//   - an expression it reads keeps its value in parentheses and as an operand: (T) and
//     (T)*1 give the same value, (T)-V gives 0 (unless the parentheses nest too deep);
//   - plain digits read as strtoull reads them, and are refused exactly when strtoull finds
//     them out of range;
//   - the signed form agrees with it on every value both can hold (0 to 2^63 - 1), refuses
//     for the same syntax, and reads -(T) as the negative of T.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include <parprimes/numbers.h>

namespace {

// The value of text, or true when it is refused only for nesting too deep.
bool same_or_too_deep(const std::string& text, uint64_t value) {
  const auto result = parprimes::parse_count_explained(text);
  return result.value ? *result.value == value : result.refusal == "nested too deep";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The whole input, NUL bytes included: parse_count takes any string_view.
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto explained = parprimes::parse_count_explained(text);
  const auto value = parprimes::parse_count(text);
  FUZZ_CHECK(value == explained.value, text);
  FUZZ_CHECK(value.has_value() == explained.refusal.empty(), text);

  if (value) {
    FUZZ_CHECK(parprimes::parse_count(std::to_string(*value)) == value, text);
    FUZZ_CHECK(parprimes::parse_count(parprimes::short_count(*value)) == value, text);
    const std::string wrapped = "(" + text + ")";
    FUZZ_CHECK(same_or_too_deep(wrapped, *value), text);
    FUZZ_CHECK(same_or_too_deep(wrapped + "*1", *value), text);
    FUZZ_CHECK(same_or_too_deep(wrapped + "-" + std::to_string(*value), 0), text);
  }

  const auto signed_value = parprimes::parse_signed_explained(text);
  FUZZ_CHECK(signed_value.value.has_value() == signed_value.refusal.empty(), text);
  if (value && *value <= uint64_t{INT64_MAX}) {
    FUZZ_CHECK(signed_value.value == static_cast<int64_t>(*value), text);
    const auto negated = parprimes::parse_signed_explained("-(" + text + ")");
    FUZZ_CHECK(!negated.value || *negated.value == -static_cast<int64_t>(*value), text);
  }
  if (signed_value.value && *signed_value.value >= 0)
    FUZZ_CHECK(value == static_cast<uint64_t>(*signed_value.value), text);
  if (explained.refusal == "not a number") FUZZ_CHECK(signed_value.refusal == "not a number", text);

  const bool plainDigits =
      !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  if (plainDigits) {
    errno = 0;
    const unsigned long long digits = std::strtoull(text.c_str(), nullptr, 10);
    if (errno == ERANGE) {
      FUZZ_CHECK(!value, text);
    } else {
      FUZZ_CHECK(value && *value == digits, text);
    }
  }
  return 0;
}
