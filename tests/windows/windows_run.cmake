# Helpers for the Windows test scripts (cmake -P). The caller passes
#   -DEMULATOR=<wine64>   the cross-compiling emulator; empty when the programs run natively
#   -DSCRATCH=<dir>       a directory of the test's own for the programs' output files
#
# A failed check is reported with message(SEND_ERROR): the script goes on with its other
# checks and cmake exits non-zero at the end.
cmake_minimum_required(VERSION 3.25)

file(MAKE_DIRECTORY "${SCRATCH}")
file(WRITE "${SCRATCH}/empty-input" "")
set_property(GLOBAL PROPERTY windows_run_count 0)

# run_program(<var> PROGRAM <exe> [ARGS <arg>...] [INPUT <file>] [TIMEOUT <seconds>]
#             [OUTPUT_IN_FILE])
# Runs the program, through the emulator if there is one, with standard input from INPUT
# (default: empty), killed after TIMEOUT seconds if given (the status is then CMake's
# "Process terminated due to timeout"), and sets in the caller's scope:
#   <var>_STATUS   exit status (or an error text when it could not be run)
#   <var>_OUT      standard output, byte for byte (not set with OUTPUT_IN_FILE)
#   <var>_OUT_HEX  standard output, byte for byte: two lower-case hex digits a byte (not set
#                  with OUTPUT_IN_FILE)
#   <var>_ERR      standard error, less Wine's own lines (see below)
#   <var>_FILE     the file holding standard output
#   <var>_MS       wall milliseconds from start to exit, the emulator's start-up included
# Standard output and standard error go to files, not pipes: a Wine server or service that
# the program starts inherits them and can outlive it; a pipe would stay open, and the run
# look longer, until that process exits.
#
# Under Wine, a run whose program Wine did not start is not the program's: Wine has ended
# with a status and output of its own. Such a run is told apart by Wine's loader trace
# (WINEDEBUG=-all,+loaddll: one line for each module it maps, the program's .exe first,
# before any code of the program runs): without the line for the program's .exe, Wine never
# got as far as the program, whatever the status. That run is repeated, up to
# wine_start_attempts runs in all, with Wine's error messages on (WINEDEBUG=err+all), and
# what Wine wrote is shown in the test's output. A run in which the program was started is
# never repeated: its status and output are the program's.
set(wine_start_attempts 3)
set(wine_quiet_debug "-all,+loaddll")
set(wine_diagnostic_debug "err+all,+loaddll")
# Wine's own lines on standard error: "<thread id>:<class>:<channel>:<function> <text>".
set(wine_line "^[0-9a-f]+:(trace|err|warn|fixme):[a-z0-9_]+:")

function(run_program var)
  cmake_parse_arguments(ARG "OUTPUT_IN_FILE" "PROGRAM;INPUT;TIMEOUT" "ARGS" ${ARGN})
  if(NOT ARG_INPUT)
    set(ARG_INPUT "${SCRATCH}/empty-input")
  endif()
  set(timeout "")
  if(ARG_TIMEOUT)
    set(timeout TIMEOUT ${ARG_TIMEOUT})
  endif()
  get_filename_component(name "${ARG_PROGRAM}" NAME)
  string(JOIN " " command ${name} ${ARG_ARGS})
  set(debug "${wine_quiet_debug}")
  foreach(attempt RANGE 1 ${wine_start_attempts})
    get_property(n GLOBAL PROPERTY windows_run_count)
    math(EXPR n "${n} + 1")
    set_property(GLOBAL PROPERTY windows_run_count ${n})
    set(out "${SCRATCH}/run${n}.out")
    set(err "${SCRATCH}/run${n}.err")
    if(EMULATOR)
      set(ENV{WINEDEBUG} "${debug}")
    endif()
    string(TIMESTAMP start "%s%f" UTC)
    execute_process(COMMAND ${EMULATOR} ${ARG_PROGRAM} ${ARG_ARGS}
                    INPUT_FILE "${ARG_INPUT}" OUTPUT_FILE "${out}" ERROR_FILE "${err}"
                    RESULT_VARIABLE status ${timeout})
    string(TIMESTAMP end "%s%f" UTC)
    math(EXPR ms "(${end} - ${start}) / 1000")
    message(STATUS "${command}: status ${status}, ${ms} ms")
    split_wine_lines("${err}" errors wine)
    # The trace line: Loaded L"Z:\\...\\<name>" at <address>: native
    string(FIND "${wine}" "\\\\${name}\" at " loaded)
    if(NOT EMULATOR OR loaded GREATER_EQUAL 0)
      break()
    endif()
    # Wine did not start the program.
    file(READ "${err}" text)
    if(debug STREQUAL wine_diagnostic_debug)
      message(STATUS "Wine's diagnostics (WINEDEBUG=${debug}, ${err}):\n${text}")
    else()
      message(STATUS "Wine's output (WINEDEBUG=${debug}, ${err}):\n${text}")
    endif()
    if(attempt EQUAL wine_start_attempts)
      message(STATUS "${command}: Wine did not start the program in ${attempt} runs")
      break()
    endif()
    set(debug "${wine_diagnostic_debug}")
    math(EXPR next "${attempt} + 1")
    message(STATUS "${command}: Wine did not start the program; run ${next} of "
                   "${wine_start_attempts}, with WINEDEBUG=${debug}")
  endforeach()
  if(NOT ARG_OUTPUT_IN_FILE)
    # file(READ) as text would drop the carriage return of each CR LF; decode the bytes.
    file(READ "${out}" hex HEX)
    hex_to_text("${hex}" text)
  endif()
  set(${var}_STATUS "${status}" PARENT_SCOPE)
  if(NOT ARG_OUTPUT_IN_FILE)
    set(${var}_OUT "${text}" PARENT_SCOPE)
    set(${var}_OUT_HEX "${hex}" PARENT_SCOPE)
  endif()
  set(${var}_ERR "${errors}" PARENT_SCOPE)
  set(${var}_FILE "${out}" PARENT_SCOPE)
  set(${var}_MS "${ms}" PARENT_SCOPE)
  set(${var}_COMMAND "${command}" PARENT_SCOPE)
endfunction()

# split_wine_lines(<file> <program_var> <wine_var>): the text of a standard error file,
# split into the program's part and Wine's own lines (those matching wine_line).
function(split_wine_lines file program_var wine_var)
  file(READ "${file}" text)
  set(program "")
  set(wine "")
  while(NOT text STREQUAL "")
    string(FIND "${text}" "\n" eol)
    if(eol LESS 0)
      set(line "${text}")
      set(text "")
    else()
      math(EXPR length "${eol} + 1")
      string(SUBSTRING "${text}" 0 ${length} line)
      string(SUBSTRING "${text}" ${length} -1 text)
    endif()
    if(line MATCHES "${wine_line}")
      string(APPEND wine "${line}")
    else()
      string(APPEND program "${line}")
    endif()
  endwhile()
  set(${program_var} "${program}" PARENT_SCOPE)
  set(${wine_var} "${wine}" PARENT_SCOPE)
endfunction()

# Checks. Each reports "ok: <what>" or, with message(SEND_ERROR), "FAILED: <what>".
function(report_check ok what)
  if(ok)
    message(STATUS "ok: ${what}")
  else()
    message(SEND_ERROR "FAILED: ${what}")
  endif()
endfunction()

function(expect_equal actual expected what)
  string(COMPARE EQUAL "${actual}" "${expected}" ok)
  report_check(${ok} "${what}")
endfunction()

function(expect_match text regex what)
  set(ok FALSE)
  if("${text}" MATCHES "${regex}")
    set(ok TRUE)
  endif()
  report_check(${ok} "${what}")
endfunction()

function(expect_in_range value low high what)
  set(ok FALSE)
  if(value GREATER_EQUAL low AND value LESS_EQUAL high)
    set(ok TRUE)
  endif()
  report_check(${ok} "${what}")
endfunction()

# expect_clean_exit(<var> <status>): the run ended with that status and wrote nothing to
# standard error.
function(expect_clean_exit var status)
  expect_equal("${${var}_STATUS}" "${status}"
               "${${var}_COMMAND} exits with ${status} (got ${${var}_STATUS})")
  expect_equal("${${var}_ERR}" ""
               "${${var}_COMMAND} writes nothing to standard error (got '${${var}_ERR}')")
endfunction()

# hex_to_text(<hex> <var>): decodes hex digits, two a byte, to the bytes they stand for.
function(hex_to_text hex var)
  set(text "")
  string(LENGTH "${hex}" length)
  set(i 0)
  while(i LESS length)
    string(SUBSTRING "${hex}" ${i} 2 digits)
    math(EXPR code "0x${digits}")
    string(ASCII ${code} char)
    string(APPEND text "${char}")
    math(EXPR i "${i} + 2")
  endwhile()
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# seconds_to_ms(<text> <var>): "2.3450", "0.546" or "1" seconds as whole milliseconds.
function(seconds_to_ms text var)
  if(NOT text MATCHES "^([0-9]+)(\\.([0-9]*))?$")
    message(SEND_ERROR "FAILED: '${text}' is not a number of seconds")
    set(${var} -1 PARENT_SCOPE)
    return()
  endif()
  set(whole ${CMAKE_MATCH_1})
  set(fraction "${CMAKE_MATCH_3}000")
  string(SUBSTRING "${fraction}" 0 3 fraction)
  # "1${fraction} - 1000" reads a fraction with leading zeros as decimal.
  math(EXPR ms "${whole} * 1000 + 1${fraction} - 1000")
  set(${var} ${ms} PARENT_SCOPE)
endfunction()

# The time a program printed must fit inside its run as measured from outside (plus 1 ms:
# the program's clock readings are truncated to whole milliseconds), and cover at least two
# thirds of the run less the emulator's start-up, less 50 ms. A clock of processor time
# fails the first on a parallel run; a clock at the wrong rate fails one or the other.

# time_lower_bound(<elapsed_ms> <startup_ms> <var>): the least printed time that matches.
function(time_lower_bound elapsed startup var)
  math(EXPR lower "(${elapsed} - ${startup}) * 2 / 3 - 50")
  set(${var} ${lower} PARENT_SCOPE)
endfunction()

# expect_time_matches(<printed_ms> <elapsed_ms> <startup_ms> <what>)
function(expect_time_matches printed elapsed startup what)
  math(EXPR upper "${elapsed} + 1")
  time_lower_bound(${elapsed} ${startup} lower)
  expect_in_range(${printed} 0 ${upper}
                  "${what}: ${printed} ms printed, no more than the ${elapsed} ms the run took")
  expect_in_range(${printed} ${lower} ${upper}
                  "${what}: ${printed} ms printed, at least ${lower} ms (2/3 of the run less ${startup} ms start-up, less 50 ms)")
endfunction()
