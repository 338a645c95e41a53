/*
 * Picks the instruction set for the wide loops from the cpuid flags, the register states in XCR0
 * and the PARPRIMES_ISA variable. The detected features, the parsed request and the final choice
 * each sit in a function-local static, initialised once even when threads race to the first call,
 * so later changes to the environment have no effect. The choice is the lower of the machine's
 * best set and a recognised request, and the reason text retraces the same tests.
 */
#include "cpu_features.h"

#include <cstdint>
#include <cstdlib>

#ifdef PARPRIMES_HAVE_X86_TARGETS
#include <cpuid.h>
#endif

namespace parprimes::segsieve {
namespace {

#ifdef PARPRIMES_HAVE_X86_TARGETS
// XCR0, the register states the operating system saves (only to be read when cpuid says
// OSXSAVE). Written as bytes so that no -mxsave is needed.
uint64_t read_xcr0() noexcept {
  uint32_t eax = 0, edx = 0;
  __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(eax), "=d"(edx) : "c"(0));
  // edx is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  return uint64_t{edx} << 32 | eax;
}

CpuFeatures detect() noexcept {
  CpuFeatures f;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return f;
  f.popcnt = (c >> 23 & 1) != 0;
  const bool osxsave = (c >> 27 & 1) != 0;
  const bool avx = (c >> 28 & 1) != 0;
  // Without OSXSAVE the xgetbv instruction faults, so both os_ flags then stay false.
  if (osxsave) {
    const uint64_t xcr0 = read_xcr0();
    // With AVX reported, an XCR0 of 0x07 sets os_ymm alone, while 0xE7 sets os_zmm too.
    f.os_ymm = avx && (xcr0 & 0x6) == 0x6;         // SSE and AVX state
    f.os_zmm = f.os_ymm && (xcr0 & 0xE0) == 0xE0;  // opmask, ZMM0-15 high, ZMM16-31
  }
  // Leaf 7 is read only if it exists; otherwise its flags stay false and popcnt keeps its value
  // from leaf 1.
  if (__get_cpuid_max(0, nullptr) < 7) return f;
  __cpuid_count(7, 0, a, b, c, d);
  f.avx2 = (b >> 5 & 1) != 0;
  f.bmi2 = (b >> 8 & 1) != 0;
  f.avx512f = (b >> 16 & 1) != 0;
  f.avx512dq = (b >> 17 & 1) != 0;
  f.avx512bw = (b >> 30 & 1) != 0;
  f.avx512vl = (b >> 31 & 1) != 0;
  f.avx512vbmi = (c >> 1 & 1) != 0;
  f.avx512vbmi2 = (c >> 6 & 1) != 0;
  f.avx512bitalg = (c >> 12 & 1) != 0;
  f.avx512vpopcntdq = (c >> 14 & 1) != 0;
  return f;
}
#else
CpuFeatures detect() noexcept {
  return {};
}
#endif

bool has_avx2(const CpuFeatures& f) {
  return f.os_ymm && f.avx2 && f.bmi2 && f.popcnt;
}

bool has_avx512(const CpuFeatures& f) {
  return has_avx2(f) && f.os_zmm && f.avx512f && f.avx512dq && f.avx512bw && f.avx512vl &&
         f.avx512vbmi && f.avx512vbmi2 && f.avx512vpopcntdq && f.avx512bitalg;
}

// PARPRIMES_ISA as a set; `known` false when it is set to something else.
struct Request {
  bool set = false, known = false;
  Isa isa = Isa::avx512;
  std::string text;
};

Request requested() {
  Request r;
  const char* value = std::getenv("PARPRIMES_ISA");
  // An empty value counts as unset, so it is never reported as unknown.
  if (value == nullptr || *value == '\0') return r;
  r.set = true;
  r.text = value;
  for (const Isa isa : {Isa::portable, Isa::avx2, Isa::avx512}) {
    // The match is exact and case-sensitive: "AVX2" leaves known false, and isa must then not be
    // used.
    if (r.text == isa_name(isa)) {
      r.known = true;
      r.isa = isa;
    }
  }
  return r;
}

const Request& request() {
  static const Request r = requested();
  return r;
}

}  // namespace

std::string_view isa_name(Isa isa) noexcept {
  switch (isa) {
    case Isa::portable:
      return "portable";
    case Isa::avx2:
      return "avx2";
    case Isa::avx512:
      return "avx512";
  }
  return "portable";
}

const CpuFeatures& cpu_features() noexcept {
  static const CpuFeatures f = detect();
  return f;
}

Isa best_isa() noexcept {
  const CpuFeatures& f = cpu_features();
  if (has_avx512(f)) return Isa::avx512;
  if (has_avx2(f)) return Isa::avx2;
  return Isa::portable;
}

Isa active_isa() noexcept {
  static const Isa isa = [] {
    const Isa best = best_isa();
    const Request& r = request();
    // Relies on the enumerators' order: on an avx512 machine a request for avx2 gives avx2, while
    // on an avx2 machine a request for avx512 still gives avx2.
    return r.known && r.isa < best ? r.isa : best;
  }();
  return isa;
}

std::string isa_reason() {
  const Request& r = request();
  const Isa best = best_isa();
  std::string why;
  if (r.set && !r.known)
    why = "PARPRIMES_ISA=" + r.text + " is not portable, avx2 or avx512: ignored; ";
  if (r.known && r.isa < best) return why + "lowered by PARPRIMES_ISA=" + r.text;
  if (r.known && r.isa > best)
    why += "PARPRIMES_ISA=" + r.text + " asks for more than this machine has; ";
  if (best == Isa::avx512) return why + "the widest set this machine has";
#ifndef PARPRIMES_HAVE_X86_TARGETS
  return why + "this build has no x86-64 wide forms";
#else
  const CpuFeatures& f = cpu_features();
  if (best == Isa::portable) {
    if (!f.avx2 || !f.bmi2 || !f.popcnt) return why + "the processor lacks AVX2, BMI2 or POPCNT";
    // All three processor flags are present here, so os_ymm is the only has_avx2() condition left
    // to have failed.
    return why + "the operating system does not save the AVX registers";
  }
  if (!f.avx512f || !f.avx512dq || !f.avx512bw || !f.avx512vl || !f.avx512vbmi || !f.avx512vbmi2 ||
      !f.avx512vpopcntdq || !f.avx512bitalg)
    return why +
           "the processor lacks part of AVX-512 F, DQ, BW, VL, VBMI, VBMI2, VPOPCNTDQ, BITALG";
  return why + "the operating system does not save the AVX-512 registers";
#endif
}

std::string unknown_isa_request() {
  const Request& r = request();
  return r.set && !r.known ? r.text : std::string();
}

bool has_popcnt() noexcept {
  return cpu_features().popcnt;
}

}  // namespace parprimes::segsieve
