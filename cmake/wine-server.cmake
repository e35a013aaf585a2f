# SPDX-License-Identifier: MIT
# Starts or stops the Wine server of the tests' prefix (WINEPREFIX).
# Usage: cmake -DWINESERVER=<wineserver> -DMODE=start|stop -P wine-server.cmake
# A server that stays up for the whole run: Wine stops an idle server after a
# few seconds, and a program that starts just as it goes may fail to start.
# The 300 s are a bound for a run that is killed before it stops the server.
if(MODE STREQUAL "start")
  execute_process(COMMAND "${WINESERVER}" -p300 RESULT_VARIABLE rc ERROR_VARIABLE err)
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
