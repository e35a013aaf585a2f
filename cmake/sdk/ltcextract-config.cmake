# SPDX-License-Identifier: MIT
# find_package(ltcextract) in the Windows SDK: the imported target
# ltcextract::ltcextract is bin/ltcextract.dll with its import library
# lib/ltcextract.lib and the header in include/. The SDK may be unpacked
# anywhere: its root is found from this file's place, lib/cmake/ltcextract.
if(NOT WIN32)
  set(ltcextract_FOUND FALSE)
  set(ltcextract_NOT_FOUND_MESSAGE "this ltcextract is the Windows x86-64 DLL; on Linux use the Debian packages or a build of the source")
  return()
endif()
get_filename_component(_ltcextract_root "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET ltcextract::ltcextract)
  add_library(ltcextract::ltcextract SHARED IMPORTED)
  set_target_properties(ltcextract::ltcextract PROPERTIES
    IMPORTED_LOCATION "${_ltcextract_root}/bin/ltcextract.dll"
    IMPORTED_IMPLIB "${_ltcextract_root}/lib/ltcextract.lib"
    INTERFACE_INCLUDE_DIRECTORIES "${_ltcextract_root}/include")
endif()
unset(_ltcextract_root)
