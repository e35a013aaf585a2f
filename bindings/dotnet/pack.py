# SPDX-License-Identifier: MIT
"""Builds Ltcextract.VERSION.nupkg with Debian's Mono compiler, offline.

  lib/netstandard2.0/Ltcextract.dll   arrays, array segments, pointers
  lib/netstandard2.1/Ltcextract.dll   the same and ReadOnlySpan<float>
  runtimes/linux-x64/native/libltcextract.so.1
  runtimes/win-x64/native/ltcextract.dll
  build/Ltcextract.targets            the library beside a .NET Framework program
  README.md, LICENSE, THIRD-PARTY.md, licenses/

mcs compiles each assembly against Mono's class library; Retarget.exe (Mono.Cecil)
then makes it reference netstandard alone, as the .NET SDK's would.
System.Memory, which brings Span to netstandard2.0, is a NuGet package that
is not in Debian: spans are in the netstandard2.1 assembly, which .NET Core 3
and .NET 5+ take, while .NET Framework takes the 2.0 one.

The package is written as NuGet writes one: a zip with the .nuspec at its
root, [Content_Types].xml and _rels/.rels.
"""

import argparse
import os
import shutil
import subprocess
import sys
import zipfile
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CECIL = "/usr/lib/mono/gac/Mono.Cecil/0.11.0.0__0738eb9f132ed756/Mono.Cecil.dll"
# The netstandard facades Mono ships, each among reference assemblies: their
# type forwarders say which types each version has, the assemblies they
# forward to which members. 2.0 is checked against .NET Framework 4.7.1's
# API, the first to carry netstandard 2.0; 2.1 (no .NET Framework has it)
# against Mono's own.
FACADES = {
    "netstandard2.0": "/usr/lib/mono/4.7.1-api/Facades/netstandard.dll",
    "netstandard2.1": "/usr/lib/mono/4.5/Facades/netstandard.dll",
}
DEFINES = {"netstandard2.0": [], "netstandard2.1": ["-define:NETSTANDARD2_1_OR_GREATER"]}
# A fixed time for every entry, so that the same inputs make the same package.
ZIP_TIME = (2020, 1, 1, 0, 0, 0)


def run(*command):
    subprocess.run(command, check=True)


def assembly_info(version, path):
    with open(path, "w") as f:
        f.write("using System.Reflection;\n"
                f'[assembly: AssemblyVersion("{version}.0")]\n'
                f'[assembly: AssemblyFileVersion("{version}.0")]\n'
                f'[assembly: AssemblyInformationalVersion("{version}")]\n'
                '[assembly: AssemblyTitle("ltcextract for .NET")]\n'
                '[assembly: AssemblyProduct("ltcextract")]\n')


def build_assemblies(mcs, mono, version, work, stage):
    retarget = os.path.join(work, "Retarget.exe")
    run(mcs, "-warnaserror", f"-r:{CECIL}", "-r:System.Core", f"-out:{retarget}",
        os.path.join(HERE, "Retarget.cs"))
    info = os.path.join(work, "AssemblyInfo.cs")
    assembly_info(version, info)
    for tfm, facade in FACADES.items():
        mono_built = os.path.join(work, tfm, "Ltcextract.dll")
        os.makedirs(os.path.dirname(mono_built), exist_ok=True)
        out_dir = os.path.join(stage, "lib", tfm)
        os.makedirs(out_dir, exist_ok=True)
        run(mcs, "-langversion:7", "-warnaserror", "-optimize", "-target:library",
            *DEFINES[tfm], f"-doc:{os.path.join(out_dir, 'Ltcextract.xml')}",
            f"-out:{mono_built}", os.path.join(HERE, "Ltcextract.cs"), info)
        run(mono, retarget, mono_built, os.path.join(out_dir, "Ltcextract.dll"), facade)


def nuspec(version, tfms):
    groups = "".join(f'      <group targetFramework="{t}" />\n' for t in tfms)
    return f"""<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://schemas.microsoft.com/packaging/2013/05/nuspec.xsd">
  <metadata>
    <id>Ltcextract</id>
    <version>{escape(version)}</version>
    <authors>The ltcextract authors</authors>
    <license type="expression">MIT AND LGPL-3.0-or-later</license>
    <requireLicenseAcceptance>false</requireLicenseAcceptance>
    <description>Reads the SMPTE linear timecode (LTC) at the start of a block of mono float samples, at any sample rate from 8 to 192 kHz, through the native ltcextract library (included for linux-x64 and win-x64; libltcextract.so.1 of the system is used elsewhere). The library is MIT; the Windows DLL holds libltc (LGPL-3.0-or-later) linked statically: see THIRD-PARTY.md.</description>
    <summary>SMPTE linear timecode out of a block of float samples.</summary>
    <readme>README.md</readme>
    <tags>ltc smpte timecode audio</tags>
    <dependencies>
{groups}    </dependencies>
  </metadata>
</package>
"""


CONTENT_TYPES_HEAD = ('<?xml version="1.0" encoding="utf-8"?>\n'
                      '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">\n'
                      '  <Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml" />\n'
                      '  <Default Extension="nuspec" ContentType="application/octet" />\n')

RELS = ('<?xml version="1.0" encoding="utf-8"?>\n'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">\n'
        '  <Relationship Type="http://schemas.microsoft.com/packaging/2010/07/manifest" '
        'Target="/Ltcextract.nuspec" Id="R0" />\n'
        '</Relationships>\n')


def content_types(names):
    """A Default for every extension in the package, as NuGet's own writer lists
    them, and an Override for each file without one (LICENSE)."""
    extensions = sorted({os.path.splitext(n)[1][1:] for n in names} - {"", "rels", "nuspec"})
    body = "".join(f'  <Default Extension="{escape(e)}" ContentType="application/octet" />\n'
                   for e in extensions)
    body += "".join(f'  <Override PartName="/{escape(n)}" ContentType="application/octet" />\n'
                    for n in names if not os.path.splitext(n)[1])
    return CONTENT_TYPES_HEAD + body + "</Types>\n"


def write_zip(stage, out):
    files = []
    for top, _, names in os.walk(stage):
        for name in names:
            path = os.path.join(top, name)
            files.append((os.path.relpath(path, stage).replace(os.sep, "/"), path))
    files.sort()
    with zipfile.ZipFile(out + ".tmp", "w", zipfile.ZIP_DEFLATED) as z:
        def add(name, data):
            info = zipfile.ZipInfo(name, ZIP_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, data)
        add("_rels/.rels", RELS)
        for name, path in files:
            with open(path, "rb") as f:
                add(name, f.read())
        add("[Content_Types].xml", content_types([n for n, _ in files]))
    os.replace(out + ".tmp", out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--version", required=True)
    ap.add_argument("--linux-library", required=True, help="libltcextract.so.1 (or the file it links to)")
    ap.add_argument("--windows-library", help="ltcextract.dll; without it the package is Linux-only")
    ap.add_argument("--mcs", default="mcs")
    ap.add_argument("--mono", default="mono")
    ap.add_argument("--strip", default="strip")
    ap.add_argument("--work", required=True, help="a scratch directory, emptied first")
    ap.add_argument("--out", required=True, help="the directory the .nupkg is written to")
    a = ap.parse_args()

    shutil.rmtree(a.work, ignore_errors=True)
    stage = os.path.join(a.work, "package")
    os.makedirs(stage)
    build_assemblies(a.mcs, a.mono, a.version, a.work, stage)
    natives = [(a.linux_library, "linux-x64", "libltcextract.so.1")]
    if a.windows_library:
        natives.append((a.windows_library, "win-x64", "ltcextract.dll"))
    for source, rid, name in natives:
        target = os.path.join(stage, "runtimes", rid, "native")
        os.makedirs(target, exist_ok=True)
        shutil.copyfile(source, os.path.join(target, name))
    # The Linux library as the runtime package ships it: no symbol table beyond
    # the dynamic one.
    run(a.strip, "--strip-unneeded", os.path.join(stage, "runtimes", "linux-x64", "native",
                                                  "libltcextract.so.1"))
    shutil.copyfile(os.path.join(HERE, "README.md"), os.path.join(stage, "README.md"))
    os.makedirs(os.path.join(stage, "build"))
    shutil.copyfile(os.path.join(HERE, "Ltcextract.targets"), os.path.join(stage, "build", "Ltcextract.targets"))
    shutil.copyfile(os.path.join(ROOT, "LICENSE"), os.path.join(stage, "LICENSE"))
    shutil.copyfile(os.path.join(ROOT, "THIRD-PARTY.md"), os.path.join(stage, "THIRD-PARTY.md"))
    shutil.copytree(os.path.join(ROOT, "licenses"), os.path.join(stage, "licenses"))
    with open(os.path.join(stage, "Ltcextract.nuspec"), "w") as f:
        f.write(nuspec(a.version, sorted(FACADES)))

    os.makedirs(a.out, exist_ok=True)
    out = os.path.join(a.out, f"Ltcextract.{a.version}.nupkg")
    write_zip(stage, out)
    print(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
