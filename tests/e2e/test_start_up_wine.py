#!/usr/bin/env python3
"""updater.exe and download.exe under Wine, started from a folder that also holds a planted
bcrypt.dll (tests/e2e/planted_bcrypt.c), with Wine told to prefer a DLL it finds over its own
(WINEDLLOVERRIDES bcrypt=n,b), as Windows prefers what lies in the program's folder for a DLL
that is not a KnownDLL. The planted DLL writes a marker file when any program loads it; a control
program that imports bcrypt statically shows that it would. Neither shipped program may load it:
not the updater at start-up, not the download over HTTPS; and a call through the build's
delay-loading link, as libcurl's calls into bcrypt and crypt32 go, reaches the system's DLL. And the updater started without any X server writes its version line and ends with -1.

    test_start_up_wine.py --bin WINDOWS_BIN --planted DIR --root-store ROOT_STORE_EXE
                          [unittest arguments]

Closes with a GoogleTest summary line, as the other Wine runners do.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "https"))
import https_run  # noqa: E402  (the test CA and servers)
import scenarios  # noqa: E402

WINE_RUN = os.path.join(ROOT, "cmake", "mingw", "wine-run.sh")
MANIFEST = ('{"update_cfg":{"NeedUpdate":1,"ClientVersion":"1.0","UpdateInfo":{"Version":"2.0",'
            '"UpdateDomainUrl":"http://127.0.0.1:9/"}},"update_info":{"file_list":[],'
            '"update_zip_file_name":"u.zip","size":1}}')


class StartUpTest(unittest.TestCase):
    bin_dir = None
    planted_dir = None
    root_store = None

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="start-up-wine.")
        cls.addClassCleanup(shutil.rmtree, cls.work, True)
        w = cls.work
        https_run.make_ca("test-ca", w)
        https_run.make_server_cert("good", "localhost", "test-ca", w)
        cls.package = os.path.join(w, "package.bin")
        with open(cls.package, "wb") as f:
            f.write(os.urandom(200000))
        cls.server = subprocess.Popen(
            [sys.executable, os.path.join(ROOT, "tests", "https", "https_server.py"),
             os.path.join(w, "good.pem"), os.path.join(w, "good.key"), cls.package],
            stdout=subprocess.PIPE, text=True)
        cls.addClassCleanup(cls.stop_server)
        port = int(cls.server.stdout.readline().split()[1])
        # Wine matches certificates by host name only, not by IP address.
        cls.url = "https://localhost:%d/package" % port
        cls.der = os.path.join(w, "test-ca.der")
        https_run.openssl("x509", "-in", "test-ca.pem", "-outform", "DER", "-out", cls.der, cwd=w)
        cls.addClassCleanup(subprocess.run, ["bash", WINE_RUN, cls.root_store, "remove", cls.der],
                            stdout=subprocess.DEVNULL)
        subprocess.run(["bash", WINE_RUN, cls.root_store, "add", cls.der], check=True,
                       stdout=subprocess.DEVNULL)

    @classmethod
    def stop_server(cls):
        cls.server.kill()
        cls.server.wait()
        cls.server.stdout.close()

    def setUp(self):
        # The program's folder: the programs, the updater's resources and the planted DLL.
        self.folder = tempfile.mkdtemp(prefix="folder.", dir=self.work)
        self.addCleanup(shutil.rmtree, self.folder, True)
        for name in ("updater.exe", "download.exe"):
            shutil.copy(os.path.join(self.bin_dir, name), self.folder)
        shutil.copytree(os.path.join(self.bin_dir, "resources"),
                        os.path.join(self.folder, "resources"))
        for name in ("bcrypt.dll", "bcrypt_importer.exe", "bcrypt_delayed.exe"):
            shutil.copy(os.path.join(self.planted_dir, name), self.folder)
        os.makedirs(os.path.join(self.folder, "log"))
        self.marker = os.path.join(self.folder, "planted-dll-ran.txt")

    def run_here(self, program, *args, display=False):
        env = dict(os.environ, PLANTED_DLL_MARKER=self.marker,
                   WINEDLLOVERRIDES="bcrypt=n,b;mscoree,mshtml=")
        if not display:
            env.pop("DISPLAY", None)
        return subprocess.run(["bash", WINE_RUN, os.path.join(self.folder, program)] + list(args),
                              cwd=self.folder, env=env, capture_output=True, timeout=300)

    def planted_ran(self):
        return os.path.exists(self.marker)

    def test_a_program_importing_bcrypt_statically_loads_the_planted_one(self):
        # The control: without it, a planted DLL that never loads would pass everything else.
        res = self.run_here("bcrypt_importer.exe")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertTrue(self.planted_ran())
        with open(self.marker, "rb") as f:
            self.assertTrue(f.read().lower().endswith(b"bcrypt_importer.exe"))

    def test_a_delay_loaded_bcrypt_comes_from_the_system_directory(self):
        # What the shipped programs' libcurl gets when it calls bcrypt: the system's DLL, whose
        # random bytes are not the planted one's zeros.
        res = self.run_here("bcrypt_delayed.exe")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertIn(b"status 0 bytes ", res.stdout)
        self.assertNotIn(b"bytes 0000000000000000", res.stdout)
        self.assertFalse(self.planted_ran())

    def test_the_download_over_https_uses_the_system_dlls(self):
        target = os.path.join(self.folder, "package.bin")
        res = self.run_here("download.exe", self.url, "package.bin")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertIn(b'{"result":0}', res.stdout)
        with open(target, "rb") as got, open(self.package, "rb") as want:
            self.assertEqual(got.read(), want.read())
        self.assertFalse(self.planted_ran())

    def test_the_updater_without_a_display_ends_with_minus_one(self):
        for args in ([MANIFEST], []):
            with self.subTest(manifest=bool(args)):
                for entry in os.listdir(os.path.join(self.folder, "log")):
                    os.remove(os.path.join(self.folder, "log", entry))
                res = self.run_here("updater.exe", *args)
                output = res.stdout + res.stderr
                # -1, as the host sees a Windows exit code.
                self.assertEqual(res.returncode, 255, output)
                self.assertNotIn(b"page fault", output)
                self.assertFalse(self.planted_ran())
                logs = os.listdir(os.path.join(self.folder, "log"))
                if not args:
                    self.assertEqual(logs, [])
                    continue
                self.assertEqual(len(logs), 1)
                with open(os.path.join(self.folder, "log", logs[0]), "rb") as f:
                    lines = f.read().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].endswith(b"version = 1.0.0.5"), lines)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--planted", required=True)
    ap.add_argument("--root-store", required=True)
    args, rest = ap.parse_known_args()
    StartUpTest.bin_dir = os.path.abspath(args.bin)
    StartUpTest.planted_dir = os.path.abspath(args.planted)
    StartUpTest.root_store = os.path.abspath(args.root_store)
    scenarios.main_with_gtest_summary(rest)


if __name__ == "__main__":
    main()
