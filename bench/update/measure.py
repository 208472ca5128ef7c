#!/usr/bin/env python3
"""The whole update, from the click on the update button to the end of the process, for the
2,000-file benchmark package served by nginx on 127.0.0.1, over an installation of the same
files; beside the peer tools doing the same work in the same run: curl to disk, cp of the listed
files, bsdtar -xf of the package, md5sum of the listed files, and the clean-up's removals,
rm -r of the backup and rm of the package.

    measure.py PACKAGE BIN_DIR WORK_DIR ROUNDS

Prints one STEP line per step, ours (read from the window trace: the install panel ends the
download, the install text's changes mark verification and clean-up) beside its peer tools, and
  BENCH update ours=<s> peers=<s> ratio=<peers/ours>  (medians over the rounds), and the same
  without the clean-up's fixed half-second wait on our side (update-without-wait).
"""
import hashlib
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "demo"))
import qrvdemo  # noqa: E402
sys.path.insert(0, os.path.join(ROOT, "bench"))
from cores import on_cores  # noqa: E402

VERIFYING = "文件校应中..."
CLEANING = "正在删除临时文件..."
# Step name, the peer tools that do its work.
STEPS = (("download", "curl"), ("backup+apply", "cp+bsdtar"), ("verify", "md5sum"),
         ("clean-up", "rm"))


def step_times(trace_path, clicked, ended):
    """Seconds of each step of one run from its window trace (ms on the monotonic clock)."""
    marks = {}
    with open(trace_path, "rb") as f:
        for line in f:
            try:
                rec = json.loads(line)
            except ValueError:
                continue
            name, t = rec.get("name"), rec.get("t")
            if name == "component_install" and rec.get("visible"):
                marks.setdefault("install", t)
            elif name == "install_desc" and rec.get("text") == VERIFYING:
                marks.setdefault("verify", t)
            elif name == "install_desc" and rec.get("text") == CLEANING:
                marks.setdefault("clean", t)
    points = [clicked, marks.get("install"), marks.get("verify"), marks.get("clean"), ended]
    if None in points:
        sys.exit("bench update: the trace lacks a step (%s)" % sorted(marks))
    return [(b - a) / 1000.0 for a, b in zip(points, points[1:])]


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def start_nginx(work, www):
    temp = os.path.join(work, "nginx-temp")
    os.makedirs(temp, exist_ok=True)
    port = free_port()
    conf = os.path.join(work, "nginx.conf")
    with open(conf, "w") as f:
        f.write("""worker_processes 1;
pid %(w)s/nginx.pid;
error_log %(w)s/nginx-error.log warn;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path %(t)s/body;
  proxy_temp_path %(t)s/proxy;
  fastcgi_temp_path %(t)s/fastcgi;
  uwsgi_temp_path %(t)s/uwsgi;
  scgi_temp_path %(t)s/scgi;
  types { application/zip zip; }
  server { listen 127.0.0.1:%(p)d; root %(r)s; }
}
""" % {"w": work, "t": temp, "p": port, "r": www})
    nginx = shutil.which("nginx") or "/usr/sbin/nginx"
    proc = subprocess.Popen([nginx, "-e", os.path.join(work, "nginx-error.log"), "-p", work,
                             "-c", conf, "-g", "daemon off;"])
    for _ in range(200):
        try:
            socket.create_connection(("127.0.0.1", port), 0.1).close()
            break
        except OSError:
            time.sleep(0.05)
    return proc, port


def timed(cmd, **kw):
    t0 = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, **kw)
    return time.perf_counter() - t0


def main():
    package, bin_dir, work, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    work = os.path.abspath(work)
    qrvdemo.rmtree(work)
    www = os.path.join(work, "www")
    files = os.path.join(work, "files")
    os.makedirs(www)
    os.makedirs(files)
    shutil.copy(package, os.path.join(www, "package.zip"))
    os.chmod(work, 0o755)
    os.chmod(www, 0o755)
    subprocess.run(["bsdtar", "-xf", package, "-C", files], check=True)
    names = sorted(os.path.relpath(os.path.join(d, f), files)
                   for d, _, fs in os.walk(files) for f in fs)
    digests = {}
    for n in names:
        with open(os.path.join(files, n), "rb") as f:
            digests[n] = hashlib.md5(f.read()).hexdigest()
    size = os.path.getsize(package)
    nginx, port = start_nginx(work, www)
    url = "http://127.0.0.1:%d/package.zip" % port
    manifest = json.dumps({
        "update_cfg": {"NeedUpdate": 0, "ClientVersion": "1", "UpdateInfo": {
            "Version": "2", "UpdateDomainUrl": "http://127.0.0.1:%d/" % port}},
        "update_info": {"file_list": [{"file_name": n.replace("/", "\\"), "md5": d}
                                      for n, d in digests.items()],
                        "update_zip_file_name": "package.zip", "size": size},
    })

    display = qrvdemo.Display()
    ours, peers = [], []
    our_steps, peer_steps = [], []
    try:
        for r in range(rounds):
            # Ours: a fresh installation of the same files, the real program, a real click.
            rw = os.path.join(work, "round")
            qrvdemo.rmtree(rw)
            sysroot = os.path.join(rw, "sysroot")
            install = os.path.join(sysroot, "drive_c", "QRV")
            documents = os.path.join(rw, "documents")
            shutil.copytree(files, install)
            shutil.copy(os.path.join(bin_dir, "updater"), os.path.join(install, "updater.exe"))
            shutil.copytree(os.path.join(bin_dir, "resources"), os.path.join(install, "resources"),
                            dirs_exist_ok=True)
            os.makedirs(documents)
            os.makedirs(os.path.join(sysroot, "drive_c", "Windows", "system32"))
            env = dict(os.environ, UPDATER_SYSROOT=sysroot, XDG_DOCUMENTS_DIR=documents,
                       UIKIT_TRACE=os.path.join(rw, "trace.jsonl"), DISPLAY=display.name)
            subprocess.run(["sync"])
            trace = qrvdemo.Trace(env["UIKIT_TRACE"])
            out = open(os.devnull, "wb")
            # A manifest of 2,000 files is longer than Linux takes in one argument; the
            # program's command line is its arguments joined with single blanks, so handing
            # it over in pieces split at blanks gives the same text. The client starts the
            # window program without standard output, and so does this.
            proc = subprocess.Popen(on_cores() + [os.path.join(install, "updater.exe")] +
                                    manifest.split(" "),
                                    env=env, cwd=install, stderr=out,
                                    preexec_fn=lambda: os.close(1))
            while not (trace.window and trace.visible("update1")):
                trace.poll()
                if proc.poll() is not None:
                    sys.exit("bench update: the updater ended before its window showed")
                time.sleep(0.01)
            time.sleep(0.2)
            rect = trace.controls["update1"]["rect"]
            t0 = time.perf_counter()
            clicked = time.monotonic() * 1000.0
            display.click(rect)
            code = proc.wait()
            ours.append(time.perf_counter() - t0)
            if code != 0:
                sys.exit("bench update: the update did not succeed (exit %d)" % code)
            our_steps.append(step_times(env["UIKIT_TRACE"], clicked, time.monotonic() * 1000.0))
            qrvdemo.rmtree(rw)

            # The peers on a copy of the same installation.
            pw = os.path.join(work, "peers")
            qrvdemo.rmtree(pw)
            shutil.copytree(files, os.path.join(pw, "install"))
            os.makedirs(os.path.join(pw, "bak"))
            subprocess.run(["sync"])
            steps = [timed(["curl", "-sf", "-o", os.path.join(pw, "package.zip"), url])]
            steps.append(timed(["cp", "--parents"] + names + [os.path.join(pw, "bak")],
                               cwd=os.path.join(pw, "install")) +
                         timed(["bsdtar", "-xf", os.path.join(pw, "package.zip"), "-C",
                                os.path.join(pw, "install")]))
            steps.append(timed(["md5sum"] + names, cwd=os.path.join(pw, "install")))
            steps.append(timed(["rm", "-r", os.path.join(pw, "bak")]) +
                         timed(["rm", os.path.join(pw, "package.zip")]))
            peer_steps.append(steps)
            peers.append(sum(steps))
            qrvdemo.rmtree(pw)
            print("round %d: ours %.2f s, peers %.2f s" % (r + 1, ours[-1], peers[-1]),
                  file=sys.stderr)
    finally:
        display.close()
        nginx.terminate()
        nginx.wait()
    for i, (step, tools) in enumerate(STEPS):
        o = statistics.median(s[i] for s in our_steps)
        p = statistics.median(s[i] for s in peer_steps)
        print("STEP %-12s ours=%.3f %s=%.3f ratio=%.2f" % (step, o, tools, p, p / o))
    o, p = statistics.median(ours), statistics.median(peers)
    print("BENCH update ours=%.2f peers=%.2f ratio=%.2f" % (o, p, p / o))
    # The clean-up waits a fixed half second whatever it has to do; without it on our side:
    print("BENCH update-without-wait ours=%.2f peers=%.2f ratio=%.2f" % (o - 0.5, p, p / (o - 0.5)))
    print("# %d files, package %d bytes, %d rounds" % (len(names), size, rounds), file=sys.stderr)


if __name__ == "__main__":
    main()
