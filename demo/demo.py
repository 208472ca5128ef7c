#!/usr/bin/env python3
"""A real update on this machine: a client at version 1, an update to version 2 served over HTTP,
the updater's window clicked as a person would, and a summary of what changed.

    demo.py [rollback] [--bin DIR] [--out DIR] [--auto]

On a display, from a terminal, the user clicks and watches. Without a display (or with --auto)
it runs on its own Xvfb and clicks the update button itself. Either way it saves a screenshot of
each panel it passes through under OUT/shots/.
"""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qrvdemo  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mode", nargs="?", default="update", choices=["update", "rollback"])
    ap.add_argument("--bin", default="build/bin")
    ap.add_argument("--out", default="build/demo")
    ap.add_argument("--auto", action="store_true",
                    help="run on an Xvfb of its own and click by itself, even on a display")
    args = ap.parse_args()

    setup = qrvdemo.Setup(args.bin, args.out, wrong_digest=args.mode == "rollback")
    display = qrvdemo.Display(interactive=not args.auto and sys.stdin.isatty())
    try:
        setup.serve(rate=12 * 1024 * 1024)
        manifest = setup.manifest()
        print_release(setup, manifest)
        setup.start_service_and_client()
        if display.interactive:
            print("demo: the updater's window is open on %s; click the update button." %
                  display.name)
        run = qrvdemo.UpdaterRun(setup, display, manifest, tag="demo")
        if not display.interactive:
            if run.scroll_notes():
                print("demo: the release notes scrolled to their end with the wheel")
            run.click("update1")
            if args.mode == "rollback":
                run.wait_for(lambda: run.trace.visible("component_failed"), timeout=120)
                time.sleep(0.5)
                run.click("closebtn")
        code = run.finish(timeout=300)
        time.sleep(0.5)
        return report(setup, run, code, args.mode)
    finally:
        setup.close()
        display.close()


def print_release(setup, manifest):
    """What mkrelease made and what checkrelease says about the manifest the updater gets."""
    for line in setup.made.splitlines():
        print("demo: " + line)
    path = os.path.join(setup.release, "passed-manifest.json")
    with open(path, "wb") as f:
        f.write(manifest.encode(setup.text_encoding))
    check = setup.check_release(path, os.path.join(setup.www, qrvdemo.PACKAGE))
    tree = check["tree"]
    print("demo: checkrelease: %s; against the installation %d changed, %d new, %d unchanged" % (
        check["result"], len(tree["changed"]), len(tree["new"]), len(tree["unchanged"])))
    for p in check["problems"]:
        print("demo: checkrelease: problem: %s: %s" % (p["name"], p["text"]))


def report(setup, run, code, mode):
    after = setup.snapshot()
    starts = setup.client_starts()
    existed = [n for n in setup.listed if setup.before[n] is not None]
    restored = all(setup.before[n] == after[n] for n in existed)

    def version_of(files):
        return (files.get("version.txt") or b"?").decode().strip()

    print()
    print("demo: %s" % ("update" if mode == "update" else "update with a wrong digest"))
    print("  installed version before: %s, after: %s" % (version_of(setup.before),
                                                         version_of(after)))
    print("  panels shown:             %s" % " -> ".join(p[10:] for p in run.panels))
    print("  package requests:         %s" % ", ".join(
        "%s %s%s %d" % (r["method"], r["path"], " " + r["range"] if r["range"] else "",
                        r["status"]) for r in setup.requests()))
    print("  client starts:            %s" % "; ".join(
        "pid %d args '%s'" % (s["pid"], s["args"]) for s in starts))
    print("  agent:                    %s" % "; ".join(
        "%s v%s (pid %d)" % (e["event"], e["version"], e["pid"]) for e in setup.agent_events()))
    state = setup.service_state()
    print("  agent service:            %s" % ("running" if state == 4 else "state %s" % state))
    print("  bak left:                 %s" % os.path.exists(os.path.join(setup.install, "bak")))
    print("  package left:             %s" % os.path.exists(
        os.path.join(setup.download_dir, qrvdemo.PACKAGE)))
    for line in setup.update_log():
        print("  update log:               %s" % line)
    if mode == "rollback":
        print("  failure text:             %s" % run.trace.text("intall_error"))
        print("  listed files restored:    %s (%d of %d; new in the update, kept: %s)" % (
            "yes, byte for byte" if restored else "NO", len(existed), len(setup.listed),
            ", ".join(n for n in setup.listed if setup.before[n] is None) or "none"))
    print("  updater exit code:        %d" % code)
    if run.clicked_at:
        print("  click to exit:            %.2f s" % (run.ended - run.clicked_at))
    print("  whole run:                %.2f s" % (run.ended - run.started))
    print("  screenshots:              %s" % setup.shots)

    if mode == "update":
        ok = (code == 0 and version_of(after) == "2.0.0" and len(starts) >= 2
              and starts[-1]["args"] == "-d")
    else:
        ok = code == 0 and restored and "component_failed" in run.panels
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
