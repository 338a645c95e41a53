# Checks run_program's rule for a run that Wine failed to start (windows_run.cmake): a
# program's own failure is run once and kept; a program that Wine cannot start is run again,
# up to the limit, and what Wine wrote is kept.
#
#   cmake -DEMULATOR=<wine64> -DSCRATCH=<dir> -DPROGRAM=<stepgen_serial exe>
#         -P wine_retry_check.cmake
include(${CMAKE_CURRENT_LIST_DIR}/windows_run.cmake)

# runs_of(<var> <command>...): runs run_program with the arguments and sets <var> to the
# number of runs it made.
macro(runs_of var)
  get_property(before GLOBAL PROPERTY windows_run_count)
  run_program(${ARGN})
  get_property(after GLOBAL PROPERTY windows_run_count)
  math(EXPR ${var} "${after} - ${before}")
endmacro()

# No argument: the generator's own status 1, as silent as a start that failed.
runs_of(runs own PROGRAM "${PROGRAM}")
expect_equal("${own_STATUS}, ${runs} run" "1, 1 run"
             "${own_COMMAND}: the program's own status 1 is kept and not run again (got ${own_STATUS}, ${runs} run)")

# A program file that is not there: Wine ends with a status and a message of its own.
runs_of(runs missing PROGRAM "${SCRATCH}/no-such-program.exe" ARGS 100)
expect_equal("${runs}" "${wine_start_attempts}"
             "${missing_COMMAND}: Wine did not start it, so it ran ${wine_start_attempts} times (got ${runs})")
expect_match("${missing_ERR}" "no-such-program\\.exe"
             "${missing_COMMAND}: Wine's message is kept on standard error (got '${missing_ERR}')")
