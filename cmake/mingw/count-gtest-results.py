#!/usr/bin/env python3
"""Counts the GoogleTest cases of a ctest run from its JUnit file and prints the closing line
"WINE-TESTS: <N> passed, <M> failed".

A test counts as passed only when ctest saw it pass and its output holds GoogleTest's own
summary of at least one passed test: a program that exits 0 having run nothing (as a 32-bit
program does under a Wine without its 32-bit part) is a failure, not a pass. Skipped tests are
reported apart and counted in neither. Exit status: 0 when some passed and none failed.
usage: count-gtest-results.py RESULTS.xml
"""
import re
import sys
import xml.etree.ElementTree as ET

PASSED = re.compile(r"^\[  PASSED  \] ([0-9]+) tests?\.", re.M)
FAILED = re.compile(r"^\[  FAILED  \] ([0-9]+) tests?, listed below", re.M)
SKIPPED = re.compile(r"^\[  SKIPPED \] ([0-9]+) tests?", re.M)


def classify(case):
    """'passed', 'failed' or 'skipped', and why when it is not a pass."""
    out = case.findtext("system-out") or ""
    status = case.get("status", "")
    skipped_by_test = SKIPPED.search(out) is not None and int(SKIPPED.search(out).group(1)) > 0
    if status == "disabled":
        return "skipped", "disabled"
    if status == "notrun" or case.find("skipped") is not None:
        if skipped_by_test:
            return "skipped", "skipped by the test"
        return "failed", "not run (" + (out.strip().splitlines() or ["no reason given"])[-1] + ")"
    if status == "fail" or case.find("failure") is not None or case.find("error") is not None:
        return "failed", "failed"
    if FAILED.search(out):
        return "failed", "GoogleTest reported a failure"
    passed = PASSED.search(out)
    if not passed:
        return "failed", "exited 0 without GoogleTest's summary: nothing ran"
    if int(passed.group(1)) < 1:
        if skipped_by_test:
            return "skipped", "skipped by the test"
        return "failed", "GoogleTest ran no test"
    return "passed", ""


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        root = ET.parse(sys.argv[1]).getroot()
    except (OSError, ET.ParseError) as err:
        print(f"no test results: {err}", file=sys.stderr)
        print("WINE-TESTS: 0 passed, 1 failed")
        return 1
    counts = {"passed": 0, "failed": 0, "skipped": 0}
    for case in root.iter("testcase"):
        verdict, why = classify(case)
        counts[verdict] += 1
        if verdict == "failed":
            print(f"FAILED under Wine: {case.get('name')}: {why}", file=sys.stderr)
            tail = (case.findtext("system-out") or "").rstrip().splitlines()[-25:]
            for line in tail:
                print(f"    {line}", file=sys.stderr)
    if counts["skipped"]:
        print(f"skipped under Wine: {counts['skipped']}", file=sys.stderr)
    print(f"WINE-TESTS: {counts['passed']} passed, {counts['failed']} failed")
    return 0 if counts["passed"] > 0 and counts["failed"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
