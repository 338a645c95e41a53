# Header-only libraries taken from Debian packages (CLI11 for option parsing, nlohmann/json for
# JSON), so that a fresh checkout builds whether or not the -dev package is installed.
#
# parprimes_header_package(TARGET HEADER <dir>/<file> DEB <package>
#                          [PACKAGE <CMake package> IMPORTED <its target>])
# defines the INTERFACE target TARGET whose include directory holds <dir>/<file>:
#   - the installed package's own CMake configuration (find_package(PACKAGE CONFIG)), linking
#     its IMPORTED target, when it is there and the build is not a cross build;
#   - else the installed package's headers when they are there (copied into the build tree when
#     cross-compiling, so that the rest of /usr/include stays out of the cross compiler's path);
#   - otherwise the package's .deb, fetched with `apt-get download` from the configured Debian
#     archive and unpacked into <build>/_deps/<package> (no root needed, done once per build
#     tree).
# Configuration stops with the package's name when neither works (no archive reachable).
function(parprimes_header_package target)
  cmake_parse_arguments(ARG "" "HEADER;DEB;PACKAGE;IMPORTED" "" ${ARGN})
  if(TARGET ${target})
    return()
  endif()
  if(ARG_PACKAGE AND NOT CMAKE_CROSSCOMPILING)
    find_package(${ARG_PACKAGE} CONFIG QUIET)
    if(TARGET ${ARG_IMPORTED})
      add_library(${target} INTERFACE IMPORTED GLOBAL)
      target_link_libraries(${target} INTERFACE ${ARG_IMPORTED})
      message(STATUS "${ARG_HEADER}: package configuration ${${ARG_PACKAGE}_DIR}")
      return()
    endif()
  endif()
  string(REGEX REPLACE "/.*" "" top_dir "${ARG_HEADER}")
  set(deps_dir ${CMAKE_BINARY_DIR}/_deps/${ARG_DEB})
  set(include_dir "")

  find_path(${target}_SYSTEM_INCLUDE ${ARG_HEADER} NO_CMAKE_FIND_ROOT_PATH
            PATHS /usr/include NO_DEFAULT_PATH)
  if(${target}_SYSTEM_INCLUDE AND NOT CMAKE_CROSSCOMPILING)
    set(include_dir ${${target}_SYSTEM_INCLUDE})
  elseif(${target}_SYSTEM_INCLUDE)
    file(COPY ${${target}_SYSTEM_INCLUDE}/${top_dir} DESTINATION ${deps_dir}/include)
    set(include_dir ${deps_dir}/include)
  elseif(EXISTS ${deps_dir}/root/usr/include/${ARG_HEADER})
    set(include_dir ${deps_dir}/root/usr/include)
  else()
    message(STATUS "${ARG_DEB} is not installed: fetching its headers with apt-get download")
    file(REMOVE_RECURSE ${deps_dir})
    file(MAKE_DIRECTORY ${deps_dir})
    execute_process(COMMAND apt-get download ${ARG_DEB}
                    WORKING_DIRECTORY ${deps_dir}
                    RESULT_VARIABLE download_status OUTPUT_QUIET ERROR_VARIABLE download_error)
    file(GLOB debs ${deps_dir}/*.deb)
    if(NOT download_status EQUAL 0 OR NOT debs)
      message(FATAL_ERROR "${ARG_HEADER} not found and `apt-get download ${ARG_DEB}` failed "
                          "(${download_error}).\nInstall it: sudo apt-get install ${ARG_DEB}")
    endif()
    list(GET debs 0 deb)
    execute_process(COMMAND dpkg-deb -x ${deb} ${deps_dir}/root RESULT_VARIABLE unpack_status)
    if(NOT unpack_status EQUAL 0 OR NOT EXISTS ${deps_dir}/root/usr/include/${ARG_HEADER})
      message(FATAL_ERROR "${deb} holds no ${ARG_HEADER}.\n"
                          "Install it: sudo apt-get install ${ARG_DEB}")
    endif()
    set(include_dir ${deps_dir}/root/usr/include)
  endif()

  add_library(${target} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${target} SYSTEM INTERFACE ${include_dir})
  message(STATUS "${ARG_HEADER}: ${include_dir}")
endfunction()
