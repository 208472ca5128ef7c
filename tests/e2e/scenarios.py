"""The end-to-end scenarios, one set for every back end: a client installed at version 1, version
2's package on our package server on 127.0.0.1, the updater's window clicked with xdotool where
the kit's trace says its buttons are.

A back end is a unittest.TestCase that mixes in UpdateScenarios and says how its setup is made
(new_setup) and how the updater is started (new_run), and how long its waits may take. The text
encoding of the logs belongs to the setup (setup.log_encoding)."""
import argparse
import json
import os
import sys
import time
import zipfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "demo"))
sys.path.insert(0, os.path.join(HERE, "..", "faults"))
import qrvdemo  # noqa: E402
import event_kill  # noqa: E402

RUNNING = 4  # SERVICE_RUNNING
# Files of version 1 that version 2 no longer has, and the one of them installed read-only.
REMOVED_FILES = {"plugins/legacy.dll": b"legacy v1", "legacy.ini": b"[legacy]\nkept=1\n"}
READ_ONLY_REMOVED = "legacy.ini"


def parse_args():
    """--bin DIR --out DIR, and the rest for unittest."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--out", required=True)
    args, rest = ap.parse_known_args()
    return os.path.abspath(args.bin), os.path.abspath(args.out), rest


def main_with_gtest_summary(rest):
    """Runs the selected tests and closes with a GoogleTest summary line, which the Windows test
    count reads: "[  PASSED  ] N tests." when every selected test ran and passed. Exits non-zero
    when any failed or none ran."""
    program = unittest.main(argv=[sys.argv[0]] + rest, verbosity=2, exit=False)
    result = program.result
    failed = len(result.failures) + len(result.errors)
    passed = result.testsRun - failed - len(result.skipped)
    if failed or passed < 1:
        print("[  FAILED  ] %d tests, listed below:" % max(failed, 1))
        sys.exit(1)
    print("[  PASSED  ] %d tests." % passed)


def eventually(condition, attempts=250):
    """Polls a condition for a few seconds: processes started or stopped by another process (the
    client, the agent service) write their lines a little after the updater has gone."""
    for _ in range(attempts):
        if condition():
            return
        time.sleep(0.02)


class UpdateScenarios:
    # Set by the runner: the folder of the programs under test and the folder for the runs.
    bin_dir = None
    out_root = None
    # How long, in seconds, a panel or the partial file may take to show up; a failed install
    # (download, check, rollback) may take; a whole update may take; and the window may take to
    # close after its close button.
    wait_timeout = 60
    failure_timeout = 120
    update_timeout = 120
    close_timeout = 30

    def new_setup(self, **kwargs):
        raise NotImplementedError

    def new_run(self, setup, manifest, tag):
        raise NotImplementedError

    def setUp(self):
        self.out = os.path.join(self.out_root, self.id().split(".")[-1])
        self.display = qrvdemo.Display()
        self.addCleanup(self.display.close)

    def make(self, **kwargs):
        setup = self.new_setup(**kwargs)
        self.addCleanup(setup.close)
        return setup

    def run_updater(self, setup, manifest, tag="run"):
        return self.new_run(setup, manifest, tag)

    def partial_path(self, setup):
        return os.path.join(setup.download_dir, qrvdemo.PACKAGE + ".part")

    def assert_version_2(self, setup):
        after = setup.snapshot()
        for name, data in setup.v2.items():
            self.assertEqual(after[name.replace("/", "\\")], data, name)

    def test_successful_update(self):
        setup = self.make()
        # The kit writes a control's trace line when it paints it: a panel shown and replaced
        # between two paints leaves none. A download of some seconds is painted on a busy
        # machine too.
        setup.serve(rate=4 * 1024 * 1024)
        setup.start_service_and_client()
        self.assertEqual([e["event"] for e in setup.agent_events()], ["start"])
        self.assertEqual(setup.service_state(), RUNNING)
        run = self.run_updater(setup, setup.manifest())
        self.assertTrue(run.wait_for(lambda: run.trace.panel() == "component_init",
                                     self.wait_timeout))
        self.assertEqual(run.trace.text("updateVersion"), "版本更新 1.0.0 > 2.0.0")
        self.assertEqual(run.trace.text("updateLog"), qrvdemo.RELEASE_NOTES)
        run.click("update1")
        self.assertEqual(run.finish(self.update_timeout), 0)
        self.assertEqual(run.panels, ["component_init", "component_download",
                                      "component_install"])

        # Every listed file is version 2's, byte for byte. The package came in one GET after a
        # HEAD; backup and package are gone, the download folder stays; the running updater was
        # moved aside before the new one was written.
        self.assert_version_2(setup)
        self.assertEqual([(r["method"], r["status"]) for r in setup.requests()],
                         [("HEAD", 200), ("GET", 200)])
        self.assertFalse(os.path.exists(os.path.join(setup.install, "bak")))
        self.assertFalse(os.path.exists(os.path.join(setup.download_dir, qrvdemo.PACKAGE)))
        self.assertTrue(os.path.isdir(setup.download_dir))
        self.assertTrue(os.path.exists(os.path.join(setup.install, "updater.exe.bak")))
        # The client was ended and started again with "-d".
        eventually(lambda: len(setup.client_starts()) >= 2)
        self.assertEqual([s["args"] for s in setup.client_starts()], ["", "-d"])
        # The service manager stopped the agent of version 1 and runs version 2's; a moment
        # more shows an agent started once too often.
        eventually(lambda: len(setup.agent_events()) >= 3)
        time.sleep(0.5)
        events = [(e["event"], e["version"]) for e in setup.agent_events()]
        self.assertEqual(events, [("start", "1"), ("stop", "1"), ("start", "2")])
        self.assertEqual(setup.service_state(), RUNNING)
        # The update log holds the version line and nothing of a failure.
        log = setup.update_log()
        self.assertEqual(len(log), 1)
        self.assertRegex(log[0], r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d version = 1\.0\.0\.5$")

    def test_removed_files_back_after_a_failure_or_a_kill_gone_after_a_success(self):
        """Files of version 1 that version 2 no longer has, one of them read-only: mkrelease lists
        them in remove_list. The rollback of a failed verification puts them back byte for byte,
        read-only again; so does the next run after a run killed as it deleted the first of them,
        before its commit point (that next run's release keeps them); a successful update deletes
        them. The runs follow each other in one installation."""
        setup = self.make(big=0)
        for root in (setup.trees["1.0.0"], setup.install):
            qrvdemo.write_tree(root, REMOVED_FILES)
        os.chmod(setup.path(READ_ONLY_REMOVED), 0o444)
        setup.serve()
        removals = json.loads(setup.manifest_text)["update_info"]["remove_list"]
        self.assertEqual(sorted(n.replace("\\", "/") for n in removals), sorted(REMOVED_FILES))
        cases = [
            # label, an entry listed in addition that no file has (the verification fails), a
            # kill as the first removed file is deleted, the version installed after the case
            ("a failed verification", "missing.dat", False, setup.before),
            ("a kill, then the next run", None, True, None),
            ("success", None, False, None),
        ]
        for number, (label, unverifiable, kill, version_1) in enumerate(cases):
            with self.subTest(label):
                doc = json.loads(setup.manifest_text)
                if unverifiable:
                    doc["update_info"]["file_list"].append(
                        {"file_name": unverifiable, "md5": qrvdemo.md5(b"no such file")})
                run = self.run_updater(setup, json.dumps(doc, ensure_ascii=False),
                                       "run%d" % number)
                watcher = None
                if kill:
                    self.assertTrue(run.wait_for(lambda: run.trace.visible("update1"),
                                                 self.wait_timeout))
                    watcher = event_kill.EventKill(setup.install, None, run.updater_pids,
                                                   deleted=setup.path(removals[0]))
                    watcher.start()
                    self.addCleanup(watcher.close)
                run.click("update1")
                if unverifiable:
                    self.assertTrue(run.wait_for(lambda: run.trace.visible("component_failed"),
                                                 self.failure_timeout))
                    run.click("closebtn")
                elif kill:
                    self.assertTrue(run.wait_for(watcher.fired.is_set, self.update_timeout))
                code = run.finish(self.update_timeout)
                if not kill:
                    self.assertEqual(code, 0)
                else:
                    # Killed before the commit point: the record still owes the removed files.
                    self.assertFalse(os.path.exists(setup.path(removals[0])))
                    self.assertTrue(os.path.isdir(os.path.join(setup.install, "bak")))
                    del doc["update_info"]["remove_list"]
                    run = self.run_updater(setup, json.dumps(doc, ensure_ascii=False),
                                           "run%d_next" % number)
                    run.click("update1")
                    self.assertEqual(run.finish(self.update_timeout), 0)
                self.assertFalse(os.path.exists(os.path.join(setup.install, "bak")))
                if version_1:
                    for name, data in version_1.items():
                        if data is not None:
                            self.assertEqual(qrvdemo.read(setup.path(name)), data, name)
                else:
                    self.assert_version_2(setup)
                if label == "success":
                    for name in REMOVED_FILES:
                        self.assertFalse(os.path.exists(setup.path(name)), name)
                    self.assertTrue(os.path.isdir(setup.path("plugins")))
                else:
                    for name, data in REMOVED_FILES.items():
                        self.assertEqual(qrvdemo.read(setup.path(name)), data, name)
                    self.assertEqual(os.stat(setup.path(READ_ONLY_REMOVED)).st_mode & 0o222, 0)

    def test_wrong_digest_rolls_back(self):
        setup = self.make(wrong_digest=True)
        setup.serve()
        setup.start_service_and_client()
        run = self.run_updater(setup, setup.manifest())
        run.click("update1")
        self.assertTrue(run.wait_for(lambda: run.trace.visible("component_failed"),
                                     self.failure_timeout))
        self.assertEqual(run.trace.text("intall_error"), "Vellumcast升级失败!")
        # The window stays until it is closed.
        time.sleep(1.0)
        self.assertIsNone(run.proc.poll())
        after = setup.snapshot()
        for name, data in setup.before.items():
            if data is not None:
                self.assertEqual(after[name], data, name)
        self.assertFalse(os.path.exists(os.path.join(setup.install, "bak")))
        # The package was refused before any byte of it was written.
        self.assertEqual(setup.update_log()[1][20:], "package refused, nothing installed: "
                         "version.txt does not have its listed digest")
        run.click("closebtn")
        self.assertEqual(run.finish(), 0)
        self.assertEqual([s["args"] for s in setup.client_starts()], [""])

    def test_unlisted_entry_refuses_the_package(self):
        # An entry added to the package after its manifest was made, which the manifest does
        # not list: nothing of the package is installed, and the client is not started.
        setup = self.make()
        setup.serve()
        package = os.path.join(setup.www, qrvdemo.PACKAGE)
        with zipfile.ZipFile(package, "a") as z:
            z.writestr("evil.dll", b"not listed")
        # The manifest announces the changed package's size, as one made for it would: the
        # download itself then succeeds, and the refusal is the package check's.
        doc = json.loads(setup.manifest())
        doc["update_info"]["size"] = os.path.getsize(package)
        setup.start_service_and_client()
        run = self.run_updater(setup, json.dumps(doc, ensure_ascii=False))
        run.click("update1")
        self.assertTrue(run.wait_for(lambda: run.trace.visible("component_failed"),
                                     self.failure_timeout))
        after = setup.snapshot()
        for name, data in setup.before.items():
            if data is not None:
                self.assertEqual(after[name], data, name)
        self.assertFalse(os.path.exists(os.path.join(setup.install, "evil.dll")))
        self.assertEqual(setup.update_log()[1][20:],
                         "package refused, nothing installed: evil.dll is not listed")
        run.click("closebtn")
        self.assertEqual(run.finish(), 0)
        self.assertEqual([s["args"] for s in setup.client_starts()], [""])

    def test_missing_package_fails_without_retry(self):
        setup = self.make(big=0)
        setup.serve()
        run = self.run_updater(setup, setup.manifest(zip_name="missing.zip"))
        run.click("update1")
        self.assertTrue(run.wait_for(lambda: run.trace.visible("component_failed"),
                                     self.wait_timeout))
        time.sleep(0.5)
        self.assertFalse(run.trace.visible("update1"))
        self.assertFalse(run.trace.visible("update2"))
        self.assertEqual([(r["method"], r["status"]) for r in setup.requests()],
                         [("HEAD", 404), ("GET", 404)])
        self.assertEqual(setup.snapshot(), setup.before)
        with open(os.path.join(setup.install, "log.log"), "rb") as f:
            errors = f.read().decode(setup.log_encoding).splitlines()
        self.assertEqual([e.split(" | ")[5] for e in errors][-1], "HTTP error code:404")
        run.click("closebtn")
        self.assertEqual(run.finish(), 0)

    def test_interrupted_download_resumes(self):
        setup = self.make()
        setup.serve(rate=2 * 1024 * 1024)
        first = self.run_updater(setup, setup.manifest(), tag="first")
        first.click("update1")
        partial = self.partial_path(setup)
        self.assertTrue(first.wait_for(
            lambda: os.path.exists(partial) and os.path.getsize(partial) > 4 * 1024 * 1024,
            self.wait_timeout))
        # Killed in the middle of the download, not after it ended by itself.
        self.assertTrue(first.updater_pids())
        first.kill()
        kept = os.path.getsize(partial)
        self.assertLess(kept, len(setup.package))
        self.assertEqual(qrvdemo.read(partial), setup.package[:kept])

        second = self.run_updater(setup, setup.manifest(), tag="second")
        second.click("update1")
        self.assertEqual(second.finish(self.update_timeout), 0)
        gets = [r for r in setup.requests() if r["method"] == "GET"]
        self.assertEqual(len(gets), 2)
        self.assertEqual(gets[1]["status"], 206)
        resumed_from = int(gets[1]["range"].split("=")[1].rstrip("-"))
        self.assertGreaterEqual(resumed_from, kept)
        # The resumed package was whole: every file it holds is installed byte for byte.
        self.assert_version_2(setup)

    def test_close_during_download_keeps_partial_file(self):
        setup = self.make()
        setup.serve(rate=1024 * 1024)
        run = self.run_updater(setup, setup.manifest())
        run.click("update1")
        partial = self.partial_path(setup)
        self.assertTrue(run.wait_for(
            lambda: os.path.exists(partial) and os.path.getsize(partial) > 0, self.wait_timeout))
        run.click("closebtn")
        self.assertEqual(run.finish(self.close_timeout), 0)
        self.assertTrue(os.path.exists(partial))
        self.assertLess(os.path.getsize(partial), len(setup.package))
        self.assertEqual(setup.snapshot(), setup.before)

    def test_invalid_manifest_shows_failure(self):
        setup = self.make(big=0)
        run = self.run_updater(setup, '{"update_cfg": ')
        self.assertTrue(run.wait_for(lambda: run.trace.visible("component_failed"),
                                     self.wait_timeout))
        self.assertFalse(run.trace.visible("component_init"))
        self.assertEqual(run.trace.text("intall_error"), "Vellumcast升级失败!")
        log = [line[20:] for line in setup.update_log()]
        self.assertEqual(log[-4:], ["不合法的JSON格式", "-" * 17, '{"update_cfg": ', "-" * 17])
        run.click("closebtn")
        self.assertEqual(run.finish(), 0)

    def test_long_notes_scroll_by_wheel_and_escape_closes(self):
        """The release notes, longer than their box, are read to their end with the mouse wheel;
        Esc then acts as the close button: the updater ends with 0 and changes nothing."""
        setup = self.make(big=0)
        setup.serve()
        run = self.run_updater(setup, setup.manifest())
        self.assertTrue(run.scroll_notes(self.wait_timeout), "the notes fit their box")
        run.display.key("Escape")
        self.assertEqual(run.finish(self.close_timeout), 0)
        self.assertEqual(setup.snapshot(), setup.before)

    def test_sizing_stops_at_the_least_size(self):
        """Sized at its bottom-right corner the window grows with the mouse; made smaller from its
        left and top edges it stops at the skin's least size, 550 by 300."""
        setup = self.make(big=0)
        setup.serve()
        run = self.run_updater(setup, setup.manifest())
        self.assertTrue(run.wait_for(lambda: run.trace.window and
                                     run.trace.panel() == "component_init", self.wait_timeout))
        x, y, w, h = run.trace.window["rect"]
        self.assertEqual((w, h), (550, 300))

        def rect_is(want):
            return run.wait_for(lambda: run.trace.window["rect"] == want, self.wait_timeout)

        def stopped(right, bottom, tall):
            # Stopped at the least size, the opposite edge where it was. Wine's own sizing loop
            # stops one pixel wider or higher than that at the left and top edges.
            def done():
                left, top, width, height = run.trace.window["rect"]
                least = (550, 300 if tall else 360)
                return (left + width, top + height) == (right, bottom) and \
                    least[0] <= width <= least[0] + 1 and least[1] <= height <= least[1] + 1
            return run.wait_for(done, self.wait_timeout)
        run.display.drag((x + 548, y + 298), (x + 648, y + 358))
        self.assertTrue(rect_is([x, y, 650, 360]), run.trace.window["rect"])
        run.display.drag((x + 1, y + 180), (x + 400, y + 180))
        self.assertTrue(stopped(x + 650, y + 360, False), run.trace.window["rect"])
        run.display.drag((x + 375, y + 1), (x + 375, y + 300))
        self.assertTrue(stopped(x + 650, y + 360, True), run.trace.window["rect"])
        run.click("closebtn")
        self.assertEqual(run.finish(self.close_timeout), 0)

    def test_keyboard_moves_the_focus_and_enter_presses_it(self):
        setup = self.make(big=0)
        setup.serve()
        run = self.run_updater(setup, setup.manifest())
        self.assertTrue(run.wait_for(lambda: run.trace.panel() == "component_init"
                                     and run.trace.window, self.wait_timeout))
        # Keys go to the window under the pointer: it rests on the version text.
        x, y, w, h = run.trace.controls["updateVersion"]["rect"]
        self.display.run("xdotool", "mousemove", str(x + w // 2), str(y + h // 2))

        def focused(name):
            return run.wait_for(lambda: (run.trace.focus or {}).get("focus") == name
                                and run.trace.focus.get("cues"), self.wait_timeout)
        # Reading order: the title bar's buttons, then the panel's, the default one last.
        for name in ("minbtn", "closebtn", "no-update"):
            self.display.key("Tab")
            self.assertTrue(focused(name), name)
        self.display.key("shift+Tab")
        self.assertTrue(focused("closebtn"))
        self.display.key("Tab")
        self.assertTrue(focused("no-update"))
        # Enter presses the focused button, not the default one: no download, the client starts.
        self.display.key("Return")
        self.assertEqual(run.finish(), 0)
        eventually(setup.client_starts)
        self.assertEqual([s["args"] for s in setup.client_starts()], ["-d"])
        self.assertEqual(setup.requests(), [])

    def test_no_update_starts_client_and_ends(self):
        setup = self.make(big=0)
        setup.serve()
        run = self.run_updater(setup, setup.manifest())
        run.click("no-update")
        self.assertEqual(run.finish(), 0)
        # The shell started the client, with "-d".
        eventually(setup.client_starts)
        self.assertEqual([s["args"] for s in setup.client_starts()], ["-d"])
        self.assertEqual(setup.requests(), [])
        self.assertEqual(setup.snapshot(), setup.before)
