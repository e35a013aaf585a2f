# SPDX-License-Identifier: MIT
"""Builds a wheel of the binding that carries the native library, offline,
with the system's setuptools and wheel.

  python3 build_wheel.py --version 1.0.0 --platform linux_x86_64 \\
      --native libltcextract.so.1 --native /usr/lib/x86_64-linux-gnu/libltc.so.11 ...
  python3 build_wheel.py --version 1.0.0 --platform win_amd64 --native ltcextract.dll ...

The binding is copied to a scratch directory with the native files in
ltcextract/_native/ (ELF libraries under their sonames, stripped) and the
licences beside pyproject.toml; setup.py tags the wheel py3-none-PLATFORM.
"""

import argparse
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
LICENCES = ["LICENSE", "THIRD-PARTY.md", "licenses"]


def is_elf(path: str) -> bool:
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def soname(objdump: str, path: str) -> str:
    """The name the dynamic linker knows the library by (libltc.so.11), which
    is the name it must have in the wheel."""
    out = subprocess.run([objdump, "-p", path], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 2 and fields[0] == "SONAME":
            return fields[1]
    raise SystemExit(f"build_wheel: {path}: no SONAME")


def stage(work: str, natives, objdump: str, strip: str) -> str:
    source = os.path.join(work, "source")
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(HERE, source, ignore=shutil.ignore_patterns(
        "build", "dist", "*.egg-info", "__pycache__", "tests", "build_wheel.py", "run_tests.cmake"))
    native_dir = os.path.join(source, "ltcextract", "_native")
    os.makedirs(native_dir)
    for path in natives:
        if is_elf(path):
            target = os.path.join(native_dir, soname(objdump, path))
            shutil.copyfile(path, target)
            subprocess.run([strip, "--strip-unneeded", target], check=True)
        else:
            shutil.copyfile(path, os.path.join(native_dir, os.path.basename(path)))
    for name in LICENCES:
        src = os.path.join(ROOT, name)
        if os.path.isdir(src):
            shutil.copytree(src, os.path.join(source, name))
        else:
            shutil.copyfile(src, os.path.join(source, name))
    return source


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--version", required=True)
    ap.add_argument("--platform", required=True, help="the wheel's platform tag: linux_x86_64, win_amd64")
    ap.add_argument("--native", action="append", required=True,
                    help="a native library to carry (repeat for its dependencies)")
    ap.add_argument("--objdump", default="objdump")
    ap.add_argument("--strip", default="strip")
    ap.add_argument("--work", required=True, help="a scratch directory, emptied first")
    ap.add_argument("--out", required=True, help="the directory the wheel is written to")
    a = ap.parse_args()

    source = stage(a.work, a.native, a.objdump, a.strip)
    os.makedirs(a.out, exist_ok=True)
    # A fixed time in the zip (wheel reads SOURCE_DATE_EPOCH): the same inputs
    # make the same wheel.
    env = dict(os.environ, LTCEXTRACT_VERSION=a.version, PYTHONWARNINGS="ignore",
               SOURCE_DATE_EPOCH="1577836800")
    subprocess.run([sys.executable, "setup.py", "--quiet", "bdist_wheel", "--plat-name", a.platform,
                    "--dist-dir", os.path.abspath(a.out)], cwd=source, env=env, check=True,
                   stdout=subprocess.DEVNULL)
    wheel = os.path.join(a.out, f"ltcextract-{a.version}-py3-none-{a.platform}.whl")
    if not os.path.isfile(wheel):
        raise SystemExit(f"build_wheel: setup.py wrote no {wheel}")
    print(wheel)
    return 0


if __name__ == "__main__":
    sys.exit(main())
