# Creates the Wine prefix that the Windows tests run in (WINEPREFIX, set by the tests), once.
# Wine's first start in a new prefix builds it for some seconds and reports that on standard
# error; doing it here keeps those lines out of the tests' own checks of standard error.
#
#   cmake -DWINE=<wine64> -P wine_prefix.cmake
cmake_minimum_required(VERSION 3.25)

set(prefix "$ENV{WINEPREFIX}")
if(prefix STREQUAL "")
  message(FATAL_ERROR "WINEPREFIX is not set")
endif()
set(ready "${prefix}/parprimes-prefix-ready")
if(EXISTS "${ready}")
  message(STATUS "Wine prefix ${prefix} is ready")
  return()
endif()

get_filename_component(parent "${prefix}" DIRECTORY)
set(log "${parent}/wine-prefix.log")
message(STATUS "Creating the Wine prefix ${prefix} (log: ${log})")
# No Mono or Gecko: the programs need neither, and installing them would ask.
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
execute_process(COMMAND ${WINE} wineboot --init
                INPUT_FILE /dev/null OUTPUT_FILE "${log}" ERROR_FILE "${log}"
                RESULT_VARIABLE status TIMEOUT 240)
if(NOT status EQUAL 0)
  file(READ "${log}" text)
  message(FATAL_ERROR "wineboot --init failed (${status}):\n${text}")
endif()
file(WRITE "${ready}" "")
message(STATUS "Wine prefix ${prefix} created")
