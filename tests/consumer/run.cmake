# SPDX-License-Identifier: MIT
# Installs the build into a fresh prefix, then builds and runs a consumer
# against it: once with find_package(ltcextract), once with pkg-config.
foreach(var BUILD_DIR SOURCE_DIR WORK_DIR GENERATOR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")

include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/run_checked.cmake")

run_shown("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")
foreach(f include/ltcextract.h bin/ltcscan bin/ltcsynth)
  if(NOT EXISTS "${prefix}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

run_shown("${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/build" -G "${GENERATOR}"
     "-DCMAKE_PREFIX_PATH=${prefix}")
run_shown("${CMAKE_COMMAND}" --build "${WORK_DIR}/build")
set(ENV{LD_LIBRARY_PATH} "${prefix}/lib")
run_shown("${WORK_DIR}/build/consumer")

# pkg-config, from the relocated prefix.
find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} "${prefix}/lib/pkgconfig")
execute_process(COMMAND "${PKG_CONFIG}" --cflags --libs ltcextract
  OUTPUT_VARIABLE flags RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know ltcextract")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
run_shown(cc "${SOURCE_DIR}/consumer.c" -o "${WORK_DIR}/consumer-pc" ${flags})
run_shown("${WORK_DIR}/consumer-pc")

# The installed ltcscan finds the installed library beside it.
run_shown("${prefix}/bin/ltcsynth" --duration 1 "${WORK_DIR}/one.wav")
run_shown("${prefix}/bin/ltcscan" "${WORK_DIR}/one.wav")
