/// @file  x86_intrinsics.h
/// @brief <immintrin.h> for the AVX2 and AVX-512 forms of a source file, where the build can
///        emit them (PARPRIMES_HAVE_X86_TARGETS, cpu_features.h). GCC 12's AVX-512 headers
///        start some results from a deliberately undefined register, which its
///        -Wuninitialized takes for a fault in the caller: those two warnings are off in the
///        file that includes this.
#pragma once

#include "cpu_features.h"

#ifdef PARPRIMES_HAVE_X86_TARGETS
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#endif
