# SPDX-License-Identifier: MIT
# Installs the library, its header, a CMake package (find_package(ltcextract)
# gives ltcextract::ltcextract) and a pkg-config file.
include(CMakePackageConfigHelpers)

# Components, as the packages split them: runtime (the shared library),
# dev (header, link, CMake package, pkg-config file), tools (ltcscan, ltcsynth).
install(TARGETS ltcextract EXPORT ltcextract-targets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT runtime NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT dev
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT runtime
  PUBLIC_HEADER DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}" COMPONENT dev)

set(LTCEXTRACT_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/ltcextract")
install(EXPORT ltcextract-targets NAMESPACE ltcextract:: DESTINATION "${LTCEXTRACT_CMAKE_DIR}"
  COMPONENT dev)
configure_package_config_file(
  "${PROJECT_SOURCE_DIR}/cmake/ltcextract-config.cmake.in"
  "${PROJECT_BINARY_DIR}/ltcextract-config.cmake"
  INSTALL_DESTINATION "${LTCEXTRACT_CMAKE_DIR}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/ltcextract-config-version.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES
  "${PROJECT_BINARY_DIR}/ltcextract-config.cmake"
  "${PROJECT_BINARY_DIR}/ltcextract-config-version.cmake"
  DESTINATION "${LTCEXTRACT_CMAKE_DIR}" COMPONENT dev)

# A Debian package names its prefix (/usr); any other install is
# relocatable: the prefix is found from where the .pc file lies.
if(LTCEXTRACT_DEB)
  set(LTCEXTRACT_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH _pc_to_prefix
    "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
  string(REGEX REPLACE "/$" "" _pc_to_prefix "${_pc_to_prefix}")
  set(LTCEXTRACT_PC_PREFIX "\${pcfiledir}/${_pc_to_prefix}")
endif()
configure_file("${PROJECT_SOURCE_DIR}/cmake/ltcextract.pc.in"
  "${PROJECT_BINARY_DIR}/ltcextract.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/ltcextract.pc"
  DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig" COMPONENT dev)

if(WIN32)
  install(FILES "${PROJECT_SOURCE_DIR}/src/ltcextract.def" DESTINATION "${CMAKE_INSTALL_BINDIR}"
    COMPONENT dev)
endif()
