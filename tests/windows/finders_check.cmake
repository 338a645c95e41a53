# Runs windows_check's finder checks (the six finders over a table of bounds) and shows what
# it printed.
#
#   cmake -DEMULATOR=<wine64> -DSCRATCH=<dir> -DCHECK=<windows_check> -P finders_check.cmake
include(${CMAKE_CURRENT_LIST_DIR}/windows_run.cmake)

run_program(check PROGRAM "${CHECK}" ARGS finders)
message(STATUS "windows_check says:\n${check_OUT}")
expect_clean_exit(check 0)
