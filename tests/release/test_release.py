#!/usr/bin/env python3
"""mkrelease and checkrelease on small real trees.

    test_release.py --bin DIR [--wine] [unittest arguments]

With --wine the Windows build's mkrelease.exe and checkrelease.exe run under Wine.
"""
import hashlib
import json
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
import zipfile

BIN = None
WINE = False
WINE_RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake", "mingw",
                        "wine-run.sh")


def tool(name, *args):
    """The command line that runs a release tool of the build on these arguments."""
    if not WINE:
        return [os.path.join(BIN, name)] + list(args)
    # Wine's drive Z: is the host's root.
    args = ["Z:" + a.replace("/", "\\") if a.startswith("/") else a for a in args]
    return ["bash", WINE_RUN, os.path.join(BIN, name + ".exe")] + args
BASE = "http://127.0.0.1:8000/qrv/"
NOTES = "1. 新增直播美颜特效\n2. 优化推流稳定性\n3. 详情见 http://example.com/notes"


def md5(data):
    return hashlib.md5(data).hexdigest()


def write_tree(root, files):
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


# A file that deflate cannot shrink, and one it can.
NOISE = b"".join(hashlib.sha256(bytes([i, j])).digest() for i in range(16) for j in range(16))
TEXT = b"the same line again\n" * 400
V1 = {"updater.exe": b"MZ updater 1" + TEXT, "QRVMgr.exe": b"MZ client" + TEXT,
      "version.txt": b"1.0.0\n", "plugins/chat.dll": b"chat 1" + TEXT, "old.txt": b"removed in 2"}
V2 = {"updater.exe": b"MZ updater 1" + TEXT, "QRVMgr.exe": b"MZ client" + TEXT,
      "version.txt": b"2.0.0\n", "plugins/chat.dll": b"chat 2" + TEXT,
      "plugins/effects.dll": NOISE, "插件/弹幕.dll": b"danmaku" + TEXT}


class ReleaseTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="release-test-")
        self.addCleanup(shutil.rmtree, self.dir)
        self.old = os.path.join(self.dir, "v1")
        self.new = os.path.join(self.dir, "v2")
        self.out = os.path.join(self.dir, "out")
        write_tree(self.old, V1)
        write_tree(self.new, V2)

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def mkrelease(self, *extra, old=True, notes=None, code_page="936"):
        args = ["--to", self.new, "--name", "qrv", "--version", "2.0.0", "--client-version",
                "1.0.0", "--base-url", BASE, "--out", self.out, "--code-page", code_page]
        if old:
            args += ["--from", self.old]
        if notes is not None:
            with open(self.path("notes.txt"), "w", encoding="utf-8") as f:
                f.write(notes)
            args += ["--notes", self.path("notes.txt")]
        return subprocess.run(tool("mkrelease", *(args + list(extra))), capture_output=True,
                              text=True)

    def released(self, *extra, **kwargs):
        res = self.mkrelease(*extra, **kwargs)
        self.assertEqual(res.returncode, 0, res.stderr)
        return os.path.join(self.out, "manifest.json"), os.path.join(self.out, "qrv_2.0.0.zip")

    def checkrelease(self, manifest, package, *extra, code_page="936"):
        res = subprocess.run(tool("checkrelease", manifest, package, "--json", "--code-page",
                                  code_page, *extra), capture_output=True, text=True)
        report = json.loads(res.stdout)
        self.assertEqual(report["exit"], res.returncode)
        return res.returncode, report

    def load(self, manifest, encoding="gbk"):
        with open(manifest, "rb") as f:
            return json.loads(f.read().decode(encoding))

    def save(self, manifest, doc, encoding="gbk"):
        with open(manifest, "wb") as f:
            f.write(json.dumps(doc, ensure_ascii=False).encode(encoding))

    def assert_refused(self, res, reason):
        # Under Wine both streams come on standard output.
        self.assertEqual(res.returncode, 1, res.stderr)
        self.assertIn(reason, res.stdout + res.stderr)
        self.assertFalse(os.path.exists(self.out), "a refused release wrote into its folder")

    def test_package_holds_what_changed_and_checks_clean(self):
        manifest, package = self.released(notes=NOTES, old=True)
        with zipfile.ZipFile(package) as z:
            infos = {i.filename: i for i in z.infolist()}
            contents = {n: z.read(n) for n in infos}
        gbk_plugin = "插件/弹幕.dll".encode("gbk").decode("cp437")
        # Changed and new files, and the updater, which every package carries; the unchanged
        # client stays out. Names are the code page's bytes with "/" between components.
        self.assertEqual(sorted(infos), sorted(["updater.exe", "version.txt", "plugins/chat.dll",
                                                "plugins/effects.dll", gbk_plugin]))
        self.assertEqual(contents["plugins/chat.dll"], V2["plugins/chat.dll"])
        self.assertEqual(infos["plugins/effects.dll"].compress_type, zipfile.ZIP_STORED)
        self.assertEqual(infos["plugins/chat.dll"].compress_type, zipfile.ZIP_DEFLATED)
        # Installed writable: host MS-DOS, the archive attribute only.
        self.assertTrue(all(i.create_system == 0 and i.external_attr == 0x20
                            for i in infos.values()))
        # Info-ZIP reads it as a sound archive.
        test = subprocess.run(["unzip", "-tq", package], capture_output=True, text=True)
        self.assertEqual(test.returncode, 0, test.stdout + test.stderr)

        doc = self.load(manifest)
        self.assertEqual(doc["update_cfg"]["UpdateInfo"]["UpdateLog"], NOTES)
        self.assertEqual(doc["update_cfg"]["NeedUpdate"], 0)
        self.assertEqual(doc["update_info"]["size"], os.path.getsize(package))
        self.assertEqual(doc["update_info"]["update_zip_file_name"], "qrv_2.0.0.zip")
        listed = {e["file_name"]: e["md5"] for e in doc["update_info"]["file_list"]}
        self.assertEqual(listed, {n.replace("/", "\\"): md5(V2[n]) for n in
                                  ("updater.exe", "version.txt", "plugins/chat.dll",
                                   "plugins/effects.dll", "插件/弹幕.dll")})

        code, report = self.checkrelease(manifest, package, "--tree", self.old)
        self.assertEqual((code, report["problems"]), (0, []))
        self.assertEqual(report["tree"], {
            "changed": ["plugins\\chat.dll", "version.txt"],
            "new": ["plugins\\effects.dll", "插件\\弹幕.dll"],
            "unchanged": ["updater.exe"]})

    def test_without_from_every_file_is_packed_and_removed_files_are_warned(self):
        manifest, package = self.released(old=False)
        with zipfile.ZipFile(package) as z:
            self.assertEqual(len(z.namelist()), len(V2))
        self.assertEqual(self.checkrelease(manifest, package)[0], 0)
        res = self.mkrelease("--out", self.path("out2"))
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertIn("old.txt is gone from the new tree", res.stdout + res.stderr)

    def test_options_reach_the_manifest(self):
        manifest, _ = self.released("--need-update", "--full-package",
                                    "https://example.com/QRV_Setup_2.0.0.exe", code_page="65001",
                                    notes=NOTES + "\n")
        doc = self.load(manifest, "utf-8")
        self.assertEqual(doc["update_cfg"]["NeedUpdate"], 1)
        self.assertEqual(doc["update_cfg"]["FullPackageAddress"],
                         "https://example.com/QRV_Setup_2.0.0.exe")
        # A final line end of the notes file is not shown as an empty line.
        self.assertEqual(doc["update_cfg"]["UpdateInfo"]["UpdateLog"], NOTES)
        self.assertIn("插件\\弹幕.dll", [e["file_name"] for e in doc["update_info"]["file_list"]])

    def test_refused_releases_write_nothing(self):
        def link(root):
            os.symlink("version.txt", os.path.join(root, "plugins", "link.dll"))

        def long_name(root):
            write_tree(root, {"d" * 150 + "/" + "f" * 150: b"x"})

        def many_files(root):
            write_tree(root, {"plugins/%03d_%s.dll" % (i, "n" * 200): b"%d" % i
                              for i in range(150)})

        def no_updater(root):
            os.remove(os.path.join(root, "updater.exe"))

        def letter_case(root):
            write_tree(root, {"Version.txt": b"2"})

        def special_char(root):
            write_tree(root, {"a|b.txt": b"2"})

        def reserved_backup(root):
            write_tree(root, {"bak/version.txt": b"2"})

        def reserved_temporary(root):
            write_tree(root, {"plugins/chat.dll.~new": b"2"})

        # Wine shows a link of the host's file system as the file it points to, and cannot
        # list a name that Windows cannot hold.
        cases = [] if WINE else [("a link", link, [], "plugins/link.dll: a link"),
                                 ("a character Windows refuses", special_char, [], "cannot hold")]
        cases += [
            ("a 300-byte name", long_name, [], "too long: its backup path"),
            ("over the command line", many_files, [], "too long for the Windows command line"),
            ("no updater", no_updater, [], "has no updater.exe"),
            ("a name in bak", reserved_backup, [], "reserved to the updater"),
            ("a temporary name", reserved_temporary, [], "reserved to the updater"),
            ("letter case", letter_case, [], "differ only in letter case"),
            ("a note GBK cannot hold", None, ["--notes", "emoji"],
             "at line 2, column 3: U+1F600 has no code in code page 936"),
            ("a base without a slash", None, ["--base-url", "http://127.0.0.1/qrv"],
             "does not end in"),
            ("an unsafe package name", None, ["--name", "..\\..\\x"], "the package name"),
        ]
        for title, change, extra, reason in cases:
            with self.subTest(title):
                shutil.rmtree(self.new)
                write_tree(self.new, V2)
                if change:
                    change(self.new)
                notes = None
                if extra[:2] == ["--notes", "emoji"]:
                    notes, extra = "第一行\n第二😀行", []
                self.assert_refused(self.mkrelease(*extra, notes=notes), reason)

    def test_a_failed_write_leaves_nothing(self):
        # A file-size limit from outside: the package cannot be written out in full. Under
        # Wine the limit would also hold the Wine server the program may start.
        if WINE:
            self.skipTest("a file-size limit is not set on Wine")
        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (len(NOISE) // 2, len(NOISE) // 2))

        args = tool("mkrelease", "--to", self.new, "--name", "qrv", "--version", "2.0.0",
                    "--client-version", "1.0.0", "--base-url", BASE, "--out", self.out)
        res = subprocess.run(args, capture_output=True, text=True, preexec_fn=limit)
        self.assertEqual(res.returncode, 2, res.stdout + res.stderr)
        self.assertFalse(os.path.exists(self.out), os.listdir(self.out) if os.path.exists(
            self.out) else "")

    def test_checkrelease_finds_what_the_updater_would_trip_on(self):
        manifest, package = self.released()
        originals = {}
        for path in (manifest, package):
            with open(path, "rb") as f:
                originals[path] = f.read()

        def restore():
            shutil.rmtree(self.path("work"), ignore_errors=True)
            for path, data in originals.items():
                with open(path, "wb") as f:
                    f.write(data)

        def zip_into_package(name, data, mode=None):
            # Info-ZIP adds (or replaces) the entry after the manifest was made; the size is
            # kept right so that only the entry itself is wrong.
            work = self.path("work")
            write_tree(work, {name: data})
            if mode is not None:
                os.chmod(os.path.join(work, name), mode)
            subprocess.run(["zip", "-q", package, name], cwd=work, check=True)
            doc = self.load(manifest)
            doc["update_info"]["size"] = os.path.getsize(package)
            self.save(manifest, doc)

        def altered_entry():
            # Same name, other bytes.
            zip_into_package("version.txt", b"2.0.1\n")

        def unlisted_entry():
            zip_into_package("extra.dll", b"not listed")

        def read_only_entry():
            # The same bytes, stored with a mode that lacks owner write.
            zip_into_package("version.txt", V2["version.txt"], 0o444)

        def wrong_size():
            doc = self.load(manifest)
            doc["update_info"]["size"] += 1
            self.save(manifest, doc)

        def size_as_text():
            doc = self.load(manifest)
            doc["update_info"]["size"] = str(doc["update_info"]["size"])
            self.save(manifest, doc)

        def unlisted_file_in_manifest():
            doc = self.load(manifest)
            doc["update_info"]["file_list"].append({"file_name": "missing.dll", "md5": md5(b"")})
            self.save(manifest, doc)

        def unsafe_name():
            doc = self.load(manifest)
            doc["update_info"]["file_list"].append({"file_name": "..\\up.dll", "md5": md5(b"")})
            self.save(manifest, doc)

        def reserved_names():
            doc = self.load(manifest)
            for name in ("bak\\version.txt", "Updater.exe.bak"):
                doc["update_info"]["file_list"].append({"file_name": name, "md5": md5(b"")})
            self.save(manifest, doc)

        def unsafe_package_name():
            doc = self.load(manifest)
            doc["update_info"]["update_zip_file_name"] = "..\\qrv_2.0.0.zip"
            self.save(manifest, doc)

        def package_name_windows_refuses():
            doc = self.load(manifest)
            doc["update_info"]["update_zip_file_name"] = "qrv_2.0.0.zip."
            self.save(manifest, doc)

        def bad_base():
            doc = self.load(manifest)
            doc["update_cfg"]["UpdateInfo"]["UpdateDomainUrl"] = "ftp://127.0.0.1/qrv"
            self.save(manifest, doc)

        def no_updater():
            subprocess.run(["zip", "-qd", package, "updater.exe"], check=True)
            doc = self.load(manifest)
            doc["update_info"]["size"] = os.path.getsize(package)
            doc["update_info"]["file_list"] = [e for e in doc["update_info"]["file_list"]
                                               if e["file_name"] != "updater.exe"]
            self.save(manifest, doc)

        def too_long():
            doc = self.load(manifest)
            doc["update_cfg"]["UpdateInfo"]["UpdateLog"] = "长" * 33000
            self.save(manifest, doc)

        cases = [
            ("an entry altered after the manifest", altered_entry, {"digest"}),
            ("an unlisted entry", unlisted_entry, {"unlisted-entry"}),
            ("a wrong size", wrong_size, {"size"}),
            ("an entry installed read-only", read_only_entry, {"read-only"}),
            ("a size the reader does not take", size_as_text, {"ignored-member", "size"}),
            ("a listed file not in the package", unlisted_file_in_manifest, {"missing-entry"}),
            ("an unsafe name", unsafe_name, {"unsafe-name", "missing-entry"}),
            # The first is the one the updater refuses the manifest for.
            ("names reserved to the updater", reserved_names,
             {"unsafe-name", "file-name", "missing-entry"}),
            ("a base address", bad_base, {"address"}),
            ("a package name the updater refuses", unsafe_package_name, {"unsafe-name"}),
            ("a package name Windows cannot keep", package_name_windows_refuses,
             {"package-name"}),
            ("no updater", no_updater, {"no-updater"}),
            ("over the command line", too_long, {"command-line"}),
        ]
        for title, change, kinds in cases:
            with self.subTest(title):
                restore()
                change()
                code, report = self.checkrelease(manifest, package)
                self.assertEqual(code, 1, report)
                self.assertEqual(report["result"], "problems")
                self.assertEqual({p["kind"] for p in report["problems"]}, kinds, report)
        # The altered entry is named, with both digests.
        restore()
        altered_entry()
        _, report = self.checkrelease(manifest, package)
        self.assertEqual([(p["name"], p["text"]) for p in report["problems"]],
                         [("version.txt", "the entry's MD5 is %s, the manifest lists %s" %
                           (md5(b"2.0.1\n"), md5(V2["version.txt"])))])

    def test_unusable_input_exits_2(self):
        manifest, package = self.released()
        not_zip = self.path("not.zip")
        with open(not_zip, "wb") as f:
            f.write(b"PK\x03\x04 but nothing more")
        not_json = self.path("not.json")
        with open(not_json, "wb") as f:
            with open(manifest, "rb") as m:
                f.write(m.read() + b" trailing")
        for title, args, kind in [
                ("no manifest", (self.path("none.json"), package), "unreadable"),
                ("no package", (manifest, self.path("none.zip")), "unreadable"),
                ("not a ZIP archive", (manifest, not_zip), "package"),
                ("not JSON", (not_json, package), "invalid-json")]:
            with self.subTest(title):
                code, report = self.checkrelease(*args)
                self.assertEqual((code, report["result"]), (2, "unusable"))
                self.assertIn(kind, [p["kind"] for p in report["problems"]])
        res = subprocess.run(tool("checkrelease", manifest), capture_output=True)
        self.assertEqual(res.returncode, 2)
        res = self.mkrelease("--version")
        self.assertEqual(res.returncode, 2)
        # An output folder inside the new tree would be packed into the next release.
        res = self.mkrelease("--out", os.path.join(self.new, "out"))
        self.assertEqual(res.returncode, 2, res.stdout + res.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.new, "out")))


if __name__ == "__main__":
    args = sys.argv[1:]
    if args[:1] == ["--bin"]:
        BIN = os.path.abspath(args[1])
        args = args[2:]
    if args[:1] == ["--wine"]:
        WINE = True
        args = args[1:]
    # The closing line in GoogleTest's words, which the Windows build's count of tests reads.
    result = unittest.main(argv=[sys.argv[0]] + args, exit=False).result
    failed = len(result.failures) + len(result.errors)
    passed = result.testsRun - failed - len(result.skipped)
    if failed or (passed < 1 and not result.skipped):
        print("[  FAILED  ] %d tests, listed below:" % max(failed, 1))
        sys.exit(1)
    print("[  PASSED  ] %d tests." % passed)
    if result.skipped:
        print("[  SKIPPED ] %d tests" % len(result.skipped))
