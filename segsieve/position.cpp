#include "position.h"

#include <array>

#include "wheel.h"
#include "x86_intrinsics.h"

namespace parprimes::segsieve {
namespace {

using wheel::k210::kSize;

void position_portable(const uint32_t* q, const uint32_t* a, size_t n, uint64_t first,
                       uint64_t* rel, uint32_t* b) {
  for (size_t k = 0; k < n; ++k) {
    const wheel::Position pos = wheel::k210::first_multiple(q[k], a[k], first);
    rel[k] = pos.byte - first;
    b[k] = pos.b;
  }
}

#ifdef PARPRIMES_HAVE_X86_TARGETS
// The index of the first residue coprime to 210 from r on, for r = 0..209, in 256 bytes: four
// registers that two byte permutes read (VBMI).
alignas(64) constexpr std::array<uint8_t, 256> kNextIndex256 = [] {
  std::array<uint8_t, 256> t{};
  for (uint32_t r = 0; r < 210; ++r) t[r] = wheel::k210::kNextIndex[r];
  return t;
}();
alignas(64) constexpr std::array<uint8_t, 64> kResidue64 = [] {
  std::array<uint8_t, 64> t{};
  for (uint32_t b = 0; b < kSize; ++b) t[b] = wheel::k210::kResidue[b];
  return t;
}();

// Byte t[x] of a 256-byte table for the low byte x of every 64-bit lane (the other bytes of
// x zero), in that lane's low byte, the rest zero.
PARPRIMES_TARGET_AVX512 inline __m512i lookup256(__m512i x, const __m512i t[4]) {
  const __m512i low = _mm512_permutex2var_epi8(t[0], x, t[1]);
  const __m512i high = _mm512_permutex2var_epi8(t[2], x, t[3]);
  const __m512i byte = _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
  return _mm512_and_si512(byte, _mm512_set1_epi64(0xFF));
}

// x / d for 8 lanes from an estimate within one of it (the quotient of a double division):
// the remainder x - estimate d lies in (-d, 2 d), one step from [0, d) either way.
PARPRIMES_TARGET_AVX512 inline void exact_division(__m512i x, __m512i d, __m512i& quotient,
                                                   __m512i& remainder) {
  const __m512i one = _mm512_set1_epi64(1);
  remainder = _mm512_sub_epi64(x, _mm512_mullo_epi64(quotient, d));
  const __mmask8 under = _mm512_cmplt_epi64_mask(remainder, _mm512_setzero_si512());
  quotient = _mm512_mask_sub_epi64(quotient, under, quotient, one);
  remainder = _mm512_mask_add_epi64(remainder, under, remainder, d);
  const __mmask8 over = _mm512_cmpge_epu64_mask(remainder, d);
  quotient = _mm512_mask_add_epi64(quotient, over, quotient, one);
  remainder = _mm512_mask_sub_epi64(remainder, over, remainder, d);
}

PARPRIMES_TARGET_AVX512 void position_avx512(const uint32_t* q, const uint32_t* a, size_t n,
                                             uint64_t first, uint64_t* rel, uint32_t* b) {
  const uint64_t from = 30 * first;  // the callers' start rounded down to its byte
  const __m512i from_v = _mm512_set1_epi64(static_cast<long long>(from));
  const __m512d from_d = _mm512_set1_pd(static_cast<double>(from));
  const __m512i first_v = _mm512_set1_epi64(static_cast<long long>(first));
  const __m512i residues = _mm512_setr_epi64(1, 7, 11, 13, 17, 19, 23, 29);
  const __m512i turn = _mm512_set1_epi64(210);
  const __m512i one = _mm512_set1_epi64(1);
  const __m512d per_turn = _mm512_set1_pd(1.0 / 210);
  const __m512i by_30 = _mm512_set1_epi64(34953);
  const __m512i next_index[4] = {
      _mm512_load_si512(kNextIndex256.data()), _mm512_load_si512(kNextIndex256.data() + 64),
      _mm512_load_si512(kNextIndex256.data() + 128), _mm512_load_si512(kNextIndex256.data() + 192)};
  const __m512i residue_table = _mm512_load_si512(kResidue64.data());
  size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m512i qv =
        _mm512_cvtepu32_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + k)));
    const __m512i av =
        _mm512_cvtepu32_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k)));
    // p = 30 q + kResidue[a] = 32 q - 2 q + kResidue[a].
    const __m512i residue_a = _mm512_permutexvar_epi64(av, residues);
    const __m512i p = _mm512_add_epi64(
        _mm512_sub_epi64(_mm512_slli_epi64(qv, 5), _mm512_slli_epi64(qv, 1)), residue_a);
    // m = ceil(from / p), at least p.
    __m512i quotient = _mm512_cvttpd_epu64(_mm512_div_pd(from_d, _mm512_cvtepu64_pd(p)));
    __m512i remainder;
    exact_division(from_v, p, quotient, remainder);
    __m512i m = _mm512_mask_add_epi64(quotient, _mm512_test_epi64_mask(remainder, remainder),
                                      quotient, one);
    m = _mm512_max_epu64(m, p);
    // m = 210 turns + r; b indexes the first residue coprime to 210 from r on.
    __m512i turns = _mm512_cvttpd_epu64(_mm512_mul_pd(_mm512_cvtepu64_pd(m), per_turn));
    __m512i r;
    exact_division(m, turn, turns, r);
    const __m512i bv = lookup256(r, next_index);
    const __m512i residue_b =
        _mm512_and_si512(_mm512_permutexvar_epi8(bv, residue_table), _mm512_set1_epi64(0xFF));
    // carry[a][b] = kResidue[a] kResidue[b] / 30, the product below 6061: times 34953 / 2^20.
    const __m512i product = _mm512_mul_epu32(residue_a, residue_b);
    const __m512i carry = _mm512_srli_epi64(_mm512_mul_epu32(product, by_30), 20);
    // The byte: 7 p turns + q kResidue[b] + carry[a][b].
    const __m512i pt = _mm512_mullo_epi64(p, turns);
    const __m512i seven_pt = _mm512_sub_epi64(_mm512_slli_epi64(pt, 3), pt);
    const __m512i byte =
        _mm512_add_epi64(_mm512_add_epi64(seven_pt, _mm512_mul_epu32(qv, residue_b)), carry);
    _mm512_storeu_si512(rel + k, _mm512_sub_epi64(byte, first_v));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(b + k), _mm512_cvtepi64_epi32(bv));
  }
  position_portable(q + k, a + k, n - k, first, rel + k, b + k);
}
#endif

}  // namespace

void position_batch(Isa isa, const uint32_t* q, const uint32_t* a, size_t n, uint64_t first,
                    uint64_t* rel, uint32_t* b) {
#ifdef PARPRIMES_HAVE_X86_TARGETS
  if (isa == Isa::avx512) return position_avx512(q, a, n, first, rel, b);
#endif
  (void)isa;
  position_portable(q, a, n, first, rel, b);
}

}  // namespace parprimes::segsieve
