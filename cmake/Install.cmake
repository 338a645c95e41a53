# Installation and packaging. Each program and library installs itself with one call beside
# its definition; parprimes_install_package(), called once at the end of the top-level
# CMakeLists.txt, writes what describes the whole installed suite:
#   <prefix>/bin/                            the programs                 (component programs)
#   <prefix>/share/doc/parprimes/            README.md, LICENSE           (component programs)
#   <prefix>/share/doc/parprimes/doc/        the manuals, doc/*.md        (component programs)
#   <prefix>/lib/libparprimes_<name>.a       the libraries                (component dev)
#   <prefix>/include/parprimes/              their headers                (component dev)
#   <prefix>/lib/cmake/parprimes/            find_package(parprimes): parprimes::<name>
#   <prefix>/lib/pkgconfig/parprimes.pc      pkg-config for C hosts, with every link flag
# and the CPack settings for `cpack -G DEB`: one Debian package per component (parprimes,
# parprimes-dev, and parprimes-mpi for programs installed with COMPONENT mpi), each with
# share/doc/<package>/copyright, LICENSE in Debian's machine-readable copyright format.
#
# The libraries are static only. Their interface is C functions behind headers that expose
# records and constants, at a 0.x version that promises no stable ABI; a shared library
# would need a soname bumped at each such change and a Debian package of its own, for code
# that is called once per job and whose size is a few kilobytes.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(PARPRIMES_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/parprimes)
set(PARPRIMES_PACKAGE_MAINTAINER "The parprimes developers <parprimes@example.org>" CACHE STRING
    "Maintainer field of the Debian packages and contact of their copyright files")

# parprimes_install_program(<target> [COMPONENT <component>])
# Installs the program to <prefix>/bin, in component `programs` unless another is named (a
# program with a dependency of its own, such as MPI, goes into a package of its own).
function(parprimes_install_program target)
  cmake_parse_arguments(ARG "" "COMPONENT" "" ${ARGN})
  if(NOT ARG_COMPONENT)
    set(ARG_COMPONENT programs)
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT ${ARG_COMPONENT})
endfunction()

# parprimes_install_library(<target> [EXPORT_NAME <name>] [HEADERS <file>...] [PKG_CONFIG]
#                           [CXX_RUNTIME])
# Installs the static library <target> as lib/libparprimes_<name>.a, exported as
# parprimes::<name> (<name> defaults to <target>, the name of its ALIAS in the tree), and its
# public headers (include/parprimes/<header>, relative to the calling folder) to
# include/parprimes/. The target says itself what an installed host gets: its include
# directory as $<BUILD_INTERFACE:...>/$<INSTALL_INTERFACE:include>, build-only links such as
# the warning flags as $<BUILD_INTERFACE:...>. PKG_CONFIG adds the library to parprimes.pc,
# in front of the ones added before it (so a library that uses another is installed after
# it); CXX_RUNTIME says that a C host needs the C++ runtime with it (-lstdc++ in
# parprimes.pc).
function(parprimes_install_library target)
  cmake_parse_arguments(ARG "PKG_CONFIG;CXX_RUNTIME" "EXPORT_NAME" "HEADERS" ${ARGN})
  if(NOT ARG_EXPORT_NAME)
    set(ARG_EXPORT_NAME ${target})
  endif()
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "STATIC_LIBRARY")
    message(FATAL_ERROR "parprimes_install_library(${target}): a STATIC library is installed, "
                        "not a ${type}")
  endif()
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${ARG_EXPORT_NAME}
                                             OUTPUT_NAME parprimes_${ARG_EXPORT_NAME})

  install(TARGETS ${target} EXPORT parprimesTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  if(ARG_HEADERS)
    install(FILES ${ARG_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/parprimes
            COMPONENT dev)
  endif()

  if(ARG_PKG_CONFIG)
    get_property(pc_libs GLOBAL PROPERTY PARPRIMES_PC_LIBS)
    set_property(GLOBAL PROPERTY PARPRIMES_PC_LIBS "-lparprimes_${ARG_EXPORT_NAME}" ${pc_libs})
  endif()
  if(ARG_CXX_RUNTIME)
    set_property(GLOBAL PROPERTY PARPRIMES_PC_CXX_RUNTIME ON)
  endif()
endfunction()

# parprimes_install_package()
# The CMake package, parprimes.pc, the documentation and the CPack settings. Call once,
# after every program and library has been installed.
function(parprimes_install_package)
  install(EXPORT parprimesTargets NAMESPACE parprimes:: FILE parprimesTargets.cmake
          DESTINATION ${PARPRIMES_INSTALL_CMAKEDIR} COMPONENT dev)
  set(package_dir ${PROJECT_BINARY_DIR}/package)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/parprimesConfig.cmake.in
                                ${package_dir}/parprimesConfig.cmake
                                INSTALL_DESTINATION ${PARPRIMES_INSTALL_CMAKEDIR})
  # 0.x: a new minor version may change the interface.
  write_basic_package_version_file(${package_dir}/parprimesConfigVersion.cmake
                                   COMPATIBILITY SameMinorVersion)
  install(FILES ${package_dir}/parprimesConfig.cmake ${package_dir}/parprimesConfigVersion.cmake
          DESTINATION ${PARPRIMES_INSTALL_CMAKEDIR} COMPONENT dev)

  # parprimes.pc names the prefix it is installed under (cmake --install --prefix, or /usr
  # in the Debian package), so its last step runs when installing, into a file of its own
  # per destination. The libraries are static: a C host needs their own dependencies on
  # its link line, hence Libs, not Libs.private.
  get_property(pc_libs GLOBAL PROPERTY PARPRIMES_PC_LIBS)
  get_property(pc_cxx_runtime GLOBAL PROPERTY PARPRIMES_PC_CXX_RUNTIME)
  list(JOIN pc_libs " " PC_LIBS)
  set(PC_LINK_FLAGS "${OpenMP_C_FLAGS} -pthread -lm")
  if(pc_cxx_runtime)
    string(APPEND PC_LINK_FLAGS " -lstdc++")
  endif()
  set(PC_PREFIX "@CMAKE_INSTALL_PREFIX@")  # kept for the install-time step
  configure_file(${PROJECT_SOURCE_DIR}/cmake/parprimes.pc.in ${package_dir}/parprimes.pc.in
                 @ONLY)
  install(CODE "
    string(MD5 destination \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    set(pc \"${package_dir}/pc-\${destination}/parprimes.pc\")
    configure_file(\"${package_dir}/parprimes.pc.in\" \"\${pc}\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\"
         TYPE FILE FILES \"\${pc}\")" COMPONENT dev)

  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT programs)
  # The manuals keep the folder the README links them from (doc/report.md, ...), so the links
  # between the installed files work as they do in the source tree.
  file(GLOB manuals CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/*.md)
  install(FILES ${manuals} DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc COMPONENT programs)

  parprimes_cpack_settings()
  # Debian wants share/doc/<package>/copyright in every package. They are left out of a plain
  # `cmake --install`, which has LICENSE beside the README, and installed when CPack, or
  # `cmake --install --component`, names their component.
  parprimes_debian_copyright(${package_dir}/copyright)
  get_cmake_property(components COMPONENTS)
  foreach(component IN LISTS components)
    string(TOUPPER ${component} upper)
    set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    if(NOT package)
      message(FATAL_ERROR "install component '${component}' has no Debian package: set "
                          "CPACK_DEBIAN_${upper}_PACKAGE_NAME in parprimes_cpack_settings")
    endif()
    install(FILES ${package_dir}/copyright
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
            COMPONENT ${component} EXCLUDE_FROM_ALL)
  endforeach()
  include(CPack)
endfunction()

# parprimes_debian_copyright(<file>)
# Writes <file>, LICENSE in Debian's machine-readable copyright format, at configure time (an
# edit of LICENSE configures again): LICENSE's "Copyright (c) <years> <holders>" line gives the
# Copyright field, the text after that line the licence's, one space in front of each line and
# " ." for each blank one.
function(parprimes_debian_copyright file)
  set(licence_file ${PROJECT_SOURCE_DIR}/LICENSE)
  set(licence_name BSD-2-Clause)  # the SPDX name of LICENSE's text
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${licence_file})
  file(READ ${licence_file} text)
  if(NOT text MATCHES "Copyright \\(c\\) ([^\n]+)\n(.*)$")
    message(FATAL_ERROR "${licence_file} has no line 'Copyright (c) <years> <holders>'")
  endif()
  set(holders "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "[ \t]+\n" "\n" licence "${CMAKE_MATCH_2}")
  string(STRIP "${licence}" licence)
  string(REGEX REPLACE "\n\n+" "\n.\n" licence "${licence}")
  string(REPLACE "\n" "\n " licence " ${licence}")
  file(CONFIGURE OUTPUT ${file} @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: @PROJECT_NAME@
Upstream-Contact: @PARPRIMES_PACKAGE_MAINTAINER@
Source: @PROJECT_HOMEPAGE_URL@

Files: *
Copyright: @holders@
License: @licence_name@
@licence@
")
endfunction()

# Debian packages, one per component: parprimes (programs and documentation), parprimes-dev
# (libraries, headers, CMake package, parprimes.pc) and parprimes-mpi (the MPI programs, so
# that Open MPI is needed only by those who install them). The run-time dependencies of the
# programs (libgomp1, libstdc++6, libopenmpi3, ...) come from dpkg-shlibdeps (dpkg-dev)
# where it is installed, from a fixed list otherwise.
macro(parprimes_cpack_settings)
  set(CPACK_PACKAGE_NAME parprimes)
  set(CPACK_PACKAGE_VENDOR "parprimes")
  set(CPACK_PACKAGE_CONTACT "${PARPRIMES_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PARPRIMES_PACKAGE_MAINTAINER}")
  set(CPACK_PACKAGE_HOMEPAGE_URL "${PROJECT_HOMEPAGE_URL}")
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
  # Empty on purpose: CPack's DEB generator would put a common summary in front of each
  # package's own description (CPACK_DEBIAN_<COMPONENT>_DESCRIPTION below), whose first line
  # is that package's summary.
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_INSTALL_DIRECTORY parprimes)
  set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
  set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

  set(CPACK_COMPONENT_PROGRAMS_DISPLAY_NAME "Programs")
  set(CPACK_COMPONENT_DEV_DISPLAY_NAME "Libraries and headers")
  set(CPACK_COMPONENT_MPI_DISPLAY_NAME "MPI programs")
  # Each package's Description: its summary line, then what it holds.
  set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "serial and parallel prime generators and counters
The programs of parprimes: the prime generators stepgen_serial and stepgen_omp;
segsieve, a segmented sieve that counts, sums or prints the primes of any interval
up to 2^64 - 1 on every core; the four console timing benchmarks; and
speedup_report, which times each serial and parallel pair, checks that they agree
and reports the speed-ups. With the README, the manuals and the licence.")
  set(CPACK_DEBIAN_DEV_DESCRIPTION "static libraries and headers of the parprimes prime finders
The finder modules (trial division and sieve, three forms each, and the segmented
forms) and the segmented sieve engine, as static libraries with their headers in
include/parprimes for C and C++ programs, the CMake package for
find_package(parprimes) and parprimes.pc for pkg-config.")
  set(CPACK_DEBIAN_MPI_DESCRIPTION "distributed prime counter of parprimes, for Open MPI
segsieve_mpi counts, or counts and sums, the primes of an interval on the ranks of
an MPI job, with threads inside each rank, on one machine or across several; it is
started with Open MPI's mpirun.")

  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION math)
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME parprimes)
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION math)
  set(CPACK_DEBIAN_DEV_PACKAGE_NAME parprimes-dev)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_MPI_PACKAGE_NAME parprimes-mpi)
  # A C or C++ host links the static libraries with the compiler's OpenMP runtime.
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libc6-dev, libgomp1")
  set(CPACK_DEBIAN_DEV_PACKAGE_SUGGESTS "pkgconf, cmake")
  # mpirun starts the MPI programs; the library itself comes from dpkg-shlibdeps.
  set(CPACK_DEBIAN_MPI_PACKAGE_DEPENDS "openmpi-bin")

  find_program(PARPRIMES_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(PARPRIMES_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "libc6, libgcc-s1, libgomp1, libstdc++6")
    string(APPEND CPACK_DEBIAN_MPI_PACKAGE_DEPENDS
           ", libc6, libgcc-s1, libgomp1, libstdc++6, libopenmpi3")
  endif()
endmacro()
