# Cross-compiles for x86-64 Windows with Debian's MinGW-w64 posix-thread compilers
# (g++-mingw-w64-x86-64-posix): winpthreads provides the POSIX thread calls and libgomp the
# OpenMP runtime. Everything is linked statically, so each .exe runs on its own with no DLL
# beside it. Tests run the programs under Wine (wine64), the cross-compiling emulator.
#
#   cmake --preset windows                   # or: -DCMAKE_TOOLCHAIN_FILE=<this file>
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PARPRIMES_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PARPRIMES_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PARPRIMES_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PARPRIMES_MINGW_TRIPLET}-windres)

# Headers and libraries come from the MinGW-w64 tree only, never from the Linux system;
# build tools (Wine among them) come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${PARPRIMES_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libstdc++, libgcc, libgomp and winpthreads all linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# FindOpenMP looks the runtime up with find_library, which on Windows prefers a DLL's import
# library (libgomp.dll.a); hand it the static archive instead.
if(NOT OpenMP_gomp_LIBRARY)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgomp.a
                  OUTPUT_VARIABLE parprimes_static_gomp OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(IS_ABSOLUTE "${parprimes_static_gomp}")
    set(OpenMP_gomp_LIBRARY ${parprimes_static_gomp} CACHE FILEPATH "Static OpenMP runtime")
  endif()
endif()

# Debian installs wine64 outside PATH.
find_program(PARPRIMES_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(PARPRIMES_WINE64 NAMES wine64)
if(PARPRIMES_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PARPRIMES_WINE64})
endif()
