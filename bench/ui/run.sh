#!/usr/bin/env bash
# The skin's window: median time from process start to first paint, peak RSS, and CPU used while
# idle, on the headless display and on Xvfb. Needs a release build (build/bin/skin_viewer).
# Goals: first paint under 80 ms, peak RSS under 30 MB, no CPU while idle.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$ROOT/bench/cores.sh"
VIEWER="${VIEWER:-$ROOT/build/bin/skin_viewer}"
[ -x "$VIEWER" ] || { echo "bench ui: no $VIEWER (run ./run build first)" >&2; exit 2; }
RUNS="${RUNS:-15}"

exec python3 - "$VIEWER" "$RUNS" "$ROOT/bench" <<'PY'
import os, select, signal, statistics, subprocess, sys, tempfile, time
sys.path.insert(0, sys.argv[3])
from cores import on_cores

viewer, runs = sys.argv[1], int(sys.argv[2])
ticks = os.sysconf("SC_CLK_TCK")

def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / ticks  # utime + stime

def peak_rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")

def one_run(env, idle_seconds):
    with tempfile.TemporaryDirectory() as tmp:
        trace = os.path.join(tmp, "trace.jsonl")
        env = dict(env, UIKIT_TRACE=trace)
        # The trace's "t" is the monotonic clock in ms, the same clock as time.monotonic().
        start = time.monotonic() * 1000.0
        proc = subprocess.Popen(on_cores() + [viewer], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # The viewer tells "notify windowinit" right after its first paint has been traced: wait
        # for that line (or for the viewer's end), however busy the machine is.
        told = b""
        deadline = time.monotonic() + 120
        while b"notify windowinit" not in told and time.monotonic() < deadline:
            ready, _, _ = select.select([proc.stdout], [], [], deadline - time.monotonic())
            if not ready:
                break
            chunk = os.read(proc.stdout.fileno(), 4096)
            if not chunk:
                break  # the viewer ended
            told += chunk
        painted = None
        if b"notify windowinit" in told:
            with open(trace) as f:
                for line in f:
                    if '"firstpaint":true' in line:
                        painted = float(line.split('"t":', 1)[1].split(",", 1)[0])
                        break
        if painted is None:
            proc.kill()
            _, err = proc.communicate()
            raise SystemExit("bench ui: the window was never painted: " + err.decode(errors="replace").strip())
        idle = None
        if idle_seconds:
            time.sleep(0.3)
            before = cpu_seconds(proc.pid)
            time.sleep(idle_seconds)
            idle = cpu_seconds(proc.pid) - before
        rss = peak_rss_mb(proc.pid)
        proc.send_signal(signal.SIGTERM)
        proc.communicate()
        return painted - start, rss, idle

def measure(label, env):
    results = [one_run(env, 2.0 if i == 0 else 0) for i in range(runs)]
    paint = statistics.median(r[0] for r in results)
    rss = statistics.median(r[1] for r in results)
    idle = results[0][2]
    print(f"BENCH ui first_paint_{label} ours={paint:.1f}ms goal=80ms ratio={paint / 80:.2f}")
    print(f"BENCH ui peak_rss_{label} ours={rss:.1f}MB goal=30MB ratio={rss / 30:.2f}")
    print(f"BENCH ui idle_cpu_{label} ours={idle:.2f}s_per_2s goal=0.00s")
    sys.stdout.flush()

base = {k: v for k, v in os.environ.items() if k not in ("UIKIT_TRACE",)}
measure("headless", dict(base, UPDATER_DISPLAY="headless"))

def start_xvfb():
    # -displayfd: the server writes its display number once it is ready. Another server starting
    # at the same moment can take the display it picked, and it ends without one: start another.
    for _ in range(5):
        r, w = os.pipe()
        server = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                                  pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = os.read(r, 32).decode().strip()
        os.close(r)
        if number:
            return server, number
        server.wait()
    raise SystemExit("bench ui: Xvfb did not start")

xvfb, display = start_xvfb()
try:
    measure("xvfb", dict(base, DISPLAY=":" + display, UPDATER_DISPLAY="x11"))
finally:
    xvfb.terminate()
    xvfb.wait()
PY
