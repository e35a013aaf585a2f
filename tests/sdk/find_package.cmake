# SPDX-License-Identifier: MIT
# Builds tests/consumer against the unpacked SDK with find_package(ltcextract)
# (the SDK's CMake package: the DLL and its import library), cross-compiled
# with MinGW-w64's GCC toolchain, and runs it under Wine beside the DLL,
# which the package names for the consumer to copy.
# -DSDK= (unpacked SDK) -DSOURCE= (tests/consumer) -DTOOLCHAIN= -DWORK= -DGENERATOR= -DWINE=
file(REMOVE_RECURSE "${WORK}")
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/run_checked.cmake")
# The cross toolchain looks for packages in MinGW's root only; a Windows
# machine has no such root, and the SDK lies outside it here. So the
# consumer's toolchain is the MinGW one that also searches outside it, and
# the SDK is found the way a Windows host finds it: through CMAKE_PREFIX_PATH.
file(WRITE "${WORK}-toolchain.cmake"
  "include(\"${TOOLCHAIN}\")\nset(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)\n")
run_shown("${CMAKE_COMMAND}" -S "${SOURCE}" -B "${WORK}" -G "${GENERATOR}"
    "-DCMAKE_TOOLCHAIN_FILE=${WORK}-toolchain.cmake" "-DCMAKE_PREFIX_PATH=${SDK}")
file(STRINGS "${WORK}/CMakeCache.txt" found REGEX "^ltcextract_DIR:")
if(NOT found MATCHES "=${SDK}/lib/cmake/ltcextract$")
  message(FATAL_ERROR "find_package took another ltcextract: ${found}")
endif()
run_shown("${CMAKE_COMMAND}" --build "${WORK}")
# The consumer copies the package's DLL beside itself (TARGET_RUNTIME_DLLS).
if(NOT EXISTS "${WORK}/ltcextract.dll")
  message(FATAL_ERROR "the package's ltcextract::ltcextract names no DLL to put beside consumer.exe")
endif()
# Output through files: Wine's own processes, when this run starts them,
# keep the output they were given open, and a pipe would wait for them.
execute_process(COMMAND "${WINE}" consumer.exe WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE rc
  OUTPUT_FILE "${WORK}/run.out" ERROR_FILE "${WORK}/run.err")
file(READ "${WORK}/run.out" out)
file(READ "${WORK}/run.err" err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "called ConvertBufferToTime")
  message(FATAL_ERROR "consumer.exe under Wine: exit ${rc}\n${out}${err}")
endif()
message(STATUS "${out}")
