"""The build's release tools, natively or under Wine, for the release test scripts.

A script calls main() with its unittest arguments after "--bin DIR [--wine]".
"""
import os
import sys
import unittest

BIN = None
WINE = False
WINE_RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake", "mingw",
                        "wine-run.sh")


def tool(name, *args):
    """The command line that runs a release tool of the build on these arguments."""
    if not WINE:
        return [os.path.join(BIN, name)] + list(args)
    # Wine's drive Z: is the host's root.
    args = ["Z:" + a.replace("/", "\\") if a.startswith("/") else a for a in args]
    return ["bash", WINE_RUN, os.path.join(BIN, name + ".exe")] + args


def main():
    global BIN, WINE
    args = sys.argv[1:]
    if args[:1] == ["--bin"]:
        BIN = args[1]
        args = args[2:]
    if args[:1] == ["--wine"]:
        WINE = True
        args = args[1:]
    run_tests(args)


def run_tests(args):
    """Runs the script's tests on unittest arguments and closes with the line in GoogleTest's
    words that the Windows build's count of tests reads."""
    result = unittest.main(module="__main__", argv=[sys.argv[0]] + args, exit=False).result
    failed = len(result.failures) + len(result.errors)
    passed = result.testsRun - failed - len(result.skipped)
    if failed or (passed < 1 and not result.skipped):
        print("[  FAILED  ] %d tests, listed below:" % max(failed, 1))
        sys.exit(1)
    print("[  PASSED  ] %d tests." % passed)
    if result.skipped:
        print("[  SKIPPED ] %d tests" % len(result.skipped))
