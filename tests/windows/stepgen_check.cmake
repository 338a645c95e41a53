# Runs the generator built for Windows as a user runs it.
#
#   cmake -DEMULATOR=<wine64> -DSCRATCH=<dir> -DPROGRAM=<stepgen exe> -DCHECK=<windows_check>
#         -DBOUND=<n> -DCOUNT=<primes up to n> -DLAST=<last prime> [-DANY_ORDER=ON]
#         -P stepgen_check.cmake
#       Prints the primes up to BOUND; windows_check compares them with its own sieve and
#       with the known count and last prime: byte for byte, or with ANY_ORDER (stepgen_omp)
#       superstep by superstep in any order within one superstep.
#
#   cmake -DEMULATOR=<wine64> -DSCRATCH=<dir> -DPROGRAM=<stepgen exe> [-DANY_ORDER=ON]
#         -DCOMMAND_LINE=ON -P stepgen_check.cmake
#       The command line: exit statuses, the switch, and the output for bound 100.
include(${CMAKE_CURRENT_LIST_DIR}/windows_run.cmake)

# The printed numbers as they are compared: as printed, or with ANY_ORDER (stepgen_omp, whose
# order within a superstep varies) sorted ascending.
function(comparable_output out_var text)
  if(ANY_ORDER)
    string(REPLACE " " ";" numbers "${text}")
    list(SORT numbers COMPARE NATURAL)
    string(JOIN " " text ${numbers})
  endif()
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

if(COMMAND_LINE)
  # The output for bound 100, byte for byte (stepgen_omp: its numbers in ascending order).
  set(primes_to_100 "2 3 5 7 11 13 17 19 23 29 31 37 41 43 47 53 59 61 67 71 73 79 83 89 97")
  run_program(run PROGRAM "${PROGRAM}" ARGS 100)
  expect_clean_exit(run 0)
  comparable_output(printed "${run_OUT}")
  expect_equal("${printed}" "${primes_to_100}"
               "${run_COMMAND} prints the 25 primes up to 97 separated by blanks (got '${run_OUT}')")
  expect_match("${run_OUT_HEX}" "^32(20(3[0-9])+)+$"
               "${run_COMMAND} prints digits and blanks only: no line end")

  # arguments, exit status, output
  set(cases
    "NONE" 1 ""
    "abc" 2 ""
    "--no-print" 2 ""
    "-5" 2 ""
    "1853020188851841" 2 ""
    "1" 0 ""
    "2" 0 "2"
    "12abc" 0 "2 3 5 7 11"
    "30|--no-print" 0 ""
    "30|--NO-PRINT" 0 "2 3 5 7 11 13 17 19 23 29")
  while(cases)
    list(POP_FRONT cases arguments status output)
    if(arguments STREQUAL "NONE")
      set(arguments "")
    endif()
    string(REPLACE "|" ";" arguments "${arguments}")
    run_program(run PROGRAM "${PROGRAM}" ARGS ${arguments})
    expect_clean_exit(run ${status})
    comparable_output(printed "${run_OUT}")
    expect_equal("${printed}" "${output}" "${run_COMMAND} prints '${output}' (got '${run_OUT}')")
  endwhile()
  return()
endif()

run_program(run PROGRAM "${PROGRAM}" ARGS ${BOUND} OUTPUT_IN_FILE)
expect_clean_exit(run 0)
file(SIZE "${run_FILE}" length)
message(STATUS "${run_COMMAND} printed ${length} bytes")

set(check_args generator ${BOUND} ${COUNT} ${LAST})
if(ANY_ORDER)
  list(APPEND check_args --any-order)
endif()
run_program(check PROGRAM "${CHECK}" ARGS ${check_args} INPUT "${run_FILE}")
message(STATUS "windows_check says:\n${check_OUT}")
expect_clean_exit(check 0)
