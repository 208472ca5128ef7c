#!/usr/bin/env python3
"""Makes the packages of the installation tests with Python's zipfile.

usage: make_packages.py OUTDIR AGENT_PROGRAM

  tbn_agent.zip       the agent archive: tbn_agent.exe (the test agent) and agent_version.txt
  tbn_agent_v1.zip    the same with the version an earlier update installed
  package.zip         updater.exe, plugins/x.dll, a.dll and b.dll in their new versions
  agent_package.zip   a.dll and the agent archive under resources/tools/Agent/
  case_package.zip    QRVMgr.EXE and Plugins/X.DLL: installed names in another case
  not_a_zip.zip       text, not an archive
  release2.zip        updater.exe, a.dll (1 MiB) and b.dll in version 2, and c.dll, new in it
  release3.zip        updater.exe and a.dll in version 3: the next release lists fewer files
  old_suffix.zip      a.txt and a.txt.~new, a name like a temporary one but an ordinary file
  many.zip            2,000 files in directories with directory entries, and among them a name
                      that occurs twice, a file where a later entry needs a directory, an entry
                      whose data is damaged and one the reader refuses (method 12)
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
make("tbn_agent_v1.zip", [("tbn_agent.exe", agent), ("agent_version.txt", b"agent v1")])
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
make("release2.zip", [
    ("updater.exe", b"updater v2"),
    ("a.dll", b"a v2 " * 209716),
    ("b.dll", b"b v2 " * 60000),
    ("c.dll", b"c v2"),
])
make("release3.zip", [("updater.exe", b"updater v3"), ("a.dll", b"a v3")])
make("old_suffix.zip", [("a.txt", b"new a.txt"), ("a.txt.~new", b"listed a.txt.~new")])
(out / "not_a_zip.zip").write_bytes(b"this is not a ZIP archive\n")


def make_many(name):
    """The parallel extraction's package; the test names what each special entry gives."""
    path = out / name
    with zipfile.ZipFile(path, "w") as z:
        def add(member, data, mode=0o644, method=zipfile.ZIP_DEFLATED):
            info = zipfile.ZipInfo(member, date_time=(2026, 1, 2, 3, 4, 6))
            info.compress_type = method
            info.create_system = 3
            info.external_attr = (mode | (0o040000 if member.endswith("/") else 0o100000)) << 16
            z.writestr(info, data)
        for d in range(7):
            add("dir%d/" % d, b"", 0o755)
        for i in range(2000):
            # The earlier of two meeting entries is large and the later one small, right after
            # it: on several workers the later one would be done first.
            if i == 10:
                add("dup.txt", b"the first dup.txt " * 300000)
            elif i == 11:
                add("dup.txt", b"the second dup.txt wins")
            elif i == 20:
                add("clash", b"a file where dir clash/ is wanted next " * 100000)
            elif i == 21:
                add("clash/inner.txt", b"cannot be written under the file clash")
            elif i == 1000:
                add("damaged.txt", b"this entry's bytes are changed below " * 50, method=zipfile.ZIP_STORED)
            elif i == 1001:
                add("refused.txt", b"compressed with bzip2 " * 20, method=zipfile.ZIP_BZIP2)
            elif i == 1700:
                add("dir3/readonly.txt", b"read-only in the archive", 0o444)
            else:
                size = 70000 if i % 250 == 0 else 40 + (i * 37) % 900
                add("dir%d/sub%d/file%04d.txt" % (i % 7, i % 5, i),
                    (b"%d " % i) * (size // 4 + 1))
    # A byte of the stored entry's data changed: its CRC-32 no longer matches.
    with zipfile.ZipFile(path) as z:
        info = z.getinfo("damaged.txt")
    data = bytearray(path.read_bytes())
    start = info.header_offset + 30 + len(info.filename.encode()) + \
        int.from_bytes(data[info.header_offset + 28:info.header_offset + 30], "little")
    data[start + 5] ^= 0xFF
    path.write_bytes(bytes(data))


make_many("many.zip")
