#!/usr/bin/env python3
"""The fault campaign: whole updates of the real program (version 1 installed, version 2's
package on our package server on 127.0.0.1, the window clicked under Xvfb as a person would),
each row a sequence of runs of which some are hit by a fault brought from outside the program:

- killed as a state from 4 to 10 begins (a debugger breakpoint on the state's entry stops every
  thread there, then the process is killed), then a run whose package fails its verification,
  then one that succeeds;
- a full disk (a preloaded shim: the disk holds N more bytes, and no write succeeds once it is
  full) at points spread through the download, the backup, the extraction and the rollback, with
  a good package and with one that fails its verification, then a run on a disk with room;
- a listed installed file held open by another program, without write sharing, during the
  extraction and during the rollback;
- a read-only installed file, a read-only copy in bak and a link in bak.

After every run that ends (success or failure panel), every listed file is checked: it verifies
against the manifest of the last run whose verification passed, or holds exactly the bytes it had
before the first run that did not end in success (a file that did not exist then may be absent
or verify against the run's manifest: the rollback leaves new files in place). A file that is
neither must still have its earlier bytes in bak, for the next run to restore. A run that ends
in success must have every listed file verified. After the row nothing of it is left running.

    campaign.py --bin DIR --shim FILE --holder FILE [--out DIR] [--row NAME | --short]
    campaign.py --list-short

Without --row or --short it runs every row and prints the table (Markdown).
"""
import argparse
import contextlib
import fcntl
import hashlib
import json
import os
import shlex
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "demo"))
import qrvdemo  # noqa: E402

WRONG = "version.txt"  # the file whose listed digest is wrong in a failing run
HELD = "plugins\\chat.dll"  # the file another program holds open
READ_ONLY = "version.txt"
STATE_NAMES = {4: "backup", 5: "package application", 6: "verification", 7: "rollback",
               8: "failure panel", 9: "success", 10: "clean-up"}
DISK_POINTS_FULL = 15
DISK_POINTS_SHORT = 3


def md5(data):
    return hashlib.md5(data).hexdigest()


# --- Rows ---------------------------------------------------------------------------------


class Run:
    """One run of a row: the package it gets (good or failing its verification) and the fault."""

    def __init__(self, package="good", kill=None, budget=None, hold=None, read_only=False,
                 prepare=None):
        self.package = package  # "good" or "wrong" (a listed digest the package does not match)
        self.kill = kill  # state number at whose entry the run is killed
        self.budget = budget  # bytes the disk still holds; None for a disk with room
        self.hold = hold  # "extraction" (held from the start) or "rollback" (from state 7 on)
        self.read_only = read_only  # the installed READ_ONLY file is read-only during the run
        self.prepare = prepare  # called with the setup before the run

    def describe(self):
        parts = ["good" if self.package == "good" else "failing"]
        if self.kill is not None:
            parts.append("killed at %d" % self.kill)
        if self.budget is not None:
            parts.append("disk full after %s bytes" % self.budget)
        if self.hold:
            parts.append("%s held during %s" % (HELD, self.hold))
        if self.read_only:
            parts.append("%s read-only" % READ_ONLY)
        return ", ".join(parts)


class Row:
    def __init__(self, name, scenario, fault, runs, short=False):
        self.name = name
        self.scenario = scenario
        self.fault = fault
        self.runs = runs
        self.short = short


def stale_read_only_copy(setup):
    # An earlier run's copy in bak, read-only and with other bytes than the installed file.
    path = os.path.join(setup.install, "bak", READ_ONLY)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"stale copy of an earlier run\n")
    os.chmod(path, 0o444)


def link_in_bak(setup):
    # bak\version.txt is a link to a file outside the installation.
    outside = os.path.join(setup.out, "outside.txt")
    with open(outside, "wb") as f:
        f.write(b"not the installation's\n")
    path = os.path.join(setup.install, "bak", READ_ONLY)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    os.symlink(outside, path)


def rows(short_only=False, disk_points=None):
    out = []
    for state in range(4, 11):
        first = "wrong" if state in (7, 8) else "good"
        out.append(Row("kill_%d" % state, "killed at state %d (%s), then a failing run, then a "
                       "good one" % (state, STATE_NAMES[state]),
                       "kill at state %d" % state,
                       [Run(first, kill=state), Run("wrong"), Run("good")],
                       short=state in (5, 7)))
    for package in ("good", "wrong"):
        points = disk_points.get(package, []) if disk_points else []
        for i, (budget, phase) in enumerate(points):
            out.append(Row("disk_%s_%d" % (package, i),
                           "%s package, disk full %s" % (package if package == "good" else
                                                          "failing", phase),
                           "ENOSPC after %d bytes" % budget,
                           [Run(package, budget=budget), Run("good")]))
    out.append(Row("held_extraction", "%s held open by another program during the extraction"
                   % HELD, "held open (read sharing only)",
                   [Run("good", hold="extraction"), Run("good")], short=True))
    out.append(Row("held_rollback", "%s held open by another program during the rollback"
                   % HELD, "held open (read sharing only)",
                   [Run("wrong", hold="rollback"), Run("good")], short=True))
    out.append(Row("read_only_installed", "%s read-only in the installation" % READ_ONLY,
                   "read-only installed file",
                   [Run("good", read_only=True), Run("good")], short=True))
    out.append(Row("read_only_copy", "a read-only stale copy of %s in bak" % READ_ONLY,
                   "read-only backup copy",
                   [Run("wrong", prepare=stale_read_only_copy), Run("good")], short=True))
    out.append(Row("link_in_bak", "bak\\%s is a link to a file outside" % READ_ONLY,
                   "link inside bak",
                   [Run("wrong", prepare=link_in_bak), Run("good")], short=True))
    return [r for r in out if r.short or not short_only]


def short_names():
    # The disk rows of the short form are named by index; their budgets are found when they run.
    names = [r.name for r in rows(short_only=True)]
    for package in ("good", "wrong"):
        names += ["disk_%s_%d" % (package, i) for i in range(DISK_POINTS_SHORT)]
    return names


# --- Running --------------------------------------------------------------------------------

# Runs that start or stop a process named QRVMgr.exe take turns with every other test doing so on
# this machine, in any checkout (the end-to-end tests take the same lock): stopping the client
# ends the first process of that name anywhere.
CLIENT_LOCK = "/tmp/qrvupdater-client.lock"


@contextlib.contextmanager
def client_turn():
    with open(CLIENT_LOCK, "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield


class Campaign:
    def __init__(self, args, display):
        self.args = args
        self.display = display
        self.bin = os.path.abspath(args.bin)
        self.shim = os.path.abspath(args.shim)
        self.holder = os.path.abspath(args.holder)
        self.out = os.path.abspath(args.out)

    def setup(self, name):
        setup = qrvdemo.Setup(self.bin, os.path.join(self.out, name), big=2)
        setup.serve()
        # The listed files with the good package's digests, and with one wrong.
        setup.good_list = dict(setup.listed)
        setup.wrong_list = dict(setup.listed)
        setup.wrong_list[WRONG] = md5(b"not what the package holds")
        return setup

    def manifest(self, setup, package):
        setup.wrong_digest = package != "good"
        setup.listed = setup.good_list if package == "good" else setup.wrong_list
        try:
            return setup.manifest()
        finally:
            setup.listed = setup.good_list
            setup.wrong_digest = False

    def disk_roots(self, setup):
        return ":".join([setup.sysroot, setup.documents])

    def run_once(self, setup, run, tag):
        """Runs the updater once; returns (outcome, notes). Outcome: success, failed, download
        failed, killed."""
        env_extra = {}
        wrapper = []
        holder = None
        notes = []
        report = os.path.join(setup.out, tag + ".disk")
        if run.budget is not None:
            env_extra.update(FAULT_DISK_ROOTS=self.disk_roots(setup),
                             FAULT_DISK_BUDGET=str(run.budget), FAULT_DISK_REPORT=report)
        gdb_commands = []
        if run.kill is not None:
            gdb_commands += ["break UpdateMainForm::SetState if newState == %d" % run.kill,
                             "run", "kill", "quit"]
        held_path = setup.path(HELD)
        if run.hold == "extraction":
            holder = subprocess.Popen([self.holder, held_path], stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, env=setup.env)
            if holder.stdout.readline().strip() != b"held":
                raise AssertionError("the holder could not open " + held_path)
        elif run.hold == "rollback":
            fifo_dir = tempfile.mkdtemp(dir=setup.out)
            arm, ready = os.path.join(fifo_dir, "arm"), os.path.join(fifo_dir, "ready")
            os.mkfifo(arm)
            os.mkfifo(ready)
            holder = subprocess.Popen([self.holder, held_path, arm, ready],
                                      stdin=subprocess.PIPE, env=setup.env)
            # At the rollback's entry the program waits until the file is held.
            gdb_commands += ["break UpdateMainForm::SetState if newState == 7", "run",
                             "shell sh -c %s" % shlex.quote(
                                 "echo go > %s; read said < %s; test \"$said\" = held" % (
                                     shlex.quote(arm), shlex.quote(ready))),
                             "delete", "continue", "quit"]
        if gdb_commands:
            wrapper = ["gdb", "-q", "-batch", "-ex", "set pagination off",
                       "-ex", "handle SIGPIPE SIGUSR1 SIGUSR2 nostop noprint"]
            for c in gdb_commands:
                wrapper += ["-ex", c]
            wrapper += ["--args"]
        if run.budget is not None:
            env_extra["LD_PRELOAD"] = self.shim
        if run.read_only:
            os.chmod(setup.path(READ_ONLY), 0o444)
        saved_env = setup.env
        setup.env = dict(saved_env, **env_extra)
        # ASan's runtime need not come first when the shim is preloaded before it.
        setup.env["ASAN_OPTIONS"] = "verify_asan_link_order=0:" + setup.env.get("ASAN_OPTIONS", "")
        try:
            r = qrvdemo.UpdaterRun(setup, self.display, self.manifest(setup, run.package), tag=tag,
                                   wrapper=wrapper)
        finally:
            setup.env = saved_env
        try:
            r.click("update1")
            ended = r.wait_for(lambda: r.trace.visible("component_failed"), 300, shots=False)
            failed = r.trace.visible("component_failed")
            if ended and failed and r.proc.poll() is None:
                r.click("closebtn")
            code = r.finish(timeout=120, shots=False)
        finally:
            if holder:
                holder.stdin.close()
                holder.wait()
            if run.read_only:
                os.chmod(setup.path(READ_ONLY), 0o644)
        output = (qrvdemo.read(r.output.name) or b"").decode("utf-8", "replace")
        if run.kill is not None:
            if "Breakpoint 1," not in output:
                raise AssertionError("the run never reached state %d:\n%s" % (run.kill, output))
            outcome = "killed"
        elif failed:
            # The install panel shows from state 2 on: a failure after it is the installation's.
            outcome = "failed" if "component_install" in r.panels else "download failed"
        elif code == 0:
            outcome = "success"
        else:
            raise AssertionError("the run ended with %s and no panel:\n%s" % (code, output))
        if run.budget is not None and os.path.exists(report):
            first = first_refused_phase(setup, report)
            if first:
                notes.append("disk full " + first)
        return outcome, notes


def phase_of(setup, path):
    if path.startswith(setup.documents):
        return "download"
    rel = os.path.relpath(path, setup.install)
    if rel.startswith("bak" + os.sep):
        return "backup"
    if rel.startswith("log" + os.sep):
        return "log"
    if path.startswith(setup.install):
        return "extraction"
    return "agent deployment"


def read_report(path):
    """The shim's report: bytes used, whether the disk filled, the first refused file, and each
    file's (start, end, path) on the disk."""
    used, full, refused, files = 0, 0, None, []
    for line in (qrvdemo.read(path) or b"").decode("utf-8", "replace").splitlines():
        parts = line.split(" ", 3)
        if parts[0] == "used":
            used = int(parts[1])
        elif parts[0] == "full":
            full = int(parts[1])
        elif parts[0] == "refused":
            refused = line.split(" ", 1)[1]
        elif parts[0] == "file" and len(parts) == 4:
            files.append((int(parts[1]), int(parts[2]), parts[3]))
    return used, full, refused, files


def first_refused_phase(setup, report):
    _, full, refused, _ = read_report(report)
    if not full or not refused:
        return None
    return "in the " + phase_of(setup, refused)


# --- The property ---------------------------------------------------------------------------


class Ledger:
    """What the installation may hold: the bytes before the first run that did not end in
    success, and the digests of the last run whose verification passed."""

    def __init__(self, setup):
        self.setup = setup
        self.before = setup.snapshot()
        self.verified = None  # digests of the last successful run's manifest

    def check(self, run, outcome):
        """Problems found after a run that ended; the ledger moves on after a success."""
        setup = self.setup
        now = setup.snapshot()
        listed = setup.good_list if run.package == "good" else setup.wrong_list
        problems = []
        if outcome == "success":
            for name, digest in listed.items():
                if now[name] is None or md5(now[name]) != digest:
                    problems.append("%s does not verify after a success" % name)
            self.before = now
            self.verified = dict(listed)
            return problems
        bak = os.path.join(setup.install, "bak")
        for name in listed:
            data, earlier = now[name], self.before[name]
            if data is not None and self.verified and md5(data) == self.verified.get(name):
                continue
            if data == earlier:
                continue
            if earlier is None and (data is None or md5(data) == listed[name]):
                continue  # new in the update: the rollback leaves it
            copy = qrvdemo.read(os.path.join(bak, name.replace("\\", "/")))
            if copy is not None and copy == earlier:
                continue  # still owed: bak keeps the copy for the next run
            problems.append("%s holds neither its earlier bytes nor verified ones (%s)" % (
                name, "missing" if data is None else "%d bytes" % len(data)))
        return problems


def describe_installation(setup, ledger_before):
    now = setup.snapshot()
    names = setup.good_list
    same = sum(1 for n in names if now[n] == ledger_before[n])
    verified = sum(1 for n in names if now[n] is not None and md5(now[n]) == names[n])
    bak = os.path.join(setup.install, "bak")
    kept = sum(len(f) for _, _, f in os.walk(bak)) if os.path.isdir(bak) else 0
    text = "%d/%d as before, %d/%d verify v2" % (same, len(names), verified, len(names))
    if kept:
        text += ", bak kept (%d files)" % kept
    return text


def own_processes(root):
    """Processes whose program or command line lies under the row's folder."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            exe = os.readlink("/proc/%s/exe" % entry)
        except OSError:
            exe = ""
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                cmdline = f.read().decode("utf-8", "replace")
        except OSError:
            continue
        if exe.startswith(root) or root in cmdline:
            pids.append(int(entry))
    return pids


def end_row(setup):
    """Ends what the row left running (the client and agent the runs started), by process id;
    the server and holders are ended by the row itself. True when no updater was among them."""
    updaters = []
    for pid in own_processes(setup.out):
        try:
            exe = os.readlink("/proc/%d/exe" % pid)
        except OSError:
            exe = ""
        if exe.endswith("updater.exe") or "gdb" in os.path.basename(exe):
            updaters.append(pid)
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    for p in setup.procs:
        if p.poll() is None:
            p.terminate()
            p.wait()
    return not updaters


def run_row(campaign, row):
    with client_turn():
        return run_row_now(campaign, row)


def run_row_now(campaign, row):
    setup = campaign.setup(row.name)
    ledger = Ledger(setup)
    result = {"row": row, "runs": [], "problems": [], "last": ""}
    try:
        for i, run in enumerate(row.runs):
            if run.prepare:
                run.prepare(setup)
            before = dict(ledger.before)
            outcome, notes = campaign.run_once(setup, run, "run%d" % (i + 1))
            # A run killed as state 9 or 10 begins has passed its verification: it counts as a
            # success, and its files must verify.
            judged = "success" if outcome == "killed" and run.kill in (9, 10) else outcome
            problems = [] if judged == "killed" else ledger.check(run, judged)
            if row.name == "link_in_bak":
                outside = qrvdemo.read(os.path.join(setup.out, "outside.txt"))
                if outside != b"not the installation's\n":
                    problems.append("the file outside behind the link was changed")
                if any(os.path.islink(setup.path(n)) for n in setup.listed):
                    problems.append("a listed file became a link")
            result["runs"].append({"run": run, "outcome": outcome, "notes": notes,
                                   "holds": describe_installation(setup, before),
                                   "problems": problems})
            result["problems"] += ["run %d: %s" % (i + 1, p) for p in problems]
    finally:
        if not end_row(setup):
            result["problems"].append("an updater was still running after the row")
    return result


def measure_disk(campaign):
    """Bytes written by a good and a failing update on a disk with room, and where each file
    lies on it: the sweep's points are spread over them."""
    points = {}
    for package in ("good", "wrong"):
        with client_turn():
            setup = campaign.setup("measure_" + package)
            try:
                campaign.run_once(setup, Run(package, budget=-1), "measure")
                used, _, _, files = read_report(os.path.join(setup.out, "measure.disk"))
                spans = [(start, end, phase_of(setup, path)) for start, end, path in files]
            finally:
                end_row(setup)
        points[package] = (used, spans)
    return points


def measured_disk(campaign):
    """The measurement, taken once per build of the program: the rows of one ctest run share
    it."""
    program = os.path.join(campaign.bin, "updater")
    key = "%d %d" % (os.stat(program).st_mtime_ns, os.stat(program).st_size)
    cache = os.path.join(campaign.out, "disk_measure.json")
    try:
        with open(cache) as f:
            saved = json.load(f)
        if saved["key"] == key:
            return {p: (u, [tuple(x) for x in spans]) for p, (u, spans) in saved["points"].items()}
    except (OSError, ValueError, KeyError):
        pass
    points = measure_disk(campaign)
    os.makedirs(campaign.out, exist_ok=True)
    with open(cache, "w") as f:
        json.dump({"key": key, "points": points}, f)
    return points


def sweep(measured, count):
    """`count` budgets spread evenly through the bytes an update writes, and one where the disk
    fills just as the package application has written its last byte (so the verification, the
    rollback and the clean-up meet a full disk), each with the phase it falls in."""
    out = {}
    for package, (used, spans) in measured.items():
        applied = max((end for _, end, phase in spans
                       if phase in ("extraction", "agent deployment")), default=used)
        budgets = [used * (2 * k + 1) // (2 * (count - 1)) for k in range(count - 1)]
        points = []
        for b in budgets:
            phase = "at the start"
            for start, end, p in spans:
                if start <= b < end and p != "log":
                    phase = "during the " + p
            points.append((b, phase))
        points.append((applied, "as the package application ends (verification, rollback and "
                       "clean-up on a full disk)"))
        out[package] = points
    return out


SEEN = {"killed": "the window vanishes (killed)", "failed": "failure panel",
        "download failed": "failure panel (download failed)",
        "success": "client started, updater ends"}


def table(results):
    """One line per row: scenario, fault, what the user sees in the faulted run, what the
    installation holds after it, what the next runs do, and whether the property held."""
    lines = ["| scenario | fault | what the user sees | what the installation holds afterwards "
             "| what the next run does | property |", "|---|---|---|---|---|---|"]
    for res in results:
        row, runs = res["row"], res["runs"]
        first = runs[0] if runs else None
        seen = SEEN.get(first["outcome"], first["outcome"]) if first else ""
        if first and first["notes"]:
            seen += " (" + ", ".join(first["notes"]) + ")"
        holds = first["holds"] if first else ""
        nexts = "; ".join("%s: %s, then %s" % (r["run"].describe(), SEEN.get(r["outcome"],
                                                                             r["outcome"]),
                                                r["holds"]) for r in runs[1:])
        ok = "held" if not res["problems"] else "BROKEN: " + "; ".join(res["problems"])
        lines.append("| %s | %s | %s | %s | %s | %s |" % (row.scenario, row.fault, seen, holds,
                                                          nexts, ok))
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin")
    ap.add_argument("--shim")
    ap.add_argument("--holder")
    ap.add_argument("--out", default="build/faults")
    ap.add_argument("--row")
    ap.add_argument("--short", action="store_true")
    ap.add_argument("--list-short", action="store_true")
    args = ap.parse_args()
    if args.list_short:
        print("\n".join(short_names()))
        return 0
    for tool in ("gdb", "xdotool", "Xvfb"):
        if not any(os.access(os.path.join(d, tool), os.X_OK)
                   for d in os.environ.get("PATH", "").split(os.pathsep)):
            sys.exit("faults: %s is needed" % tool)
    display = qrvdemo.Display()
    results = []
    try:
        campaign = Campaign(args, display)
        wanted = None
        if args.row:
            wanted = {args.row}
        elif args.short:
            wanted = set(short_names())
        need_disk = wanted is None or any(w.startswith("disk_") for w in wanted)
        count = DISK_POINTS_FULL if wanted is None else DISK_POINTS_SHORT
        points = sweep(measured_disk(campaign), count) if need_disk else None
        all_rows = rows(disk_points=points)
        for row in all_rows:
            if wanted is not None and row.name not in wanted:
                continue
            res = run_row(campaign, row)
            results.append(res)
            print("%s: %s" % (row.name, "held" if not res["problems"] else
                              "; ".join(res["problems"])), file=sys.stderr)
    finally:
        display.close()
    print(table(results))
    broken = [r for r in results if r["problems"]]
    print("\nproperty held in %d/%d rows" % (len(results) - len(broken), len(results)))
    if wanted is not None and not results:
        print("no such row", file=sys.stderr)
        return 2
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
