#!/usr/bin/env python3
"""End-to-end runs of the real updater program under Xvfb, as a user meets it: a client installed
at version 1 in a sysroot of its own, version 2's package on our package server on 127.0.0.1,
the window's buttons clicked with xdotool where the kit's trace says they are. The scenarios are
in scenarios.py; this is the native back end.

    test_update.py --bin DIR --out DIR [unittest arguments]
"""
import fcntl
import sys
import unittest

import scenarios
from scenarios import qrvdemo


# Tests that start or stop a process named QRVMgr.exe take turns with every other such test on
# this machine, in any checkout (tests/updater/client_lock.h takes the same lock): stopping the
# client ends the first process of that name anywhere.
CLIENT_LOCK = "/tmp/qrvupdater-client.lock"


class UpdateTest(scenarios.UpdateScenarios, unittest.TestCase):
    def new_setup(self, **kwargs):
        lock = open(CLIENT_LOCK, "a")
        fcntl.flock(lock, fcntl.LOCK_EX)
        self.addCleanup(lock.close)
        return qrvdemo.Setup(self.bin_dir, self.out, **kwargs)

    def new_run(self, setup, manifest, tag):
        return qrvdemo.UpdaterRun(setup, self.display, manifest, tag=tag)


if __name__ == "__main__":
    UpdateTest.bin_dir, UpdateTest.out_root, rest = scenarios.parse_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
