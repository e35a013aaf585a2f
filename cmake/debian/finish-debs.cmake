# SPDX-License-Identifier: MIT
# Run by CPack once the .debs are built (CPACK_POST_BUILD_SCRIPTS). Each is
# unpacked and built again with dpkg-deb, with two changes to its control
# part that CPack cannot make itself:
#  - `Multi-Arch: same` for the packages in CPACK_LTCEXTRACT_MULTIARCH_SAME;
#  - no postinst or postrm that only runs ldconfig: the library's ldconfig
#    trigger does that. A maintainer script that does anything else stops
#    the build, so nothing is dropped unseen.
find_program(DPKG_DEB dpkg-deb REQUIRED)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${err}")
  endif()
endfunction()

# CPack's script: `set -e`, then ldconfig on configure (postinst) or remove (postrm).
function(drop_ldconfig_script path)
  if(NOT EXISTS "${path}")
    return()
  endif()
  file(READ "${path}" body)
  string(REGEX REPLACE "(^|\n)#[^\n]*" "" body "${body}")
  string(REGEX REPLACE "[ \t\n]+" " " body "${body}")
  string(STRIP "${body}" body)
  if(NOT body MATCHES "^set -e if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then ldconfig fi$")
    message(FATAL_ERROR "${path} does more than call ldconfig: ${body}")
  endif()
  file(REMOVE "${path}")
endfunction()

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  run("${DPKG_DEB}" --raw-extract "${deb}" "${tree}")
  drop_ldconfig_script("${tree}/DEBIAN/postinst")
  drop_ldconfig_script("${tree}/DEBIAN/postrm")

  file(READ "${tree}/DEBIAN/control" control)
  string(REGEX MATCH "(^|\n)Package: ([^\n]+)" _ "${control}")
  set(package "${CMAKE_MATCH_2}")
  if(package IN_LIST CPACK_LTCEXTRACT_MULTIARCH_SAME AND NOT control MATCHES "\nMulti-Arch:")
    string(REGEX REPLACE "(^|\n)(Architecture: [^\n]+)" "\\1\\2\nMulti-Arch: same" control "${control}")
    file(WRITE "${tree}/DEBIAN/control" "${control}")
  endif()

  file(REMOVE "${deb}")
  run("${DPKG_DEB}" --root-owner-group --build "${tree}" "${deb}")
  file(REMOVE_RECURSE "${tree}")
endforeach()
