# SPDX-License-Identifier: MIT
# Starts or stops the Wine server of the tests' prefix (WINEPREFIX).
# Usage: cmake -DWINESERVER=<wineserver> -DMODE=start|stop -P wine-server.cmake
# A server that stays up for the whole run: Wine stops an idle server after a
# few seconds, and a program that starts just as it goes may fail to start.
# The 300 s are a bound for a run that is killed before it stops the server.
if(MODE STREQUAL "start")
  # Its messages go to a file, not a pipe: a server that this call starts
  # keeps the output it was given open, and with a pipe the call would wait
  # for the server to end.
  string(RANDOM LENGTH 8 tag)
  set(log "${CMAKE_CURRENT_BINARY_DIR}/wineserver-start-${tag}.log")
  execute_process(COMMAND "${WINESERVER}" -p300 RESULT_VARIABLE rc
    OUTPUT_FILE /dev/null ERROR_FILE "${log}")
  file(READ "${log}" err)
  file(REMOVE "${log}")
  # 2: a server of this prefix is already up, which serves as well.
  if(NOT rc EQUAL 0 AND NOT rc EQUAL 2)
    message(FATAL_ERROR "wineserver -p300 failed (${rc}): ${err}")
  endif()
elseif(MODE STREQUAL "stop")
  # 1: no server was up.
  execute_process(COMMAND "${WINESERVER}" -k RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0 AND NOT rc EQUAL 1)
    message(FATAL_ERROR "wineserver -k failed (${rc})")
  endif()
  execute_process(COMMAND "${WINESERVER}" -w)
else()
  message(FATAL_ERROR "MODE must be start or stop")
endif()
