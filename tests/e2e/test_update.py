#!/usr/bin/env python3
"""End-to-end runs of the real updater program under Xvfb, as a user meets it: a client installed
at version 1 in a sysroot of its own, version 2's package on our package server on 127.0.0.1,
the window's buttons clicked with xdotool where the kit's trace says they are.

    test_update.py --bin DIR --out DIR [unittest arguments]
"""
import argparse
import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "demo"))
import qrvdemo  # noqa: E402

BIN = None
OUT = None
RUNNING = 4  # SERVICE_RUNNING


class UpdateTest(unittest.TestCase):
    def setUp(self):
        self.out = os.path.join(OUT, self.id().split(".")[-1])
        self.display = qrvdemo.Display()
        self.addCleanup(self.display.close)

    def make(self, **kwargs):
        setup = qrvdemo.Setup(BIN, self.out, **kwargs)
        self.addCleanup(setup.close)
        return setup

    def partial_path(self, setup):
        return os.path.join(setup.download_dir, qrvdemo.PACKAGE + ".part")

    def test_successful_update(self):
        setup = self.make()
        setup.serve()
        setup.start_service_and_client()
        agent_before = [e for e in setup.agent_events() if e["event"] == "start"]
        run = qrvdemo.UpdaterRun(setup, self.display, setup.manifest())
        self.assertTrue(run.wait_for(lambda: run.trace.panel() == "component_init"))
        self.assertEqual(run.trace.text("updateVersion"), "版本更新 1.0.0 > 2.0.0")
        self.assertEqual(run.trace.text("updateLog"), qrvdemo.RELEASE_NOTES)
        run.click("update1")
        code = run.finish()
        self.assertEqual(code, 0)
        self.assertEqual(run.panels, ["component_init", "component_download",
                                      "component_install"])

        # Every listed file is version 2's, byte for byte.
        after = setup.snapshot()
        for name, data in setup.v2.items():
            self.assertEqual(after[name.replace("/", "\\")], data, name)
        # The package came in one GET after a HEAD; backup and package are gone, the download
        # folder stays; the updater was moved aside before the new one was written.
        self.assertEqual([(r["method"], r["status"]) for r in setup.requests()],
                         [("HEAD", 200), ("GET", 200)])
        self.assertFalse(os.path.exists(os.path.join(setup.install, "bak")))
        self.assertFalse(os.path.exists(os.path.join(setup.download_dir, qrvdemo.PACKAGE)))
        self.assertTrue(os.path.isdir(setup.download_dir))
        self.assertTrue(os.path.exists(os.path.join(setup.install, "updater.exe.bak")))
        # The client was stopped and started again with "-d".
        starts = setup.client_starts()
        self.assertEqual([s["args"] for s in starts], ["", "-d"])
        # The agent of version 2 was deployed and its service runs it.
        time.sleep(0.5)
        events = [(e["event"], e["version"]) for e in setup.agent_events()]
        self.assertEqual(len(agent_before), 1)
        self.assertEqual(events, [("start", "1"), ("stop", "1"), ("start", "2")])
        self.assertEqual(setup.service_state(), RUNNING)
        # The update log holds the version line and nothing of a failure.
        log = setup.update_log()
        self.assertEqual(len(log), 1)
        self.assertRegex(log[0], r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d version = 1\.0\.0\.5$")

    def test_wrong_digest_rolls_back(self):
        setup = self.make(wrong_digest=True)
        setup.serve()
        setup.start_service_and_client()
        run = qrvdemo.UpdaterRun(setup, self.display, setup.manifest())
        run.click("update1")
        self.assertTrue(run.wait_for(lambda: run.trace.visible("component_failed"), 120))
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
        run = qrvdemo.UpdaterRun(setup, self.display, setup.manifest(zip_name="missing.zip"))
        run.click("update1")
        self.assertTrue(run.wait_for(lambda: run.trace.visible("component_failed")))
        time.sleep(0.5)
        self.assertFalse(run.trace.visible("update1"))
        self.assertFalse(run.trace.visible("update2"))
        self.assertEqual([(r["method"], r["status"]) for r in setup.requests()],
                         [("HEAD", 404), ("GET", 404)])
        self.assertEqual(setup.snapshot(), setup.before)
        with open(os.path.join(setup.install, "log.log"), "rb") as f:
            errors = f.read().decode().splitlines()
        self.assertEqual([e.split(" | ")[5] for e in errors][-1], "HTTP error code:404")
        run.click("closebtn")
        self.assertEqual(run.finish(), 0)

    def test_interrupted_download_resumes(self):
        setup = self.make()
        setup.serve(rate=2 * 1024 * 1024)
        first = qrvdemo.UpdaterRun(setup, self.display, setup.manifest(), tag="first")
        first.click("update1")
        partial = self.partial_path(setup)
        self.assertTrue(first.wait_for(
            lambda: os.path.exists(partial) and os.path.getsize(partial) > 4 * 1024 * 1024, 60))
        first.kill()
        kept = os.path.getsize(partial)
        self.assertLess(kept, len(setup.package))
        self.assertEqual(qrvdemo.read(partial), setup.package[:kept])

        second = qrvdemo.UpdaterRun(setup, self.display, setup.manifest(), tag="second")
        second.click("update1")
        self.assertEqual(second.finish(), 0)
        gets = [r for r in setup.requests() if r["method"] == "GET"]
        self.assertEqual(len(gets), 2)
        self.assertEqual(gets[1]["status"], 206)
        resumed_from = int(gets[1]["range"].split("=")[1].rstrip("-"))
        self.assertGreaterEqual(resumed_from, kept)
        # The resumed package was whole: every file it holds is installed byte for byte.
        after = setup.snapshot()
        for name, data in setup.v2.items():
            self.assertEqual(after[name.replace("/", "\\")], data, name)

    def test_close_during_download_keeps_partial_file(self):
        setup = self.make()
        setup.serve(rate=1024 * 1024)
        run = qrvdemo.UpdaterRun(setup, self.display, setup.manifest())
        run.click("update1")
        partial = self.partial_path(setup)
        self.assertTrue(run.wait_for(
            lambda: os.path.exists(partial) and os.path.getsize(partial) > 0, 60))
        run.click("closebtn")
        self.assertEqual(run.finish(30), 0)
        self.assertTrue(os.path.exists(partial))
        self.assertLess(os.path.getsize(partial), len(setup.package))
        self.assertEqual(setup.snapshot(), setup.before)

    def test_invalid_manifest_shows_failure(self):
        setup = self.make(big=0)
        run = qrvdemo.UpdaterRun(setup, self.display, '{"update_cfg": ')
        self.assertTrue(run.wait_for(lambda: run.trace.visible("component_failed")))
        self.assertFalse(run.trace.visible("component_init"))
        self.assertEqual(run.trace.text("intall_error"), "Vellumcast升级失败!")
        log = [line[20:] for line in setup.update_log()]
        self.assertEqual(log[-4:], ["不合法的JSON格式", "-" * 17, '{"update_cfg": ', "-" * 17])
        run.click("closebtn")
        self.assertEqual(run.finish(), 0)

    def test_no_update_starts_client_and_ends(self):
        setup = self.make(big=0)
        setup.serve()
        run = qrvdemo.UpdaterRun(setup, self.display, setup.manifest())
        run.click("no-update")
        self.assertEqual(run.finish(), 0)
        self.assertEqual([s["args"] for s in setup.client_starts()], ["-d"])
        self.assertEqual(setup.requests(), [])
        self.assertEqual(setup.snapshot(), setup.before)


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--out", required=True)
    args, rest = ap.parse_known_args()
    BIN, OUT = os.path.abspath(args.bin), os.path.abspath(args.out)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
