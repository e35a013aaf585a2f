# SPDX-License-Identifier: MIT
# Cross-compiles for Windows x86-64 with Debian's clang and lld in MinGW mode,
# against MinGW-w64's headers, C runtime and GCC's libstdc++ (packages clang,
# lld, llvm, mingw-w64). clang writes CodeView debug information and lld a PDB
# beside the DLL, which Visual Studio and WinDbg read. The runtimes are linked
# statically, so the DLL imports only Windows' own DLLs. Tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triple x86_64-w64-mingw32)
find_program(LTCEXTRACT_CLANG NAMES clang clang-14 REQUIRED)
find_program(LTCEXTRACT_CLANGXX NAMES clang++ clang++-14 REQUIRED)
set(CMAKE_C_COMPILER "${LTCEXTRACT_CLANG}")
set(CMAKE_CXX_COMPILER "${LTCEXTRACT_CLANGXX}")
set(CMAKE_C_COMPILER_TARGET ${_triple})
set(CMAKE_CXX_COMPILER_TARGET ${_triple})
set(CMAKE_RC_COMPILER ${_triple}-windres)
find_program(CMAKE_AR NAMES llvm-ar llvm-ar-14 REQUIRED)
find_program(CMAKE_RANLIB NAMES llvm-ranlib llvm-ranlib-14 REQUIRED)
find_program(CMAKE_OBJCOPY NAMES llvm-objcopy llvm-objcopy-14 REQUIRED)

# clang 14 does not find GCC's MinGW directory under Debian's name for it
# (12-posix: the POSIX thread model, which gives std::thread), so libstdc++'s
# headers and GCC's libraries are named here. The newest such directory wins.
file(GLOB _gcc_dirs LIST_DIRECTORIES true "/usr/lib/gcc/${_triple}/*-posix")
list(SORT _gcc_dirs COMPARE NATURAL ORDER DESCENDING)
list(GET _gcc_dirs 0 _gcc)
if(NOT EXISTS "${_gcc}/include/c++/thread")
  message(FATAL_ERROR "no POSIX-threads MinGW-w64 GCC under /usr/lib/gcc/${_triple} (package g++-mingw-w64-x86-64-posix)")
endif()
# (They come before clang's own list, which has no libstdc++ of this target.)
set(CMAKE_CXX_FLAGS_INIT "-isystem ${_gcc}/include/c++ -isystem ${_gcc}/include/c++/${_triple} -isystem ${_gcc}/include/c++/backward")

# lld; -static: no libgcc, libstdc++ or winpthread DLL beside our programs. lld takes
# archives in any order, so libstdc++'s need for winpthread is met by -lpthread.
set(_link "-fuse-ld=lld -L${_gcc} -static -lpthread")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_link}")

set(CMAKE_FIND_ROOT_PATH /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(LTCEXTRACT_WINE NAMES wine64 wine)
find_program(LTCEXTRACT_WINESERVER NAMES wineserver)
if(LTCEXTRACT_WINE)
  # Through a wrapper that tries a program again when Wine failed to start it.
  set(CMAKE_CROSSCOMPILING_EMULATOR sh "${CMAKE_CURRENT_LIST_DIR}/../wine-run.sh" "${LTCEXTRACT_WINE}")
endif()
