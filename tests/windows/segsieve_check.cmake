# Runs the Windows build of segsieve on a few counts, a sum, a printed interval, a team larger
# than the machine run many times, and a usage error, and checks the exact bytes it writes
# and its exit status.
#
#   cmake -DEMULATOR=<wine64> -DSCRATCH=<dir> -DPROGRAM=<segsieve.exe> -P segsieve_check.cmake
include(${CMAKE_CURRENT_LIST_DIR}/windows_run.cmake)

# A clean exit, standard error empty but for the note that more threads than the logical cores
# were asked for (-t 3 on a 2-core machine), which the run then uses as asked.
function(expect_exit_with_at_most_a_note var status)
  expect_equal("${${var}_STATUS}" "${status}"
               "${${var}_COMMAND} exits with ${status} (got ${${var}_STATUS})")
  string(REGEX REPLACE "^segsieve: note: [0-9]+ threads on [0-9]+ logical cores share them, which is slower than -t [0-9]+\r?\n" ""
         err "${${var}_ERR}")
  expect_equal("${err}" ""
               "${${var}_COMMAND} writes nothing but the note to standard error (got '${${var}_ERR}')")
endfunction()

# arguments separated by "," | exact standard output
set(cases
  "100|25\n"
  "1e9,-t,2|50847534\n"
  "10^6,2.5e6,-t,3|104574\n"
  "4294967296,4295967296,--sum|45038 193459240514812\n"
  "18446744073609551615,18446744073709551615,-t,2|2253052\n"
  "18446744073709551400,18446744073709551615,-p|18446744073709551427\n18446744073709551437\n18446744073709551521\n18446744073709551533\n18446744073709551557\n")
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 args)
  list(GET parts 1 expected)
  string(REPLACE "," ";" args "${args}")
  run_program(run PROGRAM "${PROGRAM}" ARGS ${args})
  expect_exit_with_at_most_a_note(run 0)
  expect_equal("${run_OUT}" "${expected}" "${run_COMMAND} prints '${expected}' (got '${run_OUT}')")
endforeach()

# More threads than the machine has cores, many times over: a lost wake-up between the
# threads shows as a run that never ends.
foreach(n RANGE 1 25)
  run_program(team PROGRAM "${PROGRAM}" ARGS 10^6 2.5e6 -t 5 TIMEOUT 30)
  expect_exit_with_at_most_a_note(team 0)
  expect_equal("${team_OUT}" "104574\n" "${team_COMMAND} run ${n} prints '104574' (got '${team_OUT}')")
endforeach()

run_program(bad PROGRAM "${PROGRAM}" ARGS 10 -t 0)
expect_equal("${bad_STATUS}" "2" "${bad_COMMAND} exits with 2 (got ${bad_STATUS})")
expect_equal("${bad_OUT}" "" "${bad_COMMAND} prints nothing on standard output")
expect_match("${bad_ERR}" "^segsieve: --threads must be" "${bad_COMMAND} names the error")
