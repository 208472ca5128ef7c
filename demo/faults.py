#!/usr/bin/env python3
"""The fault campaign in full (./run faults): every row of tests/faults/campaign.py, on a build
with debug information (so a breakpoint can name the state it waits for), printed as a table.
The tests run a few points of each sweep; this runs them all.

    faults.py [--bin DIR] [--out DIR] [--row NAME[,NAME...]]

The kills at a call are named by the call's number (kill_good_k250), which names the same call
in every run of the same build: a row that breaks reruns alone with --row. The power cuts need
root (a loop device, mount).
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
    ap.add_argument("--row", help="only these rows (names, comma-separated), as the table names "
                    "them")
    args = ap.parse_args()
    campaign = os.path.join(HERE, "..", "tests", "faults", "campaign.py")
    return subprocess.call([sys.executable, campaign, "--bin", args.bin,
                            "--shim", os.path.join(args.bin, "disk_full_shim.so"),
                            "--kill-shim", os.path.join(args.bin, "kill_shim.so"),
                            "--holder", os.path.join(args.bin, "hold_file"), "--out", args.out] +
                           (["--row", args.row] if args.row else []))


if __name__ == "__main__":
    sys.exit(main())
