// Fuzz test of the number parser of our own tools (parprimes::parse_count in
// tools/numbers/numbers.h), by its properties:
//   - it never crashes, hangs or runs into undefined behaviour on any text;
//   - a number it reads comes back unchanged through its decimal digits and its short form
//     ("2e6"), the two ways the report writes numbers;
//   - plain digits read as strtoull reads them, and are refused exactly when strtoull finds
//     them out of range.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "numbers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The whole input, NUL bytes included: parse_count takes any string_view.
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto value = parprimes::parse_count(text);

  if (value) {
    FUZZ_CHECK(parprimes::parse_count(std::to_string(*value)) == value, text);
    FUZZ_CHECK(parprimes::parse_count(parprimes::short_count(*value)) == value, text);
  }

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
