# SPDX-License-Identifier: MIT
# Compiles the binding with its tests under Mono and runs them, the library
# found on the library path as a host's runtime finds it.
# -DMCS=... -DMONO=... -DSOURCE=bindings/dotnet -DWORK=... -DLIBRARY_DIR=... -DLTCSYNTH=...
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${MCS}" -langversion:7 -warnaserror "-out:${WORK}/LtcextractTests.exe"
    "${SOURCE}/Ltcextract.cs" "${SOURCE}/tests/LtcextractTests.cs"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "mcs failed (${rc})")
endif()
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${LIBRARY_DIR}" "LTCSYNTH=${LTCSYNTH}"
    "${MONO}" "${WORK}/LtcextractTests.exe"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the C# binding's tests failed")
endif()
