# libFuzzer builds, switched on with PARPRIMES_FUZZ (clang only; the `fuzz` preset uses
# clang-14, whose libFuzzer comes with Debian's libclang-rt-14-dev). Every target is built
# with coverage instrumentation for the fuzzer and with AddressSanitizer and
# UndefinedBehaviorSanitizer, undefined behaviour being fatal, so that the libraries a fuzz
# target calls are explored and checked as well as the target itself. Only the fuzz targets
# link libFuzzer's main (tests/fuzz).
option(PARPRIMES_FUZZ "Build the libFuzzer targets in tests/fuzz (clang only)" OFF)
set(PARPRIMES_FUZZ_SECONDS 30 CACHE STRING "How long each fuzz test runs its target, in seconds")

if(PARPRIMES_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "PARPRIMES_FUZZ needs clang++ (libFuzzer)")
  endif()
  if(NOT PARPRIMES_SANITIZER STREQUAL "")
    message(FATAL_ERROR "PARPRIMES_FUZZ brings its own sanitizers: leave PARPRIMES_SANITIZER empty")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                      -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
