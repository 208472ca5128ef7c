#!/usr/bin/env python3
"""End-to-end runs of the Windows build's updater.exe under Wine on Xvfb: the client (QRVMgr.exe)
and the agent service (a service program of ours, run by Wine's service manager) installed at
version 1 in a Wine prefix's drive C, version 2's package on the native package server on
127.0.0.1, the window's buttons clicked with xdotool where the kit's trace says they are. A
screenshot of each panel is kept under OUT/<test>/shots/.

    test_update_wine.py --bin WINDOWS_BIN --out DIR [unittest arguments]

The Windows test count reads GoogleTest's summary lines, so this runner closes with one of them
("[  PASSED  ] N tests." when every selected scenario ran and passed) and exits non-zero when any
failed or none ran.
"""
import argparse
import faulthandler
import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "demo"))
import qrvdemo  # noqa: E402
import qrvwine  # noqa: E402

BIN = None
OUT = None
PREFIX = None
RUNNING = 4  # SERVICE_RUNNING


class WineUpdateTest(unittest.TestCase):
    def setUp(self):
        self.out = os.path.join(OUT, self.id().split(".")[-1])
        self.display = qrvdemo.Display()
        self.addCleanup(self.display.close)

    def make(self, **kwargs):
        setup = qrvwine.WineSetup(BIN, self.out, PREFIX, self.display.name, **kwargs)
        self.addCleanup(setup.close)
        return setup

    def run_updater(self, setup, manifest, tag="run"):
        return qrvwine.WineRun(setup, self.display, manifest, tag=tag)

    def assert_version_2(self, setup):
        after = setup.snapshot()
        for name, data in setup.v2.items():
            self.assertEqual(after[name.replace("/", "\\")], data, name)

    def test_successful_update(self):
        setup = self.make()
        setup.serve()
        setup.start_service_and_client()
        self.assertEqual([e["event"] for e in setup.agent_events()], ["start"])
        self.assertEqual(setup.service_state(), RUNNING)
        run = self.run_updater(setup, setup.manifest())
        self.assertTrue(run.wait_for(lambda: run.trace.panel() == "component_init", 120))
        self.assertEqual(run.trace.text("updateVersion"), "版本更新 1.0.0 > 2.0.0")
        self.assertEqual(run.trace.text("updateLog"), qrvdemo.RELEASE_NOTES)
        run.click("update1")
        self.assertEqual(run.finish(180), 0)
        self.assertEqual(run.panels, ["component_init", "component_download",
                                      "component_install"])

        # Every listed file is version 2's, byte for byte; backup and package are gone; the
        # running updater.exe was moved aside before the new one was written.
        self.assert_version_2(setup)
        self.assertEqual([(r["method"], r["status"]) for r in setup.requests()],
                         [("HEAD", 200), ("GET", 200)])
        self.assertFalse(os.path.exists(os.path.join(setup.install, "bak")))
        self.assertFalse(os.path.exists(os.path.join(setup.download_dir, qrvdemo.PACKAGE)))
        self.assertTrue(os.path.isdir(setup.download_dir))
        self.assertTrue(os.path.exists(os.path.join(setup.install, "updater.exe.bak")))
        # Wine's process list had the client: it was ended and started again with "-d".
        for _ in range(250):
            if len(setup.client_starts()) == 2:
                break
            time.sleep(0.02)
        self.assertEqual([s["args"] for s in setup.client_starts()], ["", "-d"])
        # Wine's service manager stopped the agent of version 1 and runs version 2's.
        for _ in range(250):
            if len(setup.agent_events()) >= 3:
                break
            time.sleep(0.02)
        events = [(e["event"], e["version"]) for e in setup.agent_events()]
        self.assertEqual(events, [("start", "1"), ("stop", "1"), ("start", "2")])
        self.assertEqual(setup.service_state(), RUNNING)
        log = setup.update_log()
        self.assertEqual(len(log), 1)
        self.assertRegex(log[0], r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d version = 1\.0\.0\.5$")

    def test_wrong_digest_rolls_back(self):
        setup = self.make(wrong_digest=True)
        setup.serve()
        setup.start_service_and_client()
        run = self.run_updater(setup, setup.manifest())
        run.click("update1")
        self.assertTrue(run.wait_for(lambda: run.trace.visible("component_failed"), 180))
        self.assertEqual(run.trace.text("intall_error"), "Vellumcast升级失败!")
        # The window stays until it is closed.
        time.sleep(1.0)
        self.assertIsNone(run.proc.poll())
        after = setup.snapshot()
        for name, data in setup.before.items():
            if data is not None:
                self.assertEqual(after[name], data, name)
        self.assertFalse(os.path.exists(os.path.join(setup.install, "bak")))
        self.assertEqual(setup.update_log()[1][20:], "C:\\QRV\\version.txt")
        run.click("closebtn")
        self.assertEqual(run.finish(), 0)
        self.assertEqual([s["args"] for s in setup.client_starts()], [""])

    def test_missing_package_fails_without_retry(self):
        setup = self.make(big=0)
        setup.serve()
        run = self.run_updater(setup, setup.manifest(zip_name="missing.zip"))
        run.click("update1")
        self.assertTrue(run.wait_for(lambda: run.trace.visible("component_failed"), 120))
        time.sleep(0.5)
        self.assertFalse(run.trace.visible("update1"))
        self.assertFalse(run.trace.visible("update2"))
        self.assertEqual([(r["method"], r["status"]) for r in setup.requests()],
                         [("HEAD", 404), ("GET", 404)])
        self.assertEqual(setup.snapshot(), setup.before)
        with open(os.path.join(setup.install, "log.log"), "rb") as f:
            errors = f.read().decode("gbk").splitlines()
        self.assertEqual([e.split(" | ")[5] for e in errors][-1], "HTTP error code:404")
        run.click("closebtn")
        self.assertEqual(run.finish(), 0)

    def test_interrupted_download_resumes(self):
        setup = self.make()
        setup.serve(rate=2 * 1024 * 1024)
        first = self.run_updater(setup, setup.manifest(), tag="first")
        first.click("update1")
        partial = os.path.join(setup.download_dir, qrvdemo.PACKAGE + ".part")
        self.assertTrue(first.wait_for(
            lambda: os.path.exists(partial) and os.path.getsize(partial) > 4 * 1024 * 1024, 120))
        self.assertTrue(first.updater_pids())
        first.kill()
        kept = os.path.getsize(partial)
        self.assertLess(kept, len(setup.package))
        self.assertEqual(qrvdemo.read(partial), setup.package[:kept])

        second = self.run_updater(setup, setup.manifest(), tag="second")
        second.click("update1")
        self.assertEqual(second.finish(180), 0)
        gets = [r for r in setup.requests() if r["method"] == "GET"]
        self.assertEqual(len(gets), 2)
        self.assertEqual(gets[1]["status"], 206)
        self.assertGreaterEqual(int(gets[1]["range"].split("=")[1].rstrip("-")), kept)
        self.assert_version_2(setup)

    def test_close_during_download_keeps_partial_file(self):
        setup = self.make()
        setup.serve(rate=1024 * 1024)
        run = self.run_updater(setup, setup.manifest())
        run.click("update1")
        partial = os.path.join(setup.download_dir, qrvdemo.PACKAGE + ".part")
        self.assertTrue(run.wait_for(
            lambda: os.path.exists(partial) and os.path.getsize(partial) > 0, 120))
        run.click("closebtn")
        self.assertEqual(run.finish(60), 0)
        self.assertTrue(os.path.exists(partial))
        self.assertLess(os.path.getsize(partial), len(setup.package))
        self.assertEqual(setup.snapshot(), setup.before)

    def test_no_update_starts_client_and_ends(self):
        setup = self.make(big=0)
        setup.serve()
        run = self.run_updater(setup, setup.manifest())
        run.click("no-update")
        self.assertEqual(run.finish(), 0)
        # Wine's shell started the client, with "-d".
        for _ in range(250):
            if setup.client_starts():
                break
            time.sleep(0.02)
        self.assertEqual([s["args"] for s in setup.client_starts()], ["-d"])
        self.assertEqual(setup.requests(), [])
        self.assertEqual(setup.snapshot(), setup.before)

    def test_invalid_manifest_shows_failure(self):
        setup = self.make(big=0)
        run = self.run_updater(setup, '{"update_cfg": ')
        self.assertTrue(run.wait_for(lambda: run.trace.visible("component_failed"), 120))
        self.assertFalse(run.trace.visible("component_init"))
        self.assertEqual(run.trace.text("intall_error"), "Vellumcast升级失败!")
        log = [line[20:] for line in setup.update_log()]
        self.assertEqual(log[-4:], ["不合法的JSON格式", "-" * 17, '{"update_cfg": ', "-" * 17])
        run.click("closebtn")
        self.assertEqual(run.finish(), 0)


if __name__ == "__main__":
    faulthandler.dump_traceback_later(int(os.environ.get("WINE_E2E_DUMP_AFTER", "1500")), exit=True)
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--out", required=True)
    args, rest = ap.parse_known_args()
    BIN, OUT = os.path.abspath(args.bin), os.path.abspath(args.out)
    PREFIX = qrvwine.Prefix(os.path.join(OUT, "wineprefix"))
    program = unittest.main(argv=[sys.argv[0]] + rest, verbosity=2, exit=False)
    result = program.result
    failed = len(result.failures) + len(result.errors)
    passed = result.testsRun - failed - len(result.skipped)
    if failed or passed < 1:
        print("[  FAILED  ] %d tests, listed below:" % max(failed, 1))
        sys.exit(1)
    print("[  PASSED  ] %d tests." % passed)
