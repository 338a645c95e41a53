# The HTML page in a real browser: writes the page of a short report and of a second one
# compared with it, opens each in headless Chromium, and checks from the DOM it dumps that the
# verdict, the summary chart, every pair's chart and table and (in the second) the comparison
# are there; that the browser logged no console message (an error, or a failed load, would be
# one) and that the page names nothing to load (no "://", src=, href=, url( or @import); and
# takes a screenshot. Run as
#   cmake -DSPEEDUP_REPORT=<program> -DWORK_DIR=<folder> [-DSCREENSHOT=<png to copy it to>]
#         [-DWINDOW_SIZE=<width,height>] -P html_browser_test.cmake
# It writes only inside WORK_DIR, emptied first and left for a look afterwards. Without
# Chromium it says "SKIPPED: ..." and stops, which CTest counts as skipped (the test's
# SKIP_REGULAR_EXPRESSION): never passed, never failed.
cmake_minimum_required(VERSION 3.25)

find_program(CHROMIUM NAMES chromium chromium-browser)
if(NOT CHROMIUM)
  message("SKIPPED: chromium is not installed (Debian's chromium package)")
  return()
endif()
foreach(var SPEEDUP_REPORT WORK_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
set(pairs trial counting)
if(NOT WINDOW_SIZE)
  set(WINDOW_SIZE 1000,1400)
endif()
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# speedup_report with `args`; fails the test unless it exits 0, or 1 for a comparison whose
# rows were all contended (a busy machine leaves no row to judge; the page shows them all the
# same).
function(run_report)
  execute_process(COMMAND ${SPEEDUP_REPORT} --quick --only trial,counting --threads 1,2
                          --repeat 3 ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 300)
  if(status EQUAL 1 AND err MATCHES "could be compared: each is not comparable, ([0-9]+) of ([0-9]+) contended"
     AND CMAKE_MATCH_1 EQUAL CMAKE_MATCH_2)
    return()
  endif()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "speedup_report ${ARGN} exited with ${status}:\n${out}\n${err}")
  endif()
endfunction()

run_report(--json ${WORK_DIR}/old.json --html ${WORK_DIR}/old.html)
run_report(--compare ${WORK_DIR}/old.json --html ${WORK_DIR}/new.html)

# Headless Chromium on `page`, bounded in time, with a profile of its own; the DOM it dumps
# in `dom_var`, its log in `log_var`. `extra` holds further switches.
function(open_page page dom_var log_var)
  execute_process(
    COMMAND timeout -k 5 90 ${CHROMIUM} --headless --no-sandbox --disable-gpu
            --no-first-run --user-data-dir=${WORK_DIR}/profile --enable-logging=stderr --v=0
            ${ARGN} file://${page}
    RESULT_VARIABLE status OUTPUT_VARIABLE dom ERROR_VARIABLE log TIMEOUT 120)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "chromium exited with ${status} on ${page}:\n${log}")
  endif()
  set(${dom_var} "${dom}" PARENT_SCOPE)
  set(${log_var} "${log}" PARENT_SCOPE)
endfunction()

# Fails the test unless `text` holds `what`.
function(expect_in text what where)
  string(FIND "${text}" "${what}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${where} lacks ${what}")
  endif()
endfunction()

# The part of `text` from `from` to the next </section> after it, in `out_var`.
function(section_of text from out_var)
  string(FIND "${text}" "${from}" at)
  if(at EQUAL -1)
    set(${out_var} "" PARENT_SCOPE)
    return()
  endif()
  string(SUBSTRING "${text}" ${at} -1 rest)
  string(FIND "${rest}" "</section>" end)
  string(SUBSTRING "${rest}" 0 ${end} part)
  set(${out_var} "${part}" PARENT_SCOPE)
endfunction()

foreach(name old new)
  set(page ${WORK_DIR}/${name}.html)
  file(READ ${page} source)
  foreach(loaded "://" " src=" " href=" "url(" "@import" "<script")
    string(FIND "${source}" "${loaded}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${name}.html names something to load: ${loaded}")
    endif()
  endforeach()
  open_page(${page} dom log --dump-dom)
  file(WRITE ${WORK_DIR}/${name}.dom.html "${dom}")
  if(log MATCHES "CONSOLE")
    message(FATAL_ERROR "the console logged a message on ${name}.html:\n${log}")
  endif()
  expect_in("${dom}" "</html>" "the DOM of ${name}.html")
  section_of("${dom}" "<section id=\"verdict\">" verdict)
  expect_in("${verdict}" "verified" "the verdict of ${name}.html")
  section_of("${dom}" "<section id=\"summary\">" summary)
  expect_in("${summary}" "<svg" "the summary of ${name}.html")
  foreach(pair ${pairs})
    section_of("${dom}" "id=\"pair-${pair}\"" section)
    foreach(part "class=\"speedup\"><svg" "class=\"runs\"><svg" "<table>" "check: ")
      expect_in("${section}" "${part}" "the ${pair} section of ${name}.html")
    endforeach()
  endforeach()
  section_of("${dom}" "<section id=\"compare\">" compared)
  if(name STREQUAL "new")
    expect_in("${compared}" "class=\"compare-runs\"><svg" "the comparison of new.html")
    expect_in("${compared}" "<table>" "the comparison of new.html")
  elseif(NOT compared STREQUAL "")
    message(FATAL_ERROR "old.html has a comparison, but no --compare was given")
  endif()
endforeach()

open_page(${WORK_DIR}/new.html dom log --screenshot=${WORK_DIR}/new.png --window-size=${WINDOW_SIZE}
          --hide-scrollbars)
if(NOT EXISTS ${WORK_DIR}/new.png)
  message(FATAL_ERROR "chromium wrote no screenshot:\n${log}")
endif()
if(SCREENSHOT)
  file(COPY_FILE ${WORK_DIR}/new.png ${SCREENSHOT})
endif()
message("the pages, their DOMs and a screenshot are in ${WORK_DIR}")
