# Debian's primesieve library, used only as an independent oracle by the tests and the
# report. Optional: where it is missing, PARPRIMES_HAVE_PRIMESIEVE is OFF and the code that
# uses it says so instead of checking. PARPRIMES_WITH_PRIMESIEVE=OFF leaves it out even where
# it is installed, to build as a machine without it would.
option(PARPRIMES_WITH_PRIMESIEVE "Use Debian's primesieve library as an oracle where installed" ON)
if(PARPRIMES_WITH_PRIMESIEVE)
  find_path(PRIMESIEVE_INCLUDE_DIR primesieve.h)
  find_library(PRIMESIEVE_LIBRARY primesieve)
endif()

if(PARPRIMES_WITH_PRIMESIEVE AND PRIMESIEVE_INCLUDE_DIR AND PRIMESIEVE_LIBRARY)
  set(PARPRIMES_HAVE_PRIMESIEVE ON)
  add_library(parprimes_primesieve INTERFACE)
  target_include_directories(parprimes_primesieve SYSTEM INTERFACE ${PRIMESIEVE_INCLUDE_DIR})
  target_link_libraries(parprimes_primesieve INTERFACE ${PRIMESIEVE_LIBRARY})
  target_compile_definitions(parprimes_primesieve INTERFACE PARPRIMES_HAVE_PRIMESIEVE=1)
  message(STATUS "primesieve oracle: ${PRIMESIEVE_LIBRARY}")
else()
  set(PARPRIMES_HAVE_PRIMESIEVE OFF)
  message(STATUS "primesieve oracle: not used (install libprimesieve-dev); its checks are skipped")
endif()
