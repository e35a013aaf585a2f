# SPDX-License-Identifier: MIT
# Checks the DLL as Windows' loader sees it:
#  - its export table names exactly one function, ConvertBufferToTime, undecorated;
#  - it imports only Windows' own DLLs (no libstdc++, libgcc or winpthread DLL).
# Usage: cmake -DDLL=<dll> -DOBJDUMP=<objdump> -P check_pe.cmake
include("${CMAKE_CURRENT_LIST_DIR}/common.cmake")
require_defined(DLL OBJDUMP)
output_of(dump "${OBJDUMP}" -p "${DLL}")

# Export names: the lines after "[Ordinal/Name Pointer] Table" look like
# "\t[   0] ConvertBufferToTime".
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${DLL} has no export name table")
endif()
string(SUBSTRING "${dump}" ${at} -1 exports_part)
string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] [^\n]+" names "${exports_part}")
list(TRANSFORM names REPLACE "^\n\t\\[ *[0-9]+\\] " "")
expect_only_the_one_export("${DLL}" "${names}")

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
message(STATUS "imports: ${imports}")
foreach(i IN LISTS imports)
  string(REGEX REPLACE "DLL Name: " "" dll "${i}")
  string(TOLOWER "${dll}" dll)
  if(NOT dll MATCHES "^(kernel32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+|user32|advapi32|ntdll)\\.dll$")
    message(FATAL_ERROR "${DLL} imports ${dll}, which is not a Windows system DLL")
  endif()
endforeach()
