#!/usr/bin/env python3
"""The fault campaign in full (./run faults): every row of tests/faults/campaign.py, on a build
with debug information (so a breakpoint can name the state it waits for), printed as a table.
The tests run a few points of each sweep; this runs them all.

    faults.py [--bin DIR] [--wine-bin DIR] [--out DIR] [--row NAME[,NAME...]]

The kills at a call are named by the call's number (kill_good_k250), which names the same call
in every run of the same build: a row that breaks reruns alone with --row. The power cuts need
root (a loop device, mount). The rows under Wine (wine_kill_*) run the Windows build's updater.exe
when it is built (bash cmake/windows.sh); without it they are left out, and say so.
"""
import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default="build/debug/bin")
    ap.add_argument("--out", default="build/faults")
    ap.add_argument("--wine-bin", default="build/windows/bin", help="the Windows build's "
                    "programs, for the rows under Wine")
    ap.add_argument("--row", help="only these rows (names, comma-separated), as the table names "
                    "them")
    args = ap.parse_args()
    campaign = os.path.join(HERE, "..", "tests", "faults", "campaign.py")
    wine = []
    if os.path.exists(os.path.join(args.wine_bin, "updater.exe")):
        wine = ["--wine-bin", args.wine_bin]
    else:
        print("faults: no %s/updater.exe (bash cmake/windows.sh builds it): the rows under Wine "
              "are left out" % args.wine_bin, file=sys.stderr)
    return subprocess.call([sys.executable, campaign, "--bin", args.bin,
                            "--shim", os.path.join(args.bin, "disk_full_shim.so"),
                            "--kill-shim", os.path.join(args.bin, "kill_shim.so"),
                            "--holder", os.path.join(args.bin, "hold_file"), "--out", args.out] + wine +
                           (["--row", args.row] if args.row else []))


if __name__ == "__main__":
    sys.exit(main())
