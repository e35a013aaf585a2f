# SPDX-License-Identifier: MIT
# Unpacks the SDK zip and checks what a Windows host developer finds in it:
#  - the stripped DLL (no debug sections, no COFF symbol table) and its debug
#    information: a PDB whose GUID and age are the ones the DLL's debug
#    directory names, with ConvertBufferToTime as a procedure in it (clang's
#    build), or a DWARF file the DLL links to (GCC's);
#  - the import library, the CMake package and the header;
#  - the licences, libltc's source as the DLL was built from it (the fetched
#    tarball must have the SHA-256 that the shipped fetch script checks) and
#    the steps to rebuild the DLL with another libltc.
# -DZIP= -DWORK= -DNAME= -DOBJDUMP= -DREADOBJ= -DPDBUTIL= -DDEBUG_FILE= -DLIBLTC_ARCHIVE=
include("${CMAKE_CURRENT_LIST_DIR}/../exports/common.cmake")
require_defined(ZIP WORK NAME OBJDUMP READOBJ PDBUTIL DEBUG_FILE LIBLTC_ARCHIVE)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(ARCHIVE_EXTRACT INPUT "${ZIP}" DESTINATION "${WORK}")
set(root "${WORK}/${NAME}")
foreach(f bin/ltcextract.dll bin/${DEBUG_FILE} lib/ltcextract.lib lib/ltcextract.def
          lib/cmake/ltcextract/ltcextract-config.cmake
          lib/cmake/ltcextract/ltcextract-config-version.cmake
          include/ltcextract.h README.md LICENSE THIRD-PARTY.md licenses/LGPL-3.0.txt
          licenses/GPL-3.0.txt source/${LIBLTC_ARCHIVE} source/fetch-libltc-source
          source/RELINK.md)
  if(NOT EXISTS "${root}/${f}")
    message(FATAL_ERROR "${NAME}.zip has no ${f}")
  endif()
endforeach()
set(dll "${root}/bin/ltcextract.dll")

# Stripped: no DWARF and no COFF symbol table left in the DLL.
output_of(dll_sections "${OBJDUMP}" -h "${dll}")
if(dll_sections MATCHES "\\.debug_")
  message(FATAL_ERROR "ltcextract.dll still carries DWARF sections:\n${dll_sections}")
endif()
# (GCC's DLL keeps a string table for its long section names, which the
# header points to as if it were a symbol table; the count is what matters.)
output_of(headers "${READOBJ}" --file-headers "${dll}")
if(NOT headers MATCHES "SymbolCount: 0\n")
  message(FATAL_ERROR "ltcextract.dll has a COFF symbol table:\n${headers}")
endif()

if(DEBUG_FILE MATCHES "\\.pdb$")
  # The DLL's CodeView record: the PDB's name, GUID (16 bytes as stored) and age.
  output_of(directory "${READOBJ}" --coff-debug-directory "${dll}")
  if(NOT directory MATCHES "PDBGUID: \\(([0-9A-F ]+)\\)\n *PDBAge: ([0-9]+)\n *PDBFileName: ([^\n]*)\n")
    message(FATAL_ERROR "ltcextract.dll names no PDB:\n${directory}")
  endif()
  set(age "${CMAKE_MATCH_2}")
  set(pdb_name "${CMAKE_MATCH_3}")
  string(REPLACE " " ";" b "${CMAKE_MATCH_1}")
  if(NOT pdb_name STREQUAL "${DEBUG_FILE}")
    message(FATAL_ERROR "ltcextract.dll names its PDB '${pdb_name}', not '${DEBUG_FILE}' beside it")
  endif()
  # A GUID's first three fields are stored little-endian.
  set(order 3 2 1 0 - 5 4 - 7 6 - 8 9 - 10 11 12 13 14 15)
  set(guid "")
  foreach(i IN LISTS order)
    if(i STREQUAL "-")
      string(APPEND guid "-")
    else()
      list(GET b ${i} byte)
      string(APPEND guid "${byte}")
    endif()
  endforeach()
  output_of(summary "${PDBUTIL}" dump --summary "${root}/bin/${DEBUG_FILE}")
  if(NOT summary MATCHES "GUID: {${guid}}" OR NOT summary MATCHES "Age: ${age}\n")
    message(FATAL_ERROR "the PDB is not the DLL's (DLL: GUID {${guid}}, age ${age}):\n${summary}")
  endif()
  if(NOT summary MATCHES "Has Debug Info: true")
    message(FATAL_ERROR "the PDB has no debug information:\n${summary}")
  endif()
  output_of(symbols "${PDBUTIL}" dump --symbols "${root}/bin/${DEBUG_FILE}")
  if(NOT symbols MATCHES "S_GPROC32 [^\n]*`ConvertBufferToTime`")
    message(FATAL_ERROR "the PDB has no procedure ConvertBufferToTime")
  endif()
  message(STATUS "ltcextract.pdb: GUID {${guid}}, age ${age}, matches the DLL")
else()
  if(NOT dll_sections MATCHES "\\.gnu_debuglink")
    message(FATAL_ERROR "ltcextract.dll has no .gnu_debuglink to its debug file")
  endif()
  output_of(debug_sections "${OBJDUMP}" -h "${root}/bin/${DEBUG_FILE}")
  if(NOT debug_sections MATCHES "\\.debug_info")
    message(FATAL_ERROR "${DEBUG_FILE} has no .debug_info")
  endif()
endif()

# The import library names the one export.
file(READ "${root}/lib/ltcextract.lib" lib HEX)
string(HEX "ConvertBufferToTime" wanted)
string(TOLOWER "${wanted}" wanted)
if(NOT lib MATCHES "${wanted}")
  message(FATAL_ERROR "ltcextract.lib does not name ConvertBufferToTime")
endif()

# libltc's source: Debian's tarball is the one the shipped script checks.
if(LIBLTC_ARCHIVE MATCHES "\\.orig\\.tar\\.gz$")
  file(STRINGS "${root}/source/fetch-libltc-source" sha_line REGEX "^sha256=[0-9a-f]+$")
  string(REPLACE "sha256=" "" expected "${sha_line}")
  file(SHA256 "${root}/source/${LIBLTC_ARCHIVE}" got)
  if(NOT expected OR NOT got STREQUAL expected)
    message(FATAL_ERROR "source/${LIBLTC_ARCHIVE} has SHA-256 ${got}; fetch-libltc-source expects '${expected}'")
  endif()
endif()
file(ARCHIVE_EXTRACT INPUT "${root}/source/${LIBLTC_ARCHIVE}" DESTINATION "${WORK}/libltc"
  PATTERNS "*/src/decoder.c")
file(GLOB_RECURSE decoder "${WORK}/libltc/*/src/decoder.c")
if(NOT decoder)
  message(FATAL_ERROR "source/${LIBLTC_ARCHIVE} holds no libltc tree (src/decoder.c)")
endif()
file(READ "${root}/source/RELINK.md" relink)
foreach(needed "LTCEXTRACT_LIBLTC_SOURCE_DIR" "source/${LIBLTC_ARCHIVE}" "https?://[^ ]+")
  if(NOT relink MATCHES "${needed}")
    message(FATAL_ERROR "source/RELINK.md does not name ${needed}")
  endif()
endforeach()
if(relink MATCHES "@[A-Z_]+@")
  message(FATAL_ERROR "source/RELINK.md has an unfilled placeholder")
endif()
message(STATUS "${NAME}.zip: complete")
