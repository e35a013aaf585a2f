# SPDX-License-Identifier: MIT
# Unpacks the SDK zip and checks what a Windows host developer finds in it.
# -DZIP= -DWORK= -DNAME= -DOBJDUMP=
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(ARCHIVE_EXTRACT INPUT "${ZIP}" DESTINATION "${WORK}")
set(root "${WORK}/${NAME}")
foreach(f bin/ltcextract.dll bin/ltcextract.dll.debug lib/ltcextract.lib lib/ltcextract.def
          include/ltcextract.h README.md LICENSE THIRD-PARTY.md licenses/LGPL-3.0.txt
          licenses/GPL-3.0.txt)
  if(NOT EXISTS "${root}/${f}")
    message(FATAL_ERROR "${NAME}.zip has no ${f}")
  endif()
endforeach()
# Shipped stripped, with a link to its debug file; the debug file has DWARF.
execute_process(COMMAND "${OBJDUMP}" -h "${root}/bin/ltcextract.dll" OUTPUT_VARIABLE dll_sections)
if(dll_sections MATCHES "\\.debug_info")
  message(FATAL_ERROR "ltcextract.dll still carries .debug_info")
endif()
if(NOT dll_sections MATCHES "\\.gnu_debuglink")
  message(FATAL_ERROR "ltcextract.dll has no .gnu_debuglink to its debug file")
endif()
execute_process(COMMAND "${OBJDUMP}" -h "${root}/bin/ltcextract.dll.debug" OUTPUT_VARIABLE debug_sections)
if(NOT debug_sections MATCHES "\\.debug_info")
  message(FATAL_ERROR "ltcextract.dll.debug has no .debug_info")
endif()
# The import library names the one export.
file(READ "${root}/lib/ltcextract.lib" lib HEX)
string(HEX "ConvertBufferToTime" wanted)
string(TOLOWER "${wanted}" wanted)
if(NOT lib MATCHES "${wanted}")
  message(FATAL_ERROR "ltcextract.lib does not name ConvertBufferToTime")
endif()
message(STATUS "${NAME}.zip: complete")
