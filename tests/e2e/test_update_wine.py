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
import subprocess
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

    def set_log_pixels(self, dpi):
        """The display scale as the desktop's settings give it (then the Wine server ends, so the
        next program reads it)."""
        for key in ("HKCU\\Control Panel\\Desktop", "HKCC\\Software\\Fonts"):
            self.prefix.run("reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d",
                            str(dpi), "/f", check=True, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
        self.prefix.end_all()

    def test_window_at_144_dpi_is_scaled_and_nothing_is_cut(self):
        setup = self.make(big=0)
        setup.serve()
        self.set_log_pixels(144)
        self.addCleanup(self.set_log_pixels, 96)
        run = self.run_updater(setup, setup.manifest())
        self.assertTrue(run.wait_for(lambda: run.trace.panel() == "component_init"
                                     and run.trace.window
                                     and run.trace.visible("update1"), self.wait_timeout))
        wx, wy, ww, wh = run.trace.window["rect"]
        self.assertEqual((ww, wh), (825, 450))
        for name in ("component_init", "closebtn", "minbtn", "updateLabel", "updateVersion",
                     "updateLog", "update1", "no-update"):
            x, y, w, h = run.trace.controls[name]["rect"]
            self.assertTrue(w > 0 and h > 0, name)
            self.assertTrue(x >= wx and y >= wy and x + w <= wx + ww and y + h <= wy + wh,
                            "%s %s is cut by the window %s" % (name, (x, y, w, h),
                                                             run.trace.window["rect"]))
        self.assertEqual(run.trace.controls["update1"]["rect"][2], 168)
        self.display.shot(run.trace.window["rect"], os.path.join(self.out, "window_144_dpi.png"))
        run.click("closebtn")
        self.assertEqual(run.finish(self.close_timeout), 0)


if __name__ == "__main__":
    faulthandler.dump_traceback_later(int(os.environ.get("WINE_E2E_DUMP_AFTER", "1500")), exit=True)
    WineUpdateTest.bin_dir, WineUpdateTest.out_root, rest = scenarios.parse_args()
    WineUpdateTest.prefix = qrvwine.Prefix(os.path.join(WineUpdateTest.out_root, "wineprefix"))
    scenarios.main_with_gtest_summary(rest)
