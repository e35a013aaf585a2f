# SPDX-License-Identifier: MIT
# The Windows SDK zip (target `sdk`, built with the windows preset):
#   bin/ltcextract.dll (stripped) and its debug information: ltcextract.pdb
#     (clang and lld: CodeView, for Visual Studio and WinDbg) or
#     ltcextract.dll.debug (GCC: DWARF, for gdb)
#   lib/ltcextract.lib (MSVC import library), lib/ltcextract.def
#   lib/cmake/ltcextract/ (find_package(ltcextract): ltcextract::ltcextract)
#   include/ltcextract.h, README.md, LICENSE, THIRD-PARTY.md, licenses/
#     (libltc's LGPL-3.0 and the GPL-3.0 it builds on)
#   source/: what the LGPL asks for beside a DLL that links libltc in
#     statically: libltc's source as built, scripts/fetch-libltc-source, and
#     RELINK.md (where ltcextract's source is, how to rebuild the DLL).
include(CMakePackageConfigHelpers)
set(LTCEXTRACT_SDK_NAME "ltcextract-${PROJECT_VERSION}-win64")
set(LTCEXTRACT_SDK_ZIP "${PROJECT_BINARY_DIR}/${LTCEXTRACT_SDK_NAME}.zip")
set(_sdk "${PROJECT_BINARY_DIR}/sdk/${LTCEXTRACT_SDK_NAME}")
set(_parts "${PROJECT_BINARY_DIR}/sdk-parts")
set(_bin "$<TARGET_FILE_DIR:ltcextract>")

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(LTCEXTRACT_SDK_DEBUG_FILE "ltcextract.pdb")
  set(_debug_file "${_bin}/ltcextract.pdb")
else()
  set(LTCEXTRACT_SDK_DEBUG_FILE "ltcextract.dll.debug")
  set(_debug_file "$<TARGET_FILE:ltcextract>.debug")
endif()

# libltc's source as the DLL was built from it: the fetched tarball as it
# came, or else the tree the build was pointed at, packed.
ltcextract_libltc_source_archive("${_sdk}/source" _libltc_archive_command)

configure_file("${PROJECT_SOURCE_DIR}/docs/windows-relink.md" "${_parts}/RELINK.md" @ONLY)
write_basic_package_version_file("${_parts}/ltcextract-config-version.cmake"
  VERSION "${PROJECT_VERSION}" COMPATIBILITY SameMajorVersion)

add_custom_command(OUTPUT "${LTCEXTRACT_SDK_ZIP}"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${PROJECT_BINARY_DIR}/sdk"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${_sdk}/bin" "${_sdk}/lib/cmake/ltcextract"
    "${_sdk}/include" "${_sdk}/licenses" "${_sdk}/source"
  COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:ltcextract>" "${_debug_file}" "${_sdk}/bin/"
  COMMAND "${CMAKE_COMMAND}" -E copy "${_bin}/ltcextract.lib" "${PROJECT_SOURCE_DIR}/src/ltcextract.def" "${_sdk}/lib/"
  COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/cmake/sdk/ltcextract-config.cmake"
    "${_parts}/ltcextract-config-version.cmake" "${_sdk}/lib/cmake/ltcextract/"
  COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/include/ltcextract.h" "${_sdk}/include/"
  COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/docs/windows-sdk.md" "${_sdk}/README.md"
  COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_SOURCE_DIR}/THIRD-PARTY.md" "${_sdk}/"
  COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/licenses/LGPL-3.0.txt" "${PROJECT_SOURCE_DIR}/licenses/GPL-3.0.txt" "${_sdk}/licenses/"
  COMMAND ${_libltc_archive_command}
  COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/scripts/fetch-libltc-source" "${_parts}/RELINK.md" "${_sdk}/source/"
  COMMAND "${CMAKE_COMMAND}" -E chdir "${PROJECT_BINARY_DIR}/sdk" "${CMAKE_COMMAND}" -E tar cf "${LTCEXTRACT_SDK_ZIP}" --format=zip "${LTCEXTRACT_SDK_NAME}"
  WORKING_DIRECTORY "${PROJECT_BINARY_DIR}"
  DEPENDS ltcextract "${PROJECT_SOURCE_DIR}/docs/windows-sdk.md" "${PROJECT_SOURCE_DIR}/LICENSE"
    "${PROJECT_SOURCE_DIR}/THIRD-PARTY.md" "${PROJECT_SOURCE_DIR}/include/ltcextract.h"
    "${PROJECT_SOURCE_DIR}/cmake/sdk/ltcextract-config.cmake" "${_parts}/RELINK.md"
    "${PROJECT_SOURCE_DIR}/scripts/fetch-libltc-source"
  COMMENT "Packing ${LTCEXTRACT_SDK_NAME}.zip")
add_custom_target(sdk ALL DEPENDS "${LTCEXTRACT_SDK_ZIP}")
