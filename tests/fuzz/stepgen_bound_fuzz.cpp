// Differential fuzz test of the generator's bound reading (stepgen/bound_argument.h) against
// the C library's sscanf("%ld"), plus the generator's own refusals:
//   sscanf finds no input (EOF)          -> no input, bound 0
//   sscanf finds no number (0)           -> refused (status 2)
//   a number below 0 or from 3^32 on     -> refused (status 2); this includes the values
//                                           sscanf saturates at on overflow
//   any other number                     -> that bound
#include <cstdint>
#include <cstdio>
#include <string>

#include "bound_argument.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using stepgen::BoundReading;
  const std::string text = parprimes::fuzz::argumentText(data, size);

  uint64_t bound = UINT64_MAX;  // readBound sets it only for a number
  const BoundReading reading = stepgen::readBound(text.c_str(), &bound);

  long value = 0;
  const int matched = std::sscanf(text.c_str(), "%ld", &value);
  if (matched == EOF) {
    FUZZ_CHECK(reading == BoundReading::kNoInput, text);
  } else if (matched == 0 || value < 0 || static_cast<uint64_t>(value) >= stepgen::kBoundLimit) {
    FUZZ_CHECK(reading == BoundReading::kNoNumber, text);
  } else {
    FUZZ_CHECK(reading == BoundReading::kNumber, text);
    FUZZ_CHECK(bound == static_cast<uint64_t>(value), text);
  }
  if (reading != BoundReading::kNumber) FUZZ_CHECK(bound == UINT64_MAX, text);
  return 0;
}
