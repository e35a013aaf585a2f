# SPDX-License-Identifier: MIT
# Running commands from the test and packaging scripts (cmake -P), failing
# the script when one fails.

# run_shown(<command> <arg>...): its output captured, shown when it ends,
# and in the failure when it fails. Runs in ${RUN_DIRECTORY} where that is
# set.
function(run_shown)
  set(directory "")
  if(DEFINED RUN_DIRECTORY)
    set(directory WORKING_DIRECTORY "${RUN_DIRECTORY}")
  endif()
  execute_process(COMMAND ${ARGN} ${directory} RESULT_VARIABLE rc OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}${err}")
  endif()
  message(STATUS "${out}")
endfunction()

# run_step(<what> <command> <arg>...): its output goes where the script's
# goes, as it comes (long steps: builds, test runs); a failure names <what>.
function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc})")
  endif()
endfunction()
