# Runs cmake/VersionHeader.cmake (-DSCRIPT=<path>) as the build does, against a throw-away git
# repository made in SCRATCH, and checks what <parprimes_version.h> says as the repository
# moves on: the commit, "-dirty" for an uncommitted change, the next commit without any new
# configure, "" outside a checkout, and an untouched file when nothing changed. Without git it
# prints "SKIPPED: ..." and the test counts as skipped.
cmake_minimum_required(VERSION 3.25)

find_program(GIT git)
if(NOT GIT)
  message("SKIPPED: git not found")
  return()
endif()

set(repo ${SCRATCH}/repo)
set(header ${SCRATCH}/parprimes_version.h)
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${repo})

# git in the scratch repository, with no user's or system's configuration.
function(git)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env HOME=${SCRATCH} GIT_CONFIG_NOSYSTEM=1
                          ${GIT} -c user.name=test -c user.email=test@example.invalid ${ARGN}
                  WORKING_DIRECTORY ${repo} RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "git ${ARGN} failed (${status}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

# Runs the script on SOURCE_DIR `source` and checks that the header names `commit`.
function(expect_commit source commit)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${source} -DHEADER=${header}
                          -DVERSION=1.2.3 -DGIT=${GIT} -P ${SCRIPT}
                  RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "VersionHeader.cmake failed (${status}):\n${err}")
  endif()
  file(READ ${header} text)
  if(NOT text MATCHES "#define PARPRIMES_VERSION \"1.2.3\"\n#define PARPRIMES_COMMIT \"${commit}\"\n")
    message(FATAL_ERROR "expected commit '${commit}', the header says:\n${text}")
  endif()
endfunction()

git(init -q)
file(WRITE ${repo}/file "one\n")
git(add file)
git(commit -q -m one)
git(rev-parse --short=12 HEAD)
expect_commit(${repo} ${out})
set(first ${out})

# Unchanged: the file is not written again (its time stays).
file(TIMESTAMP ${header} before "%s")
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
expect_commit(${repo} ${first})
file(TIMESTAMP ${header} after "%s")
if(NOT before STREQUAL after)
  message(FATAL_ERROR "the header was written again although its text did not change")
endif()

file(WRITE ${repo}/file "two\n")
expect_commit(${repo} ${first}-dirty)

git(commit -q -a -m two)
git(rev-parse --short=12 HEAD)
if(out STREQUAL first)
  message(FATAL_ERROR "the second commit has the first one's name")
endif()
expect_commit(${repo} ${out})

file(MAKE_DIRECTORY ${SCRATCH}/plain)
expect_commit(${SCRATCH}/plain "")

file(REMOVE_RECURSE ${SCRATCH})
