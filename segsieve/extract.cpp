/*
 * Each call passes active_isa() to a kernel that does the work on the segment; extract() combines
 * the count and the extraction to append to a vector.
 */
#include "extract.h"

#include "cpu_features.h"
#include "kernels.h"
#include <parprimes/segsieve.h>

namespace parprimes::segsieve {
uint64_t count_primes(const uint8_t* seg, uint64_t len) {
  return kernels::count_bits(active_isa(), seg, len);
}

uint64_t sum_primes(const uint8_t* seg, uint64_t len, uint64_t first_byte) {
  return kernels::sum_bits(active_isa(), seg, len, first_byte);
}

uint64_t extract_to(const uint8_t* seg, uint64_t len, uint64_t first_byte, uint64_t* out) {
  return kernels::extract_to(active_isa(), seg, len, first_byte, out);
}

void extract(const uint8_t* seg, uint64_t len, uint64_t first_byte, std::vector<uint64_t>& out) {
  const size_t old = out.size();
  // Counting first gives extract_to exactly the room it needs; out.data() is read after the
  // resize, which may move the storage.
  out.resize(old + count_primes(seg, len));
  extract_to(seg, len, first_byte, out.data() + old);
}

}  // namespace parprimes::segsieve
