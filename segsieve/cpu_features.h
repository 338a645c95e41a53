/// @file  cpu_features.h
/// @brief Which instruction set the engine's wide loops use, chosen once at run time.
///
/// The build targets generic x86-64; a loop that gains from wider registers is compiled again
/// for AVX2 or AVX-512 (one function per set, __attribute__((target(...))); kernels.h) and the
/// caller picks the form by active_isa(). A set counts as present only when the processor reports
/// it (cpuid) and the operating system saves its registers on a switch (xgetbv: XCR0 has the YMM
/// state for AVX2, and the opmask and ZMM states as well for AVX-512).
///   - portable: any processor; what every other path must equal, bit for bit.
///   - avx2:     AVX2, BMI2 and POPCNT.
///   - avx512:   AVX-512 F, DQ, BW, VL, VBMI, VBMI2, VPOPCNTDQ and BITALG, with BMI2 and
///               POPCNT.
/// PARPRIMES_ISA=portable|avx2|avx512 in the environment lowers the choice (never raises it
/// above what the machine has); it is read once, at the first call.
#pragma once

#include <string>
#include <string_view>

namespace parprimes::segsieve {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
/// Set where the compiler can emit the wider forms (x86-64 with GCC or Clang, MinGW-w64 too).
#define PARPRIMES_HAVE_X86_TARGETS 1
#define PARPRIMES_TARGET_POPCNT __attribute__((target("popcnt")))
#define PARPRIMES_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt,lzcnt")))
#define PARPRIMES_TARGET_AVX512                               \
  __attribute__((                                             \
      target("avx512f,avx512dq,avx512bw,avx512vl,avx512vbmi," \
             "avx512vbmi2,avx512vpopcntdq,avx512bitalg,avx2,bmi,bmi2,popcnt,lzcnt")))
#endif

/// The instruction sets in order: each includes the one before it.
enum class Isa { portable = 0, avx2 = 1, avx512 = 2 };

/// "portable", "avx2" or "avx512".
std::string_view isa_name(Isa isa) noexcept;

/// What the processor and the operating system offer, as found by cpuid and xgetbv.
struct CpuFeatures {
  bool popcnt = false, bmi2 = false, avx2 = false;
  bool avx512f = false, avx512dq = false, avx512bw = false, avx512vl = false;
  bool avx512vbmi = false, avx512vbmi2 = false, avx512vpopcntdq = false, avx512bitalg = false;
  bool os_ymm = false;  // XCR0: the OS saves the YMM registers
  bool os_zmm = false;  // XCR0: the OS saves the opmask and ZMM registers
};
const CpuFeatures& cpu_features() noexcept;

/// The widest set this machine supports (cpu_features()).
Isa best_isa() noexcept;

/// The set the engine uses: best_isa(), lowered by PARPRIMES_ISA when that names a set.
Isa active_isa() noexcept;

/// Why active_isa() is what it is, one line: what the machine lacks for the next set up, or
/// that PARPRIMES_ISA lowered it; an unknown PARPRIMES_ISA value is named here and ignored.
std::string isa_reason();

/// The value of PARPRIMES_ISA when it names none of the sets (and is ignored), else "".
std::string unknown_isa_request();

/// Whether the POPCNT instruction may be used (false where the build cannot target it).
bool has_popcnt() noexcept;

}  // namespace parprimes::segsieve
