#!/usr/bin/env python3
"""End-to-end runs of the real updater program under Xvfb, as a user meets it: a client installed
at version 1 in a sysroot of its own, version 2's package on our package server on 127.0.0.1,
the window's buttons clicked with xdotool where the kit's trace says they are. The scenarios are
in scenarios.py; this is the native back end.

    test_update.py --bin DIR --out DIR [unittest arguments]
"""
import fcntl
import os
import re
import sys
import unittest

import scenarios
from scenarios import qrvdemo


# Tests that start or stop a process named QRVMgr.exe take turns with every other such test on
# this machine, in any checkout (tests/updater/client_lock.h takes the same lock): stopping the
# client ends the first process of that name anywhere.
CLIENT_LOCK = "/tmp/qrvupdater-client.lock"
# A line of the backup's progress.
PROGRESS_LINE = re.compile(rb"copying file \.\.\.\. \d+ bytes copy")


class UpdateTest(scenarios.UpdateScenarios, unittest.TestCase):
    def new_setup(self, **kwargs):
        lock = open(CLIENT_LOCK, "a")
        fcntl.flock(lock, fcntl.LOCK_EX)
        self.addCleanup(lock.close)
        return qrvdemo.Setup(self.bin_dir, self.out, **kwargs)

    def new_run(self, setup, manifest, tag):
        return qrvdemo.UpdaterRun(setup, self.display, manifest, tag=tag)

    def test_started_without_standard_output(self):
        """Started as the client starts it, without standard output, the updater updates as
        always, and the backup's progress lines land in no file it opened."""
        setup = self.make()
        setup.serve()
        setup.start_service_and_client()
        run = qrvdemo.UpdaterRun(setup, self.display, setup.manifest(), stdout=False)
        self.assertTrue(run.wait_for(lambda: run.trace.panel() == "component_init",
                                     self.wait_timeout))
        run.click("update1")
        self.assertEqual(run.finish(self.update_timeout), 0)
        self.assert_version_2(setup)
        log = setup.update_log()
        self.assertEqual(len(log), 1, log)
        for top in (setup.install, setup.download_dir, run.output.name):
            paths = [top] if os.path.isfile(top) else [
                os.path.join(d, f) for d, _, fs in os.walk(top) for f in fs]
            for path in paths:
                with open(path, "rb") as f:
                    self.assertIsNone(PROGRESS_LINE.search(f.read()), path)


if __name__ == "__main__":
    UpdateTest.bin_dir, UpdateTest.out_root, rest = scenarios.parse_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
