#!/usr/bin/env python3
"""updater.exe under Wine, started through CreateProcessA (demo_launch.exe) with exact
command-line bytes in GBK, from folders whose names a shell would have to quote: one with a
blank, one with Chinese characters (one of whose GBK bytes is a backslash). The window must show
the manifest's versions, and a command line with no manifest must end the program with -1 and
no window.

    test_command_line_wine.py --bin WINDOWS_BIN --out DIR [unittest arguments]

Closes with a GoogleTest summary line, as test_update_wine.py does.
"""
import os
import shutil
import subprocess
import time
import unittest

import scenarios
from scenarios import qrvdemo
import qrvwine  # found through the demo folder scenarios puts on the path


class LaunchRun(qrvwine.WineRun):
    """A run whose command line is `program_text` followed directly by the manifest text."""

    def __init__(self, setup, display, program_text, manifest_text, tag):
        self.program_text = program_text
        super().__init__(setup, display, manifest_text, tag=tag)

    def command(self, manifest_text, tag):
        command = os.path.join(self.setup.out, tag + ".cmdline")
        with open(command, "wb") as f:
            f.write((self.program_text + manifest_text).encode("gbk"))
        return ["bash", qrvwine.WINE_RUN, os.path.join(self.setup.bin, "demo_launch.exe"),
                qrvwine.windows_path(command)]


def window_icons(display, title):
    """The icons (width, height, ARGB pixels) that Wine gave the X window titled `title`, through
    _NET_WM_ICON, which task bars and window switchers show; waits for the property a while."""
    env = dict(os.environ, DISPLAY=display)
    deadline = time.time() + 30
    while time.time() < deadline:
        ids = subprocess.run(["xdotool", "search", "--name", "^%s$" % title], env=env,
                             capture_output=True, text=True).stdout.split()
        for window in ids:
            out = subprocess.run(["xprop", "-id", window, "-f", "_NET_WM_ICON", "32c",
                                  "_NET_WM_ICON"], env=env, capture_output=True, text=True).stdout
            if "=" not in out:
                continue
            values = [int(v) for v in out.split("=", 1)[1].replace(",", " ").split()]
            icons = []
            while len(values) >= 2:
                w, h = values[0], values[1]
                icons.append((w, h, values[2:2 + w * h]))
                values = values[2 + w * h:]
            return icons
        time.sleep(0.1)
    return []


class CommandLineTest(unittest.TestCase):
    bin_dir = None
    out_root = None
    prefix = None
    timeout = 120

    def setUp(self):
        self.display = qrvdemo.Display()
        self.addCleanup(self.display.close)
        out = os.path.join(self.out_root, self.id().split(".")[-1])
        self.setup = qrvwine.WineSetup(self.bin_dir, out, self.prefix, self.display.name, big=0)
        self.addCleanup(self.setup.close)
        self.setup.serve()

    def place_updater(self, folder):
        """A copy of the installation's updater.exe and its resources in C:\\<folder>."""
        target = os.path.join(self.prefix.drive_c, folder)
        qrvdemo.rmtree(target)
        os.makedirs(target)
        self.addCleanup(qrvdemo.rmtree, target)
        shutil.copy(os.path.join(self.setup.install, "updater.exe"), target)
        shutil.copytree(os.path.join(self.setup.install, "resources"),
                        os.path.join(target, "resources"))
        return "C:\\" + folder + "\\updater.exe"

    def test_window_shows_the_manifest_from_exact_command_lines(self):
        manifest = self.setup.manifest()
        cases = [
            # (folder, how the program's name is written before the manifest)
            ("QRV Live", '"%s"'),    # quoted, blank inside, the JSON right after the quote
            ("QRV Live", '"%s"  \t'),  # quoted, blanks and a tab before the JSON
            ("直播淺", "%s "),       # unquoted GBK path; 淺's second byte is 0x5C
        ]
        for i, (folder, form) in enumerate(cases):
            with self.subTest(folder=folder, form=form):
                program = self.place_updater(folder)
                run = LaunchRun(self.setup, self.display, form % program, manifest, "run%d" % i)
                self.assertTrue(run.wait_for(lambda: run.trace.text("updateVersion"),
                                             self.timeout, shots=False))
                self.assertEqual(run.trace.text("updateVersion"), "版本更新 1.0.0 > 2.0.0")
                self.assertEqual(run.trace.panel(), "component_init")
                if i == 0:
                    self.check_icon()
                run.click("closebtn")
                self.assertEqual(run.finish(self.timeout, shots=False), 0)

    def check_icon(self):
        """The window shows the program's icon (its class icon from resource 1): a big and a
        small one, mostly the skin's blue and opaque in the middle."""
        icons = window_icons(self.display.name, "QrvUpdater")
        sizes = sorted((w, h) for w, h, _ in icons)
        self.assertIn((16, 16), sizes)
        self.assertIn((32, 32), sizes)
        for w, h, pixels in icons:
            middle = pixels[(h // 2) * w + w // 8]
            alpha, red, blue = middle >> 24, (middle >> 16) & 0xFF, middle & 0xFF
            self.assertEqual(alpha, 0xFF, (w, hex(middle)))
            self.assertGreater(blue, red + 0x60, (w, hex(middle)))

    def test_no_manifest_ends_with_minus_one_and_no_window(self):
        program = self.place_updater("直播淺")
        for i, text in enumerate([program, program + "  \t ", '"%s"' % program]):
            with self.subTest(command_line=text):
                run = LaunchRun(self.setup, self.display, text, "", "none%d" % i)
                run.finish(self.timeout, shots=False)
                with open(os.path.join(self.setup.out, "none%d.out" % i), "rb") as f:
                    self.assertIn(b"exit code -1", f.read())
                self.assertIsNone(run.trace.window)
                self.assertEqual(self.setup.update_log(), [])


if __name__ == "__main__":
    CommandLineTest.bin_dir, CommandLineTest.out_root, rest = scenarios.parse_args()
    CommandLineTest.prefix = qrvwine.Prefix(os.path.join(CommandLineTest.out_root, "wineprefix"))
    scenarios.main_with_gtest_summary(rest)
