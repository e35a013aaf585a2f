# SPDX-License-Identifier: MIT
# Provides the target ltcextract::libltc.
#
# By default libltc is the system's, found through pkg-config (module "ltc").
# LTCEXTRACT_LIBLTC_SOURCE_DIR points at a libltc source tree instead; it is
# then compiled here as a static library and linked into ltcextract.
# A Windows build, and by default a cross build (arm64 Linux), compiles
# libltc from its upstream source: Debian's source package, fetched into the
# build tree and checked by scripts/fetch-libltc-source. A cross build of
# Debian packages takes the target's system libltc instead (installed
# through multiarch), as the packages depend on it.
set(LTCEXTRACT_LIBLTC_SOURCE_DIR "" CACHE PATH
    "libltc source tree to build from (empty: the system's libltc, or the fetched source)")
if(CMAKE_CROSSCOMPILING)
  set(_ltc_from_source_default ON)
else()
  set(_ltc_from_source_default OFF)
endif()
option(LTCEXTRACT_LIBLTC_FROM_SOURCE
  "Build libltc from its fetched source (always on Windows; by default in cross builds)"
  ${_ltc_from_source_default})

if((WIN32 OR LTCEXTRACT_LIBLTC_FROM_SOURCE) AND NOT LTCEXTRACT_LIBLTC_SOURCE_DIR)
  set(_ltc_fetched "${PROJECT_BINARY_DIR}/_deps/libltc")
  # The tarball itself goes into the SDK zip (LTCEXTRACT_LIBLTC_TARBALL).
  set(LTCEXTRACT_LIBLTC_TARBALL "${_ltc_fetched}/libltc_1.3.2.orig.tar.gz")
  if(NOT EXISTS "${_ltc_fetched}/libltc-1.3.2/src/decoder.c" OR NOT EXISTS "${LTCEXTRACT_LIBLTC_TARBALL}")
    message(STATUS "Fetching libltc's source (Debian source package) into ${_ltc_fetched}")
    execute_process(
      COMMAND "${PROJECT_SOURCE_DIR}/scripts/fetch-libltc-source" "${_ltc_fetched}"
      RESULT_VARIABLE _ltc_rc)
    if(NOT _ltc_rc EQUAL 0)
      message(FATAL_ERROR "cannot fetch libltc's source; set LTCEXTRACT_LIBLTC_SOURCE_DIR "
                          "to a libltc 1.3.2 source tree instead")
    endif()
  endif()
  set(LTCEXTRACT_LIBLTC_SOURCE_DIR "${_ltc_fetched}/libltc-1.3.2")
endif()

if(LTCEXTRACT_LIBLTC_SOURCE_DIR)
  set(_ltc_src "${LTCEXTRACT_LIBLTC_SOURCE_DIR}/src")
  if(NOT EXISTS "${_ltc_src}/ltc.h" OR NOT EXISTS "${_ltc_src}/decoder.c")
    message(FATAL_ERROR
      "LTCEXTRACT_LIBLTC_SOURCE_DIR=${LTCEXTRACT_LIBLTC_SOURCE_DIR} is not a libltc source tree "
      "(no src/ltc.h or src/decoder.c)")
  endif()
  add_library(ltcextract_libltc STATIC
    "${_ltc_src}/ltc.c" "${_ltc_src}/decoder.c" "${_ltc_src}/encoder.c" "${_ltc_src}/timecode.c")
  target_include_directories(ltcextract_libltc SYSTEM PUBLIC "${_ltc_src}")
  set_target_properties(ltcextract_libltc PROPERTIES
    POSITION_INDEPENDENT_CODE ON C_VISIBILITY_PRESET hidden)
  # No fused multiply-add where the target has one (arm64): libltc's float
  # arithmetic then rounds as on x86-64, and decodes the same bytes the same.
  if(NOT MSVC)
    target_compile_options(ltcextract_libltc PRIVATE -ffp-contract=off)
  endif()
  if(NOT WIN32)
    target_link_libraries(ltcextract_libltc PUBLIC m)
  endif()
  add_library(ltcextract::libltc ALIAS ltcextract_libltc)
  set(LTCEXTRACT_LIBLTC_STATIC ON)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LTC REQUIRED IMPORTED_TARGET GLOBAL ltc)
  add_library(ltcextract::libltc ALIAS PkgConfig::LTC)
  set(LTCEXTRACT_LIBLTC_STATIC OFF)
endif()

# libltc's source as a build with it compiled in was made from it, for a
# package that ships beside that build (the Windows SDK zip, the npm
# package): the fetched tarball as it came, or else the tree the build was
# pointed at, packed. Sets LTCEXTRACT_LIBLTC_VERSION, LTCEXTRACT_LIBLTC_ARCHIVE
# (the archive's name) and, in `command_var`, the command that puts it into
# `dest` (a folder).
function(ltcextract_libltc_source_archive dest command_var)
  set(LTCEXTRACT_LIBLTC_VERSION 1.3.2 PARENT_SCOPE)
  if(LTCEXTRACT_LIBLTC_TARBALL)
    get_filename_component(archive "${LTCEXTRACT_LIBLTC_TARBALL}" NAME)
    set(command "${CMAKE_COMMAND}" -E copy "${LTCEXTRACT_LIBLTC_TARBALL}" "${dest}/")
  else()
    set(archive "libltc-source.tar.gz")
    get_filename_component(tree "${LTCEXTRACT_LIBLTC_SOURCE_DIR}" ABSOLUTE)
    get_filename_component(tree_parent "${tree}" DIRECTORY)
    get_filename_component(tree_name "${tree}" NAME)
    set(command "${CMAKE_COMMAND}" -E chdir "${tree_parent}"
      "${CMAKE_COMMAND}" -E tar czf "${dest}/${archive}" "${tree_name}")
  endif()
  set(LTCEXTRACT_LIBLTC_ARCHIVE "${archive}" PARENT_SCOPE)
  set(${command_var} "${command}" PARENT_SCOPE)
endfunction()
