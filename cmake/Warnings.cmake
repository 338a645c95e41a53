# parprimes_warnings: an INTERFACE target carrying the project's warning flags.
# Link it PRIVATE into our own targets; PARPRIMES_WERROR (set by CI) makes them fatal.
add_library(parprimes_warnings INTERFACE)

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(parprimes_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    $<$<BOOL:${PARPRIMES_WERROR}>:-Werror>)
elseif(MSVC)
  target_compile_options(parprimes_warnings INTERFACE /W4 $<$<BOOL:${PARPRIMES_WERROR}>:/WX>)
endif()
