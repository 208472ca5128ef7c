"""A kill from outside a program that nothing can be preloaded into (the 32-bit updater.exe under
Wine): a watcher on the installation, through inotify, that counts the names appearing in it
(created, or moved in over an old one) from the first one under bak\\ on, and at the k-th sends
SIGKILL to the program's processes and their children.

Only names that appear are counted, not writes or closes: inotify merges repeated events of one
file that are not read yet, and how many are merged depends on how fast the watcher reads, while
every name that appears gives one event of its own. A folder made during the run is watched from
the moment its event is read; what it already holds by then is counted from a listing, so a name
is counted once whether the event or the listing sees it first. The program goes on for a moment
between the k-th name and the signal, so two runs of one row stop at the same name, give or take
the call or two the program makes meanwhile.

With `deleted` instead, the kill comes as that file is deleted from the installation, as a kill
landing between a deletion and the program's next step would."""
import ctypes
import ctypes.util
import os
import select
import signal
import struct
import threading

IN_MOVED_TO = 0x080
IN_CREATE = 0x100
IN_DELETE = 0x200
IN_ISDIR = 0x40000000
IN_Q_OVERFLOW = 0x4000
IN_NONBLOCK = 0o4000
IN_CLOEXEC = 0o2000000
WATCHED = IN_CREATE | IN_MOVED_TO
HEADER = struct.Struct("iIII")

_libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)


def descendants(pids):
    """The processes given and every process below them."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry, "rb") as f:
                stat = f.read()
        except OSError:
            continue
        # The parent is the second field after the command's closing parenthesis.
        ppid = int(stat[stat.rindex(b")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    out, todo = [], list(pids)
    while todo:
        pid = todo.pop()
        if pid not in out:
            out.append(pid)
            todo += children.get(pid, [])
    return out


class EventKill(threading.Thread):
    """Watches `root` (without its log folder) while a run goes; with `at`, kills the processes
    that `pids()` names (and their children) at the at-th counted name, with `deleted` (a path
    below root) once that file is deleted. `counted` lists every counted name as (number, path
    below root)."""

    def __init__(self, root, at, pids, skip=("log",), deleted=None):
        super().__init__(daemon=True)
        self.root = os.path.abspath(root)
        self.at = at
        self.deleted = os.path.abspath(deleted) if deleted else None
        self.mask = WATCHED | (IN_DELETE if deleted else 0)
        self.pids = pids
        self.skip = {os.path.join(self.root, s) for s in skip}
        self.counted = []
        self.fired = threading.Event()
        self.overflowed = False
        self.started_counting = False
        self.fd = _libc.inotify_init1(IN_NONBLOCK | IN_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        self.stop_r, self.stop_w = os.pipe()
        self.dirs = {}  # watch -> folder
        self.listed = {}  # folder -> names counted from a listing, not yet seen as events
        self.targets = []
        self.watch_tree(self.root, listing=False)

    def watch(self, path):
        wd = _libc.inotify_add_watch(self.fd, os.fsencode(path), self.mask)
        if wd >= 0:
            self.dirs[wd] = path
        return wd >= 0

    def watch_tree(self, path, listing):
        """Watches a folder and those below it; with `listing`, counts what they already hold."""
        if path in self.skip or not self.watch(path):
            return
        try:
            names = sorted(os.listdir(path))
        except OSError:
            return
        if listing:
            self.listed[path] = set(names)
        for name in names:
            full = os.path.join(path, name)
            if listing:
                self.count(full)
            if os.path.isdir(full) and not os.path.islink(full):
                self.watch_tree(full, listing)

    def count(self, path):
        rel = os.path.relpath(path, self.root)
        if not self.started_counting:
            if rel != "bak" and not rel.startswith("bak" + os.sep):
                return
            self.started_counting = True
            # The program is running by now: its processes are looked up once, ahead of the kill.
            armed = self.at is not None or self.deleted is not None
            self.targets = list(self.pids()) if armed else []
        self.counted.append((len(self.counted) + 1, rel))
        if self.at is not None and len(self.counted) == self.at:
            self.kill()

    def kill(self):
        if self.fired.is_set():
            return
        for pid in descendants(self.targets or self.pids()):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        self.fired.set()

    def run(self):
        while True:
            ready, _, _ = select.select([self.fd, self.stop_r], [], [])
            if self.stop_r in ready and self.fd not in ready:
                return
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                continue
            pos = 0
            while pos < len(data):
                wd, mask, _, size = HEADER.unpack_from(data, pos)
                raw = data[pos + HEADER.size:pos + HEADER.size + size].rstrip(b"\0")
                pos += HEADER.size + size
                if mask & IN_Q_OVERFLOW:
                    self.overflowed = True
                    continue
                folder = self.dirs.get(wd)
                if folder is None or not raw:
                    continue
                name = os.fsdecode(raw)
                full = os.path.join(folder, name)
                if mask & IN_DELETE:
                    if full == self.deleted:
                        self.kill()
                    continue
                seen = self.listed.get(folder)
                if seen and name in seen:
                    seen.discard(name)  # counted from the listing already
                    continue
                self.count(full)
                if mask & IN_ISDIR:
                    self.watch_tree(full, listing=True)

    def close(self):
        os.write(self.stop_w, b"x")
        self.join(timeout=30)
        for fd in (self.fd, self.stop_r, self.stop_w):
            os.close(fd)
