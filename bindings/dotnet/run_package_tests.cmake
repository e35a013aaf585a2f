# SPDX-License-Identifier: MIT
# Builds the NuGet package from the build's library (Linux only: the Windows
# DLL is added by scripts/build-bindings), installs it from a local feed with
# Debian's NuGet client, which lays it out as a package folder, and runs the
# binding's tests under Mono against each of its assemblies:
#   - used in place (lib/TFM/): the library is the package's own
#     runtimes/linux-x64/native/libltcextract.so.1;
#   - copied beside the program without the runtimes folder: the library is
#     the system's libltcextract.so.1 (here the build's, on LD_LIBRARY_PATH),
#     or the one in the .NET host's native search directories where it has some.
# -DPYTHON=... -DMCS=... -DMONO=... -DNUGET=... -DIKDASM=... -DSOURCE=bindings/dotnet
# -DWORK=... -DVERSION=... -DLIBRARY=.../libltcextract.so.1 -DLTCSYNTH=...
# -DEMPTY_LIBRARY=... (a shared library that exports no ConvertBufferToTime)
# -DXBUILD=... (optional: Mono's MSBuild, for a .NET Framework project)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/home")

include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/run_checked.cmake")

run_step("pack.py" "${PYTHON}" "${SOURCE}/pack.py" --version "${VERSION}" --linux-library "${LIBRARY}"
  --mcs "${MCS}" --mono "${MONO}" --work "${WORK}/pack" --out "${WORK}/feed")
# A private HOME and no machine cache: an older package of the same version
# must not be served instead.
run_step("nuget install" "${CMAKE_COMMAND}" -E env "HOME=${WORK}/home"
  "${NUGET}" install Ltcextract -Version "${VERSION}" -Source "${WORK}/feed"
  -OutputDirectory "${WORK}/packages" -NoCache -NonInteractive)
set(package "${WORK}/packages/Ltcextract.${VERSION}")
set(native "${package}/runtimes/linux-x64/native/libltcextract.so.1")
if(NOT EXISTS "${native}")
  message(FATAL_ERROR "the package has no runtimes/linux-x64/native/libltcextract.so.1")
endif()
get_filename_component(library_dir "${LIBRARY}" DIRECTORY)

# The retargeting refuses what netstandard 2.0 lacks: the span overloads,
# built for 2.0, must not pass.
run_step("mcs (the span overloads)" "${MCS}" -langversion:7 -target:library -define:NETSTANDARD2_1_OR_GREATER
  "-out:${WORK}/spans.dll" "${SOURCE}/Ltcextract.cs")
execute_process(COMMAND "${MONO}" "${WORK}/pack/Retarget.exe" "${WORK}/spans.dll" "${WORK}/spans-2.0.dll"
    /usr/lib/mono/4.7.1-api/Facades/netstandard.dll
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "ReadOnlySpan")
  message(FATAL_ERROR "Retarget.exe let spans into a netstandard 2.0 assembly (${rc}): ${err}")
endif()
# Mono's netstandard facade: what a Mono or .NET Framework 4.7 program built
# against a .NET Standard library carries or finds.
set(facade /usr/lib/mono/4.5/Facades/netstandard.dll)

foreach(tfm netstandard2.0 netstandard2.1)
  set(assembly "${package}/lib/${tfm}/Ltcextract.dll")
  string(REPLACE "netstandard" "" want_version "${tfm}")
  # The assembly references netstandard of its version and nothing else.
  execute_process(COMMAND "${IKDASM}" -assemblyref "${assembly}" OUTPUT_VARIABLE refs RESULT_VARIABLE rc)
  string(REGEX MATCHALL "Name=[^\n]*" names "${refs}")
  string(REGEX MATCHALL "Version=[^\n]*" versions "${refs}")
  if(NOT rc EQUAL 0 OR NOT names STREQUAL "Name=netstandard" OR
     NOT versions STREQUAL "Version=${want_version}.0.0")
    message(FATAL_ERROR "${tfm}/Ltcextract.dll references ${names} ${versions}, not netstandard ${want_version}")
  endif()

  set(defines)
  if(tfm STREQUAL "netstandard2.1")
    set(defines -define:NETSTANDARD2_1_OR_GREATER)
  endif()
  set(app "${WORK}/app-${tfm}")
  file(MAKE_DIRECTORY "${app}")
  run_step("mcs (${tfm})" "${MCS}" -langversion:7 -warnaserror ${defines} "-r:${assembly}" "-r:${facade}"
    "-out:${app}/LtcextractTests.exe" "${SOURCE}/tests/LtcextractTests.cs")

  message(STATUS "${tfm}: the package used in place")
  run_step("the tests against ${tfm} in place" "${CMAKE_COMMAND}" -E env --unset=LD_LIBRARY_PATH
    "MONO_PATH=${package}/lib/${tfm}" "LTCEXTRACT_EXPECT_LIBRARY=${native}" "LTCSYNTH=${LTCSYNTH}"
    "${MONO}" "${app}/LtcextractTests.exe")

  message(STATUS "${tfm}: the assembly alone, the system's library")
  file(COPY "${assembly}" DESTINATION "${app}")
  run_step("the tests against ${tfm} with the system's library" "${CMAKE_COMMAND}" -E env
    "LD_LIBRARY_PATH=${library_dir}" "LTCEXTRACT_EXPECT_LIBRARY=libltcextract.so.1" "LTCSYNTH=${LTCSYNTH}"
    "${MONO}" "${app}/LtcextractTests.exe")

  # .NET's host runs a program from its build folder with the package's native
  # folder (in the NuGet cache) among its native search directories.
  message(STATUS "${tfm}: the assembly alone, the library in a native search directory of the host")
  set(host_dir "${WORK}/host-native-${tfm}")
  file(COPY "${native}" DESTINATION "${host_dir}")
  run_step("the tests against ${tfm} with the host's native directories" "${CMAKE_COMMAND}" -E env
    --unset=LD_LIBRARY_PATH "LTCEXTRACT_TEST_NATIVE_DIRECTORIES=${WORK}/nonexistent:${host_dir}"
    "LTCEXTRACT_EXPECT_LIBRARY=${host_dir}/libltcextract.so.1" "LTCSYNTH=${LTCSYNTH}"
    "${MONO}" "${app}/LtcextractTests.exe")
endforeach()

# A .NET Framework program built with the package as a packages.config
# project uses it (xbuild, Mono's MSBuild): the package's build/ targets copy
# the library beside the program, where it is loaded from.
if(XBUILD)
  set(netfx "${WORK}/netframework")
  file(COPY "${SOURCE}/tests/NetFramework.csproj" "${SOURCE}/tests/ReadWav.cs" DESTINATION "${netfx}")
  run_step("xbuild NetFramework.csproj" "${XBUILD}" /nologo /verbosity:quiet "/p:PackageDir=${package}"
    "/p:OutputPath=${netfx}/bin/" "${netfx}/NetFramework.csproj")
  foreach(file ReadWav.exe Ltcextract.dll libltcextract.so.1)
    if(NOT EXISTS "${netfx}/bin/${file}")
      message(FATAL_ERROR "the .NET Framework build has no bin/${file}")
    endif()
  endforeach()
  run_step("ltcsynth" "${LTCSYNTH}" --start 10:00:00:00 --duration 1 --sample-format float "${netfx}/ltc.wav")
  message(STATUS "a .NET Framework program: the library copied beside it")
  run_step("the .NET Framework program" "${CMAKE_COMMAND}" -E env --unset=LD_LIBRARY_PATH
    "${MONO}" "${netfx}/bin/ReadWav.exe" "${netfx}/ltc.wav" 10:00:00:00 9600 "${netfx}/bin/libltcextract.so.1")
endif()

# A package library that cannot serve (another architecture's, a damaged
# file, a library without the function) is passed over for the system's.
set(bad_package "${WORK}/bad-package")
file(COPY "${package}/lib" DESTINATION "${bad_package}")
set(bad_native "${bad_package}/runtimes/linux-x64/native/libltcextract.so.1")
set(app "${WORK}/app-bad")
file(COPY "${WORK}/app-netstandard2.0/LtcextractTests.exe" DESTINATION "${app}")
foreach(bad "not a library" "a library without ConvertBufferToTime")
  if(bad STREQUAL "not a library")
    file(WRITE "${bad_native}" "not an ELF file\n")
  else()
    file(REMOVE "${bad_native}")
    file(COPY_FILE "${EMPTY_LIBRARY}" "${bad_native}")
  endif()
  message(STATUS "the package's library is ${bad}: the system's is taken")
  run_step("the tests with a package library that is ${bad}" "${CMAKE_COMMAND}" -E env
    "MONO_PATH=${bad_package}/lib/netstandard2.0" "LD_LIBRARY_PATH=${library_dir}"
    "LTCEXTRACT_EXPECT_LIBRARY=libltcextract.so.1" "LTCSYNTH=${LTCSYNTH}"
    "${MONO}" "${app}/LtcextractTests.exe")
endforeach()
