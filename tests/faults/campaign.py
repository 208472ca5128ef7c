#!/usr/bin/env python3
"""The fault campaign: whole updates of the real program (version 1 installed, version 2's
package on our package server on 127.0.0.1, the window clicked under Xvfb as a person would),
each row a sequence of runs of which some are hit by a fault brought from outside the program:

- killed at the k-th file call after the backup began (a preloaded shim counts the program's
  writes, renames, unlinks, truncations, syncs and directory calls below the installation and
  kills the program before the k-th; the points are spread densely over every call of a good
  and of a failing update, states 4 to 10), and killed as a state begins (a debugger breakpoint);
  each kill is followed, from the same killed installation, by each of: a good run; a failing
  run, then a good run; the next release (version 3, which lists fewer files), good; the next
  release, failing;
- power cuts: the installation on ext4 in a loop device, the program frozen at a point (after
  the backup, during the extraction, after the verification, during the rollback and the
  clean-up, after a reported success or failure), the disk's image copied as a cut leaves it
  (see Ext4Disk), mounted with its journal replayed, and then a failing run and a good one on it;
- a full disk (a preloaded shim: the disk holds N more bytes, and no write succeeds once it is
  full) at points spread through the download, the backup, the extraction and the rollback, with
  a good package and with one that fails its verification, then a run on a disk with room;
- a listed installed file held open by another program, without write sharing, during the
  extraction and during the rollback;
- a read-only installed file, a read-only copy in bak and a link in bak;
- a disk that takes a listed file's new bytes but refuses to flush them (the shim fails its
  fsync with EIO): the run must not report success;
- with --wine-bin, the Windows build's updater.exe under Wine killed from outside as the k-th name
  appears under the installation (event_kill.py: inotify, then SIGKILL to the Wine process of
  updater.exe), in the backup and in the package application, each kill followed by the same four
  next runs under Wine.

After every run, every file that any manifest lists is checked (Ledger): it verifies against the
manifest of the last run that reported success, or holds exactly the bytes it had before the
first run that did not end in success (a file that did not exist then may be absent or verify
against a manifest that listed it). Right after a run that was killed or cut, with runs still to
follow, a file that is neither may instead have its earlier bytes in bak, for the next run to
restore, or (a file new in that run) be named in the backup record as added, for the next run to
remove. A run that reports success must have every listed file verified, on the disk itself
when a cut follows it. After every run the installation holds a whole updater.exe; after the
row nothing of it is left running. A failing run is one whose manifest lists a wrong digest for
version.txt.

The kills at a call run on one processor (taskset), so the program's work pool has one worker
and the k-th call is the same call in every run: a row replays alone by its name.

    campaign.py --bin DIR --shim FILE --kill-shim FILE --holder FILE [--wine-bin DIR]
                [--out DIR] [--row NAME | --short]
    campaign.py --wine-bin DIR [--out DIR] [--row wine_kill_...]   (the Wine rows alone)
    campaign.py --list-short

Without --row or --short it runs every row and prints the table (Markdown).
"""
import argparse
import contextlib
import copy
import fcntl
import hashlib
import json
import os
import re
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import types

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "demo"))
import qrvdemo  # noqa: E402
import qrvwine  # noqa: E402
from event_kill import EventKill  # noqa: E402

WRONG = "version.txt"  # the file whose listed digest is wrong in a failing run
HELD = "plugins\\chat.dll"  # the file another program holds open
READ_ONLY = "version.txt"
FLUSH_REFUSED = "plugins\\chat.dll"  # the file whose flushes the disk refuses
STATE_NAMES = {4: "backup", 5: "package application", 6: "verification", 7: "rollback",
               8: "failure panel", 9: "success", 10: "clean-up"}
DISK_POINTS = 15
# Kill points at a call: at most this many over a good update and over a failing one's
# rollback and clean-up.
KILL_POINTS_GOOD = 80
KILL_POINTS_FAILING = 40
# What follows a kill, each from the same killed installation.
BRANCHES = [("good", [("v2", "good")]),
            ("failing, then good", [("v2", "wrong"), ("v2", "good")]),
            ("next release, good", [("v3", "good")]),
            ("next release, failing", [("v3", "wrong")])]
# What follows a power cut, on the cut's disk.
AFTER_CUT = [("failing, then good", [("v2", "wrong"), ("v2", "good")])]


def md5(data):
    return hashlib.md5(data).hexdigest()


# --- Releases -----------------------------------------------------------------------------------


class Release:
    """A manifest and its package: the good digests, and the failing manifest's (one wrong)."""

    def __init__(self, name, version, manifest_text):
        self.name = name
        self.version = version
        self.manifest_text = manifest_text
        doc = json.loads(manifest_text)
        self.good = {e["file_name"]: e["md5"] for e in doc["update_info"]["file_list"]}
        self.wrong = dict(self.good)
        self.wrong[WRONG] = md5(b"not what the package holds")

    def listed(self, package):
        return self.good if package == "good" else self.wrong

    def manifest(self, package):
        if package == "good":
            return self.manifest_text
        doc = json.loads(self.manifest_text)
        doc["update_info"]["file_list"] = [{"file_name": n, "md5": d}
                                           for n, d in sorted(self.wrong.items())]
        return json.dumps(doc, ensure_ascii=False)


def next_release(setup, base):
    """Version 3, made by mkrelease from version 1's tree to version 3's: the next release the
    client offers. Its tree has no plugins/effects.dll, so its manifest lists fewer files."""
    v3 = qrvdemo.installation_files(getattr(setup, "programs", setup.bin), "3.0.0")
    tree = os.path.join(setup.release, "3.0.0")
    qrvdemo.write_tree(tree, v3)
    made = os.path.join(setup.release, "out3")
    p = setup.tool_path
    res = setup.tool("mkrelease", "--from", p(setup.trees["1.0.0"]), "--to", p(tree), "--name",
                     "qrv", "--version", "3.0.0", "--client-version", "1.0.0", "--base-url", base,
                     "--notes", p(setup.notes), "--code-page", setup.code_page, "--out", p(made))
    if res.returncode != 0:
        raise SystemExit("mkrelease failed for version 3:\n" + res.stdout.decode() +
                         res.stderr.decode())
    shutil.copyfile(os.path.join(made, "qrv_3.0.0.zip"), os.path.join(setup.www, "qrv_3.0.0.zip"))
    setup.v3 = v3
    return Release("v3", "3.0.0", qrvdemo.read(os.path.join(made, "qrv_3.0.0.json")).decode(
        setup.text_encoding))


# --- Rows ---------------------------------------------------------------------------------------


class Run:
    """One run of a row: the release and package it gets (good or failing its verification) and
    the fault."""

    def __init__(self, package="good", release="v2", kill=None, at=None, cut=None, budget=None,
                 hold=None, read_only=False, prepare=None, event=None, flush_refused=False):
        self.package = package  # "good" or "wrong" (a listed digest the package does not match)
        self.release = release  # "v2" or "v3"
        self.kill = kill  # state number at whose entry the run is killed
        self.at = at  # a Call: the run kills itself before that call
        self.cut = cut  # a Cut: where the power goes
        self.budget = budget  # bytes the disk still holds; None for a disk with room
        self.hold = hold  # "extraction" (held from the start) or "rollback" (from state 7 on)
        self.read_only = read_only  # the installed READ_ONLY file is read-only during the run
        self.prepare = prepare  # called with the setup before the run
        self.event = event  # a Name: the run is killed from outside as that name appears
        self.flush_refused = flush_refused  # the disk refuses FLUSH_REFUSED's flushes

    def describe(self):
        parts = ["%s%s" % ("good" if self.package == "good" else "failing",
                           "" if self.release == "v2" else " (next release)")]
        if self.kill is not None:
            parts.append("killed at state %d" % self.kill)
        if self.at is not None:
            parts.append("killed before %s" % self.at.describe())
        if self.cut is not None:
            parts.append("power cut %s" % self.cut.describe())
        if self.event is not None:
            parts.append("killed as %s" % self.event.describe())
        if self.budget is not None:
            parts.append("disk full after %s bytes" % self.budget)
        if self.hold:
            parts.append("%s held during %s" % (HELD, self.hold))
        if self.read_only:
            parts.append("%s read-only" % READ_ONLY)
        if self.flush_refused:
            parts.append("flushes of %s refused" % FLUSH_REFUSED)
        return ", ".join(parts)

    def faulted(self):
        return (self.kill is not None or self.at is not None or self.cut is not None or
                self.event is not None)

    def passed_verification(self):
        """Whether the fault came after this run's verification passed (a good package killed or
        cut in state 9 or 10): whether it counts as a success depends on where the program
        commits, so its files may verify against its manifest or hold their earlier bytes."""
        if self.package != "good":
            return False
        state = self.kill
        if self.at is not None:
            state = self.at.state
        if self.cut is not None:
            state = self.cut.state
        return state in (9, 10)


class Call:
    """The k-th counted file call of an update, as the measuring run saw it."""

    def __init__(self, number, op, path, state):
        self.number, self.op, self.path, self.state = number, op, path, state

    def describe(self):
        return "call %d (%s %s, state %s)" % (self.number, self.op, self.path, self.state)


class Cut:
    """Where a power cut lands: at a state's entry ("state"), before a counted call ("call"), or
    once the run has ended ("after")."""

    def __init__(self, kind, state, call=None, text=""):
        self.kind, self.state, self.call, self.text = kind, state, call, text

    def describe(self):
        if self.kind == "call":
            return "before " + self.call.describe()
        return self.text


class Row:
    """A row: its first runs, then (when it has branches) each branch from the installation the
    first runs left."""

    def __init__(self, name, scenario, fault, runs, short=False, branches=None, power=False,
                 wine=False):
        self.name = name
        self.scenario = scenario
        self.fault = fault
        self.runs = runs
        self.short = short
        self.branches = branches or []  # (label, [Run])
        self.power = power
        self.wine = wine  # updater.exe under Wine (the Windows build)


def branches(spec):
    return [(label, [Run(package, release) for release, package in runs])
            for label, runs in spec]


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


def spread(calls, cap):
    """Up to `cap` calls: every call that is not a write and the first and last write of each
    file come first, then writes evenly between them."""
    marks = []
    for i, c in enumerate(calls):
        edge = (c.op != "write" or i == 0 or calls[i - 1].path != c.path or
                i + 1 == len(calls) or calls[i + 1].path != c.path)
        if edge:
            marks.append(c)
    if len(marks) >= cap:
        return [marks[(2 * j + 1) * len(marks) // (2 * cap)] for j in range(cap)]
    chosen = {c.number for c in marks}
    rest = [c for c in calls if c.number not in chosen]
    extra = cap - len(marks)
    for j in range(min(extra, len(rest))):
        chosen.add(rest[(2 * j + 1) * len(rest) // (2 * min(extra, len(rest)))].number)
    return [c for c in calls if c.number in chosen]


def middle(calls, state, fraction=0.5):
    pool = [c for c in calls if c.state == state]
    return pool[min(len(pool) - 1, int(len(pool) * fraction))] if pool else None


def kill_rows(measured):
    """The kills at a call: over every state of a good update, and over the rollback and the
    clean-up of a failing one (its states 4 to 6 are the good update's)."""
    out = []
    good, wrong = measured["good"], measured["wrong"]
    rolling = [c for c in wrong if c.state in (7, 10, 8)]
    for package, calls, cap in (("good", good, KILL_POINTS_GOOD),
                                ("failing", rolling, KILL_POINTS_FAILING)):
        for c in spread(calls, cap):
            out.append(kill_row("kill_%s_k%d" % (package, c.number), package, c))
    return out


def kill_row(name, package, call, short=False):
    p = "good" if package == "good" else "wrong"
    return Row(name, "%s update killed before %s" % (package, call.describe()),
               "SIGKILL at call %d" % call.number, [Run(p, at=call)], short=short,
               branches=branches(BRANCHES))


def short_kill_rows(measured):
    out = []
    c = middle(measured["good"], 5)
    if c:
        out.append(kill_row("kill_good_extraction", "good", c, short=True))
    c = middle([x for x in measured["wrong"] if x.state in (7, 10, 8)], 7)
    if c:
        out.append(kill_row("kill_failing_rollback", "failing", c, short=True))
    return out


def cut_rows(measured):
    good, wrong = measured["good"], measured["wrong"]
    rolling = [c for c in wrong if c.state in (7, 10, 8)]
    points = [
        ("cut_after_backup", "good", Cut("state", 5, text="after the backup (state 5 begins)")),
        ("cut_after_backup_failing", "wrong",
         Cut("state", 5, text="after the backup (state 5 begins)")),
    ]
    for label, fraction in (("early", 0.2), ("mid", 0.5), ("late", 0.9)):
        c = middle(good, 5, fraction)
        if c:
            points.append(("cut_extraction_" + label, "good", Cut("call", 5, c)))
    points += [
        ("cut_after_verification", "good",
         Cut("state", 9, text="after the verification passed (state 9 begins)")),
        ("cut_after_verification_failing", "wrong",
         Cut("state", 7, text="after the verification failed (state 7 begins)")),
    ]
    for label, fraction in (("early", 0.1), ("late", 0.8)):
        c = middle(rolling, 7, fraction)
        if c:
            points.append(("cut_rollback_" + label, "wrong", Cut("call", 7, c)))
    c = middle(good, 10)
    if c:
        points.append(("cut_cleanup", "good", Cut("call", 10, c)))
    points += [
        ("cut_after_success", "good", Cut("after", 9, text="after the run reported success")),
        ("cut_after_failure", "wrong", Cut("after", 8, text="after the run reported failure")),
    ]
    out = []
    for name, package, cut in points:
        out.append(Row(name, "%s update, power cut %s" % (
            "good" if package == "good" else "failing", cut.describe()),
            "power cut (ext4 image copied, journal replayed)", [Run(package, cut=cut)],
            short=name in SHORT_MEASURED,
            branches=branches(AFTER_CUT), power=True))
    return out + [method_row()]


def method_row():
    return Row("cut_method", "the cut itself: a file written without a sync and one synced, "
               "then the image copied", "power cut (method check)", [], power=True)


def rows(short_only=False, disk_points=None, measured=None):
    out = []
    if measured:
        out += cut_rows(measured) + short_kill_rows(measured)
    else:
        out.append(method_row())
    for state in range(4, 11):
        first = "wrong" if state in (7, 8) else "good"
        out.append(Row("kill_state_%d" % state, "killed as state %d (%s) begins" % (
            state, STATE_NAMES[state]), "kill at state %d" % state, [Run(first, kill=state)],
            branches=branches(BRANCHES)))
    for package in ("good", "wrong"):
        points = disk_points.get(package, []) if disk_points else []
        for i, (budget, phase) in enumerate(points):
            # The last point, as the package application ends, is the same in every sweep.
            out.append(Row("disk_%s_%s" % (package, "end" if i + 1 == len(points) else i),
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
    out.append(Row("flush_refused", "the disk refuses the flushes of %s" % FLUSH_REFUSED,
                   "fsync fails (EIO)", [Run("good", flush_refused=True), Run("good")],
                   short=True))
    if measured:
        out += kill_rows(measured)
    return [r for r in out if r.short or not short_only]


# The sample ctest runs: one kill at a call in the extraction and one in the rollback, each with
# its four branches; the cut after a reported success and the cut's own check; the disk filling
# as the package application ends, with each package; and every held, read-only and link row.
SHORT_MEASURED = ["kill_good_extraction", "kill_failing_rollback", "cut_after_success",
                  "cut_method"]


def short_names():
    # The rows found by measuring and the disk rows are named before they are measured.
    names = SHORT_MEASURED + [r.name for r in rows(short_only=True)]
    return names + ["disk_good_end", "disk_wrong_end"]


# --- Running ------------------------------------------------------------------------------------

# Runs that start or stop a process named QRVMgr.exe take turns with every other test doing so on
# this machine, in any checkout (the end-to-end tests take the same lock): stopping the client
# ends the first process of that name anywhere.
CLIENT_LOCK = "/tmp/qrvupdater-client.lock"


@contextlib.contextmanager
def client_turn():
    with open(CLIENT_LOCK, "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield


def one_processor():
    """The processor the kills at a call run on: one, so that the work pool has one worker."""
    return str(sorted(os.sched_getaffinity(0))[-1])


class Fifo:
    """A FIFO the program (or its debugger) writes one line into when it stops at a point."""

    def __init__(self, path):
        self.path = path
        os.mkfifo(path)
        # Opened for writing too, so that reading never sees an end before the line comes.
        self.fd = os.open(path, os.O_RDWR | os.O_NONBLOCK)

    def wait_line(self, proc, timeout):
        deadline = time.time() + timeout
        data = b""
        while time.time() < deadline:
            ready, _, _ = select.select([self.fd], [], [], 0.5)
            if ready:
                data += os.read(self.fd, 64)
                if b"\n" in data:
                    return True
            elif proc.poll() is not None:
                return False
        return False

    def close(self):
        os.close(self.fd)


class Campaign:
    def __init__(self, args, display):
        self.args = args
        self.display = display
        # The native programs; a campaign of Wine rows alone runs without them.
        self.bin, self.shim, self.kill_shim, self.holder = (
            os.path.abspath(p) if p else None
            for p in (args.bin, args.shim, args.kill_shim, args.holder))
        self.out = os.path.abspath(args.out)
        self.cpu = one_processor()
        self.wine = None

    def under_wine(self):
        """The campaign's Wine side, with its prefix, made on first use."""
        if self.wine is None:
            if not self.args.wine_bin:
                raise SystemExit("faults: the Wine rows need --wine-bin (the Windows build's bin)")
            self.wine = WineCampaign(self)
        return self.wine

    def setup(self, name):
        setup = qrvdemo.Setup(self.bin, os.path.join(self.out, name), big=2)
        base = setup.serve()
        setup.releases = {"v2": Release("v2", "2.0.0", setup.manifest_text),
                          "v3": next_release(setup, base)}
        setup.good_list = dict(setup.releases["v2"].good)
        return setup

    def disk_roots(self, setup):
        return ":".join([setup.sysroot, setup.documents])

    def kill_env(self, setup, log=None, at=None, stop_fifo=None):
        env = dict(FAULT_KILL_EXE="updater.exe", FAULT_KILL_ROOTS=self.disk_roots(setup),
                   FAULT_KILL_TRIGGER=os.path.join(setup.install, "bak"))
        if log:
            env["FAULT_KILL_LOG"] = log
        if at is not None:
            env["FAULT_KILL_AT"] = str(at)
        if stop_fifo:
            env.update(FAULT_KILL_ACTION="stop", FAULT_KILL_NOTIFY=stop_fifo)
        return env

    def run_once(self, setup, run, tag, measure_log=None, disk=None):
        """Runs the updater once; returns (outcome, notes). Outcome: success, failed, download
        failed, killed, cut."""
        env_extra = {}
        wrapper = []
        holder = None
        notes = []
        fifo = resume = None
        report = os.path.join(setup.out, tag + ".disk")
        preload = None
        if run.budget is not None:
            env_extra.update(FAULT_DISK_ROOTS=self.disk_roots(setup),
                             FAULT_DISK_BUDGET=str(run.budget), FAULT_DISK_REPORT=report)
            preload = self.shim
        if run.flush_refused:
            env_extra["FAULT_FLUSH_REFUSED"] = os.path.realpath(setup.path(FLUSH_REFUSED))
            preload = self.shim
        gdb_commands = []
        if run.kill is not None:
            gdb_commands += ["break UpdateMainForm::SetState if newState == %d" % run.kill,
                             "run", "kill", "quit"]
        if run.at is not None:
            wrapper = ["taskset", "-c", self.cpu]
            env_extra.update(self.kill_env(setup, at=run.at.number))
            preload = self.kill_shim
        if run.cut is not None and run.cut.kind != "after":
            fifo = Fifo(os.path.join(setup.out, tag + ".stopped"))
            if run.cut.kind == "call":
                wrapper = ["taskset", "-c", self.cpu]
                env_extra.update(self.kill_env(setup, at=run.cut.call.number,
                                               stop_fifo=fifo.path))
                preload = self.kill_shim
            else:
                resume = os.path.join(setup.out, tag + ".resume")
                os.mkfifo(resume)
                gdb_commands += [
                    "break UpdateMainForm::SetState if newState == %d" % run.cut.state, "run",
                    "shell sh -c %s" % shlex.quote("echo stopped > %s; read go < %s" % (
                        shlex.quote(fifo.path), shlex.quote(resume))),
                    "kill", "quit"]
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
        script = None
        if measure_log:
            # Every state's entry is marked in the shim's log, between the calls it counts.
            wrapper = ["taskset", "-c", self.cpu]
            env_extra.update(self.kill_env(setup, log=measure_log))
            script = os.path.join(setup.out, tag + ".gdb")
            with open(script, "w") as f:
                f.write("set environment LD_PRELOAD=%s\n"
                        "break UpdateMainForm::SetState\ncommands\nsilent\n"
                        "call (void)fault_kill_mark(newState)\ncontinue\nend\nrun\nquit\n"
                        % self.kill_shim)
        if gdb_commands or script:
            wrapper = wrapper + ["gdb", "-q", "-batch", "-ex", "set pagination off",
                                 "-ex", "handle SIGPIPE SIGUSR1 SIGUSR2 nostop noprint"]
            for c in gdb_commands:
                wrapper += ["-ex", c]
            if script:
                wrapper += ["-x", script]
            wrapper += ["--args"]
        elif preload:
            env_extra["LD_PRELOAD"] = preload
        if run.read_only:
            os.chmod(setup.path(READ_ONLY), 0o444)
        saved_env = setup.env
        setup.env = dict(saved_env, **env_extra)
        # ASan's runtime need not come first when a shim is preloaded before it.
        setup.env["ASAN_OPTIONS"] = "verify_asan_link_order=0:" + setup.env.get("ASAN_OPTIONS", "")
        release = setup.releases[run.release]
        try:
            r = qrvdemo.UpdaterRun(setup, self.display, release.manifest(run.package), tag=tag,
                                   wrapper=wrapper)
        finally:
            setup.env = saved_env
        cut_image = None
        try:
            r.click("update1")
            if fifo:
                if not fifo.wait_line(r.proc, 300):
                    raise AssertionError("the run never reached the cut %s" % run.cut.describe())
                if run.cut.kind == "call":
                    # The line comes just before the program stops itself.
                    os.waitid(os.P_PID, r.proc.pid, os.WSTOPPED | os.WNOWAIT)
                cut_image = disk.cut(tag)
                if run.cut.kind == "call":
                    os.kill(r.proc.pid, signal.SIGKILL)
                else:
                    with open(resume, "w") as f:
                        f.write("go\n")
            ended = r.wait_for(lambda: r.trace.visible("component_failed"), 300, shots=False)
            failed = r.trace.visible("component_failed")
            if ended and failed and r.proc.poll() is None:
                r.click("closebtn")
            code = r.finish(timeout=120, shots=False)
        finally:
            if fifo:
                fifo.close()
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
        elif run.at is not None:
            if code != -signal.SIGKILL:
                raise AssertionError("the run never reached %s (it ended with %s):\n%s" % (
                    run.at.describe(), code, output[-3000:]))
            outcome = "killed"
        elif cut_image:
            outcome = "cut"
        elif failed:
            # The install panel shows from state 2 on: a failure after it is the installation's.
            outcome = "failed" if "component_install" in r.panels else "download failed"
        elif code == 0:
            outcome = "success"
        else:
            raise AssertionError("the run ended with %s and no panel:\n%s" % (code, output))
        if run.cut is not None:
            if run.cut.kind == "after":
                cut_image = disk.cut(tag)
            stop_programs(setup)
            disk.replace(cut_image)
            notes.append("the cut's disk mounted")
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
    """The disk shim's report: bytes used, whether the disk filled, the first refused file, and
    each file's (start, end, path) on the disk."""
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


# --- Power cuts ---------------------------------------------------------------------------------


class Ext4Disk:
    """The row's sysroot (the installation, the agent, the service database) and documents
    folder (the download) on ext4 in a loop device, and the cut: the image as the device holds
    it at one moment, which is what a power loss leaves.

    How the cut is taken. The file system is mounted with a ten-minute journal commit interval
    (commit=600), and the kernel writes dirty pages back only once they are ten minutes old
    (vm.dirty_expire_centisecs, raised to that for the campaign when it is lower), so within a
    run nothing reaches the device unless the program forces it: an fsync writes the file's data
    and commits the journal. The loop device writes what reaches it into its backing file on the
    host; that file, read while the program is frozen (SIGSTOP from the kill shim, or a debugger
    breakpoint) and before the file system is unmounted, holds exactly what the device holds.
    The copy is then attached to a loop device of its own and mounted, which replays its
    journal, over the same paths, and the next runs work on it. cut_method shows that the cut
    finds the hole it must: a file written without a sync is empty in the copy, one synced is
    whole."""

    SIZE = 512 * 1024 * 1024

    def __init__(self, setup):
        self.setup = setup
        self.base = os.path.join(setup.out, "ext4")
        self.mnt = os.path.join(self.base, "mnt")
        self.image = os.path.join(self.base, "disk.img")
        self.dev = None
        self.bound = []
        os.makedirs(self.mnt)
        with open(self.image, "wb") as f:
            f.truncate(self.SIZE)
        # Inode tables and journal made at once: no background initialisation writes.
        sh("mkfs.ext4", "-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0", self.image)
        self.attach(self.image)
        for d in self.trees():
            shutil.copytree(d, os.path.join(self.mnt, os.path.basename(d)), symlinks=True)
            qrvdemo.rmtree(d)
            os.makedirs(d)
        self.bind()
        sh("sync", "-f", self.mnt)

    def trees(self):
        return [self.setup.sysroot, self.setup.documents]

    def attach(self, image):
        self.dev = sh("losetup", "-f", "--show", image).strip()
        sh("mount", "-t", "ext4", "-o", "commit=600", self.dev, self.mnt)

    def bind(self):
        for d in self.trees():
            sh("mount", "--bind", os.path.join(self.mnt, os.path.basename(d)), d)
            self.bound.append(d)

    def detach(self):
        for d in reversed(self.bound):
            umount(d)
        self.bound = []
        if self.dev:
            umount(self.mnt)
            sh("losetup", "-d", self.dev)
            self.dev = None

    def cut(self, tag):
        copy_path = os.path.join(self.base, tag + ".cut.img")
        sh("cp", "--sparse=always", self.image, copy_path)
        return copy_path

    def replace(self, image):
        """The cut's image in place of the running disk, mounted over the same paths."""
        self.detach()
        os.remove(self.image)
        self.image = image
        self.attach(image)
        self.bind()
        sh("sync", "-f", self.mnt)

    def close(self):
        self.detach()
        qrvdemo.rmtree(self.base)


def sh(*args):
    res = subprocess.run(list(args), capture_output=True, text=True)
    if res.returncode != 0:
        raise AssertionError("%s failed: %s" % (" ".join(args), res.stderr.strip()))
    return res.stdout


def umount(path):
    for _ in range(50):
        if subprocess.run(["umount", path], capture_output=True).returncode == 0:
            return
        time.sleep(0.1)
    sh("umount", "-l", path)


@contextlib.contextmanager
def slow_writeback():
    """Dirty pages written back only once ten minutes old, for the cuts; restored after."""
    knob = "/proc/sys/vm/dirty_expire_centisecs"
    saved = qrvdemo.read(knob)
    raised = saved is not None and int(saved) < 60000
    if raised:
        with open(knob, "w") as f:
            f.write("60000\n")
    try:
        yield
    finally:
        if raised:
            with open(knob, "wb") as f:
                f.write(saved)


def check_method(setup, disk):
    """The cut finds the hole it must: data written without a sync is not in the copy."""
    unsynced = os.path.join(setup.documents, "unsynced.bin")
    synced = os.path.join(setup.documents, "synced.bin")
    data = os.urandom(256 * 1024)
    with open(unsynced, "wb") as f:
        f.write(data)
    with open(synced, "wb") as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
    disk.replace(disk.cut("method"))
    problems = []
    if qrvdemo.read(unsynced) == data:
        problems.append("a file written without a sync survived the cut whole: the cut shows "
                        "nothing")
    if qrvdemo.read(synced) != data:
        problems.append("a synced file did not survive the cut")
    found = qrvdemo.read(unsynced)
    for p in (unsynced, synced):
        if os.path.exists(p):
            os.remove(p)
    return problems, "in the copy: the unsynced file %s of %d, the synced one %s" % (
        "absent" if found is None else "holds %d bytes" % len(found), len(data),
        "whole" if not problems[-1:] or "synced file did" not in problems[-1] else "damaged")


# --- The property -------------------------------------------------------------------------------


def all_names(setup):
    names = set()
    for rel in setup.releases.values():
        names |= set(rel.good)
    for tree in (setup.v2, setup.v3):
        names |= {n.replace("/", "\\") for n in tree}
    return names


def snapshot(setup):
    return {n: qrvdemo.read(setup.path(n)) for n in all_names(setup)}


class Ledger:
    """What the installation may hold: the bytes before the first run that did not end in
    success, the digests of the last run that reported success (and of runs cut or killed after
    their verification passed since), and every digest a good manifest that ran gave a file."""

    def __init__(self, setup):
        self.setup = setup
        self.before = snapshot(setup)
        self.verified = []  # digests of the last successful run's manifest, and candidates
        self.known = {}  # name -> digests a good manifest of a run gave it

    def copy(self):
        other = copy.copy(self)
        other.verified = list(self.verified)
        other.known = {n: set(d) for n, d in self.known.items()}
        return other

    def note_run(self, run):
        for name, digest in self.setup.releases[run.release].good.items():
            self.known.setdefault(name, set()).add(digest)

    def check(self, run, outcome, owed_ok):
        """Problems after a run; the ledger moves on after a success."""
        setup = self.setup
        now = snapshot(setup)
        listed = setup.releases[run.release].listed(run.package)
        problems = []
        if outcome != "success" and run.passed_verification():
            self.verified.append(dict(listed))
        if outcome == "success":
            for name, digest in listed.items():
                if now.get(name) is None or md5(now[name]) != digest:
                    problems.append("%s does not verify after a success" % name)
        bak = os.path.join(setup.install, "bak")
        for name in sorted(self.before):
            if outcome == "success" and name in listed:
                continue
            data, earlier = now[name], self.before[name]
            if data is not None and any(md5(data) == v.get(name) for v in self.verified):
                continue
            if data == earlier:
                continue
            if earlier is None and (data is None or md5(data) in self.known.get(name, ())):
                continue  # new in an update: the rollback may leave it
            if owed_ok:
                copy_ = qrvdemo.read(os.path.join(bak, name.replace("\\", "/")))
                if copy_ is not None and copy_ == earlier:
                    continue  # still owed: bak keeps the copy for the next run
                if earlier is None and name.lower() in recorded_added(bak):
                    # New in the run and named in the record as added: the next run removes it
                    # unless it verifies (a cut can leave its name on the disk without its data).
                    continue
            problems.append("%s holds neither its earlier bytes nor verified ones (%s)" % (
                name, "missing" if data is None else "%d bytes" % len(data)))
        if outcome == "success":
            self.before = now
            self.verified = [dict(listed)]
        return problems


def recorded_added(bak):
    """The names (lower case) that the backup record in bak names as added by its run; none when
    there is no whole record."""
    text = qrvdemo.read(os.path.join(bak, "owed.~qrvtmp"))
    if text is None:
        return set()
    lines = text.decode("utf-8", "replace").split("\n")
    if "end" not in lines:
        return set()
    return {line.split(" ", 2)[2].lower() for line in lines
            if line.startswith("added ") and line.count(" ") >= 2}


def updater_whole(setup):
    """Whether the installation holds a whole updater.exe (every release carries the same)."""
    return qrvdemo.read(setup.path("updater.exe")) == setup.v1["updater.exe"]


def describe_installation(setup, ledger_before):
    now = snapshot(setup)
    names = sorted(ledger_before)
    same = sum(1 for n in names if now[n] == ledger_before[n])
    text = "%d/%d as before" % (same, len(names))
    for rel in ("v2", "v3"):
        good = setup.releases[rel].good
        verified = sum(1 for n in good if now.get(n) is not None and md5(now[n]) == good[n])
        text += ", %d/%d verify %s" % (verified, len(good), rel)
    bak = os.path.join(setup.install, "bak")
    kept = sum(len(f) for _, _, f in os.walk(bak)) if os.path.isdir(bak) else 0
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


def stop_programs(setup):
    """Ends, by process id, what the row's runs started (the client, the agent), but not the
    row's own package server: before the installation is put back for another branch or a cut's
    disk is mounted."""
    if isinstance(setup, qrvwine.WineSetup):
        setup.prefix.end_all()  # the client and the agent, started by the updater under Wine
        return
    keep = {p.pid for p in setup.procs}
    for pid in own_processes(setup.out):
        if pid in keep:
            continue
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    for _ in range(100):
        if not [p for p in own_processes(setup.out) if p not in keep]:
            break
        time.sleep(0.05)


def end_row(setup):
    """Ends what the row left running (the client and agent the runs started), by process id;
    the server and holders are ended by the row itself. True when no updater was among them."""
    if isinstance(setup, qrvwine.WineSetup):
        left = wine_updater_pids(setup)
        setup.close()
        return not left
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


class Saved:
    """The installation, the agent and the download folder as a kill left them, to start each
    branch from."""

    def __init__(self, setup):
        self.setup = setup
        self.dir = os.path.join(setup.out, "saved")
        for i, d in enumerate(self.trees()):
            shutil.copytree(d, os.path.join(self.dir, str(i)), symlinks=True)

    def trees(self):
        # Under Wine the row's trees lie in the prefix: the installation, the agent, the
        # download folder.
        return getattr(self.setup, "saved_trees", None) or [self.setup.sysroot,
                                                            self.setup.documents]

    def restore(self):
        for i, d in enumerate(self.trees()):
            qrvdemo.rmtree(d)
            shutil.copytree(os.path.join(self.dir, str(i)), d, symlinks=True)


def run_row(campaign, row):
    if row.wine:
        # Under Wine the client is a process of the row's own prefix, which nothing outside it
        # stops by name: no turn to take.
        return run_row_now(campaign.under_wine(), row)
    with client_turn():
        if row.power:
            with slow_writeback():
                return run_row_now(campaign, row)
        return run_row_now(campaign, row)


def run_sequence(campaign, setup, ledger, runs, tag, final, disk, row):
    """Runs one after another, each checked; returns their records and problems. `final`: the
    last of them ends the row (no run follows to settle what it owes)."""
    records, problems = [], []
    for i, run in enumerate(runs):
        if run.prepare:
            run.prepare(setup)
        before = dict(ledger.before)
        ledger.note_run(run)
        outcome, notes = campaign.run_once(setup, run, "%s%d" % (tag, i + 1), disk=disk)
        last = final and i + 1 == len(runs)
        owed_ok = not last and (run.faulted() or run.budget is not None or run.hold)
        found = ledger.check(run, outcome, owed_ok)
        if row.name == "link_in_bak":
            outside = qrvdemo.read(os.path.join(setup.out, "outside.txt"))
            if outside != b"not the installation's\n":
                found.append("the file outside behind the link was changed")
            if any(os.path.islink(setup.path(n)) for n in setup.good_list):
                found.append("a listed file became a link")
        if run.flush_refused and outcome == "success":
            found.append("a run whose new data the disk would not flush reported success")
        whole = updater_whole(setup)
        if not whole:
            found.append("updater.exe is %s" % (
                "missing" if not os.path.exists(setup.path("updater.exe")) else "not whole"))
        records.append({"run": run, "outcome": outcome, "notes": notes,
                        "holds": describe_installation(setup, before), "problems": found,
                        "whole": whole})
        problems += found
        if not whole:
            break  # nothing can start the next run
    return records, problems


def run_row_now(campaign, row):
    setup = campaign.setup(row.name)
    disk = None
    result = {"row": row, "runs": [], "branches": [], "problems": [], "last": ""}
    try:
        if row.power:
            disk = Ext4Disk(setup)
        if row.name == "cut_method":
            problems, holds = check_method(setup, disk)
            result["problems"] += problems
            result["method"] = holds
            return result
        ledger = Ledger(setup)
        records, problems = run_sequence(campaign, setup, ledger, row.runs, "run",
                                         not row.branches, disk, row)
        result["runs"] = records
        result["problems"] += ["run %d: %s" % (i + 1, p) for i, r in enumerate(records)
                               for p in r["problems"]]
        if row.branches and records and records[-1].get("whole", True):
            stop_programs(setup)
            saved = Saved(setup) if len(row.branches) > 1 else None
            start = ledger.copy()
            for j, (label, runs) in enumerate(row.branches):
                if j:
                    stop_programs(setup)
                    saved.restore()
                records, problems = run_sequence(campaign, setup, start.copy(), runs,
                                                 "b%d_" % (j + 1), True, disk, row)
                result["branches"].append((label, records))
                result["problems"] += ["then %s, run %d: %s" % (label, i + 1, p)
                                       for i, r in enumerate(records) for p in r["problems"]]
    finally:
        if not end_row(setup):
            result["problems"].append("an updater was still running after the row")
        if disk:
            disk.close()
        if not result["problems"]:
            qrvdemo.rmtree(setup.out)  # a row that broke keeps its folder, to be looked at
    return result


# --- Measuring ----------------------------------------------------------------------------------


def measure_calls(campaign):
    """The counted file calls of a good and of a failing update, each with the state it belongs
    to (relative paths), for the kills and the cuts at a call."""
    out = {}
    for package in ("good", "wrong"):
        with client_turn():
            setup = campaign.setup("measure_calls_" + package)
            log = os.path.join(setup.out, "calls.log")
            try:
                campaign.run_once(setup, Run(package), "measure", measure_log=log)
                calls, state = [], None
                for line in (qrvdemo.read(log) or b"").decode("utf-8", "replace").splitlines():
                    parts = line.split(" ", 2)
                    if parts[0] == "state":
                        state = int(parts[1])
                    elif len(parts) == 3:
                        path = parts[2]
                        for root, name in ((setup.install, ""), (setup.sysroot, "C:"),
                                           (setup.documents, "Documents")):
                            if path.startswith(root + "/"):
                                path = os.path.join(name, os.path.relpath(path, root))
                                break
                        calls.append((int(parts[0]), parts[1], path, state))
            finally:
                end_row(setup)
            qrvdemo.rmtree(setup.out)
        out[package] = calls
    return out


def cached(campaign, name, measure):
    """A measurement, taken once per build of the program and of the shims: the rows of one ctest
    run share it."""
    key = " ".join("%d %d" % (os.stat(p).st_mtime_ns, os.stat(p).st_size)
                   for p in (os.path.join(campaign.bin, "updater"), campaign.shim,
                             campaign.kill_shim))
    path = os.path.join(campaign.out, name + ".json")
    try:
        with open(path) as f:
            saved = json.load(f)
        if saved["key"] == key:
            return saved["value"]
    except (OSError, ValueError, KeyError):
        pass
    value = measure(campaign)
    os.makedirs(campaign.out, exist_ok=True)
    with open(path + ".tmp", "w") as f:
        json.dump({"key": key, "value": value}, f)
    os.replace(path + ".tmp", path)
    return value


def measured_calls(campaign):
    value = cached(campaign, "calls_measure", measure_calls)
    return {p: [Call(*c) for c in calls] for p, calls in value.items()}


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
            qrvdemo.rmtree(setup.out)
        points[package] = (used, spans)
    return points


def measured_disk(campaign):
    value = cached(campaign, "disk_measure", measure_disk)
    return {p: (u, [tuple(x) for x in spans]) for p, (u, spans) in value.items()}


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


# --- Under Wine ---------------------------------------------------------------------------------
#
# The Windows build's updater.exe, run under Wine on the row's Xvfb as the client starts it, in a
# Wine prefix of the campaign's own. Nothing can be preloaded into the 32-bit Wine process, so it
# is killed from outside: at the k-th name that appears under the installation from the first one
# under bak\ on (event_kill.py), the Wine process of updater.exe and its children get SIGKILL.
# A measuring run of a good and of a failing update lists those names; the rows kill at points of
# the backup and of the package application (and as the running updater.exe is moved aside, where
# the kills at a call find the installation without one), each followed by the four next runs,
# under Wine too. A failing update's package check refuses the package before anything is
# extracted, so its rollback makes no names to kill at: the failing rows kill in its backup.

WINE_POINTS = [("wine_kill_backup", "good", "backup", 0.5),
               ("wine_kill_extraction_early", "good", "package application", 0.2),
               ("wine_kill_updater_aside", "good", "updater.exe.bak", None),
               ("wine_kill_extraction_late", "good", "package application", 0.9),
               ("wine_kill_failing_backup", "wrong", "backup", 0.9)]


class Name:
    """The k-th name to appear under the installation, as the measuring run saw it."""

    def __init__(self, number, path):
        self.number, self.path = number, path

    def describe(self):
        return "name %d appears (%s)" % (self.number, self.path)


def wine_updater_pids(setup):
    """The host processes running the prefix's updater.exe (Wine's preloader and the program)."""
    return qrvwine.WineRun.updater_pids(types.SimpleNamespace(setup=setup))


class WineCampaign:
    def __init__(self, campaign):
        self.display = campaign.display
        self.bin = os.path.abspath(campaign.args.wine_bin)
        self.out = os.path.join(campaign.out, "wine")
        self.cpu = campaign.cpu
        os.makedirs(self.out, exist_ok=True)
        self.prefix = qrvwine.Prefix(os.path.join(self.out, "wineprefix"))

    def setup(self, name):
        setup = qrvwine.WineSetup(self.bin, os.path.join(self.out, name), self.prefix,
                                  self.display.name, big=2)
        setup.programs = os.path.join(setup.out, "programs")
        base = setup.serve()
        setup.releases = {"v2": Release("v2", "2.0.0", setup.manifest_text),
                          "v3": next_release(setup, base)}
        setup.good_list = dict(setup.releases["v2"].good)
        tbn = os.path.dirname(setup.agent_dir)
        setup.saved_trees = [setup.install, tbn, os.path.join(setup.documents, "tbn")]
        return setup

    def run_once(self, setup, run, tag, disk=None, counted=None):
        """Runs updater.exe once; returns (outcome, notes): success, failed, download failed,
        killed. With `counted`, the names that appeared are added to it."""
        os.makedirs(os.path.join(setup.documents, "tbn"), exist_ok=True)
        release = setup.releases[run.release]
        # One processor, as for the kills at a call: the work pool's order is the same each run.
        r = qrvwine.WineRun(setup, self.display, release.manifest(run.package), tag=tag,
                            wrapper=["taskset", "-c", self.cpu])
        watcher = None
        try:
            if not r.wait_for(lambda: r.trace.visible("update1") and r.trace.window, 180,
                              shots=False):
                raise AssertionError("the window never showed its update button")
            watcher = EventKill(setup.install, run.event.number if run.event else None,
                                r.updater_pids)
            watcher.start()
            r.click("update1")
            r.wait_for(lambda: r.trace.visible("component_failed") or watcher.fired.is_set(),
                       300, shots=False)
            failed = r.trace.visible("component_failed") and not watcher.fired.is_set()
            if failed and r.proc.poll() is None:
                r.click("closebtn")
            code = r.finish(timeout=180, shots=False)
        finally:
            if watcher:
                watcher.close()
        if counted is not None:
            counted += watcher.counted
        notes = ["inotify overflowed"] if watcher.overflowed else []
        if run.event is not None:
            if not watcher.fired.is_set():
                raise AssertionError("the run never reached %s (%d names appeared)" % (
                    run.event.describe(), len(watcher.counted)))
            return "killed", notes
        if failed:
            return ("failed" if "component_install" in r.panels else "download failed"), notes
        if code == 0:
            return "success", notes
        raise AssertionError("the run ended with %s and no panel" % code)


def measure_names(wine):
    """The names that appear under the installation during a good and a failing update under
    Wine."""
    out = {}
    for package, ends in (("good", "success"), ("wrong", "failed")):
        setup = wine.setup("measure_names_" + package)
        counted = []
        try:
            outcome, _ = wine.run_once(setup, Run(package), "measure", counted=counted)
            if outcome != ends:
                raise AssertionError("the measuring run under Wine ended with " + outcome)
        finally:
            end_row(setup)
        qrvdemo.rmtree(setup.out)
        out[package] = counted
    return out


def measured_names(campaign):
    """Measured once per Windows build of updater.exe."""
    exe = os.path.join(campaign.args.wine_bin, "updater.exe")
    key = "%d %d" % (os.stat(exe).st_mtime_ns, os.stat(exe).st_size)
    path = os.path.join(campaign.out, "wine_names_measure.json")
    try:
        with open(path) as f:
            saved = json.load(f)
        if saved["key"] == key and isinstance(saved["value"], dict):
            return {p: [Name(*n) for n in v] for p, v in saved["value"].items()}
    except (OSError, ValueError, KeyError):
        pass
    value = measure_names(campaign.under_wine())
    os.makedirs(campaign.out, exist_ok=True)
    with open(path + ".tmp", "w") as f:
        json.dump({"key": key, "value": value}, f)
    os.replace(path + ".tmp", path)
    return {p: [Name(*n) for n in v] for p, v in value.items()}


def in_bak(name):
    return name.path == "bak" or name.path.startswith("bak" + os.sep)


def wine_kill_row(name, package, point):
    return Row(name, "%s update under Wine, killed as %s" % (
        "good" if package == "good" else "failing", point.describe()),
        "SIGKILL from outside at name %d" % point.number, [Run(package, event=point)],
        branches=branches(BRANCHES), wine=True)


def wine_rows(measured):
    out = []
    for row_name, package, phase, fraction in WINE_POINTS:
        names = measured.get(package, [])
        if phase == "backup":
            pool = [n for n in names if in_bak(n)]
        elif phase == "package application":
            # The package application's names come after the backup's last.
            last = max((n.number for n in names if in_bak(n)), default=0)
            pool = [n for n in names if n.number > last and not in_bak(n)]
        else:
            pool = [n for n in names if n.path == phase][:1]
        if pool:
            out.append(wine_kill_row(row_name, package, pool[min(len(pool) - 1,
                                                        int(len(pool) * (fraction or 0)))]))
    return out


# --- The table ----------------------------------------------------------------------------------

SEEN = {"killed": "the window vanishes (killed)", "failed": "failure panel",
        "download failed": "failure panel (download failed)",
        "success": "client started, updater ends", "cut": "power cut"}


def describe_runs(records):
    return ", ".join("%s: %s (%s)" % (r["run"].describe(), SEEN.get(r["outcome"], r["outcome"]),
                                      r["holds"]) for r in records)


def table(results):
    """One line per row: scenario, fault, what the user sees in the faulted run, what the
    installation holds after it, what the next runs do, and whether the property held."""
    lines = ["| row | scenario | fault | what the user sees | what the installation holds "
             "afterwards | what the next runs do | property |", "|---|---|---|---|---|---|---|"]
    for res in results:
        row, runs = res["row"], res["runs"]
        first = runs[0] if runs else None
        seen = SEEN.get(first["outcome"], first["outcome"]) if first else ""
        if first and first["notes"]:
            seen += " (" + ", ".join(first["notes"]) + ")"
        holds = first["holds"] if first else res.get("method", "")
        nexts = describe_runs(runs[1:])
        for label, records in res["branches"]:
            nexts += ("; " if nexts else "") + "%s: %s" % (label, ", ".join(
                SEEN.get(r["outcome"], r["outcome"]) for r in records))
            if records:
                nexts += " (%s)" % records[-1]["holds"]
        ok = "held" if not res["problems"] else "BROKEN: " + "; ".join(res["problems"])
        lines.append("| %s | %s | %s | %s | %s | %s | %s |" % (
            row.name, row.scenario, row.fault, seen, holds, nexts, ok))
    return "\n".join(lines)


KINDS = [("kill_good_", "killed at a call of a good update, then each of four next runs"),
         ("kill_failing_", "killed at a call of a failing update's rollback or clean-up, then "
          "each of four next runs"),
         ("kill_state_", "killed as a state begins, then each of four next runs"),
         ("wine_kill_", "updater.exe under Wine killed from outside as a name appears under the "
          "installation, then each of four next runs under Wine"),
         ("cut_", "power cut on ext4, then a failing and a good run on the cut's disk"),
         ("disk_", "disk full, then a run with room"),
         ("held_", "a listed file held open by another program"),
         ("read_only_", "read-only files"),
         ("link_", "a link in bak"),
         ("flush_", "a flush the disk refuses")]


def summary(results):
    """Rows of each kind, and how many held the property."""
    lines = ["| kind | rows | property held |", "|---|---|---|"]
    for prefix, text in KINDS:
        mine = [r for r in results if r["row"].name.startswith(prefix)]
        if mine:
            lines.append("| %s | %d | %d |" % (text, len(mine),
                                              sum(1 for r in mine if not r["problems"])))
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin")
    ap.add_argument("--shim")
    ap.add_argument("--kill-shim")
    ap.add_argument("--holder")
    ap.add_argument("--wine-bin", help="the Windows build's programs: adds the rows under Wine")
    ap.add_argument("--out", default="build/faults")
    ap.add_argument("--row")
    ap.add_argument("--short", action="store_true")
    ap.add_argument("--list-short", action="store_true")
    ap.add_argument("--list", action="store_true", help="the names of every row, then exit")
    ap.add_argument("--gtest-summary", action="store_true", help="close with GoogleTest's summary "
                    "line (the Wine test run counts those)")
    args = ap.parse_args()
    if args.list_short:
        print("\n".join(short_names()))
        return 0
    for tool in ("xdotool", "Xvfb", "taskset") + (("gdb",) if args.bin else ()):
        if not any(os.access(os.path.join(d, tool), os.X_OK)
                   for d in os.environ.get("PATH", "").split(os.pathsep)):
            sys.exit("faults: %s is needed" % tool)
    display = qrvdemo.Display()
    results = []
    wanted = None
    campaign = None
    try:
        campaign = Campaign(args, display)
        if args.row:
            wanted = set(args.row.split(","))
        elif args.short:
            wanted = set(short_names())
        need_disk = args.bin and (wanted is None or args.list or any(w.startswith("disk_") for w in wanted))
        need_calls = args.bin and (wanted is None or args.list or any(
            w.startswith(("kill_good", "kill_failing", "cut_")) and w != "cut_method"
            for w in wanted))
        points = sweep(measured_disk(campaign), DISK_POINTS) if need_disk else None
        calls = measured_calls(campaign) if need_calls else None
        native = args.bin and (wanted is None or args.list or any(
            not w.startswith("wine_") for w in wanted))
        all_rows = rows(disk_points=points, measured=calls) if native else []
        need_wine = args.wine_bin and (wanted is None or args.list or any(
            w.startswith("wine_") for w in wanted))
        names = measured_names(campaign) if need_wine else {}
        all_rows += wine_rows(names)
        # A kill at any counted call runs by its name, whether or not the sweep chose it.
        for name in sorted((wanted or set()) - {r.name for r in all_rows}):
            m = re.fullmatch(r"wine_kill_(failing_)?n(\d+)", name)
            package = "wrong" if m and m.group(1) else "good"
            point = next((n for n in names.get(package, []) if m and n.number == int(m.group(2))),
                         None)
            if point:
                all_rows.append(wine_kill_row(name, package, point))
                continue
            m = re.fullmatch(r"kill_(good|failing)_k(\d+)", name)
            pool = calls["good" if m and m.group(1) == "good" else "wrong"] if m else []
            call = next((c for c in pool if c.number == int(m.group(2))), None) if m else None
            if call:
                all_rows.append(kill_row(name, m.group(1), call))
        unknown = sorted((wanted or set()) - {r.name for r in all_rows})
        if unknown and args.row:
            print("no such row: %s (--list names them)" % ", ".join(unknown), file=sys.stderr)
            return 2
        if args.list:
            print("\n".join(r.name for r in all_rows))
            return 0
        for row in all_rows:
            if wanted is not None and row.name not in wanted:
                continue
            if wanted is None and row.short and row.name in ("kill_good_extraction",
                                                             "kill_failing_rollback"):
                continue  # the same calls as rows of the sweep
            started = time.time()
            res = run_row(campaign, row)
            results.append(res)
            print("%s (%.0f s): %s" % (row.name, time.time() - started,
                                      "held" if not res["problems"] else
                                      "; ".join(res["problems"])), file=sys.stderr, flush=True)
    finally:
        if campaign and campaign.wine:
            campaign.wine.prefix.end_all()
        display.close()
    print(table(results))
    print()
    print(summary(results))
    broken = [r for r in results if r["problems"]]
    print("\nproperty held in %d/%d rows" % (len(results) - len(broken), len(results)))
    if args.gtest_summary:
        if broken:
            print("[  FAILED  ] %d tests, listed below:" % len(broken))
        else:
            print("[  PASSED  ] %d tests." % len(results))
    if wanted is not None and not results:
        print("no such row", file=sys.stderr)
        return 2
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
