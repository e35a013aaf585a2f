# SPDX-License-Identifier: MIT
# Debian packages with CPack (the `package` preset, prefix /usr):
#   libltcextract1      the shared library
#   libltcextract-dev   header, .so link, CMake package, pkg-config file
#   ltcextract-tools    ltcscan, ltcsynth and their man pages
# Each carries /usr/share/doc/<package>/copyright (which points to the LGPL
# and GPL texts in /usr/share/common-licenses) and changelog.gz. The library
# and -dev are Multi-Arch: same: everything of theirs that differs between
# architectures is in the multiarch libdir.
set(_doc "${CMAKE_INSTALL_DATADIR}/doc")
find_program(LTCEXTRACT_GZIP gzip REQUIRED)
set(_pkgdir "${PROJECT_BINARY_DIR}/debian")
file(MAKE_DIRECTORY "${_pkgdir}")
configure_file("${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in" "${_pkgdir}/changelog" @ONLY)
# Compressed as Debian wants them: gzip -9n, no name or time in the header.
set(_gz_inputs "${_pkgdir}/changelog")
if(TARGET ltcscan)
  list(APPEND _gz_inputs "${PROJECT_SOURCE_DIR}/docs/ltcscan.1" "${PROJECT_SOURCE_DIR}/docs/ltcsynth.1"
    "${PROJECT_SOURCE_DIR}/docs/ltcstamp.1")
endif()
set(_gz_outputs)
foreach(f IN LISTS _gz_inputs)
  get_filename_component(name "${f}" NAME)
  add_custom_command(OUTPUT "${_pkgdir}/${name}.gz"
    COMMAND "${LTCEXTRACT_GZIP}" -9nc "${f}" > "${_pkgdir}/${name}.gz"
    DEPENDS "${f}" VERBATIM)
  list(APPEND _gz_outputs "${_pkgdir}/${name}.gz")
endforeach()
add_custom_target(ltcextract_package_docs ALL DEPENDS ${_gz_outputs})

set(_packages runtime:libltcextract1 dev:libltcextract-dev)
if(TARGET ltcscan)
  list(APPEND _packages tools:ltcextract-tools)
  install(FILES "${_pkgdir}/ltcscan.1.gz" "${_pkgdir}/ltcsynth.1.gz" "${_pkgdir}/ltcstamp.1.gz"
    DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT tools)
endif()
foreach(pair IN LISTS _packages)
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES "${PROJECT_SOURCE_DIR}/cmake/debian/copyright" "${_pkgdir}/changelog.gz"
    DESTINATION "${_doc}/${package}" COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ltcextract)
set(CPACK_PACKAGE_VENDOR "The ltcextract authors")
set(CPACK_PACKAGE_CONTACT "The ltcextract authors <ltcextract@example.org>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
if(TARGET ltcscan)
  list(APPEND CPACK_COMPONENTS_ALL tools)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# shlibs and symbols both ask for >= the version that brought the symbol, so
# a package built against 1.0.0 takes any later 1.x.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# CPack puts the project's summary above every package's description unless
# the summary is CPack's own default; so each description below starts with
# its package's synopsis.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
# CPack writes no Multi-Arch field and calls ldconfig from postinst and
# postrm; this script adds the field and drops those calls (the ldconfig
# trigger does the work) in the finished packages.
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/debian/finish-debs.cmake")
set(CPACK_LTCEXTRACT_MULTIARCH_SAME libltcextract1 libltcextract-dev)
set(_v "${PROJECT_VERSION}")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libltcextract1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# Debian runs ldconfig through a trigger.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  "${PROJECT_SOURCE_DIR}/cmake/debian/triggers" "${PROJECT_SOURCE_DIR}/cmake/debian/symbols")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "read SMPTE linear timecode from blocks of audio - library
ltcextract reads the SMPTE linear timecode (LTC) at the start of a block of
mono float samples, at any sample rate from 8 to 192 kHz, and never answers
a time the signal does not carry. Its one function, ConvertBufferToTime,
runs in the host's process; libltc does the bit decoding.
.
This package holds the shared library.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libltcextract-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libltcextract1 (= ${_v})")
set(CPACK_DEBIAN_DEV_DESCRIPTION "read SMPTE linear timecode from blocks of audio - development files
ltcextract reads the SMPTE linear timecode (LTC) at the start of a block of
mono float samples, at any sample rate from 8 to 192 kHz, and never answers
a time the signal does not carry.
.
This package holds the C header, the CMake package (find_package(ltcextract))
and the pkg-config file (ltcextract).")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ltcextract-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION sound)
# ltcscan loads the library at run time, so dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "libltcextract1 (= ${_v})")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "scan audio files for SMPTE linear timecode, write LTC test signals
ltcscan reads the LTC in an audio file block by block through the
ltcextract library, as a host application does; ltcsynth writes LTC test
signals (any rate, frame rate, level, channel layout and sample format).
ltcscan reads WAV, FLAC and AIFF through libsndfile and, through FFmpeg,
camera and recorder files (MOV, MP4, MXF, MKV), MP3, AAC, Opus and stdin.")

# A cross build's packages are for its target (CPack would ask dpkg, which
# answers the build machine's architecture).
if(CMAKE_CROSSCOMPILING)
  find_program(LTCEXTRACT_DPKG_ARCHITECTURE dpkg-architecture REQUIRED)
  execute_process(
    COMMAND "${LTCEXTRACT_DPKG_ARCHITECTURE}" -t "${CMAKE_LIBRARY_ARCHITECTURE}" -qDEB_HOST_ARCH
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()

include(CPack)
