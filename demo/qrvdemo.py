"""The demo's parts: a client installed at version 1 in a sysroot of its own, version 2's package
served over HTTP by our package server, the updater started with a manifest and its window
watched through the kit's trace and clicked as a person would. The demo and the end-to-end
tests are both built on this."""
import hashlib
import io
import json
import os
import shutil
import subprocess
import sys
import time
import zipfile

SERVICE = "TamberinAgentService"
PACKAGE = "qrv_2.0.0.zip"
# Long enough to scroll in the window: Chinese and ASCII lines, one with an address.
RELEASE_NOTES = "\n".join([
    "Vellumcast 2.0.0 更新说明",
    "1. 新增直播美颜特效,支持磨皮、美白和瘦脸",
    "2. 优化推流稳定性,弱网环境下自动降低码率",
    "3. 新增弹幕礼物特效,支持自定义动画",
    "4. Streams keep their bitrate when the network recovers",
    "5. 修复部分显卡上预览画面黑屏的问题",
    "6. 修复麦克风静音后偶尔无法恢复的问题",
    "7. New: scheduled streams start on their own",
    "8. 优化启动速度,冷启动时间缩短约三成",
    "9. 直播间管理员可以批量处理举报",
    "10. 支持 1080p 60 帧推流(需要较新的显卡)",
    "11. Fixed: the chat window forgot its size after a restart",
    "12. 新增录制功能,直播结束后自动保存回放",
    "13. 优化音画同步,长时间直播不再出现延迟累积",
    "14. 修复切换场景时偶尔闪烁的问题",
    "15. Lower CPU use while the preview is hidden",
    "16. 新增多路推流,可同时推送到多个平台",
    "17. 调整设置界面布局,常用选项更容易找到",
    "18. 修复中文路径下插件无法加载的问题",
    "19. Fixed: a crash when a camera was unplugged while live",
    "20. 优化内存占用,长时间运行更加稳定",
    "21. 新增夜间模式",
    "22. 支持自定义快捷键",
    "23. 修复已知问题,提升整体稳定性",
    "24. Updated translations for the settings pages",
    "25. 新增直播数据面板,实时查看观看人数",
    "26. 优化礼物排行榜的刷新频率",
    "27. 修复在高分屏上文字模糊的问题",
    "28. 完整更新日志: http://updates.example.com/qrv/2.0.0/notes.html",
    "感谢您使用 Vellumcast!",
])
AGENT_IMAGE = "C:\\Users\\Default\\AppData\\Local\\tbn\\tbn_agent\\tbn_agent.exe"
PANELS = ("component_failed", "component_install", "component_download", "component_init")


def md5(data):
    return hashlib.md5(data).hexdigest()


def rmtree(path):
    def writable(func, p, _):
        os.chmod(p, 0o700)
        os.chmod(os.path.dirname(p), 0o700)
        func(p)

    if os.path.isdir(path):
        shutil.rmtree(path, onerror=writable)


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def jsonl(path):
    data = read(path) or b""
    out = []
    for line in data.splitlines():
        try:
            out.append(json.loads(line))
        except ValueError:
            pass
    return out


def agent_archive(agent_exe, version):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        info = zipfile.ZipInfo("tbn_agent.exe", date_time=(2026, 12, 1, 12, 0, 0))
        info.external_attr = 0o755 << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, read(agent_exe))
        z.writestr("agent_version.txt", version + "\n")
    return buf.getvalue()


def installation_files(bin_dir, version, big=24):
    """The files of the client at a version, by their names in the installation."""
    seed = hashlib.sha256(version.encode()).digest()
    plugin = (seed * (3 * 1024 * 1024 // len(seed) + 1))[: 3 * 1024 * 1024]
    files = {
        "QRVMgr.exe": read(os.path.join(bin_dir, "demo_client")),
        "updater.exe": read(os.path.join(bin_dir, "updater")),
        "version.txt": (version + "\n").encode(),
        "plugins/chat.dll": plugin,
        "resources/tools/Agent/tbn_agent.zip": agent_archive(
            os.path.join(bin_dir, "demo_agent"), version.split(".")[0]),
    }
    if version.startswith("2") and big:
        # New in version 2: a barely compressible file, so the download can be watched.
        rnd = hashlib.sha256(b"effects").digest()
        block = b"".join(hashlib.sha256(rnd + bytes([i, j])).digest()
                         for i in range(64) for j in range(64))  # 128 KiB
        files["plugins/effects.dll"] = block * (big * 8)
    return files


def write_tree(root, files):
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        if name.endswith(".exe"):
            os.chmod(path, 0o755)


class Trace:
    """Follows the kit's UIKIT_TRACE lines in the order they were written: the window's and every
    named control's last state, and every change of panel, each as the line that made it (none
    is lost however far the reader falls behind)."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.window = None
        self.controls = {}
        self.focus = None  # the keyboard focus's last record: {"focus": name, "cues": bool}
        self.panel_changes = []  # (panel, window record) for each change of the visible panel

    def poll(self):
        data = b""
        if os.path.exists(self.path):
            with open(self.path, "rb") as f:
                f.seek(self.offset)
                data = f.read()
        end = data.rfind(b"\n") + 1
        self.offset += end
        for line in data[:end].splitlines():
            try:
                rec = json.loads(line)
            except ValueError:
                continue
            if "window" in rec:
                self.window = rec
            elif "focus" in rec:
                self.focus = rec
            elif "name" in rec:
                self.controls[rec["name"]] = rec
            panel = self.panel()
            if self.window and panel and (not self.panel_changes or
                                          self.panel_changes[-1][0] != panel):
                self.panel_changes.append((panel, self.window))

    def visible(self, name):
        c = self.controls.get(name)
        return bool(c and c.get("visible"))

    def text(self, name):
        return self.controls.get(name, {}).get("text", "")

    def panel(self):
        return next((p for p in PANELS if self.visible(p)), None)


class Display:
    """The current display for a person to use, or an Xvfb of our own."""

    def __init__(self, interactive=False):
        self.xvfb = None
        self.interactive = interactive and bool(os.environ.get("DISPLAY"))
        if self.interactive:
            self.name = os.environ["DISPLAY"]
            return
        n = 90 + os.getpid() % 400
        while os.path.exists("/tmp/.X11-unix/X%d" % n) or os.path.exists("/tmp/.X%d-lock" % n):
            n += 1
        self.name = ":%d" % n
        self.xvfb = subprocess.Popen(["Xvfb", self.name, "-screen", "0", "1280x800x24",
                                      "-nolisten", "tcp"], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        for _ in range(200):
            if os.path.exists("/tmp/.X11-unix/X%d" % n):
                break
            time.sleep(0.05)

    def run(self, *args):
        return subprocess.run(list(args), env=dict(os.environ, DISPLAY=self.name),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def click(self, rect):
        x, y = rect[0] + rect[2] // 2, rect[1] + rect[3] // 2
        self.run("xdotool", "mousemove", str(x), str(y), "click", "1")

    def wheel(self, rect, notches):
        """Turns the mouse wheel over the middle of rect, towards the user (down) for notches > 0."""
        x, y = rect[0] + rect[2] // 2, rect[1] + rect[3] // 2
        self.run("xdotool", "mousemove", str(x), str(y), "click", "--repeat", str(abs(notches)),
                 "--delay", "30", "5" if notches > 0 else "4")

    def drag(self, start, end):
        """Presses the left button at start, moves the mouse to end by way of the midpoint and
        releases it there."""
        mid = ((start[0] + end[0]) // 2, (start[1] + end[1]) // 2)
        self.run("xdotool", "mousemove", str(start[0]), str(start[1]), "mousedown", "1",
                 "mousemove", str(mid[0]), str(mid[1]), "mousemove", str(end[0]), str(end[1]),
                 "mouseup", "1")

    def key(self, name):
        """Presses and releases a key (an X key name) where the keyboard goes: the window under the
        pointer, on an X server without a window manager."""
        self.run("xdotool", "key", name)

    def shot(self, rect, path):
        x, y, w, h = rect
        self.run("import", "-display", self.name, "-window", "root", "-crop",
                 "%dx%d+%d+%d" % (w, h, x, y), "+repage", path)

    def close(self):
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()


class Setup:
    """A client at version 1 and version 2's package, laid out under one folder."""

    # The updater writes its logs in the system's ANSI code page: UTF-8 here.
    log_encoding = "utf-8"

    def __init__(self, bin_dir, out, wrong_digest=False, big=24):
        self.bin = os.path.abspath(bin_dir)
        self.out = os.path.abspath(out)
        for tool in ("updater", "demo_client", "demo_agent", "demo_server", "demo_service",
                     "mkrelease", "checkrelease"):
            if not os.path.exists(os.path.join(self.bin, tool)):
                raise SystemExit("%s/%s is missing; build first" % (self.bin, tool))
        rmtree(self.out)
        self.sysroot = os.path.join(self.out, "sysroot")
        self.install = os.path.join(self.sysroot, "drive_c", "QRV")
        self.documents = os.path.join(self.out, "documents")
        self.www = os.path.join(self.out, "www")
        self.shots = os.path.join(self.out, "shots")
        self.agent_dir = os.path.join(self.sysroot, "drive_c", "Users", "Default", "AppData",
                                      "Local", "tbn", "tbn_agent")
        self.download_dir = os.path.join(self.documents, "tbn", "update")
        for d in (self.install, self.documents, self.www, self.shots, self.agent_dir,
                  os.path.join(self.sysroot, "drive_c", "Windows", "system32"),
                  os.path.join(self.install, "log")):
            os.makedirs(d, exist_ok=True)

        self.v1 = installation_files(self.bin, "1.0.0")
        write_tree(self.install, self.v1)
        shutil.copytree(os.path.join(self.bin, "resources"),
                        os.path.join(self.install, "resources"), dirs_exist_ok=True)
        with zipfile.ZipFile(io.BytesIO(self.v1["resources/tools/Agent/tbn_agent.zip"])) as z:
            z.extractall(self.agent_dir)
        os.chmod(os.path.join(self.agent_dir, "tbn_agent.exe"), 0o755)

        self.v2 = installation_files(self.bin, "2.0.0", big)
        self.write_release_trees(wrong_digest)

        self.env = dict(os.environ, UPDATER_SYSROOT=self.sysroot,
                        XDG_DOCUMENTS_DIR=self.documents,
                        UIKIT_TRACE=os.path.join(self.out, "trace.jsonl"),
                        DEMO_CLIENT_LOG=os.path.join(self.out, "client.log"),
                        DEMO_AGENT_LOG=os.path.join(self.out, "agent.log"))
        self.env.pop("UPDATER_DISPLAY", None)
        self.procs = []
        self.port = None

    def path(self, name):
        return os.path.join(self.install, name.replace("\\", "/"))

    def snapshot(self):
        """The listed files and every file of version 2, listed or left out as unchanged."""
        names = set(self.listed) | {n.replace("/", "\\") for n in self.v2}
        return {n: read(self.path(n)) for n in names}

    # The updater's ANSI code page: the manifest's texts are in it.
    code_page = "65001"

    def write_release_trees(self, wrong_digest):
        """Versions 1 and 2 as the client's build lays them out, and the release notes."""
        self.release = os.path.join(self.out, "release")
        self.trees = {v: os.path.join(self.release, v) for v in ("1.0.0", "2.0.0")}
        write_tree(self.trees["1.0.0"], self.v1)
        write_tree(self.trees["2.0.0"], self.v2)
        self.notes = os.path.join(self.release, "notes.txt")
        with open(self.notes, "w", encoding="utf-8") as f:
            f.write(RELEASE_NOTES + "\n")
        self.wrong_digest = wrong_digest

    def tool(self, name, *args):
        """A release tool of this build, with its output."""
        return subprocess.run([os.path.join(self.bin, name)] + list(args), env=self.env,
                              capture_output=True)

    def tool_path(self, path):
        return path

    def publish(self, base):
        """Version 2 made with mkrelease from the two trees, checked with checkrelease against
        the installation, and only then put where the package server serves it."""
        made = os.path.join(self.release, "out")
        p = self.tool_path
        res = self.tool("mkrelease", "--from", p(self.trees["1.0.0"]),
                        "--to", p(self.trees["2.0.0"]), "--name", PACKAGE.rsplit("_", 1)[0],
                        "--version", "2.0.0", "--client-version", "1.0.0", "--base-url", base,
                        "--full-package", base + "QRV_Setup_2.0.0.exe", "--notes", p(self.notes),
                        "--code-page", self.code_page, "--out", p(made))
        self.made = res.stdout.decode("utf-8", "replace") + res.stderr.decode("utf-8", "replace")
        if res.returncode != 0:
            raise SystemExit("mkrelease failed:\n" + self.made)
        self.manifest_path = os.path.join(made, PACKAGE[:-len(".zip")] + ".json")
        self.check = self.check_release(self.manifest_path, os.path.join(made, PACKAGE))
        if self.check["exit"] != 0:
            raise SystemExit("checkrelease refused the release:\n" +
                             json.dumps(self.check, ensure_ascii=False, indent=2))
        shutil.copyfile(os.path.join(made, PACKAGE), os.path.join(self.www, PACKAGE))
        self.package = read(os.path.join(self.www, PACKAGE))
        self.manifest_text = read(self.manifest_path).decode(self.text_encoding)
        doc = json.loads(self.manifest_text)
        self.listed = {e["file_name"]: e["md5"] for e in doc["update_info"]["file_list"]}
        if self.wrong_digest:
            self.listed["version.txt"] = md5(b"not what the package holds")
        self.before = self.snapshot()

    @property
    def text_encoding(self):
        return "utf-8" if self.code_page == "65001" else "gbk"

    def check_release(self, manifest_path, package_path):
        """checkrelease's report on a manifest and a package, against the installation."""
        res = self.tool("checkrelease", self.tool_path(manifest_path),
                        self.tool_path(package_path), "--tree", self.tool_path(self.install),
                        "--json", "--code-page", self.code_page)
        return json.loads(res.stdout.decode("utf-8"))

    def serve(self, rate=0):
        server = subprocess.Popen([os.path.join(self.bin, "demo_server"), self.www,
                                   os.path.join(self.out, "server.log"), "0", str(rate)],
                                  stdout=subprocess.PIPE, text=True, env=self.env)
        self.procs.append(server)
        self.port = int(server.stdout.readline().split()[1])
        base = "http://127.0.0.1:%d/" % self.port
        self.publish(base)
        return base

    def manifest(self, zip_name=PACKAGE, need_update=0):
        """mkrelease's manifest, as it made it, unless a test asks for another package name,
        "update now" only, or (with wrong_digest) a wrong digest for version.txt."""
        doc = json.loads(self.manifest_text)
        info = doc["update_info"]
        if (zip_name, need_update, self.wrong_digest) == (info["update_zip_file_name"], 0, False):
            return self.manifest_text
        doc["update_cfg"]["NeedUpdate"] = need_update
        info["update_zip_file_name"] = zip_name
        info["file_list"] = [{"file_name": n, "md5": d} for n, d in sorted(self.listed.items())]
        return json.dumps(doc, ensure_ascii=False)

    def start_service_and_client(self):
        subprocess.run([os.path.join(self.bin, "demo_service"), "create", SERVICE, AGENT_IMAGE],
                       env=self.env, check=True)
        self.procs.append(subprocess.Popen([os.path.join(self.install, "QRVMgr.exe")],
                                           env=self.env, cwd=self.install))
        for _ in range(100):
            if self.client_starts() and self.agent_events():
                break
            time.sleep(0.02)

    def client_starts(self):
        return [e for e in jsonl(self.env["DEMO_CLIENT_LOG"]) if e.get("event") == "start"]

    def agent_events(self):
        return jsonl(self.env["DEMO_AGENT_LOG"])

    def service_state(self):
        res = subprocess.run([os.path.join(self.bin, "demo_service"), "query", SERVICE],
                             env=self.env, capture_output=True, text=True)
        try:
            return json.loads(res.stdout).get("state")
        except ValueError:
            return None

    def requests(self):
        return jsonl(os.path.join(self.out, "server.log"))

    def update_log(self):
        lines = []
        logdir = os.path.join(self.install, "log")
        for name in sorted(os.listdir(logdir)):
            text = (read(os.path.join(logdir, name)) or b"").decode(self.log_encoding, "replace")
            lines += text.splitlines()
        return lines

    def close(self):
        subprocess.run(["pkill", "-f", os.path.join(self.install, "QRVMgr.exe")])
        subprocess.run(["pkill", "-f", self.agent_dir])
        for p in self.procs:
            if p.poll() is None:
                p.terminate()
                p.wait()


class UpdaterRun:
    """One run of the updater on a display, watched through the trace."""

    def __init__(self, setup, display, manifest_text, tag="run", wrapper=(), stdout=True):
        self.setup = setup
        self.display = display
        if os.path.exists(setup.env["UIKIT_TRACE"]):
            os.remove(setup.env["UIKIT_TRACE"])
        self.trace = Trace(setup.env["UIKIT_TRACE"])
        env = dict(setup.env, DISPLAY=display.name)
        self.output = open(os.path.join(setup.out, tag + ".out"), "wb")
        self.started = time.time()
        # Without stdout, the program starts as the client starts it: with no standard output.
        self.proc = subprocess.Popen(list(wrapper) + self.command(manifest_text, tag), env=env,
                                     cwd=setup.install, stdout=self.output,
                                     stderr=subprocess.STDOUT,
                                     preexec_fn=None if stdout else lambda: os.close(1))
        self.panels = []
        self.clicked_at = None
        self.ended = None
        self.tag = tag

    def command(self, manifest_text, tag):
        """The program and arguments that start the updater with the manifest."""
        return [os.path.join(self.setup.install, "updater.exe"), manifest_text]

    def step(self, shots=True):
        """Takes in what the trace says; notes (and pictures) each new panel. True while running.

        The panels come from the trace's own lines, so a picture that takes its time loses none;
        the kit writes a control's line once it has painted it, so the picture shows that panel
        or one that followed it."""
        running = self.proc.poll() is None
        self.trace.poll()
        for panel, window in self.trace.panel_changes[len(self.panels):]:
            self.panels.append(panel)
            if shots and running:
                self.display.shot(window["rect"], os.path.join(
                    self.setup.shots, "%s_%d_%s.png" % (self.tag, len(self.panels), panel[10:])))
        return running

    def wait_for(self, condition, timeout=60, shots=True):
        deadline = time.time() + timeout
        while time.time() < deadline:
            running = self.step(shots)
            if condition():
                return True
            if not running:
                return condition()
            time.sleep(0.03)
        return False

    def scroll_notes(self, timeout=60):
        """Reads the release notes to their end with the mouse wheel, as a person does, and keeps a
        picture of them there. The kit traces a scrolling text's "scroll" as [first line shown,
        lines, lines shown]; the trace line comes once the scrolled notes are painted. Returns
        whether the notes were longer than their box."""
        def scroll():
            return self.trace.controls.get("updateLog", {}).get("scroll") or [0, 0, 0]
        if not self.wait_for(lambda: self.trace.window and "scroll" in self.trace.controls.get(
                "updateLog", {}), timeout):
            raise AssertionError("the release notes were never painted")
        first, lines, shown = scroll()
        if lines <= shown:
            return False
        self.display.wheel(self.trace.controls["updateLog"]["rect"], (lines - shown + 2) // 3)
        if not self.wait_for(lambda: scroll()[0] == lines - shown, timeout):
            raise AssertionError("the wheel did not scroll the notes to their end")
        self.display.shot(self.trace.window["rect"], os.path.join(
            self.setup.shots, "%s_%d_notes_scrolled.png" % (self.tag, len(self.panels))))
        return True

    def click(self, name):
        if not self.wait_for(lambda: self.trace.visible(name) and self.trace.window):
            raise AssertionError("%s never became visible" % name)
        time.sleep(0.2)
        self.display.click(self.trace.controls[name]["rect"])
        self.clicked_at = self.clicked_at or time.time()

    def finish(self, timeout=120, shots=True):
        self.wait_for(lambda: False, timeout, shots)
        if self.proc.poll() is None:
            self.proc.kill()
        code = self.proc.wait()
        self.ended = time.time()
        self.output.close()
        return code

    def updater_pids(self):
        """The processes running this run's updater: its own, while it runs."""
        return [self.proc.pid] if self.proc.poll() is None else []

    def kill(self):
        self.proc.kill()
        self.proc.wait()
        self.ended = time.time()
        self.output.close()
