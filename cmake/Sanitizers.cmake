# Sanitizer builds, chosen with PARPRIMES_SANITIZER:
#   address - AddressSanitizer + UndefinedBehaviorSanitizer, leaks detected, UB fatal
#   thread  - ThreadSanitizer. Use clang++: its libomp ships libarcher.so, the OpenMP tool
#             that tells ThreadSanitizer about OpenMP's barriers; the tsan test preset
#             loads it through OMP_TOOL_LIBRARIES.
# The flags apply to every target, so the finder modules and the programs that the tests
# spawn are instrumented as well as the tests themselves. Debug information is kept to line
# tables, all a sanitizer's report needs for its file:line frames, which builds faster than
# full -g. The AddressSanitizer build is optimised at -O1, the level its authors advise: it
# checks every access that -O2 does, and g++'s UndefinedBehaviorSanitizer compiles at -O1 in
# two thirds of the time of -O2, for tests that take a few per cent longer.
if(PARPRIMES_SANITIZER STREQUAL "address" OR PARPRIMES_SANITIZER STREQUAL "thread")
  add_compile_options($<IF:$<CXX_COMPILER_ID:Clang>,-gline-tables-only,-g1>)
endif()
if(PARPRIMES_SANITIZER STREQUAL "address")
  add_compile_options(-O1 -fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(PARPRIMES_SANITIZER STREQUAL "thread")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The ThreadSanitizer build needs clang++ (libomp with libarcher)")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT PARPRIMES_SANITIZER STREQUAL "")
  message(FATAL_ERROR "PARPRIMES_SANITIZER must be empty, 'address' or 'thread'")
endif()
