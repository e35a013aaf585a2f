# SPDX-License-Identifier: MIT
"""The version and, for a wheel that carries the native library, its tag.

The version is the project's, read from the top-level CMakeLists.txt, or
LTCEXTRACT_VERSION where the build passes it (a copy of this directory has
no CMakeLists.txt above it); it is written into ltcextract/_version.py of the
build, so that ``ltcextract.__version__`` is the same.

A wheel built with files in ltcextract/_native/ (scripts/build-bindings puts
libltcextract.so.1 and libltc.so.11, or ltcextract.dll, there) is tagged for
the platform it was given (``bdist_wheel --plat-name linux_x86_64`` or
``win_amd64``): py3-none-PLATFORM, as the library is loaded through ctypes
and any Python 3 can use it. Without them the wheel is pure Python and finds
the system's library.
"""

import os
import re

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution
from wheel.bdist_wheel import bdist_wheel

HERE = os.path.dirname(os.path.abspath(__file__))


def project_version() -> str:
    env = os.environ.get("LTCEXTRACT_VERSION")
    if env:
        return env
    cmake = os.path.join(HERE, "..", "..", "CMakeLists.txt")
    with open(cmake, encoding="utf-8") as f:
        found = re.search(r"project\(\s*ltcextract\s+VERSION\s+([0-9.]+)", f.read())
    if not found:
        raise RuntimeError(f"no project(ltcextract VERSION ...) in {cmake}")
    return found.group(1)


def has_native_library() -> bool:
    native = os.path.join(HERE, "ltcextract", "_native")
    return os.path.isdir(native) and bool(os.listdir(native))


class build_py_with_version(build_py):
    def run(self):
        super().run()
        target = os.path.join(self.build_lib, "ltcextract", "_version.py")
        with open(target, "w", encoding="utf-8") as f:
            f.write("# Written by setup.py from the project's version.\n"
                    f'__version__ = "{self.distribution.get_version()}"\n')


class NativeDistribution(Distribution):
    # A native library counts as an extension: the files go to platlib (the
    # wheel's root, Root-Is-Purelib: false), as a platform wheel's should.
    def has_ext_modules(self):
        return has_native_library()


class platform_wheel(bdist_wheel):
    def get_tag(self):
        python, abi, platform = super().get_tag()
        if has_native_library():
            return "py3", "none", platform
        return python, abi, platform


setup(version=project_version(), distclass=NativeDistribution,
      cmdclass={"build_py": build_py_with_version, "bdist_wheel": platform_wheel})
