# SPDX-License-Identifier: MIT
# Installs the binding into a fresh virtual environment of the system's
# Python (no network: setuptools and wheel come from the system's packages)
# and runs its tests there, from outside the source tree.
# -DPYTHON=... -DSOURCE=bindings/python -DWORK=... -DLIBRARY=... -DLTCSYNTH=...
file(REMOVE_RECURSE "${WORK}")
# pip builds in the directory it installs from: give it a copy, so that the
# source tree stays as it is.
file(COPY "${SOURCE}/" DESTINATION "${WORK}/source" PATTERN build EXCLUDE PATTERN "*.egg-info" EXCLUDE)
execute_process(COMMAND "${PYTHON}" -m venv --system-site-packages "${WORK}/venv"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "python3 -m venv failed (${rc}); is python3-venv installed?")
endif()
set(py "${WORK}/venv/bin/python")
execute_process(COMMAND "${py}" -m pip install --quiet --no-index --no-build-isolation
    --disable-pip-version-check "${WORK}/source"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pip install ${SOURCE} failed (${rc})")
endif()
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env "LTCEXTRACT_LIBRARY=${LIBRARY}" "LTCSYNTH=${LTCSYNTH}"
    "${py}" -m unittest discover -s "${WORK}/source/tests" -v
  WORKING_DIRECTORY "${WORK}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the Python binding's tests failed")
endif()
