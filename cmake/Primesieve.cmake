# Debian's primesieve library, used only as an independent oracle by the tests and the
# report. Optional: where it is missing, PARPRIMES_HAVE_PRIMESIEVE is OFF and the code that
# uses it says so instead of checking. PARPRIMES_WITH_PRIMESIEVE=OFF leaves it out even where
# it is installed, to build as a machine without it would.
# The package's own CMake configuration (Debian's libprimesieve-dev ships one) comes first; a
# library and header found by name serve where it is missing.
option(PARPRIMES_WITH_PRIMESIEVE "Use Debian's primesieve library as an oracle where installed" ON)
set(primesieve_link "")
if(PARPRIMES_WITH_PRIMESIEVE AND NOT CMAKE_CROSSCOMPILING)
  find_package(primesieve CONFIG QUIET)
  if(TARGET primesieve::primesieve)
    set(primesieve_link primesieve::primesieve)
    set(primesieve_found "package configuration ${primesieve_DIR}")
  else()
    find_path(PRIMESIEVE_INCLUDE_DIR primesieve.h)
    find_library(PRIMESIEVE_LIBRARY primesieve)
    if(PRIMESIEVE_INCLUDE_DIR AND PRIMESIEVE_LIBRARY)
      set(primesieve_link ${PRIMESIEVE_LIBRARY})
      set(primesieve_found ${PRIMESIEVE_LIBRARY})
    endif()
  endif()
endif()

if(primesieve_link)
  set(PARPRIMES_HAVE_PRIMESIEVE ON)
  add_library(parprimes_primesieve INTERFACE)
  add_library(parprimes::primesieve ALIAS parprimes_primesieve)
  if(PRIMESIEVE_INCLUDE_DIR)
    target_include_directories(parprimes_primesieve SYSTEM INTERFACE ${PRIMESIEVE_INCLUDE_DIR})
  endif()
  target_link_libraries(parprimes_primesieve INTERFACE ${primesieve_link})
  target_compile_definitions(parprimes_primesieve INTERFACE PARPRIMES_HAVE_PRIMESIEVE=1)
  message(STATUS "primesieve oracle: ${primesieve_found}")
else()
  set(PARPRIMES_HAVE_PRIMESIEVE OFF)
  message(STATUS "primesieve oracle: not used (install libprimesieve-dev); its checks are skipped")
endif()
