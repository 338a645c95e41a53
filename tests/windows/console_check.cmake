# Runs one console benchmark built for Windows as a user runs it and checks its exact output
# bytes (line ends CR LF, the GBK messages byte for byte), its exit status and empty standard
# error, and that the time it prints matches the run's elapsed time.
#
#   cmake -DEMULATOR=<wine64> -DSCRATCH=<dir> -DNAME=<program> -DPROGRAM=<exe>
#         -DSTARTUP_PROGRAM=<exe> [-DBOUND=<n>] -P console_check.cmake
#
# STARTUP_PROGRAM is run with the argument 0 (static_scan_timer, which then scans nothing)
# to measure what starting and ending a program costs under the emulator. BOUND is the
# scan timers' argument, large enough for the scan to take a sizeable part of a second.
include(${CMAKE_CURRENT_LIST_DIR}/windows_run.cmake)

# Start-up cost: the faster of two runs that do no work (the first may also start Wine's
# server).
run_program(idle PROGRAM "${STARTUP_PROGRAM}" ARGS 0)
set(startup ${idle_MS})
run_program(idle PROGRAM "${STARTUP_PROGRAM}" ARGS 0)
if(idle_MS LESS startup)
  set(startup ${idle_MS})
endif()
message(STATUS "start-up under the emulator: ${startup} ms")

# The expected output as a regular expression over the exact bytes ("\r\n" line ends), with
# the printed times in groups. The scan timers' GBK messages are matched in hex: the text
# before the number, the number ((3x)+ 2e and four 3x: digits, a point, four digits), "秒".
set(crlf "\r\n")
set(seconds_hex "((3[0-9])+2e3[0-9]3[0-9]3[0-9]3[0-9])")
if(NAME STREQUAL "speedup_counter")
  set(expected "^Serial:${crlf}78498 ([0-9.]+)${crlf}Parallel OpenMP:${crlf}78498 ([0-9.]+)${crlf}([0-9.e+-]+|inf|nan)${crlf}$")
  set(form "Serial:, '78498 <seconds>', Parallel OpenMP:, '78498 <seconds>', the speed-up")
elseif(NAME STREQUAL "parallel_tally")
  set(expected "^Parallel calculate begins${crlf}result is 664579${crlf}costs ([0-9]+) ms${crlf}$")
  set(form "'Parallel calculate begins', 'result is 664579', 'costs <n> ms'")
elseif(NAME STREQUAL "dynamic_scan_timer")
  #              花费时间：
  set(expected "^bba8b7d1cab1bce4a3ba${seconds_hex}c3eb$")
  set(form "the GBK bytes of '花费时间：<seconds>秒', no line end")
elseif(NAME STREQUAL "static_scan_timer")
  #                          程序花费时间为：
  set(expected "^6f70656e4d50b3ccd0f2bba8b7d1cab1bce4ceaaa3ba${seconds_hex}c3eb$")
  set(form "the GBK bytes of 'openMP程序花费时间为：<seconds>秒', no line end")
else()
  message(FATAL_ERROR "unknown program '${NAME}'")
endif()
if(NAME MATCHES "scan_timer")
  set(field OUT_HEX)
else()
  set(field OUT)
endif()

# printed_ms(<var> <result_var>): the milliseconds that the run printed, -1 when its output
# is not of the expected form.
function(printed_ms var result_var)
  set(ms -1)
  if("${${var}_${field}}" MATCHES "${expected}")
    if(NAME STREQUAL "speedup_counter")
      seconds_to_ms("${CMAKE_MATCH_1}" serial)
      seconds_to_ms("${CMAKE_MATCH_2}" parallel)
      math(EXPR ms "${serial} + ${parallel}")
    elseif(NAME STREQUAL "parallel_tally")
      set(ms ${CMAKE_MATCH_1})
    else()
      hex_to_text("${CMAKE_MATCH_1}" seconds)
      seconds_to_ms("${seconds}" ms)
    endif()
  endif()
  set(${result_var} ${ms} PARENT_SCOPE)
endfunction()

# expect_output(<var>): exit status 0, nothing on standard error, the expected bytes.
function(expect_output var)
  expect_clean_exit(${var} 0)
  expect_match("${${var}_${field}}" "${expected}"
               "${${var}_COMMAND} prints ${form} (got '${${var}_OUT}', bytes ${${var}_OUT_HEX})")
endfunction()

# The timed run. Wine now and then restarts a service of its own while a program starts,
# which adds a second or more to the run: a run that lasted far longer than the time it
# printed is repeated, up to three runs in all. A printed time longer than the run is never
# excused.
set(arguments "")
if(DEFINED BOUND)
  set(arguments ${BOUND})
endif()
foreach(attempt RANGE 1 3)
  run_program(run PROGRAM "${PROGRAM}" ARGS ${arguments})
  printed_ms(run printed)
  time_lower_bound(${run_MS} ${startup} lower)
  if(printed LESS 0 OR printed GREATER_EQUAL lower)
    break()
  endif()
  message(STATUS "the run took ${run_MS} ms against the ${printed} ms it printed; again")
endforeach()

expect_output(run)
if(NOT NAME MATCHES "scan_timer")
  string(REPLACE "\r\n" "" rest "${run_OUT}")
  string(FIND "${rest}" "\n" lf)
  string(FIND "${rest}" "\r" cr)
  expect_equal("${lf}/${cr}" "-1/-1"
               "${run_COMMAND}: every line ends with CR LF, there is no bare LF or CR")
endif()
if(printed GREATER_EQUAL 0)
  expect_time_matches(${printed} ${run_MS} ${startup} "${run_COMMAND}")
endif()

# The scan timers with arguments that give no scan at all: the message still comes, with the
# short time of starting and ending the OpenMP team.
if(NAME MATCHES "scan_timer")
  foreach(argument IN ITEMS abc -5 1 NONE)
    if(argument STREQUAL "NONE")
      run_program(none PROGRAM "${PROGRAM}")
    else()
      run_program(none PROGRAM "${PROGRAM}" ARGS ${argument})
    endif()
    expect_output(none)
    printed_ms(none printed)
    if(printed GREATER_EQUAL 0)
      math(EXPR upper "${none_MS} + 1")
      expect_in_range(${printed} 0 ${upper}
                      "${none_COMMAND}: ${printed} ms printed, within the ${none_MS} ms run")
    endif()
  endforeach()
endif()
