# SPDX-License-Identifier: MIT
# Builds tests/sdk/msvc_host.c the MSVC way (clang for x86_64-pc-windows-msvc,
# no C runtime, lld-link against the SDK's ltcextract.lib) and runs it under
# Wine beside the SDK's DLL.
# -DCLANG= -DLLD_LINK= -DDLLTOOL= -DWINE= -DSDK= (unpacked SDK) -DSOURCE= -DWORK=
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/run_checked.cmake")
set(RUN_DIRECTORY "${WORK}")
run_shown("${CLANG}" --target=x86_64-pc-windows-msvc -ffreestanding -fno-builtin -O1 -Wall -Werror
    "-I${SDK}/include" -c "${SOURCE}/msvc_host.c" -o host.obj)
run_shown("${DLLTOOL}" -m i386:x86-64 -d "${SOURCE}/kernel32.def" -l kernel32.lib)
run_shown("${LLD_LINK}" /nologo /entry:mainCRTStartup /subsystem:console /nodefaultlib
    /out:msvc_host.exe host.obj "${SDK}/lib/ltcextract.lib" kernel32.lib)
file(COPY "${SDK}/bin/ltcextract.dll" DESTINATION "${WORK}")
# Output through files: Wine's own processes, when this run starts them,
# keep the output they were given open, and a pipe would wait for them.
execute_process(COMMAND "${WINE}" msvc_host.exe WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE rc
  OUTPUT_FILE "${WORK}/run.out" ERROR_FILE "${WORK}/run.err")
file(READ "${WORK}/run.out" out)
file(READ "${WORK}/run.err" err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "msvc_host.exe under Wine: exit ${rc}\n${out}${err}")
endif()
message(STATUS "${out}")
