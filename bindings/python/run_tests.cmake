# SPDX-License-Identifier: MIT
# The binding as users install it, each in a fresh virtual environment of the
# system's Python, offline (setuptools and wheel come from the system's
# packages), its tests run from outside the source tree:
#   1. a linux_x86_64 wheel carrying the build's library (and the libltc it
#      links to, unless libltc is linked in), its metadata checked, installed
#      with NumPy from the system and without any NumPy; no library is on the
#      library path, so the wheel's own must be the one loaded;
#   2. the source tree installed (a pure-Python package), the library named by
#      LTCEXTRACT_LIBRARY.
# -DPYTHON=... -DSOURCE=bindings/python -DWORK=... -DVERSION=... -DLIBRARY=...
# -DLIBLTC=... (empty where libltc is linked in) -DLTCSYNTH=...
# -DEMPTY_LIBRARY=... (a shared library that exports no ConvertBufferToTime)
file(REMOVE_RECURSE "${WORK}")

include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/run_checked.cmake")

function(make_venv dir)
  run_step("python3 -m venv (is python3-venv installed?)" "${PYTHON}" -m venv ${ARGN} "${dir}")
endfunction()

function(run_tests what py)
  run_step("the Python binding's tests (${what})" "${CMAKE_COMMAND}" -E env --unset=LD_LIBRARY_PATH
    "LTCSYNTH=${LTCSYNTH}" "LTCEXTRACT_EXPECT_VERSION=${VERSION}"
    "LTCEXTRACT_TEST_EMPTY_LIBRARY=${EMPTY_LIBRARY}" ${ARGN}
    "${py}" -m unittest discover -s "${SOURCE}/tests" -v)
endfunction()

set(pip_install -m pip install --quiet --no-index --no-build-isolation --disable-pip-version-check)

# 1. The wheel.
set(natives "${LIBRARY}")
set(names libltcextract.so.1)
if(LIBLTC)
  file(REAL_PATH "${LIBLTC}" libltc)
  list(APPEND natives "${libltc}")
  list(APPEND names libltc.so.11)
endif()
set(build_args)
foreach(n IN LISTS natives)
  list(APPEND build_args --native "${n}")
endforeach()
set(check_args)
foreach(n IN LISTS names)
  list(APPEND check_args --native "${n}")
endforeach()
run_step("build_wheel.py" "${PYTHON}" "${SOURCE}/build_wheel.py" --version "${VERSION}"
  --platform linux_x86_64 ${build_args} --work "${WORK}/wheel-build" --out "${WORK}/dist")
set(wheel "${WORK}/dist/ltcextract-${VERSION}-py3-none-linux_x86_64.whl")
run_step("check_wheel.py" "${PYTHON}" "${SOURCE}/tests/check_wheel.py" "${wheel}" --version "${VERSION}"
  --platform linux_x86_64 ${check_args})
foreach(kind with-numpy without-numpy)
  set(venv "${WORK}/venv-${kind}")
  if(kind STREQUAL "with-numpy")
    make_venv("${venv}" --system-site-packages)
  else()
    make_venv("${venv}")
  endif()
  run_step("pip install the wheel (${kind})" "${venv}/bin/python" ${pip_install} "${wheel}")
  run_tests("the wheel, ${kind}" "${venv}/bin/python" --unset=LTCEXTRACT_LIBRARY
    "LTCEXTRACT_EXPECT_LIBRARY=bundled")
endforeach()

# 2. The source tree. pip builds in the directory it installs from: give it a
# copy, so that the source tree stays as it is.
file(COPY "${SOURCE}/" DESTINATION "${WORK}/source" PATTERN build EXCLUDE PATTERN "*.egg-info" EXCLUDE)
make_venv("${WORK}/venv-source" --system-site-packages)
run_step("pip install ${SOURCE}" "${CMAKE_COMMAND}" -E env "LTCEXTRACT_VERSION=${VERSION}"
  "${WORK}/venv-source/bin/python" ${pip_install} "${WORK}/source")
run_tests("the source tree" "${WORK}/venv-source/bin/python" "LTCEXTRACT_LIBRARY=${LIBRARY}")
