# SPDX-License-Identifier: MIT
"""Checks a wheel that carries the native library as pip and PyPI read it:

  python3 check_wheel.py WHEEL --version V --platform linux_x86_64 \\
      --native libltcextract.so.1 --native libltc.so.11

- the file name and WHEEL's Tag agree (py3-none-PLATFORM), Root-Is-Purelib is
  false, Wheel-Version 1.0;
- RECORD lists every file once with its size and SHA-256, itself unhashed;
- METADATA has the name and version, and every License-File is in the
  dist-info (the LGPL and GPL texts among them);
- the package has py.typed, _version.py with the version, and in _native/
  exactly the libraries given, each built for the platform (ELF x86-64 or
  PE x86-64, as the platform says).
Prints one line a fault and exits 1, or exits 0.
"""

import argparse
import base64
import csv
import email.parser
import hashlib
import io
import os
import struct
import sys
import zipfile


def machine_of(data: bytes) -> str:
    if data[:4] == b"\x7fELF":
        return {62: "x86-64", 183: "arm64"}.get(struct.unpack_from("<H", data, 18)[0], "other ELF")
    if data[:2] == b"MZ":
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] == b"PE\0\0":
            return {0x8664: "x86-64", 0xAA64: "arm64"}.get(struct.unpack_from("<H", data, pe + 4)[0],
                                                           "other PE")
    return "unknown"


MACHINES = {"linux_x86_64": "x86-64", "win_amd64": "x86-64", "linux_aarch64": "arm64"}


def check(path: str, version: str, platform: str, natives) -> list:
    faults = []
    name = os.path.basename(path)
    want_name = f"ltcextract-{version}-py3-none-{platform}.whl"
    if name != want_name:
        faults.append(f"file name {name}, not {want_name}")
    info = f"ltcextract-{version}.dist-info"
    with zipfile.ZipFile(path) as z:
        files = {n: z.read(n) for n in z.namelist() if not n.endswith("/")}

    wheel = email.parser.Parser().parsestr(files.get(f"{info}/WHEEL", b"").decode())
    if wheel.get("Wheel-Version") != "1.0":
        faults.append(f"WHEEL: Wheel-Version {wheel.get('Wheel-Version')}")
    if wheel.get("Root-Is-Purelib") != "false":
        faults.append(f"WHEEL: Root-Is-Purelib {wheel.get('Root-Is-Purelib')}, not false")
    if wheel.get_all("Tag") != [f"py3-none-{platform}"]:
        faults.append(f"WHEEL: Tag {wheel.get_all('Tag')}, not py3-none-{platform}")

    record_name = f"{info}/RECORD"
    rows = list(csv.reader(io.StringIO(files.get(record_name, b"").decode())))
    listed = {}
    for row in rows:
        if len(row) != 3:
            faults.append(f"RECORD: row {row}")
            continue
        if row[0] in listed:
            faults.append(f"RECORD: {row[0]} twice")
        listed[row[0]] = row
    for n, data in files.items():
        row = listed.pop(n, None)
        if row is None:
            faults.append(f"RECORD: {n} is not listed")
        elif n == record_name:
            if row[1:] != ["", ""]:
                faults.append("RECORD: its own row has a hash")
        else:
            digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
            if row[1] != f"sha256={digest}" or row[2] != str(len(data)):
                faults.append(f"RECORD: {n}: {row[1]} {row[2]}, not sha256={digest} {len(data)}")
    for n in listed:
        faults.append(f"RECORD: {n} is listed but not in the wheel")

    metadata = email.parser.Parser().parsestr(files.get(f"{info}/METADATA", b"").decode())
    if metadata.get("Name") != "ltcextract" or metadata.get("Version") != version:
        faults.append(f"METADATA: {metadata.get('Name')} {metadata.get('Version')}")
    licences = metadata.get_all("License-File") or []
    for licence in licences:
        if f"{info}/{os.path.basename(licence)}" not in files:
            faults.append(f"METADATA: License-File {licence} is not in {info}")
    for text in ("LICENSE", "LGPL-3.0.txt", "GPL-3.0.txt"):
        if not any(os.path.basename(licence) == text for licence in licences):
            faults.append(f"METADATA: no License-File {text}")

    for n in ("ltcextract/__init__.py", "ltcextract/py.typed"):
        if n not in files:
            faults.append(f"no {n}")
    version_py = files.get("ltcextract/_version.py", b"").decode()
    if f'__version__ = "{version}"' not in version_py:
        faults.append(f"ltcextract/_version.py does not give {version}: {version_py!r}")
    bundled = sorted(n[len("ltcextract/_native/"):] for n in files if n.startswith("ltcextract/_native/"))
    if bundled != sorted(natives):
        faults.append(f"ltcextract/_native/ holds {bundled}, not {sorted(natives)}")
    for n in bundled:
        machine = machine_of(files[f"ltcextract/_native/{n}"])
        if machine != MACHINES.get(platform):
            faults.append(f"ltcextract/_native/{n} is built for {machine}, not {MACHINES.get(platform)}")
    return faults


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("wheel")
    ap.add_argument("--version", required=True)
    ap.add_argument("--platform", required=True)
    ap.add_argument("--native", action="append", required=True)
    a = ap.parse_args()
    faults = check(a.wheel, a.version, a.platform, a.native)
    for fault in faults:
        print(f"check_wheel: {os.path.basename(a.wheel)}: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
