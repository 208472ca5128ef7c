#!/usr/bin/env python3
"""End-to-end runs of the Windows build's updater.exe under Wine on Xvfb: the client (QRVMgr.exe)
and the agent service (a service program of ours, run by Wine's service manager) installed at
version 1 in a Wine prefix's drive C, version 2's package on the native package server on
127.0.0.1, the window's buttons clicked with xdotool where the kit's trace says they are. A
screenshot of each panel is kept under OUT/<test>/shots/. The scenarios are in scenarios.py;
this is the Wine back end.

    test_update_wine.py --bin WINDOWS_BIN --out DIR [unittest arguments]

The Windows test count reads GoogleTest's summary lines, so this runner closes with one of them
("[  PASSED  ] N tests." when every selected scenario ran and passed) and exits non-zero when any
failed or none ran.
"""
import faulthandler
import os
import unittest

import scenarios
import qrvwine  # found through the demo folder scenarios puts on the path


class WineUpdateTest(scenarios.UpdateScenarios, unittest.TestCase):
    prefix = None
    # Wine starts its programs, its service manager and its shell slowly.
    wait_timeout = 120
    failure_timeout = 180
    update_timeout = 180
    close_timeout = 60

    def new_setup(self, **kwargs):
        return qrvwine.WineSetup(self.bin_dir, self.out, self.prefix, self.display.name, **kwargs)

    def new_run(self, setup, manifest, tag):
        return qrvwine.WineRun(setup, self.display, manifest, tag=tag)


if __name__ == "__main__":
    faulthandler.dump_traceback_later(int(os.environ.get("WINE_E2E_DUMP_AFTER", "1500")), exit=True)
    WineUpdateTest.bin_dir, WineUpdateTest.out_root, rest = scenarios.parse_args()
    WineUpdateTest.prefix = qrvwine.Prefix(os.path.join(WineUpdateTest.out_root, "wineprefix"))
    scenarios.main_with_gtest_summary(rest)
