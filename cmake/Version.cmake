# The project's version and, when the source is a git checkout, its commit, for the --version
# of our own tools and the report's machine record. `parprimes_version` is an INTERFACE target
# whose include directory holds the generated header <parprimes_version.h> (VersionHeader.cmake
# says what it defines). The header is written when CMake configures and brought up to date
# before every build, so a commit made since shows without a new configure.
find_package(Git QUIET)
include(${CMAKE_CURRENT_LIST_DIR}/VersionHeader.cmake)

set(PARPRIMES_VERSION_DIR ${PROJECT_BINARY_DIR}/generated)
set(PARPRIMES_VERSION_HEADER ${PARPRIMES_VERSION_DIR}/parprimes_version.h)
parprimes_write_version_header("${PROJECT_SOURCE_DIR}" "${PARPRIMES_VERSION_HEADER}"
                               "${PROJECT_VERSION}" "${GIT_EXECUTABLE}")

# Always out of date, so it runs at every build; the header changes only when the commit does.
add_custom_target(parprimes_version_header
                  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                          -DHEADER=${PARPRIMES_VERSION_HEADER} -DVERSION=${PROJECT_VERSION}
                          -DGIT=${GIT_EXECUTABLE}
                          -P ${CMAKE_CURRENT_LIST_DIR}/VersionHeader.cmake
                  BYPRODUCTS ${PARPRIMES_VERSION_HEADER}
                  VERBATIM)

add_library(parprimes_version INTERFACE)
add_library(parprimes::version ALIAS parprimes_version)
target_include_directories(parprimes_version INTERFACE ${PARPRIMES_VERSION_DIR})
# Followed by every target that links parprimes::version: the header is current before they
# compile.
add_dependencies(parprimes_version parprimes_version_header)
