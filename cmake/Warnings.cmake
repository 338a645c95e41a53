# parprimes::warnings: an INTERFACE target carrying the project's warning flags.
# Link it PRIVATE into our own targets (into a library that is installed as
# $<BUILD_INTERFACE:parprimes::warnings>, so that its export does not name it);
# PARPRIMES_WERROR (set by CI) makes them fatal.
add_library(parprimes_warnings INTERFACE)
add_library(parprimes::warnings ALIAS parprimes_warnings)

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(parprimes_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    $<$<BOOL:${PARPRIMES_WERROR}>:-Werror>)
elseif(MSVC)
  target_compile_options(parprimes_warnings INTERFACE /W4 $<$<BOOL:${PARPRIMES_WERROR}>:/WX>)
endif()
