# SPDX-License-Identifier: MIT
# The Windows SDK zip (target `sdk`, built with the windows preset):
#   bin/ltcextract.dll (stripped), bin/ltcextract.dll.debug, lib/ltcextract.lib
#   (MSVC import library), lib/ltcextract.def, include/ltcextract.h, README.md,
#   LICENSE, THIRD-PARTY.md and licenses/ (libltc's LGPL-3.0 and the GPL-3.0 it
#   builds on).
set(LTCEXTRACT_SDK_NAME "ltcextract-${PROJECT_VERSION}-win64")
set(LTCEXTRACT_SDK_ZIP "${PROJECT_BINARY_DIR}/${LTCEXTRACT_SDK_NAME}.zip")
set(_sdk "${PROJECT_BINARY_DIR}/sdk/${LTCEXTRACT_SDK_NAME}")
set(_bin "$<TARGET_FILE_DIR:ltcextract>")
add_custom_command(OUTPUT "${LTCEXTRACT_SDK_ZIP}"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${PROJECT_BINARY_DIR}/sdk"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${_sdk}/bin" "${_sdk}/lib" "${_sdk}/include" "${_sdk}/licenses"
  COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:ltcextract>" "$<TARGET_FILE:ltcextract>.debug" "${_sdk}/bin/"
  COMMAND "${CMAKE_COMMAND}" -E copy "${_bin}/ltcextract.lib" "${PROJECT_SOURCE_DIR}/src/ltcextract.def" "${_sdk}/lib/"
  COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/include/ltcextract.h" "${_sdk}/include/"
  COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/docs/windows-sdk.md" "${_sdk}/README.md"
  COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_SOURCE_DIR}/THIRD-PARTY.md" "${_sdk}/"
  COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/licenses/LGPL-3.0.txt" "${PROJECT_SOURCE_DIR}/licenses/GPL-3.0.txt" "${_sdk}/licenses/"
  COMMAND "${CMAKE_COMMAND}" -E chdir "${PROJECT_BINARY_DIR}/sdk" "${CMAKE_COMMAND}" -E tar cf "${LTCEXTRACT_SDK_ZIP}" --format=zip "${LTCEXTRACT_SDK_NAME}"
  WORKING_DIRECTORY "${PROJECT_BINARY_DIR}"
  DEPENDS ltcextract "${PROJECT_SOURCE_DIR}/docs/windows-sdk.md" "${PROJECT_SOURCE_DIR}/LICENSE"
    "${PROJECT_SOURCE_DIR}/THIRD-PARTY.md" "${PROJECT_SOURCE_DIR}/include/ltcextract.h"
  COMMENT "Packing ${LTCEXTRACT_SDK_NAME}.zip")
add_custom_target(sdk ALL DEPENDS "${LTCEXTRACT_SDK_ZIP}")
