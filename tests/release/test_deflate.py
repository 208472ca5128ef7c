#!/usr/bin/env python3
"""mkrelease's package when its files are deflated on several workers.

    test_deflate.py --bin DIR [--wine] [unittest arguments]

The package is the same bytes on one processor (taskset) as on all of them, and each deflated
entry is the one zlib stream of its file that a sequential deflate with the writer's settings
makes. The tree has many files, some empty, some that deflate cannot shrink, and one file
larger than what the writer holds in memory, so that its deflated bytes go through a spill file.
"""
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from release_tools import main, tool  # noqa: E402


def raw_entry(package, info):
    """The entry's bytes as stored in the archive (deflated or not)."""
    with open(package, "rb") as f:
        f.seek(info.header_offset)
        header = f.read(30)
        name_length, extra_length = struct.unpack("<HH", header[26:30])
        f.seek(info.header_offset + 30 + name_length + extra_length)
        return f.read(info.compress_size)


def deflated(data):
    z = zlib.compressobj(6, zlib.DEFLATED, -15, 9)
    return z.compress(data) + z.flush()


class DeflateTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="deflate-test-")
        self.addCleanup(shutil.rmtree, self.dir)
        self.tree = os.path.join(self.dir, "tree")
        files = {"updater.exe": b"MZ updater" * 100, "empty.txt": b""}
        for i in range(200):
            text = ("line %d of file %d\n" % (i, i * 7)).encode() * (i % 50 + 1)
            noise = b"".join(hashlib.sha256(b"%d %d" % (i, j)).digest() for j in range(i % 9))
            files["d%d/t%d" % (i % 13, i)] = text
            files["d%d/n%d" % (i % 7, i)] = noise
        # Deflates to about half, but beyond the 64 MiB the writer holds at once.
        random = hashlib.shake_256(b"large").digest(36 << 20)
        files["large/pack.dat"] = random.hex().encode()
        for name, data in files.items():
            path = os.path.join(self.tree, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        self.files = files

    def make(self, out, *prefix):
        args = tool("mkrelease", "--to", self.tree, "--name", "qrv", "--version", "2",
                    "--client-version", "1", "--base-url", "http://127.0.0.1/qrv/",
                    "--code-page", "65001", "--out", os.path.join(self.dir, out))
        res = subprocess.run(list(prefix) + args, capture_output=True, text=True, timeout=600)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertEqual(sorted(os.listdir(os.path.join(self.dir, out))),
                         ["qrv_2.base.json", "qrv_2.json", "qrv_2.zip"])  # no spill file left behind
        return os.path.join(self.dir, out, "qrv_2.zip")

    def test_the_package_is_the_same_on_one_processor_and_on_all(self):
        if shutil.which("taskset") is None:
            self.skipTest("taskset is missing (util-linux)")
        one = self.make("one", "taskset", "-c", "0")
        every = self.make("every")
        with open(one, "rb") as a, open(every, "rb") as b:
            self.assertTrue(a.read() == b.read(), "the packages differ")

        with zipfile.ZipFile(every) as z:
            infos = z.infolist()
            self.assertEqual(sorted(i.filename for i in infos), sorted(self.files))
            for info in infos:
                data = self.files[info.filename]
                stream = deflated(data)
                with self.subTest(entry=info.filename):
                    # Stored exactly when deflating does not make the file smaller.
                    if data and len(stream) >= len(data):
                        self.assertEqual(info.compress_type, zipfile.ZIP_STORED)
                        self.assertTrue(raw_entry(every, info) == data)
                    else:
                        self.assertEqual(info.compress_type, zipfile.ZIP_DEFLATED)
                        self.assertTrue(raw_entry(every, info) == stream)
                    self.assertEqual(info.CRC, zlib.crc32(data))


if __name__ == "__main__":
    main()
