# Checks of the installed suite, run with cmake -P by the install.* tests:
#   -DSTEP=prefix        install the build tree into SCRATCH/prefix (the fixture of the next two)
#   -DSTEP=find_package  configure, build and run tests/install/consumer against that prefix
#   -DSTEP=find_package_c  the same with tests/install/c_cmake_consumer, a C-only project
#   -DSTEP=pkg_config    build c_consumer.c with `pkg-config --cflags --libs parprimes` and CC
#   -DSTEP=deb           cpack -G DEB, then check the packages' contents, dependencies and
#                        fields (MAINTAINER, HOMEPAGE, a description of each one's own) and
#                        run programs from a throw-away root they are unpacked into (dpkg -x)
# Other variables: BUILD (the build tree), SOURCE (tests/install), SCRATCH, GENERATOR, CC, CXX.
# A step whose tool is missing prints "SKIPPED: ..." and ends; the test counts as skipped.
cmake_minimum_required(VERSION 3.25)

set(prefix ${SCRATCH}/prefix)
set(expected_count "78498\n")

# run(<what> COMMAND ...): runs the command; any failure ends the check with its output.
function(run what)
  execute_process(${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect_output what actual expected)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${what} printed '${actual}', expected '${expected}'")
  endif()
endfunction()

if(STEP STREQUAL "prefix")
  file(REMOVE_RECURSE ${prefix})
  run("cmake --install" COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
  if(NOT EXISTS ${prefix}/share/doc/parprimes/LICENSE)
    message(FATAL_ERROR "cmake --install put no share/doc/parprimes/LICENSE in ${prefix}")
  endif()

elseif(STEP STREQUAL "find_package" OR STEP STREQUAL "find_package_c")
  # The C++ project, or the C-only one (its C linker links the C++ libraries).
  if(STEP STREQUAL "find_package")
    set(project consumer)
    set(program consumer)
    set(compiler -DCMAKE_CXX_COMPILER=${CXX})
  else()
    set(project c_cmake_consumer)
    set(program c_consumer)
    set(compiler -DCMAKE_C_COMPILER=${CC})
  endif()
  set(consumer_build ${SCRATCH}/${project})
  file(REMOVE_RECURSE ${consumer_build})
  run("configuring ${project}"
      COMMAND ${CMAKE_COMMAND} -S ${SOURCE}/${project} -B ${consumer_build} -G ${GENERATOR}
              ${compiler} -DCMAKE_PREFIX_PATH=${prefix})
  run("building ${project}" COMMAND ${CMAKE_COMMAND} --build ${consumer_build})
  run("${project}" COMMAND ${consumer_build}/${program})
  expect_output("${project}" "${out}" "${expected_count}")

elseif(STEP STREQUAL "pkg_config")
  find_program(PKG_CONFIG NAMES pkg-config pkgconf)
  if(NOT PKG_CONFIG)
    message("SKIPPED: pkg-config not found (Debian: pkgconf)")
    return()
  endif()
  set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
  run("pkg-config" COMMAND ${PKG_CONFIG} --cflags --libs parprimes)
  separate_arguments(flags UNIX_COMMAND "${out}")
  set(program ${SCRATCH}/c_consumer)
  run("${CC} c_consumer.c ${out}"
      COMMAND ${CC} -std=c11 -Wall -Wextra -Wpedantic -Werror ${SOURCE}/c_consumer.c ${flags}
              -o ${program})
  run("the C consumer" COMMAND ${program})
  expect_output("the C consumer" "${out}" "${expected_count}")

elseif(STEP STREQUAL "deb")
  find_program(DPKG_DEB dpkg-deb)
  find_program(DPKG dpkg)
  if(NOT DPKG_DEB OR NOT DPKG)
    message("SKIPPED: dpkg-deb not found (not a Debian system)")
    return()
  endif()
  set(packages ${SCRATCH}/packages)
  set(root ${SCRATCH}/root)
  file(REMOVE_RECURSE ${packages} ${root})
  get_filename_component(cmake_dir ${CMAKE_COMMAND} DIRECTORY)
  run("cpack -G DEB" COMMAND ${cmake_dir}/cpack -G DEB --config ${BUILD}/CPackConfig.cmake
                             -B ${packages})
  file(GLOB debs ${packages}/*.deb)

  # Package name -> files it must hold, and what its Depends must name.
  set(parprimes_files ./usr/bin/stepgen_serial ./usr/bin/stepgen_omp ./usr/bin/speedup_counter
      ./usr/bin/parallel_tally ./usr/bin/dynamic_scan_timer ./usr/bin/static_scan_timer
      ./usr/bin/speedup_report ./usr/bin/segsieve ./usr/share/doc/parprimes/README.md
      ./usr/share/doc/parprimes/LICENSE)
  set(parprimes_depends libgomp1)
  set(parprimes-dev_files ./usr/include/parprimes/trial_finders.h
      ./usr/include/parprimes/sieve_finders.h ./usr/include/parprimes/segsieve.h
      ./usr/include/parprimes/segmented_finders.h ./usr/lib/cmake/parprimes/parprimesConfig.cmake
      ./usr/lib/pkgconfig/parprimes.pc)
  set(parprimes-dev_depends libgomp1)
  set(parprimes-mpi_files ./usr/bin/segsieve_mpi)      # when Open MPI was found
  set(parprimes-mpi_depends openmpi-bin libopenmpi3)
  set(found "")
  set(summaries "")
  foreach(deb IN LISTS debs)
    run("dpkg-deb --field" COMMAND ${DPKG_DEB} --field ${deb} Package)
    string(STRIP "${out}" name)
    list(APPEND found ${name})
    foreach(field value IN ZIP_LISTS "Maintainer;Homepage" "${MAINTAINER};${HOMEPAGE}")
      run("dpkg-deb --field" COMMAND ${DPKG_DEB} --field ${deb} ${field})
      string(STRIP "${out}" out)
      expect_output("${name}'s ${field} field" "${out}" "${value}")
    endforeach()
    # A summary line of its own, then at least one line saying what the package holds.
    run("dpkg-deb --field" COMMAND ${DPKG_DEB} --field ${deb} Description)
    if(NOT out MATCHES "^([^\n]+)\n [^\n]")
      message(FATAL_ERROR "${name}'s Description lacks a summary or what it holds:\n${out}")
    endif()
    if(CMAKE_MATCH_1 IN_LIST summaries)
      message(FATAL_ERROR "${name}'s summary is another package's: ${CMAKE_MATCH_1}")
    endif()
    list(APPEND summaries "${CMAKE_MATCH_1}")
    run("dpkg-deb --contents" COMMAND ${DPKG_DEB} --contents ${deb})
    set(contents "${out}")
    foreach(file IN LISTS ${name}_files ITEMS ./usr/share/doc/${name}/copyright)
      string(FIND "${contents}" " ${file}\n" at)
      if(at EQUAL -1)
        message(FATAL_ERROR "${name} lacks ${file}:\n${contents}")
      endif()
    endforeach()
    if(name STREQUAL "parprimes-dev" AND NOT contents MATCHES " ./usr/lib/[^ ]*libparprimes_trial_finders\\.a\n")
      message(FATAL_ERROR "parprimes-dev lacks libparprimes_trial_finders.a:\n${contents}")
    endif()
    if(contents MATCHES "_test\n|c_host\n")
      message(FATAL_ERROR "${name} holds a test program:\n${contents}")
    endif()
    run("dpkg-deb --field" COMMAND ${DPKG_DEB} --field ${deb} Depends)
    string(STRIP "${out}" depends)
    foreach(dependency IN LISTS ${name}_depends)
      if(NOT depends MATCHES "(^|, )${dependency}( |,|$)")
        message(FATAL_ERROR "${name} does not depend on ${dependency}: ${depends}")
      endif()
    endforeach()
    run("dpkg -x" COMMAND ${DPKG} -x ${deb} ${root})
  endforeach()
  foreach(name parprimes parprimes-dev)
    if(NOT name IN_LIST found)
      message(FATAL_ERROR "cpack made no package ${name}: ${debs}")
    endif()
  endforeach()

  # The copyright file in Debian's format: the header paragraph, then Files: * whose licence
  # text is indented to the end (a line at the margin would start a field of its own).
  file(READ ${root}/usr/share/doc/parprimes/copyright copyright)
  string(CONCAT layout
         "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
         "Upstream-Name: parprimes\n([^\n]+\n)*\nFiles: \\*\nCopyright: [^\n]+\n"
         "License: BSD-2-Clause\n( [^\n]+\n)+$")
  if(NOT copyright MATCHES "${layout}")
    message(FATAL_ERROR "usr/share/doc/parprimes/copyright is not in Debian's format:\n"
                        "${copyright}")
  endif()

  run("the unpacked stepgen_serial" COMMAND ${root}/usr/bin/stepgen_serial 30)
  expect_output("stepgen_serial 30" "${out}" "2 3 5 7 11 13 17 19 23 29")
  run("the unpacked stepgen_omp" COMMAND ${root}/usr/bin/stepgen_omp 30)  # OpenMP: libgomp
  string(REPLACE " " ";" primes "${out}")
  list(SORT primes COMPARE NATURAL)
  expect_output("stepgen_omp 30, sorted" "${primes}" "2;3;5;7;11;13;17;19;23;29")
  run("the unpacked speedup_report" COMMAND ${root}/usr/bin/speedup_report --help)

else()
  message(FATAL_ERROR "install_check.cmake: unknown STEP '${STEP}'")
endif()
