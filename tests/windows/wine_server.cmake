# Starts and stops Wine for the Windows tests, in the prefix WINEPREFIX that the tests set.
#
#   cmake -DWINE=<wine64> -DWINESERVER=<wineserver> -DACTION=start -P wine_server.cmake
#       Creates the prefix on the first run (some seconds) or updates it after a Wine
#       upgrade, and waits until that work has ended; then starts a Wine server that stays
#       while the tests run, and Wine's own services in it. Wine reports creating or
#       updating a prefix on standard error; doing it here keeps those lines out of the
#       tests' checks of standard error.
#   cmake -DWINESERVER=<wineserver> -DACTION=stop -P wine_server.cmake
#       Stops that server and every Windows program still running in the prefix.
#
# Why a server of our own: the one that Wine starts by itself exits as soon as nothing runs,
# and is started anew by the next program. A program that starts while the old server is
# going away can fail ("recvmsg: Connection reset by peer"), and starting the server and
# the services again adds a second or more to a run. The server started here stays until
# the stop, or ten minutes after the last program if the stop never comes.
#
# Why no "wineboot --init" here: Wine runs wineboot by itself when the first program of a
# server starts, and when a prefix is new or older than Wine. A wineboot of our own ran
# beside Wine's: a second service manager (services.exe) in the same server, whose device
# service restarted every ten seconds while the tests ran; and in a new prefix it began
# while Wine's update of the prefix was still going on in the background (installing
# wine.inf, registering components, the menu builder), so the tests started during it.
cmake_minimum_required(VERSION 3.25)

set(prefix "$ENV{WINEPREFIX}")
if(prefix STREQUAL "")
  message(FATAL_ERROR "WINEPREFIX is not set")
endif()

# A server of this prefix, left by a run of the tests that was interrupted, goes first.
execute_process(COMMAND ${WINESERVER} -k OUTPUT_QUIET ERROR_QUIET)
execute_process(COMMAND ${WINESERVER} -w OUTPUT_QUIET ERROR_QUIET)
if(ACTION STREQUAL "stop")
  message(STATUS "Wine server of ${prefix} stopped")
  return()
endif()

get_filename_component(parent "${prefix}" DIRECTORY)
set(log "${parent}/wine-prefix.log")
file(REMOVE "${log}")
file(MAKE_DIRECTORY "${prefix}")

# run(<what> <command>...): runs a command with its output in the log; fails the fixture
# when the command fails. The log is a file, not a pipe: the server and the services
# started here inherit it and outlive this script.
function(run what)
  execute_process(COMMAND ${ARGN} INPUT_FILE /dev/null OUTPUT_FILE "${log}.part"
                  ERROR_FILE "${log}.part" RESULT_VARIABLE status TIMEOUT 240)
  file(READ "${log}.part" text)
  file(APPEND "${log}" "${text}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${text}")
  endif()
endfunction()

# No Mono or Gecko: the programs need neither, and installing them would ask.
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")

# Create or update the prefix under a server that Wine starts for the purpose, and wait
# until that server has exited: Wine's update goes on in the background after the program
# that set it off has ended, and only once the server is gone has every process of the
# update ended and the registry been written. "cmd /c exit" is a program that does nothing.
run("creating or updating ${prefix}" ${WINE} cmd /c exit)
run("waiting for the update of ${prefix} to end" ${WINESERVER} -w)

# The tests' server, and the services that Wine starts with the first program.
run("starting the Wine server" ${WINESERVER} -p600)
run("starting Wine's services in ${prefix}" ${WINE} cmd /c exit)
file(READ "${log}" text)
message(STATUS "Wine prefix ${prefix} is ready\n${text}")
