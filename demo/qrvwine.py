"""The demo's parts under Wine: the Windows build's updater.exe, client (QRVMgr.exe) and agent
service laid out in a Wine prefix's drive C, Wine's own files, processes, service manager and
shell doing the work, the package served by the native package server on 127.0.0.1. The window
is found through the kit's trace and clicked as on Linux (qrvdemo.Display, qrvdemo.Trace).

Every Wine program starts through cmake/mingw/wine-run.sh, as the Windows build's tests do, with
a Chinese locale so that Wine's ANSI code page is GBK (936), the target's."""
import fcntl
import io
import json
import os
import pwd
import shutil
import signal
import subprocess
import time
import zipfile

import qrvdemo

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
WINE_RUN = os.path.join(ROOT, "cmake", "mingw", "wine-run.sh")
INSTALL = "C:\\QRV"
LOCALE = "zh_CN.UTF-8"


def windows_path(path):
    """A host path as Wine's drive Z: shows it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def locale_dir(work):
    """A folder holding the Chinese locale, compiled here when the system lacks it (LOCPATH)."""
    have = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
    if any(name.lower().replace("-", "") == LOCALE.lower().replace("-", "") for name in have):
        return None
    target = os.path.join(work, "locale")
    if not os.path.exists(os.path.join(target, LOCALE, "LC_CTYPE")):
        os.makedirs(target, exist_ok=True)
        subprocess.run(["localedef", "-i", "zh_CN", "-f", "UTF-8", os.path.join(target, LOCALE)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not os.path.exists(os.path.join(target, LOCALE, "LC_CTYPE")):
            raise SystemExit("cannot compile the %s locale (is the locales package there?)" %
                             LOCALE)
    return target


def native_server(work):
    """The native package server: one of the native builds', or built here from its source."""
    candidates = [os.environ.get("UPDATER_NATIVE_BIN", "")]
    candidates += [os.path.join(ROOT, "build", d, "bin") for d in ("bin", "asan", "release",
                                                                  "debug")]
    candidates += [os.path.join(ROOT, "build")]
    for d in candidates:
        exe = os.path.join(d, "demo_server")
        if d and os.access(exe, os.X_OK):
            return exe
    exe = os.path.join(work, "native", "demo_server")
    if not os.access(exe, os.X_OK):
        os.makedirs(os.path.dirname(exe), exist_ok=True)
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "cpp-httplib"],
                               capture_output=True, text=True, check=True).stdout.split()
        subprocess.run(["g++", "-std=c++20", "-O1", "-o", exe,
                        os.path.join(ROOT, "demo", "server", "main.cpp")] + flags + ["-pthread"],
                       check=True)
    return exe


class Prefix:
    """One Wine prefix for the runs, made once; its Documents is a folder of its own, not the
    host user's."""

    def __init__(self, path):
        self.path = os.path.abspath(path)
        work = os.path.dirname(self.path)
        os.makedirs(self.path, exist_ok=True)
        self.env = dict(os.environ, WINEPREFIX=self.path, WINEARCH="win32", WINEDEBUG="-all",
                        LC_ALL=LOCALE)
        loc = locale_dir(work)
        if loc:
            self.env["LOCPATH"] = loc
        # Not wine-run.sh's own lock file (PREFIX.lock), which it takes while it makes the prefix.
        with open(self.path + ".setup-lock", "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            subprocess.run(["bash", WINE_RUN, "--prepare"], env=self.env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        users = os.path.join(self.path, "drive_c", "users")
        # Wine names the profile after the host user.
        self.user = pwd.getpwuid(os.getuid()).pw_name
        self.documents = os.path.join(users, self.user, "Documents")
        if os.path.islink(self.documents):
            os.remove(self.documents)
        os.makedirs(self.documents, exist_ok=True)
        self.drive_c = os.path.join(self.path, "drive_c")

    def run(self, *args, **kwargs):
        return subprocess.run(["bash", WINE_RUN] + list(args), env=self.env, **kwargs)

    def end_all(self):
        """Ends every process of this prefix (the client, the agent service, an updater left
        behind) and its Wine server."""
        subprocess.run(["bash", WINE_RUN, "--server", "-k"], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["bash", WINE_RUN, "--server", "-w"], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class WineSetup(qrvdemo.Setup):
    """qrvdemo.Setup's layout in the prefix's drive C: the installation in C:\\QRV, the agent in
    C:\\Users\\Default\\AppData\\Local\\tbn\\tbn_agent, the download folder in the prefix user's
    Documents."""

    # Wine's ANSI code page under the Chinese locale, the target's.
    log_encoding = "gbk"

    def __init__(self, win_bin, out, prefix, display, wrong_digest=False, big=24):
        self.bin = os.path.abspath(win_bin)
        self.out = os.path.abspath(out)
        self.prefix = prefix
        # A Wine session keeps the display of its first program (its desktop process opens it):
        # every program of this run, from the first, gets the run's display.
        prefix.end_all()
        prefix.env["DISPLAY"] = display
        tbn = os.path.join(prefix.drive_c, "users", "Default", "AppData", "Local", "tbn")
        # The agent service of an earlier run goes, with Wine's own service control tool; its
        # program goes first, so that Wine's start of auto-start services cannot run it again.
        qrvdemo.rmtree(tbn)
        for verb in ("stop", "delete"):
            prefix.run("sc", verb, qrvdemo.SERVICE, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        for tool in ("updater.exe", "demo_client.exe", "demo_agent.exe", "demo_service.exe",
                     "demo_launch.exe", "mkrelease.exe", "checkrelease.exe"):
            if not os.path.exists(os.path.join(self.bin, tool)):
                raise SystemExit("%s/%s is missing; build the Windows programs first" %
                                 (self.bin, tool))
        qrvdemo.rmtree(self.out)
        os.makedirs(self.out)
        self.server_exe = native_server(os.path.dirname(prefix.path))
        # qrvdemo names the programs as the native build does.
        names = os.path.join(self.out, "programs")
        os.makedirs(names)
        for native, exe in (("demo_client", "demo_client.exe"), ("updater", "updater.exe"),
                            ("demo_agent", "demo_agent.exe")):
            os.symlink(os.path.join(self.bin, exe), os.path.join(names, native))
        self.install = os.path.join(prefix.drive_c, "QRV")
        self.agent_dir = os.path.join(tbn, "tbn_agent")
        self.agent_log = os.path.join(tbn, "agent.log")
        self.documents = prefix.documents
        self.download_dir = os.path.join(self.documents, "tbn", "update")
        for d in (self.install, tbn, os.path.join(self.documents, "tbn")):
            qrvdemo.rmtree(d)
        self.www = os.path.join(self.out, "www")
        self.shots = os.path.join(self.out, "shots")
        for d in (self.install, self.www, self.shots, self.agent_dir,
                  os.path.join(self.install, "log")):
            os.makedirs(d, exist_ok=True)

        self.v1 = qrvdemo.installation_files(names, "1.0.0")
        qrvdemo.write_tree(self.install, self.v1)
        shutil.copytree(os.path.join(self.bin, "resources"),
                        os.path.join(self.install, "resources"), dirs_exist_ok=True)
        with zipfile.ZipFile(io.BytesIO(self.v1["resources/tools/Agent/tbn_agent.zip"])) as z:
            z.extractall(self.agent_dir)

        self.v2 = qrvdemo.installation_files(names, "2.0.0", big)
        self.write_release_trees(wrong_digest)

        # wine-run.sh hands absolute POSIX paths in the environment over in their Z: form.
        self.env = dict(prefix.env, UIKIT_TRACE=os.path.join(self.out, "trace.jsonl"),
                        DEMO_CLIENT_LOG=os.path.join(self.out, "client.log"))
        self.procs = []
        self.port = None

    def serve(self, rate=0):
        server = subprocess.Popen([self.server_exe, self.www, os.path.join(self.out, "server.log"),
                                   "0", str(rate)], stdout=subprocess.PIPE, text=True)
        self.procs.append(server)
        self.port = int(server.stdout.readline().split()[1])
        base = "http://127.0.0.1:%d/" % self.port
        self.publish(base)
        return base

    # The release tools of the Windows build make and check the release under Wine, for the
    # target's code page.
    code_page = "936"

    def tool(self, name, *args):
        return self.wine(os.path.join(self.bin, name + ".exe"), *args, capture_output=True)

    def tool_path(self, path):
        return windows_path(path)

    def wine(self, *args, **kwargs):
        return subprocess.run(["bash", WINE_RUN] + list(args), env=self.env, **kwargs)

    def start_service_and_client(self):
        # The client first: the Wine session ends a few seconds after its last program that is
        # not a service, and the next program's new session starts the auto-start agent service
        # a second time. With the client running, the service starts once, in its session.
        self.procs.append(subprocess.Popen(["bash", WINE_RUN, INSTALL + "\\QRVMgr.exe"],
                                           env=self.env, cwd=self.install,
                                           stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL))
        for _ in range(500):
            if self.client_starts():
                break
            time.sleep(0.02)
        self.wine(os.path.join(self.bin, "demo_service.exe"), "create", qrvdemo.SERVICE,
                  qrvdemo.AGENT_IMAGE, check=True, stdout=subprocess.DEVNULL)
        for _ in range(500):
            if self.agent_events():
                break
            time.sleep(0.02)

    def agent_events(self):
        return qrvdemo.jsonl(self.agent_log)

    def service_state(self):
        res = self.wine(os.path.join(self.bin, "demo_service.exe"), "query", qrvdemo.SERVICE,
                        capture_output=True, text=True)
        for line in res.stdout.splitlines():
            if line.startswith("{"):
                return json.loads(line).get("state")
        return None

    def close(self):
        self.prefix.end_all()
        for p in self.procs:
            if p.poll() is None:
                p.terminate()
                p.wait()
            if p.stdout:
                p.stdout.close()


class WineRun(qrvdemo.UpdaterRun):
    """One run of updater.exe under Wine, started as the client starts it: "C:\\QRV\\updater.exe"
    and the manifest, unquoted, in GBK."""

    def command(self, manifest_text, tag):
        command = os.path.join(self.setup.out, tag + ".cmdline")
        with open(command, "wb") as f:
            f.write((INSTALL + "\\updater.exe " + manifest_text).encode("gbk"))
        return ["bash", WINE_RUN, os.path.join(self.setup.bin, "demo_launch.exe"),
                windows_path(command)]

    def updater_pids(self):
        """The host processes running this prefix's updater.exe."""
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    cmdline = f.read()
                with open("/proc/%s/environ" % entry, "rb") as f:
                    environ = f.read().split(b"\0")
            except OSError:
                continue
            if (cmdline.startswith((INSTALL + "\\updater.exe").encode()) and
                    ("WINEPREFIX=" + self.setup.prefix.path).encode() in environ):
                pids.append(int(entry))
        return pids

    def kill(self):
        """Kills updater.exe at once, as a crash or the task manager would."""
        for pid in self.updater_pids():
            os.kill(pid, signal.SIGKILL)
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.ended = time.time()
        self.output.close()
