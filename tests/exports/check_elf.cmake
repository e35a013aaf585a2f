# SPDX-License-Identifier: MIT
# Checks the built shared object as a host's loader sees it:
#  - its dynamic symbol table defines exactly one function, ConvertBufferToTime;
#  - it needs no C++ runtime (hosts load libltc and the C library only);
#  - it registers no load-time code beyond what the toolchain adds to any
#    shared object (compared with an empty library built the same way).
# Usage: cmake -DLIB=<so> -DREFERENCE=<empty so> -DNM=<nm> -DREADELF=<readelf> -P check_elf.cmake
include("${CMAKE_CURRENT_LIST_DIR}/common.cmake")
require_defined(LIB REFERENCE NM READELF)

# "0000000000001260 T ConvertBufferToTime", one line a symbol.
output_of(defined "${NM}" -D --defined-only "${LIB}")
string(REGEX MATCHALL "[^\n]+" names "${defined}")
list(TRANSFORM names REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "")
expect_only_the_one_export("${LIB}" "${names}")

output_of(dynamic "${READELF}" -d "${LIB}")
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
message(STATUS "needs: ${needed}")
foreach(lib IN LISTS needed)
  if(lib MATCHES "libstdc\\+\\+|libgcc_s|libc\\+\\+")
    message(FATAL_ERROR "${LIB} needs a C++ runtime: ${lib}")
  endif()
endforeach()

# .init_array entries: the library's against an empty one's.
function(init_array_size file out)
  execute_process(COMMAND "${READELF}" -S -W "${file}" OUTPUT_VARIABLE sections)
  set(size 0)
  if(sections MATCHES "\\.init_array +INIT_ARRAY +[0-9a-f]+ +[0-9a-f]+ +([0-9a-f]+)")
    set(size "${CMAKE_MATCH_1}")
  endif()
  math(EXPR size "0x${size}")
  set(${out} ${size} PARENT_SCOPE)
endfunction()
init_array_size("${LIB}" lib_init)
init_array_size("${REFERENCE}" ref_init)
message(STATUS "load-time entries (bytes): library ${lib_init}, empty library ${ref_init}")
if(lib_init GREATER ref_init)
  message(FATAL_ERROR "${LIB} registers load-time code of its own (.init_array ${lib_init} bytes, "
                      "an empty library has ${ref_init})")
endif()
