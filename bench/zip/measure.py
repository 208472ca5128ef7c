#!/usr/bin/env python3
"""Extracts the package with unpack, unzip and bsdtar into fresh directories, alternating
the tools from round to round, and prints the BENCH line (median MB/s of uncompressed data)
and unpack's peak resident set size, measured by GNU time in a separate run (a child forked
from this interpreter would count the interpreter's pages).

Usage: measure.py PACKAGE WORKDIR UNPACK [ROUNDS]
"""
import os
import shutil
import statistics
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from cores import on_cores  # noqa: E402

package, work, unpack = sys.argv[1], sys.argv[2], sys.argv[3]
rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 5
with zipfile.ZipFile(package) as z:
    megabytes = sum(i.file_size for i in z.infolist()) / 1e6

tools = {
    "ours": lambda out: on_cores() + [unpack, package, out],
    "unzip": lambda out: ["unzip", "-q", "-o", package, "-d", out],
    "bsdtar": lambda out: ["bsdtar", "-xf", package, "-C", out],
}


def fresh(name):
    out = os.path.join(work, "out-" + name)
    if os.path.exists(out):
        subprocess.run(["chmod", "-R", "u+w", out], check=True)
        shutil.rmtree(out)
    os.makedirs(out)
    return out


def run(name):
    out = fresh(name)
    subprocess.run(["sync"], check=True)
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        status = subprocess.call(tools[name](out), stdout=null)
        seconds = time.perf_counter() - start
    if status != 0:
        sys.exit("%s failed with status %d" % (name, status))
    return seconds


def peak_rss_mb():
    out = fresh("rss")
    report = os.path.join(work, "rss.txt")
    with open(os.devnull, "wb") as null:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + tools["ours"](out),
                       stdout=null, check=True)
    shutil.rmtree(out)
    with open(report) as f:
        return int(f.read().split()[-1]) / 1024.0


speeds = {name: [] for name in tools}
order = list(tools)
for r in range(rounds):
    for name in order:
        speeds[name].append(megabytes / run(name))
    order = order[1:] + order[:1]

med = {name: statistics.median(v) for name, v in speeds.items()}
print("BENCH zip ours=%.1f unzip=%.1f bsdtar=%.1f ratio=%.2f"
      % (med["ours"], med["unzip"], med["bsdtar"], med["ours"] / med["bsdtar"]))
print("unpack peak RSS %.1f MB (%d files, %.1f MB uncompressed, %d rounds)"
      % (peak_rss_mb(), len(zipfile.ZipFile(package).infolist()), megabytes, rounds))
