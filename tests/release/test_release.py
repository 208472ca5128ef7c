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

import release_tools

BIN = None
WINE = False
PE_UPDATER = None
WINE_RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake", "mingw",
                        "wine-run.sh")


def windows_path(arg):
    """An argument with its absolute path (alone, or after "=") in Windows form: Wine's drive Z:
    is the host's root."""
    head, sep, tail = arg.rpartition("=")
    if sep and tail.startswith("/"):
        return head + "=" + windows_path(tail)
    return "Z:" + arg.replace("/", "\\") if arg.startswith("/") else arg


def tool(name, *args):
    """The command line that runs a release tool of the build on these arguments."""
    if not WINE:
        return [os.path.join(BIN, name)] + list(args)
    return ["bash", WINE_RUN, os.path.join(BIN, name + ".exe")] + [windows_path(a) for a in args]


def host_path(path):
    """A path a tool reported, as this host names it."""
    if WINE and path[1:3] == ":\\":
        return path[2:].replace("\\", "/")
    return path


def real_pe(scratch):
    """A real Windows program for the trees: the Windows build's updater.exe when there is one,
    else a small one built here, else None."""
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    for candidate in (os.path.join(BIN, "updater.exe"),
                      os.path.join(root, "build", "windows", "bin", "updater.exe")):
        if os.path.isfile(candidate):
            with open(candidate, "rb") as f:
                return f.read()
    compiler = shutil.which("i686-w64-mingw32-gcc")
    if compiler is None:
        return None
    source = os.path.join(scratch, "pe.c")
    with open(source, "w") as f:
        f.write("int main(void) { return 0; }\n")
    exe = os.path.join(scratch, "pe.exe")
    if subprocess.run([compiler, "-o", exe, source], capture_output=True).returncode != 0:
        return None
    with open(exe, "rb") as f:
        return f.read()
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

    def mkrelease(self, *extra, old=True, notes=None, code_page="936", cwd=None):
        """mkrelease on the test's trees; an option in extra replaces the default one, and a
        flag or a repeated --from is added."""
        options = {"--to": self.new, "--name": "qrv", "--version": "2.0.0",
                   "--client-version": "1.0.0", "--base-url": BASE, "--out": self.out,
                   "--code-page": code_page}
        if old:
            options["--from"] = self.old
        if notes is not None:
            with open(self.path("notes.txt"), "w", encoding="utf-8") as f:
                f.write(notes)
            options["--notes"] = self.path("notes.txt")
        added = []
        extra = list(extra)
        while extra:
            name = extra.pop(0)
            if name in options and extra and name != "--from":
                options[name] = extra.pop(0)
            else:
                added.append(name)
        args = [a for k, v in options.items() for a in (k, v) if v is not None] + added
        return subprocess.run(tool("mkrelease", *args), capture_output=True, text=True, cwd=cwd)

    def released(self, *extra, **kwargs):
        res = self.mkrelease(*extra, **kwargs)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        return os.path.join(self.out, "qrv_2.0.0.json"), os.path.join(self.out, "qrv_2.0.0.zip")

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
        # The updater goes in as the same program, byte for byte.
        self.assertEqual(contents["updater.exe"], V2["updater.exe"])
        if PE_UPDATER:
            offset = int.from_bytes(contents["updater.exe"][0x3C:0x40], "little")
            self.assertEqual(contents["updater.exe"][offset:offset + 4], b"PE\0\0")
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
            "unchanged": ["updater.exe"], "letter_case": [], "removed": ["old.txt"]})
        self.assertEqual(doc["update_info"]["remove_list"], ["old.txt"])

    def test_without_from_every_file_is_packed_and_removed_files_are_listed(self):
        manifest, package = self.released(old=False)
        with zipfile.ZipFile(package) as z:
            self.assertEqual(len(z.namelist()), len(V2))
        self.assertNotIn("remove_list", self.load(manifest)["update_info"])
        self.assertEqual(self.checkrelease(manifest, package)[0], 0)
        # Files gone from the new tree are listed for removal, or kept with --keep-removed.
        res = self.mkrelease("--keep-removed", "--out", self.path("out2"))
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertIn("old.txt is gone from the new tree", res.stdout + res.stderr)
        self.assertNotIn("remove_list", self.load(self.path("out2", "qrv_2.0.0.json"))["update_info"])

    def test_options_reach_the_manifest(self):
        manifest, _ = self.released("--need-update", "--full-package",
                                    "https://example.com/QRV_Setup_2.0.0.exe", code_page="65001",
                                    notes="\ufeff" + NOTES + "\n")
        doc = self.load(manifest, "utf-8")
        self.assertEqual(doc["update_cfg"]["NeedUpdate"], 1)
        self.assertEqual(doc["update_cfg"]["FullPackageAddress"],
                         "https://example.com/QRV_Setup_2.0.0.exe")
        # Neither a byte-order mark nor a final line end of the notes file is shown.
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
            write_tree(root, {"plugins/chat.dll.~qrvtmp": b"2"})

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
            ("a package name the updater refuses", unsafe_package_name, {"unsafe-name", "url"}),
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

    def test_releases_the_updater_cannot_install_are_refused_each_for_its_reason(self):
        def write(files):
            return lambda root: write_tree(root, files)

        def file_becomes_folder(root):
            write_tree(self.old, {"app/README.md": b"readme"})
            write_tree(root, {"app/README.md/index.txt": b"index"})

        def folder_becomes_file(root):
            write_tree(self.old, {"docs/a.txt": b"a"})
            write_tree(root, {"docs": b"a file now"})

        def large_file(root):
            # Sparse: 4 GiB on disk only where the file system supports holes.
            path = os.path.join(root, "big.dat")
            with open(path, "wb") as f:
                f.truncate(4 << 30)
            if os.stat(path).st_blocks * 512 > 1 << 20:
                os.remove(path)
                self.skipTest("no sparse files here")

        cases = [
            ("a blank in the name", None, ["--name", "my app"], '--name "my app": holds " "'),
            ("a # in the name", None, ["--name", "a#b"], 'holds "#"'),
            ("a % in the name", None, ["--name", "a%41"], 'holds "%"'),
            ("a blank in the version", None, ["--version", "2.0 beta"], "--version"),
            ("a device name", write({"CON": b"x"}), [], "CON: a device name"),
            ("a device name with an extension", write({"plugins/aux.txt": b"x"}), [],
             "plugins/aux.txt: a device name"),
            ("a device name in letter case", write({"Com1.dll": b"x"}), [],
             "Com1.dll: a device name"),
            ("a file that becomes a folder", file_becomes_folder, [],
             "app/README.md: a file in OLD_TREE and a folder in NEW_TREE"),
            ("a folder that becomes a file", folder_becomes_file, [],
             "docs: a folder in OLD_TREE and a file in NEW_TREE"),
            ("a downgrade", None, ["--version", "0.9.0"],
             "version 0.9.0 is not above the installed version 1.0.0"),
            ("the same version", None, ["--version", "1.0"], "not above the installed version"),
        ]
        if not WINE:
            # Wine cannot list a name that Windows cannot hold.
            cases.append(("a backslash in a Linux name", write({"a\\b.dll": b"x"}), [],
                          'a\\b.dll: a name holding "\\"'))
        cases.append(("an entry of 4 GiB", large_file, [], "big.dat: 4294967296 bytes"))
        for title, change, extra, reason in cases:
            with self.subTest(title):
                for root, files in ((self.old, V1), (self.new, V2)):
                    shutil.rmtree(root)
                    write_tree(root, files)
                if change:
                    change(self.new)
                res = self.mkrelease(*extra)
                self.assert_refused(res, reason)
                # A device name is refused as one, not as a name outside the installation.
                self.assertNotIn("reaches outside", res.stderr + res.stdout)
        # A downgrade is made when asked for, with a warning.
        for root, files in ((self.old, V1), (self.new, V2)):
            shutil.rmtree(root)
            write_tree(root, files)
        res = self.mkrelease("--version", "0.9.0", "--allow-downgrade")
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertIn("the update is a downgrade (--allow-downgrade)", res.stdout + res.stderr)
        _, report = self.checkrelease(os.path.join(self.out, "qrv_0.9.0.json"),
                                      os.path.join(self.out, "qrv_0.9.0.zip"))
        self.assertIn("downgrade", [w["kind"] for w in report["warnings"]])

    def test_what_the_updater_handles_otherwise_is_reported(self):
        # A case-only rename, an empty folder, swapped trees, a notes file with a mark.
        write_tree(self.old, {"package.json": b"{}"})
        write_tree(self.new, {"Package.json": b'{"v":2}'})
        os.makedirs(os.path.join(self.new, "cache", "empty"))
        notes = "\ufeff" + NOTES
        manifest, package = self.released("--json", notes=notes)
        doc = self.load(manifest)
        self.assertEqual(doc["update_cfg"]["UpdateInfo"]["UpdateLog"], NOTES)
        self.assertNotIn("package.json", doc["update_info"]["remove_list"])
        with open(os.path.join(self.out, "qrv_2.0.0.base.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f)["base_version"], "1.0.0")
        res = self.mkrelease("--json", "--out", self.path("out2"), notes=notes)
        report = json.loads(res.stdout)
        self.assertEqual(report["releases"][0]["case_renames"],
                         [{"installed": "package.json", "new": "Package.json"}])
        self.assertTrue(any("cache/empty is an empty folder" in w for w in report["warnings"]),
                        report["warnings"])
        self.assertTrue(any("a rename in letter case only" in w for w in report["warnings"]))
        # checkrelease matches installed names as the updater does, without letter case.
        code, report = self.checkrelease(manifest, package, "--tree", self.old)
        self.assertEqual(code, 0, report)
        self.assertIn("Package.json", report["tree"]["changed"])
        self.assertEqual(report["tree"]["letter_case"],
                         [{"listed": "Package.json", "installed": "package.json"}])
        # A listed name in another letter case than its entry is that entry, as on Windows.
        doc["update_info"]["file_list"] = [dict(e, file_name=e["file_name"].upper())
                                           for e in doc["update_info"]["file_list"]]
        self.save(manifest, doc)
        code, report = self.checkrelease(manifest, package)
        self.assertEqual((code, report["problems"], report["unlisted"]), (0, [], []))
        # Trees given the wrong way round: every changed file is older in NEW_TREE.
        for root, stamp in ((self.old, 2000000000), (self.new, 1000000000)):
            for d, _, names in os.walk(root):
                for n in names:
                    os.utime(os.path.join(d, n), (stamp, stamp))
        res = self.mkrelease("--out", self.path("out3"))
        self.assertIn("are --from and --to swapped?", res.stdout + res.stderr)
        # A folder as the notes file is refused, not read as empty notes.
        res = self.mkrelease("--notes", self.new, "--out", self.path("out4"))
        self.assertEqual(res.returncode, 2, res.stdout + res.stderr)
        self.assertIn("is a folder", res.stdout + res.stderr)

    def test_remove_list_is_checked(self):
        manifest, package = self.released()
        doc = self.load(manifest)
        self.assertEqual(doc["update_info"]["remove_list"], ["old.txt"])
        code, report = self.checkrelease(manifest, package)
        # The updater's reader takes the manifest as it is: the member is no ignored one.
        self.assertEqual((code, report["problems"]), (0, []))
        self.assertEqual(report["remove_list"],
                         [{"name": "old.txt", "status": "ok", "check": "ok"}])
        for title, names, text in [
                ("a listed file", ["version.txt"], "also in file_list"),
                ("a listed file in another case", ["VERSION.TXT"], "also in file_list"),
                ("outside the installation", ["..\\x.dll"], "reaches outside"),
                ("a device", ["nul.txt"], "a device name"),
                ("the running updater", ["Updater.EXE"], "the running updater"),
                ("an empty name", [""], "an empty name"),
                ("a name that is not text", [3], "something other than a name")]:
            with self.subTest(title):
                doc["update_info"]["remove_list"] = names
                self.save(manifest, doc)
                code, report = self.checkrelease(manifest, package)
                self.assertEqual(code, 1, report)
                self.assertEqual([p["kind"] for p in report["problems"]], ["remove-list"], report)
                self.assertIn(text, report["problems"][0]["text"])
        # An entry of the package that the manifest does not list is still one to remove.
        work = self.path("work")
        write_tree(work, {"old.txt": b"x"})
        subprocess.run(["zip", "-q", package, "old.txt"], cwd=work, check=True)
        doc["update_info"]["remove_list"] = ["old.txt"]
        doc["update_info"]["size"] = os.path.getsize(package)
        self.save(manifest, doc)
        _, report = self.checkrelease(manifest, package)
        self.assertIn(("remove-list", "in the package: the update would install it and delete it"),
                      [(p["kind"], p["text"]) for p in report["problems"]])

    def test_several_bases_and_checks_against_the_base(self):
        v15 = self.path("v1.5")
        write_tree(v15, dict(V1, **{"version.txt": b"1.5.0\n", "plugins/chat.dll": V2[
            "plugins/chat.dll"]}))
        res = self.mkrelease("--from", "1.0.0=" + self.old, "--from", "1.5.0=" + v15, "--json",
                             old=False)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        report = json.loads(res.stdout)
        self.assertEqual(sorted(os.listdir(self.out)), sorted(
            "qrv_2.0.0_from_%s.%s" % (v, ext) for v in ("1.0.0", "1.5.0")
            for ext in ("zip", "json", "base.json")))
        by_base = {r["base"]: r for r in report["releases"]}
        self.assertIn("plugins\\chat.dll", by_base["1.0.0"]["files"])
        self.assertIn("plugins\\chat.dll", by_base["1.5.0"]["left_out"])
        for version, release in by_base.items():
            doc = self.load(host_path(release["manifest"]))
            self.assertEqual(doc["update_cfg"]["ClientVersion"], version)
            self.assertEqual(doc["update_info"]["update_zip_file_name"],
                             "qrv_2.0.0_from_%s.zip" % version)
        for title, version, tree, code, missing, differs in [
                ("the right installation", "1.0.0", self.old, 0, [], []),
                ("the other base", "1.0.0", v15, 1, [], ["plugins\\chat.dll", "version.txt"]),
                ("a file missing", "1.5.0", self.old, 1, [], ["plugins\\chat.dll",
                                                              "version.txt"])]:
            with self.subTest(title):
                stem = os.path.join(self.out, "qrv_2.0.0_from_" + version)
                got, report = self.checkrelease(stem + ".json", stem + ".zip", "--tree", tree,
                                                "--base", stem + ".base.json")
                self.assertEqual(got, code, report)
                self.assertEqual((report["base"]["missing"], report["base"]["differs"]),
                                 (missing, differs))
                if code:
                    self.assertEqual({p["kind"] for p in report["problems"]}, {"not-base"})
        os.remove(os.path.join(v15, "plugins", "chat.dll"))
        stem = os.path.join(self.out, "qrv_2.0.0_from_1.5.0")
        _, report = self.checkrelease(stem + ".json", stem + ".zip", "--tree", v15, "--base",
                                      stem + ".base.json")
        self.assertEqual(report["base"]["missing"], ["plugins\\chat.dll"])
        # A repeated --from without its version is a wrong command line.
        res = self.mkrelease("--from", self.old, "--from", v15)
        self.assertEqual(res.returncode, 2)

    def test_json_gives_the_package_digests_and_lists(self):
        res = self.mkrelease("--json", "--from", "1.0.0=" + self.old, old=False)
        self.assertEqual(res.returncode, 0, res.stderr)
        report = json.loads(res.stdout)
        (release,) = report["releases"]
        package = os.path.join(self.out, "qrv_2.0.0.zip")
        with open(package, "rb") as f:
            data = f.read()
        sha = subprocess.run(["sha256sum", package], capture_output=True, text=True, check=True)
        self.assertEqual(release["sha256"], sha.stdout.split()[0])
        self.assertEqual(release["sha256"], hashlib.sha256(data).hexdigest())
        self.assertEqual((release["md5"], release["size"]), (md5(data), len(data)))
        self.assertEqual(release["removed"], ["old.txt"])
        self.assertEqual(release["left_out"], ["QRVMgr.exe"])
        self.assertEqual(len(release["files"]), 5)
        self.assertEqual(release["manifest_limit"], 32767)
        self.assertLess(release["manifest_length"], 32767)
        self.assertGreater(release["manifest_length"], os.path.getsize(host_path(release["manifest"])))
        self.assertEqual(report["exit"], 0)
        # A refusal is a report too.
        res = self.mkrelease("--json", "--name", "a b")
        self.assertEqual((res.returncode, json.loads(res.stdout)["result"]), (1, "refused"))

    def test_sha256_of_a_large_package_matches_sha256sum(self):
        # Many blocks and both kinds of entry, so every padding case of the digest is crossed.
        write_tree(self.new, {"plugins/big%d.bin" % i: os.urandom(100000 + i) for i in range(3)})
        res = self.mkrelease("--json", "--out", self.path("big"))
        self.assertEqual(res.returncode, 0, res.stderr)
        (release,) = json.loads(res.stdout)["releases"]
        sha = subprocess.run(["sha256sum", host_path(release["package"])], capture_output=True, text=True)
        self.assertEqual(release["sha256"], sha.stdout.split()[0])

    def test_command_line(self):
        for program, options in [
                ("mkrelease", ["--from", "--to", "--name", "--version", "--client-version",
                               "--base-url", "--notes", "--need-update", "--full-package",
                               "--code-page", "--install-dir", "--out", "--keep-removed",
                               "--allow-downgrade", "--json"]),
                ("checkrelease", ["--tree", "--base", "--json", "--code-page",
                                  "--install-dir"])]:
            for flag in ("--help", "-h"):
                with self.subTest(program + " " + flag):
                    res = subprocess.run(tool(program, flag), capture_output=True, text=True)
                    self.assertEqual(res.returncode, 0, res.stderr)
                    for option in options + ["--help", "--version"]:
                        self.assertIn("\n  " + option, res.stdout)
                    self.assertIn("exit codes:\n  0  ", res.stdout)
                    self.assertIn("\n  2  ", res.stdout)
            res = subprocess.run(tool(program, "--version"), capture_output=True, text=True)
            self.assertEqual(res.returncode, 0)
            self.assertRegex(res.stdout, "^" + program + r" \d+\.\d+")
        # --name=value is the same as --name value.
        res = subprocess.run(tool("mkrelease", "--to=" + self.new, "--name=qrv", "--version=2.0.0",
                                  "--client-version=1.0.0", "--base-url=" + BASE,
                                  "--out=" + self.out), capture_output=True, text=True)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertTrue(os.path.exists(os.path.join(self.out, "qrv_2.0.0.zip")))
        for title, extra, text in [
                ("a plain tree", [self.new], "mkrelease takes options only"),
                ("a repeated option", ["--name", "qrv", "--name", "qrv"],
                 "--name is given more than once"),
                ("an unknown option", ["--frm", self.old], "unknown option --frm"),
                ("a flag with a value", ["--json=1"], "--json takes no value"),
                ("two installed versions", ["--from", "0.9=" + self.old],
                 "name two installed versions")]:
            with self.subTest(title):
                args = ["--to", self.new, "--version", "2.0.0", "--client-version", "1.0.0",
                        "--base-url", BASE, "--out", self.path("x")]
                if title != "a repeated option":
                    args += ["--name", "qrv"]
                res = subprocess.run(tool("mkrelease", *(args + extra)), capture_output=True,
                                     text=True)
                self.assertEqual(res.returncode, 2, res.stdout + res.stderr)
                self.assertIn(text, res.stdout + res.stderr)
                self.assertNotIn("is missing", res.stdout + res.stderr)
        res = subprocess.run(tool("checkrelease", "a.json", "b.zip", "c"), capture_output=True,
                             text=True)
        self.assertEqual(res.returncode, 2)
        self.assertIn('unexpected argument "c"', res.stdout + res.stderr)

    def test_output_folder_inside_the_tree_is_refused_however_named(self):
        for title, out, cwd in [("relative, nothing of it there", "o4", self.new),
                                ("relative through ..", os.path.join("..", "v2", "a", "b"),
                                 self.new),
                                ("absolute", os.path.join(self.new, "out"), None)]:
            with self.subTest(title):
                res = self.mkrelease("--out", out, "--to", self.new if cwd is None else ".",
                                     cwd=cwd)
                self.assertEqual(res.returncode, 2, res.stdout + res.stderr)
                self.assertIn("lies inside", res.stdout + res.stderr)
                self.assertEqual(sorted(os.listdir(self.new)), sorted(["updater.exe",
                                 "QRVMgr.exe", "version.txt", "plugins", "插件"]))

    def test_a_zip64_package_is_named_as_such(self):
        manifest, package = self.released()
        with zipfile.ZipFile(package) as z:
            entries = [(i, z.read(i)) for i in z.infolist()]
        os.remove(package)
        with zipfile.ZipFile(package, "w") as z:
            for info, data in entries:
                with z.open(info, "w", force_zip64=True) as f:
                    f.write(data)
        with open(package, "rb") as f:
            data = f.read()
        # Python writes the Zip64 end records only for large archives: add them by hand.
        end = data.rindex(b"PK\x05\x06")
        zip64_end = b"PK\x06\x06" + (44).to_bytes(8, "little") + b"\x2d\x00\x2d\x00" + \
            bytes(8) + len(entries).to_bytes(8, "little") * 2 + \
            (end - int.from_bytes(data[end + 16:end + 20], "little")).to_bytes(8, "little") + \
            int.from_bytes(data[end + 16:end + 20], "little").to_bytes(8, "little")
        locator = b"PK\x06\x07" + bytes(4) + end.to_bytes(8, "little") + (1).to_bytes(4, "little")
        with open(package, "wb") as f:
            f.write(data[:end] + zip64_end + locator + data[end:])
        doc = self.load(manifest)
        doc["update_info"]["size"] = os.path.getsize(package)
        self.save(manifest, doc)
        code, report = self.checkrelease(manifest, package)
        self.assertEqual(code, 1, report)
        self.assertEqual([p["kind"] for p in report["problems"]], ["zip64"])

    def chinese_windows(self):
        """The environment that runs the Windows tools in code page 936. Wine takes the code page
        from the locale (the registry's CodePage values it writes, never reads): a zh_CN locale
        made here, and a Wine prefix of its own, since each start writes its code page into the
        prefix's registry."""
        locales = self.path("locale")
        os.makedirs(locales)
        subprocess.run(["localedef", "-i", "zh_CN", "-f", "UTF-8",
                        os.path.join(locales, "zh_CN.UTF-8")], capture_output=True)
        if not os.path.isdir(os.path.join(locales, "zh_CN.UTF-8")):
            self.skipTest("localedef cannot make zh_CN.UTF-8 here")
        env = dict(os.environ, LOCPATH=locales, LANG="zh_CN.UTF-8", LC_ALL="zh_CN.UTF-8",
                   WINEPREFIX=os.path.join(os.path.dirname(BIN), "wineprefix-cp936"))
        subprocess.run(["bash", WINE_RUN, "--prepare"], env=env, check=True)
        self.addCleanup(subprocess.run, ["bash", WINE_RUN, "--server", "-k"], env=env,
                        capture_output=True)
        return env

    def test_folders_and_files_with_chinese_names(self):
        """Every path the tools take, in Chinese and beyond what GBK holds: under Wine in code
        page 936, where a narrow command line cannot carry them."""
        env = None
        if WINE:
            env = self.chinese_windows()
            # Wine records the code page it took from the locale there.
            probe = subprocess.run(["bash", WINE_RUN, "reg", "query",
                                    "HKLM\\System\\CurrentControlSet\\Control\\Nls\\CodePage",
                                    "/v", "ACP"], env=env, capture_output=True, text=True,
                                   errors="replace")
            self.assertRegex(probe.stdout, r"ACP\s+REG_SZ\s+936\b", "Wine did not take code page 936")
        root = self.path("发布")
        old, new, out = (os.path.join(root, n) for n in ("旧版 1.0", "新版", "输出 😀"))
        shutil.move(self.old, old)
        shutil.move(self.new, new)
        notes = os.path.join(root, "说明.txt")
        with open(notes, "w", encoding="utf-8-sig") as f:
            f.write(NOTES)
        run = lambda *args: subprocess.run(tool(*args), capture_output=True, text=True, env=env)
        res = run("mkrelease", "--from", "1.0.0=" + old, "--to", new, "--name", "qrv",
                  "--version", "2.0.0", "--base-url", BASE, "--notes", notes, "--out", out,
                  "--json")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertEqual(sorted(os.listdir(out)),
                         ["qrv_2.0.0.base.json", "qrv_2.0.0.json", "qrv_2.0.0.zip"])
        (release,) = json.loads(res.stdout)["releases"]
        self.assertEqual(release["removed"], ["old.txt"])
        manifest = os.path.join(out, "qrv_2.0.0.json")
        doc = self.load(manifest)
        self.assertEqual(doc["update_cfg"]["UpdateInfo"]["UpdateLog"], NOTES)
        self.assertIn("插件\\弹幕.dll", [e["file_name"] for e in doc["update_info"]["file_list"]])
        res = run("checkrelease", manifest, os.path.join(out, "qrv_2.0.0.zip"), "--tree", old,
                  "--base", os.path.join(out, "qrv_2.0.0.base.json"), "--json")
        report = json.loads(res.stdout)
        self.assertEqual((res.returncode, report["problems"]), (0, []), report)
        self.assertEqual(report["base"]["matches"], True)
        self.assertEqual(report["tree"]["new"], ["plugins\\effects.dll", "插件\\弹幕.dll"])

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
    with tempfile.TemporaryDirectory(prefix="release-pe-") as scratch:
        PE_UPDATER = real_pe(scratch)
    if PE_UPDATER:
        V1["updater.exe"] = V2["updater.exe"] = PE_UPDATER
    release_tools.run_tests(args)
