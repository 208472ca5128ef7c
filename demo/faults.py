#!/usr/bin/env python3
"""The fault campaign in full (./run faults): every row of tests/faults/campaign.py, on a build
with debug information (so a breakpoint can name the state it waits for), printed as a table.
The tests run a few points of each sweep; this runs them all.

    faults.py [--bin DIR] [--out DIR]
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
    args = ap.parse_args()
    campaign = os.path.join(HERE, "..", "tests", "faults", "campaign.py")
    return subprocess.call([sys.executable, campaign, "--bin", args.bin,
                            "--shim", os.path.join(args.bin, "disk_full_shim.so"),
                            "--holder", os.path.join(args.bin, "hold_file"), "--out", args.out])


if __name__ == "__main__":
    sys.exit(main())
