#!/usr/bin/env python3
"""Makes the packages of the installation tests with Python's zipfile.

usage: make_packages.py OUTDIR AGENT_PROGRAM

  tbn_agent.zip       the agent archive: tbn_agent.exe (the test agent) and agent_version.txt
  package.zip         updater.exe, plugins/x.dll, a.dll and b.dll in their new versions
  agent_package.zip   a.dll and the agent archive under resources/tools/Agent/
  case_package.zip    QRVMgr.EXE and Plugins/X.DLL: installed names in another case
  not_a_zip.zip       text, not an archive
"""
import sys
import zipfile
from pathlib import Path

out = Path(sys.argv[1])
agent = Path(sys.argv[2]).read_bytes()
out.mkdir(parents=True, exist_ok=True)


def make(name, members):
    with zipfile.ZipFile(out / name, "w", zipfile.ZIP_DEFLATED) as z:
        for member, data in members:
            info = zipfile.ZipInfo(member, date_time=(2026, 1, 2, 3, 4, 6))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, data)


make("tbn_agent.zip", [("tbn_agent.exe", agent), ("agent_version.txt", b"agent v2")])
make("package.zip", [
    ("updater.exe", b"new updater"),
    ("plugins/x.dll", b"new x"),
    ("a.dll", b"new a"),
    ("b.dll", b"new b"),
])
make("agent_package.zip", [
    ("a.dll", b"new a"),
    ("resources/tools/Agent/tbn_agent.zip", (out / "tbn_agent.zip").read_bytes()),
])
make("case_package.zip", [("QRVMgr.EXE", b"new client"), ("Plugins/X.DLL", b"new x")])
(out / "not_a_zip.zip").write_bytes(b"this is not a ZIP archive\n")
