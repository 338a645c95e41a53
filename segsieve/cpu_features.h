/// @file  cpu_features.h
/// @brief What the processor offers beyond the build's baseline (generic x86-64), asked once
///        at run time. A loop that gains from an instruction is compiled twice, once with
///        PARPRIMES_TARGET_POPCNT, and the caller picks the form by has_popcnt().
#pragma once

namespace parprimes::segsieve {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PARPRIMES_HAVE_TARGET_POPCNT 1
#define PARPRIMES_TARGET_POPCNT __attribute__((target("popcnt")))
#endif

/// Whether the POPCNT instruction may be used (always false where the build cannot target it).
bool has_popcnt() noexcept;

}  // namespace parprimes::segsieve
