#!/usr/bin/env python3
"""Runs the unpack tool on test archives and checks its JSON lines against what zipfile
reads from the same archives.

Usage: check_unpack.py UNPACK FIXTURES SCRATCH
"""
import json
import os
import shutil
import subprocess
import sys
import zipfile

unpack, fixtures, scratch = sys.argv[1:4]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def run(archive, *extra):
    out = os.path.join(scratch, "out")
    if os.path.exists(out):
        subprocess.run(["chmod", "-R", "u+w", out], check=True)
        shutil.rmtree(out)
    os.makedirs(out)
    p = subprocess.run([unpack, os.path.join(fixtures, archive), out, *extra],
                       capture_output=True, text=True)
    return p.returncode, [json.loads(line) for line in p.stdout.splitlines()]


code, lines = run("infozip_deflated.zip")
check(code == 0, "exit status %d" % code)
names = [i.filename for i in zipfile.ZipFile(os.path.join(fixtures, "infozip_deflated.zip")).infolist()]
check(lines[-1] == {"open": True, "count": len(names), "close": 0}, "summary %r" % lines[-1])
keys = ["index", "name", "attributes", "compressedSize", "uncompressedSize", "writeTime",
        "accessTime", "createTime", "get", "extract"]
for i, (line, name) in enumerate(zip(lines[:-1], names)):
    check(list(line) == keys, "keys of line %d: %r" % (i, list(line)))
    check(line["index"] == i and line["name"] == name, "line %d: %r" % (i, line))
    check(line["get"] == 0 and line["extract"] == 0, "line %d: %r" % (i, line))
# 2021-03-04 05:06:08 UTC as FILETIME ticks.
check(lines[4]["writeTime"] == 1614834368 * 10000000 + 116444736000000000, "time %r" % lines[4])

code, lines = run("crc_mismatch.zip")
check([l.get("extract") for l in lines[:-1]] == [0x5000000, 0], "crc mismatch: %r" % lines)

code, lines = run("missing.zip")
check(code == 0 and lines == [{"open": False, "count": 0, "close": 65536}], "missing: %r" % lines)

code, lines = run("infozip_encrypted.zip", "secret")
check(all(l["extract"] == 0 for l in lines[:-1]), "encrypted: %r" % lines)

check(subprocess.run([unpack], capture_output=True).returncode == 2, "no arguments")

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
