# Runs a benchmark script (-DSCRIPT=<path>) with --help and with -h: each must print its usage
# ("usage: ...") on standard output, nothing on standard error, and end with status 0, before
# it looks for the programs and tools that a run needs. Without bash it prints "SKIPPED: ..."
# and the test counts as skipped.
cmake_minimum_required(VERSION 3.25)

find_program(BASH bash)
if(NOT BASH)
  message("SKIPPED: bash not found")
  return()
endif()
foreach(option --help -h)
  execute_process(COMMAND ${BASH} ${SCRIPT} ${option} RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out MATCHES "^usage: " OR NOT err STREQUAL "")
    message(FATAL_ERROR "${SCRIPT} ${option}: status ${status}, standard output:\n${out}\n"
                        "standard error:\n${err}")
  endif()
endforeach()
