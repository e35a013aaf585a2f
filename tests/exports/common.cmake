# SPDX-License-Identifier: MIT
# What the ELF and PE export checks share.

# Fails unless every named variable was given with -D.
function(require_defined)
  foreach(var IN LISTS ARGN)
    if(NOT DEFINED ${var})
      message(FATAL_ERROR "${var} is not set")
    endif()
  endforeach()
endfunction()

# Runs a command and puts its standard output in <out>; fails if it fails.
function(output_of out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The binary's exported names must be exactly ConvertBufferToTime.
function(expect_only_the_one_export binary names)
  message(STATUS "exports: ${names}")
  if(NOT names STREQUAL "ConvertBufferToTime")
    message(FATAL_ERROR "exports of ${binary} are [${names}], expected only ConvertBufferToTime")
  endif()
endfunction()
