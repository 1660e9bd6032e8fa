#!/usr/bin/python3
"""
zelga --follow while a writer the test drives plays the mailer: it
appends whole records, single bytes and 50-byte pieces, leaves a record
one byte short, cuts the file shorter, packs it, restarts it, copies a
new file over it, renames a new file over the path, deletes the file and
makes it again, puts a FIFO at the path, or makes the file only after
the run began.  Every call printed (JSON rows read by json.loads, and
the screen's lines through a pipe) must be a record the writer wrote
whole, each once, in order, none of a record not yet whole; a file
rewritten in place shows the calls later than the last one read, a new
file at the path all its calls; the selection must apply to the calls
appended and the slash options to the first calls only.  Each change of
file must be told in one line on standard error.  (follow_races_test.py
races the same changes against the reader.)

With the shim of NO_INOTIFY preloaded, the same writers are followed by
the timed looks alone.  Then the ends: SIGINT, SIGTERM and SIGHUP end the
run by their own signal, the reader of the pipe going away ends it by
SIGPIPE (idle, in the middle of a write, while calls come), /R is a
usage error; on a terminal the screen is cleared first and Ctrl-C ends
it with the terminal as it was.  Meanwhile a run left idle for a minute
must have used next to no CPU.

Waits are for a state, never for a time: one not reached within
PATIENCE seconds is reported as a hang.  The pauses the test takes only
give a wrong run the chance to show a wrong line.

    follow_test.py ZELGA [NO_INOTIFY]
"""
import json
import os
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import fifo  # noqa: E402
import history  # noqa: E402
import pty_session  # noqa: E402
from checks import check, failures, finish  # noqa: E402
from history import RECORD  # noqa: E402
from piped import Piped  # noqa: E402

ZELGA = sys.argv[1]
NO_INOTIFY = sys.argv[2] if len(sys.argv) > 2 else None

PATIENCE = 10.0
IDLE_SECONDS = 60
IDLE_CPU_MOST = 0.5
# Last in every writer's run: once it is shown, all before it has been.
SENTINEL = 1000

def record(n, when=None):
    """Call n: node n, in net 341 when n is even and 342 when odd, with a
    name that fills its 80 bytes, and the bytes nobody reads marked;
    logged at `when` (the five date and time fields), or at a moment of
    its own."""
    when = when or (1996, 5, 1 + n // 10 % 28, n % 24, n % 60)
    return history.record(when + (2, 341 + n % 2, n, 0), (b"Call %d " % n).ljust(80, b"."),
                          history.MARKED)


def records(numbers):
    return b"".join(record(n) for n in numbers)


def fields(r):
    return struct.unpack_from("<5h", r, 0) + struct.unpack_from("<4h", r, 12)


def name_of(r):
    return r[21:101].split(b"\0")[0].decode("ascii")


def as_json(r):
    y, mo, d, h, mi, zone, net, node, point = fields(r)
    return {"date": "%04d-%02d-%02d" % (y, mo, d), "time": "%02d:%02d" % (h, mi),
            "zone": zone, "net": net, "node": node, "point": point,
            "address": "%d:%d/%d.%d" % (zone, net, node, point), "name": name_of(r)}


def as_screen(r):
    """The listing's line: date, time and address in 35 columns, the name in 42."""
    y, mo, d, h, mi, zone, net, node, point = fields(r)
    prefix = "%2d/%2.2d/%4d %2d:%2.2d %d:%d/%d.%d " % (d, mo, y, h, mi, zone, net, node, point)
    return prefix.ljust(35) + "%-42.42s" % name_of(r)


def parse_json(line):
    try:
        return json.loads(line)
    except ValueError:
        return ("not JSON", line)


FORMATS = {"json": (["--format", "json"], parse_json, as_json),
           "screen": ([], lambda line: line, as_screen)}


class Follow(Piped):
    """A zelga --follow run with its output on pipes, read as it comes."""

    def __init__(self, name, path, args, form="json", env=None, preexec=None):
        options, self.parse, self.expect = FORMATS[form]
        environment = dict(os.environ)
        environment.update(env or {})
        super().__init__([ZELGA, path, "--follow"] + options + args, environment, preexec)
        self.name = self.label = name

    def lines(self):
        """The whole lines written so far, parsed."""
        text = self.out.decode("utf-8", errors="replace")
        return [self.parse(line) for line in text.split("\n")[:-1]]

    def until(self, done, what):
        return Piped.until(self, done, what, PATIENCE)

    def shown(self):
        return "it wrote %d lines" % len(self.lines())



# --- The writers: what the mailer does to the file, step by step. ---

def write(path, data, piece, at=None):
    """data in pieces of piece bytes, each its own write (appended, or at offset at)."""
    fd = os.open(path, os.O_WRONLY | (os.O_APPEND if at is None else 0))
    try:
        for i in range(0, len(data), piece):
            if at is None:
                os.write(fd, data[i:i + piece])
            else:
                os.pwrite(fd, data[i:i + piece], at + i)
            if piece < RECORD:
                time.sleep(0.0005)  # the reader gets to see the pieces
    finally:
        os.close(fd)


class Run:
    """The steps of one writer against one follow; shown is what it must print."""

    def __init__(self, follow, path):
        self.follow, self.path = follow, path
        self.shown = []       # the records that must have been printed, in order
        self.told = 0         # notices that must have been given

    def expect(self, *recs):
        """Those records printed after the ones before, and nothing else yet."""
        self.shown += [self.follow.expect(r) for r in recs]
        f = self.follow
        if not f.until(lambda: len(f.lines()) >= len(self.shown),
                       "%d calls shown" % len(self.shown)):
            return False
        return self.same()

    def same(self):
        got = self.follow.lines()
        for n, (line, want) in enumerate(zip(got, self.shown)):
            if line != want:
                return check(False, "%s: line %d is %r, not %r" % (self.follow.name, n, line, want))
        return check(len(got) == len(self.shown), "%s: %d lines, not %d: %r"
                     % (self.follow.name, len(got), len(self.shown), got[len(self.shown):]))

    def notice(self, what):
        """One more line on standard error, that the file was `what`."""
        self.told += 1
        f = self.follow
        if not f.until(lambda: len(f.notices()) >= self.told, "the notice that it was " + what):
            return False
        line = f.notices()[self.told - 1]
        return check(line.startswith("zelga: ") and self.path in line and what in line,
                     "%s: notice %r does not say %s was %s" % (f.name, line, self.path, what))

    def hold(self):
        """A pause in which a wrong run would print what it must not."""
        time.sleep(0.3)
        self.follow.pump(0)
        return self.same()


def whole_records(run):
    write(run.path, records(range(4, 10)), RECORD)
    run.expect(*[record(n) for n in range(4, 10)])


def single_bytes(run):
    write(run.path, records(range(4, 7)), 1)
    run.expect(*[record(n) for n in range(4, 7)])


def pieces_of_50(run):
    write(run.path, records(range(4, 12)), 50)
    run.expect(*[record(n) for n in range(4, 12)])


def one_byte_short(run):
    """The record begun in the file at the start, then all of it but its
    last byte (which the listing never reads), then that byte."""
    r = record(4)
    write(run.path, r[40:101], RECORD)
    run.hold()
    write(run.path, r[101:], RECORD)
    run.expect(r)


def truncated(run):
    """Cut to 30 bytes, the start of a new record written over the old
    first: followed from the record's start, not from 30 nor the end of
    what was read.  Then cut to one whole record."""
    r = record(100)
    write(run.path, r[:30], RECORD, at=0)
    os.truncate(run.path, 30)
    run.notice("truncated")
    write(run.path, r[30:] + record(101), 50)
    run.expect(r, record(101))
    os.truncate(run.path, RECORD)
    run.notice("truncated")
    write(run.path, record(102), RECORD)
    run.expect(record(102))


def renamed_over(run):
    """The old file's last calls, written just before, shown first; then
    the new file's from its start, its partial one once whole."""
    write(run.path, records([4, 5]), RECORD)
    new = run.path + ".new"
    with open(new, "wb") as f:
        f.write(records(range(50, 53)) + record(53)[:40])
    os.rename(new, run.path)
    run.notice("replaced")
    run.expect(record(4), record(5), *[record(n) for n in range(50, 53)])
    write(run.path, record(53)[40:] + record(54), RECORD)
    run.expect(record(53), record(54))


def deleted_and_made_again(run):
    """The path without a file for longer than a timed look: the run says
    so and waits, then reads the new file from its start."""
    os.unlink(run.path)
    run.notice("no such file: waiting for it")
    time.sleep(1.5)
    run.hold()
    with open(run.path, "xb") as f:
        f.write(records([60, 61]))
    run.notice("replaced: following the new file from its start")
    run.expect(record(60), record(61))
    write(run.path, records([62, 63]), 50)
    run.expect(record(62), record(63))


def rewritten(run, data, size=None):
    """The file's bytes made data at once, in place, then cut to size."""
    write(run.path, data, len(data), at=0)
    if size is not None:
        os.truncate(run.path, size)


def packed(run):
    """Packed to its last three calls, all shown before: none again, and
    the calls appended after them shown."""
    rewritten(run, records(range(2, 5)), 3 * RECORD)
    run.notice("truncated: showing the calls after the last one shown")
    run.hold()
    write(run.path, records([5, 6]), 50)
    run.expect(record(5), record(6))


def restarted(run):
    """Begun anew with calls later than the last one shown, cut shorter
    than what was read in the same moment: every one of them shown."""
    rewritten(run, records([200, 201]), 2 * RECORD)
    run.notice("truncated")
    run.expect(record(200), record(201))


def copied_over(run):
    """A file copied over it, longer than what was read: its two old calls
    not again, the four new ones all (the first two lie below where the
    reading had got to)."""
    rewritten(run, records([3, 4] + list(range(300, 304))))
    run.notice("rewritten: showing the calls after the last one shown")
    run.expect(*[record(n) for n in range(300, 304)])


def same_minute(run):
    """Calls 30 and 31 logged in the same minute: packed to the second of
    them and a new one of that minute, the new one alone is shown."""
    first, second, new = (same_minute_record(n) for n in (30, 31, 32))
    write(run.path, first + second, RECORD)
    run.expect(first, second)
    rewritten(run, second + new, 2 * RECORD)
    run.notice("truncated")
    run.expect(new)


def same_minute_record(n):
    return record(n, (1996, 6, 1, 12, 0))


def fifo_put(run):
    """A FIFO renamed over the path, its writer waiting for a reader: the
    run says so once, opens it never (the writer stays blocked through
    timed looks, and is not killed when another reader comes), and
    follows the regular file renamed over it from its start."""
    fifo_path = run.path + ".fifo"
    os.mkfifo(fifo_path)
    writer = fifo.start_writer(fifo_path)
    os.link(fifo_path, run.path + ".link")
    os.rename(run.path + ".link", run.path)
    run.notice("not a regular file: waiting for one")
    time.sleep(1.5)
    run.hold()
    check(writer.poll() is None, "%s: the FIFO's writer was let through (status %s)"
          % (run.follow.name, writer.returncode))
    with open(run.path + ".new", "wb") as f:
        f.write(records([70, 71]))
    os.rename(run.path + ".new", run.path)
    run.notice("replaced: following the new file from its start")
    run.expect(record(70), record(71))
    status, read = fifo.release(fifo_path, writer, PATIENCE)
    check(status == 0 and read == fifo.BYTES, "%s: the FIFO's writer ended with %d after %d bytes"
          % (run.follow.name, status, read))


def made_later(run):
    """No file at the start: the run says so, waits, then shows every call
    of the file once it comes."""
    run.notice("no such file: waiting for it")
    with open(run.path + ".new", "wb") as f:
        f.write(records([80, 81]))
    os.rename(run.path + ".new", run.path)
    run.notice("appeared: following it from its start")
    run.expect(record(80), record(81))


def selected(run):
    """--address 2:341 takes the even calls; /N:1 cut the first part only."""
    write(run.path, records(range(6, 12)), RECORD)
    run.expect(record(6), record(8), record(10))


# name, the file at the start, the options, the first calls shown, the writer
WRITERS = [
    ("whole records", records(range(4)), [], range(4), whole_records),
    ("single bytes", records(range(4)), [], range(4), single_bytes),
    ("50-byte pieces", b"", [], [], pieces_of_50),
    ("a record one byte short", records(range(4)) + record(4)[:40], [], range(4),
     one_byte_short),
    ("truncated", records(range(5)), [], range(5), truncated),
    ("renamed over", records(range(4)), [], range(4), renamed_over),
    ("deleted and made again", records(range(3)), [], range(3), deleted_and_made_again),
    ("packed", records(range(5)), [], range(5), packed),
    ("restarted", records(range(5)), [], range(5), restarted),
    ("copied over", records(range(5)), [], range(5), copied_over),
    ("same minute", records(range(2)), [], range(2), same_minute),
    ("a FIFO put at the path", records(range(3)), [], range(3), fifo_put),
    ("made after the start", None, [], [], made_later),
    ("selected", records(range(6)), ["--address", "2:341", "/N:1"], [0], selected),
]

# Each writer once as JSON rows; some as the screen's lines; some with
# the timed looks alone.
MODES = [("json", None, [w[0] for w in WRITERS]),
         ("screen", None, ["whole records", "a record one byte short", "renamed over"]),
         ("json", "no inotify", ["whole records", "single bytes", "truncated", "renamed over",
                                 "deleted and made again", "copied over",
                                 "a FIFO put at the path", "made after the start"])]


def test_writers(tmp):
    for form, shim, names in MODES:
        if shim and not NO_INOTIFY:
            print("skipped: the runs without inotify (no NO_INOTIFY shim given)")
            continue
        env = None
        if shim:
            env = {"LD_PRELOAD": NO_INOTIFY,
                   "ASAN_OPTIONS": ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                          "verify_asan_link_order=0"]))}
        for name, start, args, first, writer in WRITERS:
            if name not in names:
                continue
            directory = tempfile.mkdtemp(dir=tmp)
            path = os.path.join(directory, "HISTORY.DAT")
            if start is not None:
                with open(path, "wb") as f:
                    f.write(start)
            follow = Follow("%s, %s%s" % (name, form, ", " + shim if shim else ""), path, args,
                            form, env)
            run = Run(follow, path)
            before = len(failures)
            try:
                if run.expect(*[record(n) for n in first]):
                    writer(run)
                    if len(failures) == before:
                        write(path, record(SENTINEL), RECORD)
                        run.expect(record(SENTINEL))
                        follow.pump(0)
                        check(len(follow.notices()) == run.told, "%s: stderr %r"
                              % (follow.name, bytes(follow.err)))
            finally:
                follow.stop()


# --- The ends of a run. ---

def follow_ready(tmp, name, first=3, preexec=None, start=None):
    directory = tempfile.mkdtemp(dir=tmp)
    path = os.path.join(directory, "HISTORY.DAT")
    with open(path, "wb") as f:
        f.write(start if start is not None else records(range(first)))
    follow = Follow(name, path, [], preexec=preexec)
    return follow, path


def test_signals(tmp):
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        follow, _ = follow_ready(tmp, sig.name)
        try:
            if follow.until(lambda: len(follow.lines()) == 3, "the first calls"):
                os.kill(follow.proc.pid, sig)
                follow.until(lambda: follow.proc.poll() is not None, "its end")
                check(follow.proc.returncode == -sig, "%s: status %s, not death by %s"
                      % (sig.name, follow.proc.returncode, sig.name))
        finally:
            follow.stop()


def appending(path, stop):
    n = 3
    while not stop.is_set():
        write(path, record(n), RECORD)
        n += 1
        time.sleep(0.002)


def ignore_sigpipe():
    signal.signal(signal.SIGPIPE, signal.SIG_IGN)


# name, the file, lines read before the reader closes, a writer meanwhile,
# SIGPIPE ignored, the status (negative: death by that signal), stderr holds
READERS_GONE = [
    ("idle", records(range(3)), 3, False, False, -signal.SIGPIPE, ""),
    ("in the middle of the first calls", records(range(20000)), 1, False, False,
     -signal.SIGPIPE, ""),
    ("while calls come", records(range(3)), 20, True, False, -signal.SIGPIPE, ""),
    ("idle, SIGPIPE ignored", records(range(3)), 3, False, True, 1, "write error"),
]


def test_reader_gone(tmp):
    for name, start, read, writing, ignored, status, said in READERS_GONE:
        follow, path = follow_ready(tmp, "reader gone " + name, start=start,
                                    preexec=ignore_sigpipe if ignored else None)
        stop = threading.Event()
        writer = threading.Thread(target=appending, args=(path, stop))
        try:
            if writing:
                writer.start()
            if not follow.until(lambda: len(follow.lines()) >= read, "%d lines" % read):
                continue
            follow.proc.stdout.close()
            try:
                follow.proc.wait(timeout=PATIENCE)
            except subprocess.TimeoutExpired:
                check(False, "reader gone %s: still running after its reader closed" % name)
                continue
            err = follow.proc.stderr.read() or b""
            check(follow.proc.returncode == status and said.encode() in err,
                  "reader gone %s: status %d, not %d; stderr %r"
                  % (name, follow.proc.returncode, status, err))
        finally:
            stop.set()
            if writing:
                writer.join()
            if follow.proc.poll() is None:
                os.killpg(follow.proc.pid, signal.SIGKILL)
            follow.proc.wait()
            follow.proc.stderr.close()


# arguments after the file, the status, what standard error must hold
USAGE = [
    (["/R"], 2, "usage: zelga"),
    (["/N:3", "/r"], 2, "usage: zelga"),
    (None, 2, "no history file named"),
]


def test_usage(tmp):
    path = os.path.join(tmp, "usage.dat")
    with open(path, "wb") as f:
        f.write(records(range(3)))
    for args, status, said in USAGE:
        argv = [ZELGA, "--follow"] + ([path] + args if args is not None else [])
        ran = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, timeout=PATIENCE)
        check(ran.returncode == status and said.encode() in ran.stderr and not ran.stdout,
              "%s: status %d, stdout %r, stderr %r, not %d and %r"
              % (argv[1:], ran.returncode, ran.stdout[:200], ran.stderr, status, said))


def test_terminal(tmp):
    """The default format on a terminal: cleared first, the lines, a new
    call, and Ctrl-C ends it with the terminal's mode as it was."""
    path = os.path.join(tmp, "terminal.dat")
    with open(path, "wb") as f:
        f.write(records(range(2)))
    with pty_session.Session([ZELGA, path, "--follow"], 24, 80) as s:
        lines = lambda: s.out.decode("ascii", "replace").replace("\r", "").split("\n")
        shown = lambda n: len(lines()) > n and "Call %d " % (n - 1) in lines()[n - 1]
        if not check(s.until(lambda: shown(2)), "terminal: the first calls not shown: %r"
                     % bytes(s.out)):
            return
        check(s.out.startswith(b"\x1b[H\x1b[2J"), "terminal: not cleared first: %r"
              % bytes(s.out[:40]))
        write(path, record(2), RECORD)
        if check(s.until(lambda: shown(3)), "terminal: the new call not shown: %r"
                 % bytes(s.out)):
            check(lines()[2].endswith(as_screen(record(2))), "terminal: line %r" % lines()[2])
        s.send(b"\x03")
        if check(s.wait_end(), "terminal: Ctrl-C did not end it"):
            check(s.status == -signal.SIGINT, "terminal: status %d after Ctrl-C" % s.status)
            check(s.mode() == s.before, "terminal: mode left %s, not %s"
                  % (pty_session.mode_text(s.mode()), pty_session.mode_text(s.before)))


def start_idle(tmp):
    """A run left alone after one call came (so that inotify has had
    something to tell); it is ended at finish_idle."""
    follow, path = follow_ready(tmp, "idle minute")
    follow.until(lambda: len(follow.lines()) == 3, "the first calls")
    write(path, record(3), RECORD)
    follow.until(lambda: len(follow.lines()) == 4, "a call appended")
    return follow, time.monotonic()


def finish_idle(follow, began):
    try:
        time.sleep(max(0, IDLE_SECONDS - (time.monotonic() - began)))
        if not check(follow.proc.poll() is None, "idle minute: the run ended by itself"):
            return
        os.kill(follow.proc.pid, signal.SIGTERM)
        _, status, usage = os.wait4(follow.proc.pid, 0)
        follow.proc.returncode = -signal.SIGTERM if os.WIFSIGNALED(status) else status
        cpu = usage.ru_utime + usage.ru_stime
        print("idle minute: %.3f s of CPU (user %.3f, system %.3f)"
              % (cpu, usage.ru_utime, usage.ru_stime))
        check(os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGTERM,
              "idle minute: wait status %#x, not death by SIGTERM" % status)
        check(cpu < IDLE_CPU_MOST, "idle minute: %.3f s of CPU" % cpu)
    finally:
        follow.stop()


def main():
    with tempfile.TemporaryDirectory() as tmp:
        idle, began = start_idle(tmp)
        test_writers(tmp)
        test_signals(tmp)
        test_reader_gone(tmp)
        test_usage(tmp)
        test_terminal(tmp)
        finish_idle(idle, began)
    return finish("follow: all passed")


sys.exit(main())
