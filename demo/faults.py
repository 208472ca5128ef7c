#!/usr/bin/env python3
"""The fault campaign: for each state from 1 to 10, an update is started and the updater is
killed (from a debugger breakpoint on the state's entry, which stops every thread there) as that state begins; then the
update is run again on the same installation. The table says what the installation held after
the second run. A measurement, not a test.

    faults.py [--bin DIR] [--out DIR]

States 3 (download failed) and 7 and 8 (rollback, failure panel) do not occur in a good run: for
3 the first run finds no package on the server, for 7 and 8 it gets a damaged one; the second
run gets the good package.
"""
import argparse
import os
import io
import shutil
import struct
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qrvdemo  # noqa: E402


def damaged(package):
    # The same archive with one byte changed in the data of a file that version 1 has too
    # (plugins/chat.dll): it opens, but that entry fails its check and the installed file its
    # digest, so the run rolls back.
    data = bytearray(package)
    with zipfile.ZipFile(io.BytesIO(package)) as z:
        info = z.getinfo("plugins/chat.dll")
    name_length, extra_length = struct.unpack("<HH", data[info.header_offset + 26:
                                                          info.header_offset + 30])
    start = info.header_offset + 30 + name_length + extra_length
    data[start + info.compress_size // 2] ^= 0xFF
    return bytes(data)


def one_state(bin_dir, out, state, display):
    setup = qrvdemo.Setup(bin_dir, os.path.join(out, "state%d" % state), big=8)
    try:
        setup.serve(rate=4 * 1024 * 1024)
        good = setup.package
        pkg_path = os.path.join(setup.www, qrvdemo.PACKAGE)
        if state == 3:
            os.remove(pkg_path)
        elif state in (7, 8):
            with open(pkg_path, "wb") as f:
                f.write(damaged(good))
        setup.start_service_and_client()

        gdb = ["gdb", "-q", "-batch", "-ex", "set pagination off",
               "-ex", "handle SIGPIPE SIGUSR1 SIGUSR2 nostop noprint",
               "-ex", "break UpdateMainForm::SetState if newState == %d" % state,
               "-ex", "run", "-ex", "kill", "-ex", "quit", "--args"]
        first = qrvdemo.UpdaterRun(setup, display, setup.manifest(), tag="first", wrapper=gdb)
        first.click("update1")
        first.finish(timeout=120, shots=False)
        hit = "Breakpoint 1," in (qrvdemo.read(first.output.name) or b"").decode("utf-8",
                                                                               "replace")
        subprocess.run(["pkill", "-KILL", "-f", os.path.join(setup.install, "updater.exe")])

        with open(pkg_path, "wb") as f:
            f.write(good)
        second = qrvdemo.UpdaterRun(setup, display, setup.manifest(), tag="second")
        second.click("update1")
        if second.wait_for(lambda: second.trace.visible("component_failed"), 120, shots=False):
            time.sleep(0.3)
            second.click("closebtn")
        code = second.finish(timeout=60, shots=False)
        time.sleep(0.3)

        after = setup.snapshot()
        verified = sum(1 for n, d in setup.listed.items()
                       if after[n] is not None and qrvdemo.md5(after[n]) == d)
        bak = os.path.join(setup.install, "bak")
        left_bak = sum(len(f) for _, _, f in os.walk(bak)) if os.path.isdir(bak) else None
        downloads = sorted(os.listdir(setup.download_dir)) if os.path.isdir(
            setup.download_dir) else []
        return {
            "state": state,
            "hit": hit,
            "second_exit": code,
            "verified": "%d/%d" % (verified, len(setup.listed)),
            "bak": "none" if left_bak is None else "%d files" % left_bak,
            "downloads": ", ".join(downloads) or "empty",
            "updater.exe": os.path.exists(os.path.join(setup.install, "updater.exe")),
            "updater.exe.bak": os.path.exists(os.path.join(setup.install, "updater.exe.bak")),
            "client": ", ".join("'%s'" % s["args"] for s in setup.client_starts()),
        }
    finally:
        setup.close()


def main():
    ap = argparse.ArgumentParser()
    # A build with debug information, so the breakpoint can name the state it waits for.
    ap.add_argument("--bin", default="build/debug/bin")
    ap.add_argument("--out", default="build/faults")
    args = ap.parse_args()
    if not shutil.which("gdb"):
        sys.exit("faults: gdb is needed to stop the updater as a state begins")
    display = qrvdemo.Display()
    rows = []
    try:
        for state in range(1, 11):
            row = one_state(args.bin, args.out, state, display)
            rows.append(row)
            print("state %2d done" % state, file=sys.stderr)
    finally:
        display.close()

    print("| killed at state | kill happened | 2nd run exit | listed files verifying | bak after "
          "| download dir after | updater.exe | updater.exe.bak | client starts |")
    print("|---|---|---|---|---|---|---|---|---|")
    for r in rows:
        print("| %d | %s | %d | %s | %s | %s | %s | %s | %s |" % (
            r["state"], "yes" if r["hit"] else "no", r["second_exit"], r["verified"], r["bak"],
            r["downloads"], "yes" if r["updater.exe"] else "no",
            "yes" if r["updater.exe.bak"] else "no", r["client"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
