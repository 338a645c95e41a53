# Runs scripts/segsieve_bench.sh (-DSCRIPT=<path>) with -q on stand-ins for segsieve and both
# primesieve peers, shell scripts in SCRATCH that print a set answer, and checks how it ends:
# status 0 when every answer agrees, 1 when one of them differs (a count or a printed file's
# digest, ours or a peer's), 2 for bad usage; and that its temporary folder (made under TMPDIR
# set to SCRATCH/tmp) is gone each time. Without bash, python3, md5sum or GNU time it prints
# "SKIPPED: ..." and the test counts as skipped.
cmake_minimum_required(VERSION 3.25)

find_program(BASH bash)
find_program(PYTHON3 python3)
find_program(MD5SUM md5sum)
foreach(tool BASH PYTHON3 MD5SUM)
  if(NOT ${tool})
    message("SKIPPED: ${tool} not found")
    return()
  endif()
endforeach()
if(NOT EXISTS /usr/bin/time)
  message("SKIPPED: GNU time (/usr/bin/time) not found")
  return()
endif()

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/tmp)
# Each stand-in prints the answer in the file beside it, whatever it is asked.
foreach(stub ours/segsieve path/primesieve new/primesieve)
  get_filename_component(dir ${SCRATCH}/${stub} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(WRITE ${SCRATCH}/${stub}
       "#!/bin/sh\n[ \"$1\" = --version ] && { echo stub; exit 0; }\ncat \"$(dirname \"$0\")/answer\"\n")
  file(CHMOD ${SCRATCH}/${stub} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endforeach()

# case | segsieve's answer | Debian peer's | 12.16's | options | status | what the output shows
set(cases
    "agree|7|7|7|-r nth,scaling,portable|0|every answer equal"
    "ours differs|8|7|7|-r nth|1|ANSWERS DIFFER"
    "a peer differs|7|7|9|-r tuplets|1|ANSWERS DIFFER"
    "a printed file differs|7\\n11|7\\n11|7\\n13|-r print|1|ANSWERS DIFFER"
    "unknown block|7|7|7|-r count,nope|2|unknown block: 'nope'"
    "no 12.16 binary|7|7|7|-P ${SCRATCH}/absent|2|no executable primesieve 12.16")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 ours)
  list(GET fields 2 old)
  list(GET fields 3 new)
  list(GET fields 4 options)
  list(GET fields 5 expected)
  list(GET fields 6 shows)
  foreach(who ours old new)
    set(dir ${who})
    if(who STREQUAL "old")
      set(dir path)
    endif()
    string(REPLACE "\\n" "\n" answer "${${who}}\n")
    file(WRITE ${SCRATCH}/${dir}/answer "${answer}")
  endforeach()
  separate_arguments(options UNIX_COMMAND "${options}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "PATH=${SCRATCH}/path:$ENV{PATH}"
                          TMPDIR=${SCRATCH}/tmp
                          ${BASH} ${SCRIPT} -q -b ${SCRATCH}/ours -P ${SCRATCH}/new/primesieve
                          ${options}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(GLOB left ${SCRATCH}/tmp/*)
  if(NOT status EQUAL expected OR NOT "${out}${err}" MATCHES "${shows}" OR left)
    message(FATAL_ERROR "${name}: status ${status} (expected ${expected}), expected to show "
                        "'${shows}', left behind: '${left}'\nstandard output:\n${out}\n"
                        "standard error:\n${err}")
  endif()
endforeach()

# Stopped by SIGTERM, SIGINT or SIGHUP while a peer runs, the script ends the peer's process
# group (a peer that sleeps, and one that ignores SIGTERM too), removes its temporary folder
# and ends with 128 + the signal (segsieve_bench_signal.sh sends the signal and checks that no
# process of the peer is left, within 10 s).
file(WRITE ${SCRATCH}/ours/answer "7\n")
# The peer's lines after the answer to --version (no ";" in them: CMake's list separator).
set(sleeps "sleep 300 &\necho $! >\"$(dirname \"$0\")/sleeper\"\nwait")
set(ignores_sigterm "trap '' TERM\n${sleeps}")
foreach(name sleeps ignores_sigterm)
  file(WRITE ${SCRATCH}/path/primesieve
       "#!/bin/sh\n[ \"$1\" = --version ] && { echo stub\nexit 0\n}\n${${name}}\n")
  foreach(signal TERM:143 INT:130 HUP:129)
    string(REPLACE ":" ";" pair "${signal}")
    list(GET pair 0 signal)
    list(GET pair 1 expected)
    execute_process(COMMAND ${BASH} ${CMAKE_CURRENT_LIST_DIR}/segsieve_bench_signal.sh ${SCRIPT}
                            ${SCRATCH} ${signal}
                    RESULT_VARIABLE driver OUTPUT_VARIABLE out ERROR_VARIABLE err)
    file(GLOB left ${SCRATCH}/tmp/*)
    if(NOT driver EQUAL 0 OR NOT out MATCHES "^status ${expected}\n"
       OR NOT out MATCHES "stopped by SIG${signal}; the temporary folder is removed" OR left)
      message(FATAL_ERROR "a peer that ${name}, SIG${signal}: driver status ${driver}, expected "
                          "the script's status ${expected}, left behind: '${left}'\n"
                          "output:\n${out}\nstandard error:\n${err}")
    endif()
  endforeach()
endforeach()
