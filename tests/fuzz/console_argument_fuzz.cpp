// Differential fuzz test of the console benchmarks' argument reading (intArgument in
// bench/console_platform.h) against a reference written from atoi's definition: C-locale white
// space, one optional sign, decimal digits up to the first other character, no digits read as
// 0, and values past the 32-bit range held at INT_MIN or INT_MAX. Where the value fits, atoi
// itself must agree too.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console_platform.h"
#include "fuzz_check.h"

namespace {

int referenceArgument(const char* p) {
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // The magnitude, held at 2^31 once it gets there: enough to tell both limits apart.
  int64_t magnitude = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    if (magnitude > int64_t{1} << 31) magnitude = int64_t{1} << 31;
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > INT_MAX) return INT_MAX;
  return static_cast<int>(value);  // -2^31 at most, which is INT_MIN
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = parprimes::fuzz::argumentText(data, size);
  char program[] = "scan_timer";
  char* argv[] = {program, text.data(), nullptr};

  const int read = parprimes::console::intArgument(2, argv, 1);
  const int expected = referenceArgument(text.c_str());
  FUZZ_CHECK(read == expected, text);
  if (expected != INT_MIN && expected != INT_MAX) FUZZ_CHECK(read == std::atoi(text.c_str()), text);
  // A missing argument reads as 0.
  FUZZ_CHECK(parprimes::console::intArgument(1, argv, 1) == 0, text);
  return 0;
}
