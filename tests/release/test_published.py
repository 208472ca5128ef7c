#!/usr/bin/env python3
"""checkrelease --published against a real nginx on 127.0.0.1.

    test_published.py --bin DIR [--wine] [unittest arguments]

One nginx, started from nginx.conf.in on a free port with a temporary prefix, serves a package
made by mkrelease under several locations: as a release must be served, and with one fault
each (no ranges, another file under the name, no validator). With --wine the Windows build's
tools run under Wine.
"""
import hashlib
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from release_tools import main, tool  # noqa: E402

NAME = "qrv_2.0.0.zip"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def nginx_program():
    for candidate in (shutil.which("nginx"), "/usr/sbin/nginx"):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    raise unittest.SkipTest("nginx is not installed (cmake/deps/test.list has nginx-light)")


class PublishedTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="published-test-")
        cls.addClassCleanup(shutil.rmtree, cls.dir)
        # nginx's workers may run as another user: they must read the served folders.
        os.chmod(cls.dir, 0o755)
        tree = os.path.join(cls.dir, "tree")
        os.makedirs(os.path.join(tree, "plugins"))
        # Several hundred KiB that deflate cannot shrink: ranges from the middle and the end
        # are distinct.
        noise = b"".join(hashlib.sha256(i.to_bytes(4, "little")).digest() for i in range(12000))
        for name, data in {"updater.exe": b"MZ updater", "QRVMgr.exe": b"MZ client" * 500,
                           "plugins/effects.dll": noise}.items():
            with open(os.path.join(tree, name), "wb") as f:
                f.write(data)
        out = os.path.join(cls.dir, "out")
        subprocess.run(tool("mkrelease", "--to", tree, "--name", "qrv", "--version", "2.0.0",
                            "--client-version", "1.0.0", "--base-url", "http://127.0.0.1/good/",
                            "--out", out), check=True, capture_output=True)
        cls.manifest = os.path.join(out, "qrv_2.0.0.json")
        cls.package = os.path.join(out, NAME)
        www = os.path.join(cls.dir, "www")
        for folder in ("good", "wrong"):
            os.makedirs(os.path.join(www, folder))
        shutil.copy(cls.package, os.path.join(www, "good", NAME))
        with open(cls.package, "rb") as f:
            data = f.read()
        with open(os.path.join(www, "wrong", NAME), "wb") as f:
            f.write(data[:-1000])  # an upload cut short
        for root, dirs, files in os.walk(cls.dir):
            for d in dirs:
                os.chmod(os.path.join(root, d), 0o755)

        prefix = os.path.join(cls.dir, "nginx")
        for sub in ("body", "proxy", "fastcgi", "uwsgi", "scgi"):
            os.makedirs(os.path.join(prefix, "temp", sub))
        cls.port = free_port()
        with open(os.path.join(HERE, "nginx.conf.in"), encoding="utf-8") as f:
            conf = f.read()
        conf = conf.replace("@PREFIX@", prefix).replace("@WWW@", www)
        conf = conf.replace("@PORT@", str(cls.port))
        conf_path = os.path.join(prefix, "nginx.conf")
        with open(conf_path, "w", encoding="utf-8") as f:
            f.write(conf)
        cls.nginx = subprocess.Popen([nginx_program(), "-e", os.path.join(prefix, "error.log"),
                                      "-p", prefix, "-c", conf_path],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

        def stop():
            cls.nginx.terminate()
            cls.nginx.wait(timeout=30)
            cls.nginx.stderr.close()
        cls.addClassCleanup(stop)
        # Up once the port takes connections; nginx ending first is a failure of its own.
        deadline = time.monotonic() + 30
        while True:
            if cls.nginx.poll() is not None:
                raise RuntimeError("nginx ended: " + cls.nginx.stderr.read().decode(errors="replace"))
            try:
                socket.create_connection(("127.0.0.1", cls.port), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.02)

    def check(self, location, *extra):
        url = "http://127.0.0.1:%d/%s/%s" % (self.port, location, NAME)
        return subprocess.run(tool("checkrelease", self.manifest, self.package, "--code-page",
                                   "936", "--published", url) + list(extra),
                              capture_output=True, text=True, timeout=300)

    def test_each_fault_of_the_server_is_reported_on_its_own(self):
        # location: the kinds of problem expected, each as often as it is found.
        cases = {
            "good": [],
            "noranges": ["published-range", "published-range"],
            # The middle range is the package's own bytes; its end is not.
            "wrong": ["published-download", "published-length", "published-range"],
            "novalidator": ["published-validator"],
        }
        for location, kinds in cases.items():
            with self.subTest(location=location):
                res = self.check(location, "--json")
                report = json.loads(res.stdout)
                found = sorted(p["kind"] for p in report["problems"])
                self.assertEqual(found, kinds, res.stdout + res.stderr)
                self.assertEqual(res.returncode, 1 if kinds else 0, res.stdout + res.stderr)

    def test_the_reasons_say_what_the_server_did(self):
        cases = {
            "noranges": ["Range: bytes=", "200 with the whole file", "a resume"],
            "wrong": ["gives a length of %d bytes" % (os.path.getsize(self.package) - 1000),
                      "MD5"],
            "novalidator": ["neither an ETag nor a Last-Modified"],
        }
        for location, phrases in cases.items():
            with self.subTest(location=location):
                res = self.check(location)
                self.assertEqual(res.returncode, 1, res.stdout + res.stderr)
                problems = [line for line in res.stdout.splitlines() if "problem:" in line]
                for phrase in phrases:
                    self.assertTrue(any(phrase in line for line in problems),
                                    "%r not in %s" % (phrase, problems))

    def test_a_server_that_does_not_answer_is_one_problem(self):
        url = "http://127.0.0.1:%d/%s" % (free_port(), NAME)
        res = subprocess.run(tool("checkrelease", self.manifest, self.package, "--json",
                                  "--published", url), capture_output=True, text=True, timeout=300)
        self.assertEqual(res.returncode, 1, res.stdout + res.stderr)
        kinds = [p["kind"] for p in json.loads(res.stdout)["problems"]]
        self.assertEqual(kinds, ["published-unreachable"])

    def test_only_http_and_https_are_asked(self):
        res = subprocess.run(tool("checkrelease", self.manifest, self.package, "--json",
                                  "--published", "file://" + self.package),
                             capture_output=True, text=True, timeout=300)
        self.assertEqual(res.returncode, 1, res.stdout + res.stderr)
        kinds = [p["kind"] for p in json.loads(res.stdout)["problems"]]
        self.assertEqual(kinds, ["published-unreachable"])


if __name__ == "__main__":
    main()
