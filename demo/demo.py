#!/usr/bin/env python3
"""A real update on this machine: a client at version 1, an update to version 2 served over HTTP,
the updater's window clicked as a person would, and a summary of what changed.

    demo.py [rollback] [--bin DIR] [--out DIR] [--auto]

On a display, from a terminal, the user clicks and watches. Without a display (or with --auto)
it runs on its own Xvfb, clicks the update button itself. Either way it saves a screenshot of
each panel it passes through under OUT/shots/.
"""
import argparse
import hashlib
import io
import json
import os
import shutil
import signal
import subprocess
import sys
import time
import zipfile

SERVICE = "TamberinAgentService"
PACKAGE = "qrv_2.0.0.zip"
RELEASE_NOTES = "1. 新增直播美颜特效\n2. 优化推流稳定性\n3. 修复已知问题"


def md5(data):
    return hashlib.md5(data).hexdigest()


def rmtree(path):
    def writable(func, p, _):
        os.chmod(p, 0o700)
        func(p)

    if os.path.isdir(path):
        shutil.rmtree(path, onerror=writable)


def agent_archive(agent_exe, version):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        info = zipfile.ZipInfo("tbn_agent.exe", date_time=(2026, 12, 1, 12, 0, 0))
        info.external_attr = 0o755 << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, open(agent_exe, "rb").read())
        z.writestr("agent_version.txt", version + "\n")
    return buf.getvalue()


def installation_files(bin_dir, version):
    """The files of the client at a version, by their names in the installation."""
    client = open(os.path.join(bin_dir, "demo_client"), "rb").read()
    updater = open(os.path.join(bin_dir, "updater"), "rb").read()
    seed = hashlib.sha256(version.encode()).digest()
    plugin = (seed * (3 * 1024 * 1024 // len(seed)))[: 3 * 1024 * 1024]
    files = {
        "QRVMgr.exe": client,
        "updater.exe": updater,
        "version.txt": (version + "\n").encode(),
        "plugins/chat.dll": plugin,
        "resources/tools/Agent/tbn_agent.zip": agent_archive(
            os.path.join(bin_dir, "demo_agent"), version.split(".")[0]),
    }
    if version.startswith("2"):
        # New in version 2: a larger, barely compressible file so the download can be watched.
        files["plugins/effects.dll"] = os.urandom(24 * 1024 * 1024)
    return files


def write_tree(root, files):
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        if name.endswith(".exe"):
            os.chmod(path, 0o755)


def make_package(path, files):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        for name, data in sorted(files.items()):
            info = zipfile.ZipInfo(name, date_time=(2026, 12, 20, 9, 30, 0))
            info.external_attr = (0o755 if name.endswith(".exe") else 0o644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)


class Trace:
    """Follows the kit's UIKIT_TRACE lines: the window's and every named control's last state."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.window = None
        self.controls = {}

    def poll(self):
        if not os.path.exists(self.path):
            return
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
            elif "name" in rec:
                self.controls[rec["name"]] = rec

    def visible(self, name):
        c = self.controls.get(name)
        return bool(c and c.get("visible"))

    def panel(self):
        for name in ("component_failed", "component_install", "component_download",
                     "component_init"):
            if self.visible(name):
                return name
        return None


class Display:
    def __init__(self, interactive):
        self.xvfb = None
        self.interactive = interactive and bool(os.environ.get("DISPLAY"))
        if self.interactive:
            self.name = os.environ["DISPLAY"]
            return
        for n in range(90, 140):
            if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists(
                    "/tmp/.X%d-lock" % n):
                self.name = ":%d" % n
                break
        self.xvfb = subprocess.Popen(["Xvfb", self.name, "-screen", "0", "1280x800x24", "-nolisten",
                                      "tcp"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists("/tmp/.X11-unix/X" + self.name[1:]):
                break
            time.sleep(0.05)

    def run(self, *args):
        return subprocess.run(list(args), env=dict(os.environ, DISPLAY=self.name),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def click(self, rect):
        x, y = rect[0] + rect[2] // 2, rect[1] + rect[3] // 2
        self.run("xdotool", "mousemove", str(x), str(y), "click", "1")

    def shot(self, rect, path):
        x, y, w, h = rect
        self.run("import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage",
                 path)

    def close(self):
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def jsonl(path):
    data = read(path) or b""
    return [json.loads(l) for l in data.splitlines() if l.strip()]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mode", nargs="?", default="update", choices=["update", "rollback"])
    ap.add_argument("--bin", default="build/bin")
    ap.add_argument("--out", default="build/demo")
    ap.add_argument("--auto", action="store_true",
                    help="run on an Xvfb of its own and click by itself, even on a display")
    args = ap.parse_args()
    bin_dir = os.path.abspath(args.bin)
    out = os.path.abspath(args.out)
    for tool in ("updater", "demo_client", "demo_agent", "demo_server", "demo_service"):
        if not os.path.exists(os.path.join(bin_dir, tool)):
            sys.exit("demo: %s/%s is missing; run ./run build first" % (bin_dir, tool))

    rmtree(out)
    sysroot = os.path.join(out, "sysroot")
    install = os.path.join(sysroot, "drive_c", "QRV")
    documents = os.path.join(out, "documents")
    www = os.path.join(out, "www")
    shots = os.path.join(out, "shots")
    agent_dir = os.path.join(sysroot, "drive_c", "Users", "Default", "AppData", "Local", "tbn",
                             "tbn_agent")
    for d in (install, documents, www, shots, agent_dir,
              os.path.join(sysroot, "drive_c", "Windows", "system32"),
              os.path.join(install, "log")):
        os.makedirs(d, exist_ok=True)

    # Version 1, installed; its resources come from the build.
    v1 = installation_files(bin_dir, "1.0.0")
    write_tree(install, v1)
    shutil.copytree(os.path.join(bin_dir, "resources"), os.path.join(install, "resources"),
                    dirs_exist_ok=True)
    with zipfile.ZipFile(io.BytesIO(v1["resources/tools/Agent/tbn_agent.zip"])) as z:
        z.extractall(agent_dir)
    os.chmod(os.path.join(agent_dir, "tbn_agent.exe"), 0o755)

    # Version 2: the package and its manifest.
    v2 = installation_files(bin_dir, "2.0.0")
    make_package(os.path.join(www, PACKAGE), v2)
    listed = {name.replace("/", "\\"): md5(data) for name, data in v2.items()}
    if args.mode == "rollback":
        listed["version.txt"] = md5(b"not what the package holds")
    before = {name: read(os.path.join(install, name.replace("\\", "/"))) for name in listed}

    env = dict(os.environ, UPDATER_SYSROOT=sysroot, XDG_DOCUMENTS_DIR=documents,
               UIKIT_TRACE=os.path.join(out, "trace.jsonl"),
               DEMO_CLIENT_LOG=os.path.join(out, "client.log"),
               DEMO_AGENT_LOG=os.path.join(out, "agent.log"))
    os.environ.update(env)

    display = Display(not args.auto and sys.stdin.isatty())
    env["DISPLAY"] = display.name
    procs = []
    try:
        rate = str(12 * 1024 * 1024)
        server = subprocess.Popen([os.path.join(bin_dir, "demo_server"), www,
                                   os.path.join(out, "server.log"), "0", rate],
                                  stdout=subprocess.PIPE, text=True, env=env)
        procs.append(server)
        port = int(server.stdout.readline().split()[1])
        base = "http://127.0.0.1:%d/" % port
        manifest = {
            "update_cfg": {
                "NeedUpdate": 0,
                "FullPackageAddress": base + "QRV_Setup_2.0.0.exe",
                "ClientVersion": "1.0.0",
                "UpdateInfo": {"Version": "2.0.0", "UpdateDomainUrl": base,
                               "UpdateLog": RELEASE_NOTES},
            },
            "update_info": {
                "file_list": [{"file_name": n, "md5": d} for n, d in sorted(listed.items())],
                "update_zip_file_name": PACKAGE,
                "size": os.path.getsize(os.path.join(www, PACKAGE)),
            },
        }
        manifest_text = json.dumps(manifest, ensure_ascii=False)
        with open(os.path.join(out, "manifest.json"), "w") as f:
            f.write(manifest_text)

        # The agent service of version 1, running, and the client, running.
        subprocess.run([os.path.join(bin_dir, "demo_service"), "create", SERVICE,
                        "C:\\Users\\Default\\AppData\\Local\\tbn\\tbn_agent\\tbn_agent.exe"],
                       env=env, check=True)
        client = subprocess.Popen([os.path.join(install, "QRVMgr.exe")], env=env, cwd=install)
        time.sleep(0.3)

        trace = Trace(env["UIKIT_TRACE"])
        started = time.time()
        # The copy steps report every block on the standard streams; keep them out of the way.
        updater_out = open(os.path.join(out, "updater.out"), "wb")
        updater = subprocess.Popen([os.path.join(install, "updater.exe"), manifest_text],
                                   env=env, cwd=install, stdout=updater_out,
                                   stderr=subprocess.STDOUT)
        clicked_at = None
        seen = []
        closing = False
        deadline = time.time() + 300
        while updater.poll() is None and time.time() < deadline:
            trace.poll()
            panel = trace.panel()
            if trace.window and panel and (not seen or seen[-1] != panel):
                seen.append(panel)
                time.sleep(0.15)  # let the kit paint the new panel before the picture
                trace.poll()
                display.shot(trace.window["rect"],
                             os.path.join(shots, "%d_%s.png" % (len(seen), panel[10:])))
            if not display.interactive:
                button = next((b for b in ("update1", "update2") if trace.visible(b)), None)
                if clicked_at is None and panel == "component_init" and button:
                    time.sleep(0.3)
                    display.click(trace.controls[button]["rect"])
                    clicked_at = time.time()
                if panel == "component_failed" and not closing and trace.visible("closebtn"):
                    time.sleep(0.5)
                    closing = True
                    display.click(trace.controls["closebtn"]["rect"])
            time.sleep(0.05)
        if updater.poll() is None:
            updater.kill()
        code = updater.wait()
        ended = time.time()
        time.sleep(0.5)
        client.poll()

        after = {name: read(os.path.join(install, name.replace("\\", "/"))) for name in listed}
        starts = [e for e in jsonl(env["DEMO_CLIENT_LOG"]) if e["event"] == "start"]
        agent = jsonl(env["DEMO_AGENT_LOG"])
        service = json.loads(subprocess.run([os.path.join(bin_dir, "demo_service"), "query",
                                             SERVICE], env=env, capture_output=True,
                                            text=True).stdout or "{}")
        requests = jsonl(os.path.join(out, "server.log"))
        logs = sorted(os.listdir(os.path.join(install, "log")))
        failed_text = trace.controls.get("intall_error", {}).get("text", "")

        def version_of(files):
            return (files.get("version.txt") or b"?").decode().strip()

        print()
        print("demo: %s" % ("update" if args.mode == "update" else "update with a wrong digest"))
        print("  installed version before: %s, after: %s" % (version_of(before), version_of(after)))
        print("  panels shown:             %s" % " -> ".join(p[10:] for p in seen))
        print("  package requests:         %s" % ", ".join(
            "%s %s%s %d" % (r["method"], r["path"], " " + r["range"] if r["range"] else "",
                            r["status"]) for r in requests))
        print("  client starts:            %s" % "; ".join(
            "pid %d args '%s'" % (s["pid"], s["args"]) for s in starts))
        print("  agent:                    %s" % "; ".join(
            "%s v%s (pid %d)" % (e["event"], e["version"], e["pid"]) for e in agent))
        print("  agent service:            %s" % (
            "running" if service.get("state") == 4 else "state %s" % service.get("state")))
        print("  bak left:                 %s" % os.path.exists(os.path.join(install, "bak")))
        print("  package left:             %s" % os.path.exists(
            os.path.join(documents, "tbn", "update", PACKAGE)))
        for name in logs:
            for line in (read(os.path.join(install, "log", name)) or b"").decode(
                    "utf-8", "replace").splitlines():
                print("  log/%s: %s" % (name, line))
        # A rollback restores what was installed before; files new in the update stay.
        existed = [n for n in listed if before[n] is not None]
        restored = all(before[n] == after[n] for n in existed)
        if args.mode == "rollback":
            print("  failure text:             %s" % failed_text)
            print("  listed files restored:    %s (%d of %d; new in the update, kept: %s)" % (
                "yes, byte for byte" if restored else "NO", len(existed), len(listed),
                ", ".join(n for n in listed if before[n] is None) or "none"))
        print("  updater exit code:        %d" % code)
        if clicked_at:
            print("  click to exit:            %.2f s" % (ended - clicked_at))
        print("  whole run:                %.2f s" % (ended - started))
        print("  screenshots:              %s" % shots)

        if args.mode == "update":
            ok = (code == 0 and version_of(after) == "2.0.0" and len(starts) >= 2
                  and starts[-1]["args"] == "-d")
        else:
            ok = code == 0 and restored and "component_failed" in seen
        return 0 if ok else 1
    finally:
        subprocess.run(["pkill", "-f", os.path.join(install, "QRVMgr.exe")])
        subprocess.run(["pkill", "-f", agent_dir])
        for p in procs:
            p.terminate()
        display.close()


if __name__ == "__main__":
    sys.exit(main())
