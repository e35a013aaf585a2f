# SPDX-License-Identifier: MIT
# Cross-compiles for arm64 Linux with Debian's aarch64 toolchain (package
# g++-aarch64-linux-gnu). Libraries the target needs beyond the C and C++
# runtimes (libsndfile and FFmpeg's libraries for the tools) are Debian's arm64 packages installed
# beside the machine's own through multiarch, in /usr/lib/aarch64-linux-gnu.
# Tests run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(_triple aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${_triple}-gcc)
set(CMAKE_CXX_COMPILER ${_triple}-g++)
set(CMAKE_AR ${_triple}-gcc-ar CACHE FILEPATH "archiver")
set(CMAKE_RANLIB ${_triple}-gcc-ranlib CACHE FILEPATH "ranlib")
set(CMAKE_STRIP ${_triple}-strip CACHE FILEPATH "strip")
set(CMAKE_NM ${_triple}-nm CACHE FILEPATH "nm")
set(CMAKE_OBJCOPY ${_triple}-objcopy CACHE FILEPATH "objcopy")

# The target's pkg-config files only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${_triple}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The emulated programs' root: where their dynamic loader and C library are.
# With Debian's arm64 C library installed through multiarch (libsndfile's
# arm64 package brings it) that is the machine's own root: the loader there
# finds the arm64 libraries through the machine's ld.so.cache, which then
# lists them, so the cross sysroot's loader would load the multiarch libc.so.6
# of another build beside it (new threads and forked children then spin).
# Without it, the cross sysroot.
if(EXISTS /lib/ld-linux-aarch64.so.1)
  set(_emulated_root /)
else()
  set(_emulated_root /usr/${_triple})
endif()
find_program(LTCEXTRACT_QEMU NAMES qemu-aarch64 qemu-aarch64-static)
if(LTCEXTRACT_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${LTCEXTRACT_QEMU}" -L "${_emulated_root}")
endif()
