# SPDX-License-Identifier: MIT
# WebAssembly with Debian's emscripten (package emscripten): its own
# toolchain file, from $EMSCRIPTEN where that is set, else where the package
# puts it. Its prebuilt system libraries (/usr/share/emscripten/cache) serve
# the build; nothing is fetched.
if(DEFINED ENV{EMSCRIPTEN})
  set(_emscripten "$ENV{EMSCRIPTEN}")
else()
  set(_emscripten /usr/share/emscripten)
endif()
if(NOT EXISTS "${_emscripten}/cmake/Modules/Platform/Emscripten.cmake")
  message(FATAL_ERROR "no emscripten in ${_emscripten} (package emscripten, or set EMSCRIPTEN)")
endif()
include("${_emscripten}/cmake/Modules/Platform/Emscripten.cmake")

# C++ exceptions as WebAssembly's own (the scan reports its errors by
# throwing them): no JavaScript wrapper around each call that may throw.
set(CMAKE_CXX_FLAGS_INIT "-fwasm-exceptions")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fwasm-exceptions")
