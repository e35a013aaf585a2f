# SPDX-License-Identifier: MIT
# Makes the private Wine prefix the Windows tests run in, quietly: Wine is
# noisy the first time it builds a prefix.
# Usage: cmake -DWINE=<wine> -DPREFIX=<dir> -DSTAMP=<file> -P wine-prefix.cmake
set(ENV{WINEPREFIX} "${PREFIX}")
set(ENV{WINEDEBUG} "-all")
file(MAKE_DIRECTORY "${PREFIX}")
execute_process(COMMAND "${WINE}" cmd /c exit OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(WARNING "wine did not start cleanly (${rc}); the tests will show why")
endif()
file(TOUCH "${STAMP}")
