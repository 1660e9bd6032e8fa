#!/usr/bin/python3
"""
zelga's everyday options end to end, on history files the test writes:
a Unix tool's "-n 3" told as an unknown option with the usage line (and
a file named "-n" still listed); --last N in every format, with a
selection, /R, /N and --follow; the note on standard error when the
default 365 day-runs cut the listing; the [DEFAULTS] of the texts file
and the options that override them, and their malformed values; the
listing in colour, as a terminal emulator (pyte) renders it, and never
unless asked for; Space and q at the prompt; the build line, the
missing-parameter message and the cannot-open words from the texts
file; and the note for a file that is no call history.

Every run has its own XDG_CONFIG_HOME under the test's scratch directory
(never the user's), LC_ALL=C.UTF-8 and no NO_COLOR unless a case sets it.
Waits are for a state, never for a time: one not reached within
PATIENCE seconds is reported as a hang.

    daily_test.py ZELGA
"""
import csv
import datetime
import io
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "support"))
import pty_session  # noqa: E402
import pyte  # noqa: E402  (Debian's python3-pyte, which tools/deps installs)
from checks import check, finish  # noqa: E402
from history import RECORD, record, write_calls  # noqa: E402
from piped import Piped  # noqa: E402

ZELGA = sys.argv[1]
SAMPLES = os.path.join(os.path.dirname(HERE), "samples")
PATIENCE = 10.0

USAGE = b"usage: zelga [OPTION...] HISTORY.DAT [/N:n] [/D:n] [/R] (zelga --help: the options)\n"
LIMIT_NOTE = (b"zelga: the listing stopped at the default limit of 365 day-runs; "
              b"/D:-1 lists every call\n")
NOT_HISTORY = (b"zelga: %s does not look like a call history: most of its records hold no "
               b"real date and time\n")
BUILTIN_NOPARAM = b"\x0c\n\n\n  Error de ejecucion: FALTA PARAMETRO  .\n  Avisa al Sysop de ello"
CALL_LINE = re.compile(rb"^[ \d]\d/\d\d/-?\d{4} ")
TOTAL = re.compile(rb"\n Total llamadas = (\d+)\n")
BUILD_LINE = re.compile(rb"Compilado el (.*) a las (.*) horas\n")
SGR = re.compile(rb"\x1b\[[0-9;]*m")
CLEAR = b"\x1b[H\x1b[2J"
# The call line's parts: date, time, address, name.
PART_COLORS = [b"\x1b[1;32m", b"\x1b[1;37m", b"\x1b[1;35m", b"\x1b[1;33m"]
PROMPT_COLORED = b"\x1b[0;37mMas [\x1b[0;36mS\x1b[0;37m,n,c]"
RESET = b"\x1b[0m"

scratch = None  # the test's directory, set by main


# --- The calls the files hold. ---

def day_calls(n, start=datetime.date(1990, 1, 1)):
    """n calls, call i on the day after call i-1's (each its own
    day-run), at i%24:i%60; from 2:341/i when i is even and 2:342/i when
    odd, named "Alice i" and "Bob i" likewise."""
    calls = []
    for i in range(n):
        d = start + datetime.timedelta(days=i)
        calls.append(((d.year, d.month, d.day, i % 24, i % 60), (2, 341 + i % 2, i, 0),
                      b"%s %d" % (b"Alice" if i % 2 == 0 else b"Bob", i)))
    return calls


def as_row(call):
    (y, mo, d, h, mi), (zone, net, node, point), name = call
    return ["%04d-%02d-%02d" % (y, mo, d), "%02d:%02d" % (h, mi),
            "%d:%d/%d.%d" % (zone, net, node, point), name.decode("ascii")]


def as_screen(call):
    (y, mo, d, h, mi), (zone, net, node, point), name = call
    prefix = b"%2d/%2.2d/%4d %2d:%2.2d %d:%d/%d.%d " % (d, mo, y, h, mi, zone, net, node, point)
    return prefix.ljust(35) + name[:42].ljust(42) + b"\n"


def path_in(name):
    return os.path.join(scratch, name)


def history(name, calls):
    return write_calls(path_in(name), calls)


FEW = day_calls(10)
MANY = day_calls(400)


# --- Runs. ---

def environment(config=None, **changes):
    """The runs' environment: config for XDG_CONFIG_HOME (by default an
    empty directory of the test's), no NO_COLOR; changes' values set
    (None: removed)."""
    env = dict(os.environ, LC_ALL="C.UTF-8",
               XDG_CONFIG_HOME=config or os.path.join(scratch, "no-config"))
    env.pop("NO_COLOR", None)
    for name, value in changes.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


def run(args, env=None, cwd=None):
    """zelga args, its input /dev/null, its output on pipes; a run that
    hangs is killed and has no status (None)."""
    try:
        return subprocess.run([ZELGA] + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=env or environment(), cwd=cwd,
                              start_new_session=True, timeout=60)
    except subprocess.TimeoutExpired as e:
        return subprocess.CompletedProcess(e.cmd, None, e.stdout or b"", e.stderr or b"")


def told(ran):
    return "status %s, stdout %r, stderr %r" % (ran.returncode, ran.stdout[:300],
                                                ran.stderr[:400])


def call_lines(out):
    return [line + b"\n" for line in out.split(b"\n") if CALL_LINE.match(line)]


def total_of(out):
    m = TOTAL.search(out)
    return int(m.group(1)) if m else None


def rows_read(out, form):
    """The rows of out as their readers read them (the header left out);
    json through Python's json and jq, which must agree."""
    text = out.decode("utf-8")
    if form == "tsv":
        lines = text.split("\n")
        assert lines[-1] == "", "no line end at the end"
        return [line.split("\t") for line in lines[1:-1]]
    if form == "csv":
        return list(csv.reader(io.StringIO(text, newline="")))[1:]
    python = []
    for line in text.splitlines():
        o = json.loads(line)
        python.append([o["date"], o["time"], o["address"], o["name"]])
    jq = subprocess.run(["jq", "-c", "[.date, .time, .address, .name]"], input=out,
                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    by_jq = [json.loads(line) for line in jq.stdout.decode("utf-8").splitlines()]
    assert jq.returncode == 0 and by_jq == python, "jq reads %r (status %d, %r)" % (
        by_jq[:3], jq.returncode, jq.stderr)
    return python


def rows_problem(out, form, want):
    try:
        got = rows_read(out, form)
    except (AssertionError, ValueError, KeyError, UnicodeDecodeError) as e:
        return "the %s does not read: %s" % (form, e)
    if got != want:
        return "%s rows %r, not %r" % (form, got[:6], want[:6])
    return None


class Follow(Piped):
    """A zelga --follow run on pipes, read as it comes."""

    def __init__(self, args, env=None):
        super().__init__([ZELGA] + args, env or environment())

    def lines(self):
        return bytes(self.out).split(b"\n")[:-1]

    def until_lines(self, n):
        deadline = time.monotonic() + PATIENCE
        while len(self.lines()) < n:
            if self.proc.poll() is not None:
                self.pump(0)
                return len(self.lines()) >= n
            if time.monotonic() > deadline:
                return False
            self.pump(0.05)
        return True


def on_pty(args, steps, env=None, rows=24, cols=80):
    """zelga args on a fresh pty; steps are (marker, key): the key typed
    once the marker has shown as many times as the steps so far name it
    and the run waits for a key.  The run's status and all it wrote, or
    None for the status when it hangs."""
    with pty_session.Session([ZELGA] + args, rows, cols, env=env or environment()) as s:
        seen = {}
        for marker, key in steps:
            seen[marker] = seen.get(marker, 0) + 1
            want = seen[marker]
            if not s.until(lambda: s.out.count(marker) >= want and s.key_wait()
                           and s.unread() == 0):
                return None, bytes(s.out)
            s.send(key)
        if not s.wait_end():
            return None, bytes(s.out)
        return s.status, bytes(s.out)


# --- 1. "-n 3": an unknown option, with the usage line. ---

def test_unknown_option():
    d = tempfile.mkdtemp(dir=scratch)
    write_calls(os.path.join(d, "HISTORY.DAT"), FEW)
    # what, the arguments, the first line on stderr, the status
    cases = [
        ("-n 3 FILE", ["-n", "3", "HISTORY.DAT"], b"zelga: unknown option -n\n", 2),
        ("-r FILE", ["-r", "HISTORY.DAT"], b"zelga: unknown option -r\n", 2),
        ("-n3 FILE", ["-n3", "HISTORY.DAT"], b"zelga: unknown option -n3\n", 2),
        ("-n alone", ["-n"], b"zelga: unknown option -n\n", 2),
        ("long options first", ["--last", "3", "-n", "HISTORY.DAT"],
         b"zelga: unknown option -n\n", 2),
        # After "--" nothing is an option: -n is a path, and there is none
        # (the usage follows, as for any path that looks like an option).
        ("-- -n", ["--", "-n"], b"zelga: cannot open -n: No such file or directory\n", 1),
    ]
    for what, args, first, status in cases:
        ran = run(args, cwd=d)
        check(ran.returncode == status and ran.stdout == b"" and ran.stderr == first + USAGE,
              "%s: %s, not status %d and stderr %r" % (what, told(ran), status, first + USAGE))

    # A file that is there is a history file, whatever its name begins with.
    write_calls(os.path.join(d, "-n"), FEW[:4])
    plain = run(["./-n"], cwd=d)
    check(len(call_lines(plain.stdout)) == 4, "./-n: %s" % told(plain))
    for args in (["-n"], ["-n", "/N:2"], ["-n", "--format", "tsv"]):
        ran = run(args, cwd=d)
        want = run(["./-n"] + args[1:], cwd=d)
        check(ran.returncode == 0 and ran.stderr == b"" and ran.stdout == want.stdout,
              "a file named -n, %s: %s; as ./-n: %s" % (args, told(ran), told(want)))

    # Every usage error of the long options ends with the usage line.
    f = os.path.join(d, "HISTORY.DAT")
    errors = [
        (["--bogus", f], b"zelga: unknown option --bogus\n"),
        ([f, "--last", "0"], b"zelga: --last wants a number of calls, 1 or more, not '0'\n"),
        ([f, "--last"], b"zelga: --last wants a value\n"),
        ([f, "--color", "sometimes"],
         b"zelga: --color wants auto, always or never, not 'sometimes'\n"),
        ([f, "--order=sideways"], b"zelga: --order wants oldest or newest, not 'sideways'\n"),
        ([f, "--follow", "--order", "newest"], b"zelga: --order newest does not go with --follow\n"),
        ([f, "--format", "xml"], None),
        ([f, "--since", "someday"], None),
        ([f, "--address", "2:x"], None),
        ([f, "--name", "x" * 400], None),
        ([f, "--texts="], None),
        ([f, "--charset", "ebcdic"], None),
        ([f, "--stats", "--follow"], None),
        ([f, "--format", "html"], None),
        (["--format", "tsv"], None),
        ([f, "--follow", "/R"], None),
    ]
    for args, first in errors:
        ran = run(args)
        lines = ran.stderr.split(b"\n")
        check(ran.returncode == 2 and ran.stdout == b"" and len(lines) == 3
              and lines[0].startswith(b"zelga: ") and lines[1] + b"\n" == USAGE
              and (first is None or lines[0] + b"\n" == first),
              "%s: %s, not status 2 and one line then the usage" % (args[-2:], told(ran)))


# --- 2. --last N. ---

def test_last():
    few = history("last.dat", FEW)
    # what, the options, the calls listed in their order
    cases = [
        ("--last 3", ["--last", "3"], [7, 8, 9]),
        ("--last=3", ["--last=3"], [7, 8, 9]),
        ("more than the file holds", ["--last", "50"], list(range(10))),
        ("--last 1", ["--last", "1"], [9]),
        ("/R", ["--last", "3", "/R"], [9, 8, 7]),
        ("/r before it", ["/r", "--last", "3"], [9, 8, 7]),
        ("--order newest", ["--last", "3", "--order", "newest"], [9, 8, 7]),
        ("/N cuts further", ["--last", "5", "/N:2"], [5, 6]),
        ("/R and /N", ["--last", "5", "/R", "/N:2"], [9, 8]),
        ("--address", ["--last", "3", "--address", "2:342"], [5, 7, 9]),
        ("--name", ["--last", "2", "--name", "alice"], [6, 8]),
        ("--name and /R", ["--last", "2", "--name", "ALICE", "/R"], [8, 6]),
        ("--since", ["--last", "5", "--since", "1990-01-09"], [8, 9]),
        ("--until", ["--last", "3", "--until", "1990-01-05"], [2, 3, 4]),
        ("--until and --address", ["--last", "2", "--until", "1990-01-07", "--address", "2:341"],
         [4, 6]),
        ("nothing picked", ["--last", "3", "--name", "Carol"], []),
    ]
    for what, options, picked in cases:
        calls = [FEW[i] for i in picked]
        for form in ("tsv", "csv", "json"):
            ran = run([few, "--format", form] + options)
            problem = None if ran.returncode == 0 and not ran.stderr else told(ran)
            problem = problem or rows_problem(ran.stdout, form, [as_row(c) for c in calls])
            check(problem is None, "--last, %s, %s: %s" % (what, form, problem))
        ran = run([few] + options)
        check(ran.returncode == 0 and not ran.stderr
              and call_lines(ran.stdout) == [as_screen(c) for c in calls]
              and total_of(ran.stdout) == len(calls),
              "--last, %s, the screen: %s, not the calls %s" % (what, told(ran), picked))

    # A stretch of calls asked for: the default 365 day-runs do not cut it.
    many = history("last-many.dat", MANY)
    ran = run([many, "--last", "380"])
    check(ran.returncode == 0 and ran.stderr == b""
          and call_lines(ran.stdout) == [as_screen(c) for c in MANY[20:]]
          and total_of(ran.stdout) == 380,
          "--last 380 of 400 day-runs: %d lines, total %s; %s"
          % (len(call_lines(ran.stdout)), total_of(ran.stdout), told(ran)))

    for value in ("0", "-3", "x", "", "3x", " 3", "+3", "3.0", "99999999999999999999"):
        for args in ([few, "--last", value], [few, "--last=" + value]):
            ran = run(args)
            want = b"zelga: --last wants a number of calls, 1 or more, not '%s'\n" % \
                value.encode() + USAGE
            check(ran.returncode == 2 and ran.stdout == b"" and ran.stderr == want,
                  "%s: %s, not status 2 and %r" % (args[1:], told(ran), want))


def test_last_follow():
    """The newest N calls, then each new one, as the mailer appends it."""
    # what, the options, the calls first listed, then those appended and those shown of them
    cases = [
        ("json", ["--format", "json", "--last", "2"], [8, 9], [10, 11], [10, 11]),
        ("tsv, --address", ["--format", "tsv", "--last", "2", "--address", "2:341"], [6, 8],
         [10, 11, 12], [10, 12]),
        ("json, more than the file", ["--format", "json", "--last", "30"], list(range(10)),
         [10], [10]),
    ]
    more = day_calls(13)
    for what, options, first, appended, shown in cases:
        path = history("follow-%s.dat" % what.replace(" ", "").replace(",", "-"), FEW)
        follow = Follow([path, "--follow"] + options)
        form = options[1]
        header = 1 if form == "tsv" else 0
        try:
            if not check(follow.until_lines(header + len(first)),
                         "--follow %s: the first calls not shown: %r %r"
                         % (what, bytes(follow.out), bytes(follow.err))):
                continue
            with open(path, "ab") as f:
                for i in appended:
                    (when, address, name) = more[i]
                    f.write(record(list(when) + list(address), name))
            want = [more[i] for i in first + shown]
            if not check(follow.until_lines(header + len(want)),
                         "--follow %s: the new calls not shown: %r %r"
                         % (what, bytes(follow.out), bytes(follow.err))):
                continue
            time.sleep(0.2)  # a wrong run gets the chance to show more
            follow.pump(0)
            problem = rows_problem(bytes(follow.out), form, [as_row(c) for c in want])
            check(problem is None and not follow.err,
                  "--follow %s: %s; stderr %r" % (what, problem, bytes(follow.err)))
        finally:
            follow.stop()


# --- 3. The note when the default 365 day-runs cut the listing. ---

def test_default_limit():
    many = history("limit-many.dat", MANY)
    exact = history("limit-365.dat", day_calls(365))
    # Two dates in turn: each call a day-run of its own, on two days.
    turns = history("limit-turns.dat", [((1996, 5, 1 + i % 2, 9, 0), (2, 341, i, 0), b"Turn %d" % i)
                                        for i in range(400)])
    one_day = history("limit-one-day.dat", [((1996, 5, 24, 9, i % 60), (2, 341, i, 0), b"Same")
                                            for i in range(1000)])
    # what, the file, the options, the calls it lists, the options giving the same stdout
    # with no note (None: no note for these either)
    cases = [
        ("400 day-runs", many, [], 365, ["/D:365"]),
        ("400 day-runs, /R", many, ["/R"], 365, ["/R", "/D:365"]),
        ("400 day-runs, /N:500", many, ["/N:500"], 365, ["/N:500", "/D:365"]),
        ("400 day-runs, --address", many, ["--address", "2:*"], 365,
         ["--address", "2:*", "/D:365"]),
        ("400 day-runs on two dates", turns, [], 365, ["/D:365"]),
        ("/N:10 stops first", many, ["/N:10"], 10, None),
        ("the file ends at 365", exact, [], 365, None),
        ("1000 calls of one day", one_day, [], 1000, None),
        ("/D:365 given", many, ["/D:365"], 365, None),
        ("/D:-1 given", many, ["/D:-1"], 400, None),
        ("/D:2 given", many, ["/D:2"], 2, None),
    ]
    for what, path, options, listed, same in cases:
        ran = run([path] + options)
        note = LIMIT_NOTE if same is not None else b""
        check(ran.returncode == 0 and ran.stderr == note
              and len(call_lines(ran.stdout)) == listed and total_of(ran.stdout) == listed,
              "%s: %d lines, total %s, stderr %r; not %d and %r"
              % (what, len(call_lines(ran.stdout)), total_of(ran.stdout), ran.stderr, listed, note))
        if same is not None:
            given = run([path] + same)
            check(given.returncode == 0 and given.stderr == b"" and given.stdout == ran.stdout,
                  "%s: stdout is not that of %s, or that gives a note: %s"
                  % (what, same, told(given)))
    for form in ("tsv", "json"):
        ran = run([many, "--format", form])
        check(ran.returncode == 0 and ran.stderr == b""
              and ran.stdout.count(b"\n") == 400 + (form == "tsv"),
              "400 day-runs as %s: %d lines, %s" % (form, ran.stdout.count(b"\n"), told(ran)))


# --- 4. [DEFAULTS]. ---

def contents(path):
    with open(path, "rb") as f:
        return f.read()


def write_file(name, text):
    path = path_in(name)
    with open(path, "wb") as f:
        f.write(text)
    return path


def user_config(text):
    """An XDG_CONFIG_HOME whose zelga/zelga.ini holds text."""
    config = tempfile.mkdtemp(dir=scratch)
    os.mkdir(os.path.join(config, "zelga"))
    write_file(os.path.join(config, "zelga", "zelga.ini"), text)
    return config


def test_defaults():
    f = history("defaults.dat", FEW)
    # A name in cp437 (é, ß) that cp866 and latin1 read as other letters.
    high = history("defaults-high.dat",
                   [((1996, 5, 24, 9, 5), (2, 341, 1, 0), b"Jos\x82 Stra\xe1e")])
    # what, the [DEFAULTS] lines, the file, the options, the options that do the same
    # without settings, whether that differs from the options alone
    cases = [
        ("order = newest", b"order = newest", f, [], ["/R"], True),
        ("order = newest, --order oldest", b"order = newest", f, ["--order", "oldest"], [], False),
        ("order = newest, /R", b"order = newest", f, ["/R"], ["/R"], False),
        ("order = newest, --order oldest and /R", b"order = newest", f,
         ["--order", "oldest", "/R"], ["/R"], False),
        ("order = oldest, /R", b"order = oldest", f, ["/R"], ["/R"], False),
        ("order = newest, rows", b"order = newest", f, ["--format", "csv"],
         ["--format", "csv", "/R"], True),
        ("last = 3", b"last = 3", f, [], ["--last", "3"], True),
        ("last = 3, --last 5", b"last = 3", f, ["--last", "5"], ["--last", "5"], False),
        # The setting is for the everyday views: a script's rows and the
        # statistics take every call unless --last is typed.
        ("last = 3, json: every call", b"last = 3", f, ["--format", "json"],
         ["--format", "json"], False),
        ("last = 3, --stats: every call", b"last = 3", f, ["--stats"], ["--stats"], False),
        ("format = tsv", b"format = tsv", f, [], ["--format", "tsv"], True),
        ("format = json, --format screen", b"format = json", f, ["--format", "screen"], [], False),
        ("format = csv, --format tsv", b"format = csv", f, ["--format", "tsv"], ["--format", "tsv"],
         False),
        ("format = screen", b"format = screen", f, [], [], False),
        ("charset = cp866, rows", b"charset = cp866", high, ["--format", "tsv"],
         ["--format", "tsv", "--charset", "cp866"], True),
        ("charset = cp866, --charset latin1", b"charset = cp866", high,
         ["--format", "tsv", "--charset", "latin1"], ["--format", "tsv", "--charset", "latin1"],
         False),
        ("charset = cp437, the screen", b"charset = cp437", high, [], ["--charset", "cp437"], True),
        ("color = always", b"color = always", f, [], ["--color", "always"], True),
        ("color = always, --color never", b"color = always", f, ["--color", "never"], [], False),
        ("color = auto, into a pipe", b"color = auto", f, [], [], False),
        ("all five", b"charset = cp866\norder = newest\nlast = 2\nformat = json\ncolor = always",
         high, [], ["--charset", "cp866", "/R", "--last", "2", "--format", "json"], True),
    ]
    for what, lines, path, options, alike, changes in cases:
        text = (b"; my settings\n[ZELGA]\nMSG2 = \"\\n Total llamadas =\"\n\n[DEFAULTS]\n"
                + lines + b"\n")
        want = run([path] + alike)
        plain = run([path] + options)
        texts = write_file("defaults.ini", text)
        for where, ran in (("the user's file",
                            run([path] + options, env=environment(user_config(text)))),
                           ("--texts", run(["--texts", texts, path] + options))):
            check((ran.returncode, ran.stdout, ran.stderr) ==
                  (want.returncode, want.stdout, want.stderr),
                  "%s (%s): %s; not as %s: %s" % (what, where, told(ran), alike, told(want)))
        check(changes == (want.stdout != plain.stdout),
              "%s: the fixture does not tell the setting from none" % what)

    # order = newest leaves --follow as it was: oldest first, then the new calls.
    config = user_config(b"[DEFAULTS]\norder = newest\nlast = 2\n")
    path = history("defaults-follow.dat", FEW)
    follow = Follow([path, "--follow", "--format", "json"], env=environment(config))
    try:
        if check(follow.until_lines(2), "order = newest, --follow: the first calls not shown: %r %r"
                 % (bytes(follow.out), bytes(follow.err))):
            with open(path, "ab") as out:
                (when, address, name) = day_calls(11)[10]
                out.write(record(list(when) + list(address), name))
            if check(follow.until_lines(3),
                     "order = newest, --follow: the new call not shown: %r %r"
                     % (bytes(follow.out), bytes(follow.err))):
                problem = rows_problem(bytes(follow.out), "json",
                                       [as_row(c) for c in day_calls(11)[8:]])
                check(problem is None and not follow.err and follow.proc.poll() is None,
                      "order = newest, --follow: %s; stderr %r" % (problem, bytes(follow.err)))
    finally:
        follow.stop()

    # A value that will not do: the texts file's error, at the key's line.
    bad = [
        ("charset", b"ebcdic", b"cp437, cp850, cp866, latin1 or utf-8"),
        ("order", b"sideways", b"oldest or newest"),
        ("last", b"0", b"a number of calls, 1 or more"),
        ("last", b"-3", b"a number of calls, 1 or more"),
        ("last", b"twenty", b"a number of calls, 1 or more"),
        ("format", b"html", b"screen, tsv, csv or json"),
        ("format", b"xml", b"screen, tsv, csv or json"),
        ("color", b"sometimes", b"auto, always or never"),
    ]
    for key, value, wants in bad:
        text = b"; my settings\n[ZELGA]\nMSG4 = Pulsa\n\n[DEFAULTS]\n%s = %s\n" % (
            key.encode(), value)
        config = user_config(text)
        user = os.path.join(config, "zelga", "zelga.ini")
        texts = write_file("bad-%s.ini" % key, text)
        runs = [("", []), ("--stats", ["--stats"]), ("no file", None)]
        if key != "format":
            runs.append(("rows", ["--format", "tsv"]))
        for what, options in runs:
            args = [f] + options if options is not None else []
            for shown, ran in ((user, run(args, env=environment(config))),
                               (texts, run(["--texts", texts] + args))):
                want = b"zelga: %s:6: %s wants %s, not '%s'\n" % (shown.encode(), key.encode(),
                                                                  wants, value)
                check(ran.returncode == 65 and ran.stdout == b"" and ran.stderr == want,
                      "%s = %s, %s: %s, not 65 and %r"
                      % (key, value.decode(), what or "the listing", told(ran), want))

    # A texts file that will not read breaks every run.
    malformed = write_file("malformed.ini", b'[ZELGA]\nMSG2 = "\\n Total\nMSG4 = ok\n')
    for options in ([f], [f, "--format", "tsv"], [f, "--stats"], [f, "--stats", "--format", "json"],
                    [f, "--follow"], [f, "--last", "2"], []):
        ran = run(["--texts", malformed] + options)
        check(ran.returncode == 65 and ran.stdout == b""
              and ran.stderr.startswith(b"zelga: %s:2: " % malformed.encode())
              and ran.stderr.count(b"\n") == 1,
              "a malformed texts file, %s: %s" % (options[1:], told(ran)))


# --- 5. Colour. ---

def coloured_line_problem(line, plain):
    """What is wrong with a coloured call line, given the line without colour."""
    parts = re.split(rb"(\x1b\[[0-9;]*m)", line)
    escapes, texts = parts[1::2], parts[2::2]
    if parts[0] or escapes != PART_COLORS:
        return "the escapes %r, not %r, with %r before" % (escapes, PART_COLORS, parts[0])
    want = [plain[:10].strip(), plain[11:16].strip(), plain[17:35].strip(), plain[35:].strip()]
    if [t.strip() for t in texts] != want:
        return "the parts %r, not %r" % (texts, want)
    return None


def test_color_pipe():
    f = history("color.dat", FEW + [((1996, 5, 24, 9, 5), (2, 341, 1, 0), b"Jos\x82 Stra\xe1e")])
    for options in ([], ["--color", "never"], ["--color", "auto"],
                    ["--color", "always", "--format", "tsv"],
                    ["--color", "always", "--format", "json"], ["--color", "always", "--stats"]):
        ran = run([f] + options)
        check(ran.returncode == 0 and b"\x1b" not in ran.stdout and b"\x1b" not in ran.stderr,
              "%s into a pipe: an escape byte: %s" % (options, told(ran)))
    ran = run([f, "--color", "auto"], env=environment(NO_COLOR=""))
    check(b"\x1b" not in ran.stdout, "--color auto into a pipe, NO_COLOR empty: coloured")

    for options in ([], ["/R"], ["--last", "3"], ["--charset", "cp437"], ["--name", "bob"]):
        plain = run([f] + options)
        ran = run([f, "--color", "always"] + options)
        out = ran.stdout
        what = "--color always %s" % options
        if not check(ran.returncode == 0 and ran.stderr == b"", "%s: %s" % (what, told(ran))):
            continue
        check(SGR.sub(b"", out) == plain.stdout and b"\x1b" not in SGR.sub(b"", out),
              "%s: without its escapes not the bytes of the listing without colour:\n%r\n%r"
              % (what, SGR.sub(b"", out)[:400], plain.stdout[:400]))
        lines = [line for line in out.split(b"\n") if CALL_LINE.match(SGR.sub(b"", line))]
        plains = [line[:-1] for line in call_lines(plain.stdout)]
        check(len(lines) == len(plains) and len(lines) > 0, "%s: %d call lines, not %d"
              % (what, len(lines), len(plains)))
        for line, p in zip(lines, plains):
            problem = coloured_line_problem(line, p)
            if not check(problem is None, "%s: the line %r: %s" % (what, line, problem)):
                break
        total = b"\x1b[0;37m\n Total llamadas = %d\n" % total_of(plain.stdout)
        check(total in out, "%s: the total line not %r" % (what, total))
        press = b"\x1b[0;36m\n\n" + b" " * 24 + b"Pulsa una tecla para continuar\n" + RESET
        check(out.endswith(press), "%s: does not end with %r, but %r" % (what, press, out[-80:]))


def prompt_steps(key=b"N"):
    return [(b"Mas [", key)]


def test_color_pty():
    f = history("color-pty.dat", day_calls(60))
    # what, the options, the environment's changes, whether coloured
    cases = [
        ("no --color", [], {}, False),
        ("--color never", ["--color", "never"], {}, False),
        ("--color auto", ["--color", "auto"], {}, True),
        ("--color auto, NO_COLOR=1", ["--color", "auto"], {"NO_COLOR": "1"}, False),
        ("--color auto, NO_COLOR empty", ["--color", "auto"], {"NO_COLOR": ""}, True),
        ("--color always, NO_COLOR=1", ["--color", "always"], {"NO_COLOR": "1"}, True),
        ("color = auto", [], {"XDG_CONFIG_HOME": user_config(b"[DEFAULTS]\ncolor = auto\n")}, True),
        ("color = always, --color never", ["--color", "never"],
         {"XDG_CONFIG_HOME": user_config(b"[DEFAULTS]\ncolor = always\n")}, False),
    ]
    plain_status, plain = on_pty([f], prompt_steps())
    if not check(plain_status == 0 and plain.startswith(CLEAR),
                 "on a pty, stopped at the prompt: status %s, %r" % (plain_status, plain[:200])):
        return
    for what, options, env, coloured in cases:
        status, out = on_pty([f] + options, prompt_steps(), env=environment(**env))
        what = "on a pty, " + what
        if not check(status == 0, "%s: status %s, %r" % (what, status, out[-300:])):
            continue
        if not coloured:
            # The screen is cleared first, as it always was; no colour after.
            check(out == plain and b"\x1b" not in out[len(CLEAR):],
                  "%s: escapes but the clear: %r" % (what, out[:300]))
            continue
        check(SGR.sub(b"", out) == plain, "%s: without its escapes not the listing without colour"
              % what)
        check(PROMPT_COLORED + b"\r\n" in out, "%s: the prompt not %r: %r"
              % (what, PROMPT_COLORED, out[-200:]))
        check(out.endswith(RESET), "%s: does not end with %r: %r" % (what, RESET, out[-40:]))

    # As a person sees it: pyte renders the first page and the prompt.
    status, out = on_pty([f, "--color", "always"], prompt_steps())
    screen = pyte.Screen(80, 24)
    pyte.ByteStream(screen).feed(out)
    row = screen.buffer[0]
    for what, columns, colour in (("the date", range(0, 10), "green"),
                                  ("the time", range(11, 16), "white"),
                                  ("the address", range(17, 27), "magenta"),
                                  ("the name", range(35, 42), "brown")):
        cells = [(row[x].data, row[x].fg, row[x].bold) for x in columns]
        check(all(fg == colour and bold for _, fg, bold in cells),
              "pyte: %s of the first call %r, not bold %s" % (what, cells, colour))
    prompt_row = next((y for y in range(24) if screen.display[y].startswith("Mas [")), None)
    if check(prompt_row is not None,
             "pyte: no prompt on the screen:\n" + pty_session.rendered(screen)):
        cells = [(c.fg, c.bold) for c in (screen.buffer[prompt_row][x] for x in range(11))]
        check(cells == [("white", False)] * 5 + [("cyan", False)] + [("white", False)] * 5,
              "pyte: the prompt's colours %r" % cells)
    check(screen.cursor.attrs.fg == "default" and not screen.cursor.attrs.bold,
          "pyte: the terminal left in %r" % (screen.cursor.attrs,))

    # Ctrl-C at the prompt of a coloured listing gives the terminal its colours back.
    status, out = on_pty([f, "--color", "always"], prompt_steps(b"\x03"))
    check(status == -signal.SIGINT and out.endswith(RESET),
          "Ctrl-C at a coloured prompt: status %s, ends %r" % (status, out[-40:]))


# --- 6. Space and q at the prompt; any key at the last wait. ---

def test_keys():
    f = history("keys.dat", day_calls(60))
    en = os.path.join(SAMPLES, "en.ini")
    for texts, prompt in (([], b"Mas ["), (["--texts", en], b"More [")):
        what = "with %s" % (texts[1] if texts else "the built-in texts")
        ran = {}
        for name, steps in (("S then N", [(prompt, b"S"), (prompt, b"N")]),
                            ("Space then N", [(prompt, b" "), (prompt, b"N")]),
                            ("N", [(prompt, b"N")]), ("q", [(prompt, b"q")]),
                            ("Q", [(prompt, b"Q")])):
            ran[name] = on_pty(texts + [f], steps)
            check(ran[name][0] == 0, "%s, %s: status %s, %r" % (what, name, ran[name][0],
                                                                ran[name][1][-300:]))
        space = ran["Space then N"][1]
        check(space == ran["S then N"][1], "%s: Space is not S" % what)
        # The first page holds calls 0 to 21; the next begins with call 22.
        pages = space.split(prompt)
        check(len(pages) == 3 and b" 2:341/22.0 " not in pages[0]
              and b" 2:341/22.0 " in pages[1] and b" 2:342/21.0 " in pages[0],
              "%s: Space did not show the next page: %r" % (what, space[-400:]))
        for key in ("q", "Q"):
            check(ran[key][1] == ran["N"][1] and ran[key][1].endswith(b",n,c]\r\n"),
                  "%s: %s does not stop as N does: %r" % (what, key, ran[key][1][-200:]))

    # The last wait: any key ends it, and nothing follows.
    finals = {}
    for key in (b"z", b" ", b"q", b"N", b"\r", b"S"):
        status, out = on_pty([f, "/N:3"], [(b"Pulsa", key)])
        finals[key] = out
        check(status == 0 and out.endswith(b"Pulsa una tecla para continuar\r\n"),
              "the last wait, key %r: status %s, %r" % (key, status, out[-200:]))
    check(len(set(finals.values())) == 1, "the last wait: the keys end it differently")


# --- 7. The build line, the missing-parameter message, the cannot-open words. ---

def test_texts():
    f = history("texts.dat", FEW)
    missing = path_in("no-such.dat")
    listing = run([f])
    noparam = run([])
    m = BUILD_LINE.search(listing.stdout)
    if not check(m is not None, "no build line in %r" % listing.stdout[-300:]):
        return
    built_in_line = m.group(0)
    date, clock = m.group(1), m.group(2)
    # BUILD's text, the line it must give
    builds = [
        (b'"Built on %s at %s"', b"Built on %s at %s" % (date, clock)),
        (b'"%s %s %s %d %n %%"', b"%s %s %%s %%d %%n %%" % (date, clock)),
        (b'"100%% %%%s"', b"100%% %%%s" % date),
        (b'"%n%n%n %s"', b"%%n%%n%%n %s" % date),
        (b'"%d%x%p%ls|%s"', b"%%d%%x%%p%%ls|%s" % date),
        (b'"no fields"', b"no fields"),
        (b'"100%"', b"100%"),
        (b'"%s%s%s%s%s%s%s%s"', date + clock + b"%s" * 6),
        (b'"' + b"%n" * 120 + b'"', b"%n" * 120),
    ]
    for text, line in builds:
        texts = write_file("build.ini", b"[ZELGA]\nBUILD = " + text + b"\n")
        ran = run(["--texts", texts, f])
        want = listing.stdout.replace(built_in_line, line + b"\n")
        check(ran.returncode == 0 and ran.stderr == b"" and ran.stdout == want,
              "BUILD = %s: %s; not the line %r" % (text.decode(), told(ran), line))

    for text, shown in ((b'"Falta el fichero"', b"Falta el fichero"),
                        (b'"%s %d %n 100%"', b"%s %d %n 100%"),
                        (b'"\\x0c\\nNo file.\\n"', b"\x0c\nNo file.\n")):
        texts = write_file("noparam.ini", b"[ZELGA]\nNOPARAM = " + text + b"\n")
        ran = run(["--texts", texts])
        want = noparam.stdout.replace(BUILTIN_NOPARAM, shown)
        check(noparam.stdout.startswith(BUILTIN_NOPARAM) and ran.returncode == 2
              and ran.stdout == want and ran.stderr == USAGE,
              "NOPARAM = %s: %s, not %r" % (text.decode(), told(ran), want))

    for text in (b"no se puede abrir", b"%s %d %n"):
        texts = write_file("noopen.ini", b"[ZELGA]\nNOOPEN = " + text + b"\n")
        ran = run(["--texts", texts, missing])
        want = b"zelga: %s %s: No such file or directory\n" % (text, missing.encode())
        check(ran.returncode == 1 and ran.stdout == b"" and ran.stderr == want,
              "NOOPEN = %s: %s, not %r" % (text.decode(), told(ran), want))

    # es.ini is the built-in texts; en.ini English.
    es = os.path.join(SAMPLES, "es.ini")
    en = os.path.join(SAMPLES, "en.ini")
    es_config = user_config(contents(es))
    for args in ([f], [f, "/R", "/N:3"], [], [missing]):
        built_in = run(args)
        for where, ran in (("--texts", run(["--texts", es] + args)),
                           ("the user's file", run(args, env=environment(es_config)))):
            check((ran.returncode, ran.stdout, ran.stderr) ==
                  (built_in.returncode, built_in.stdout, built_in.stderr),
                  "es.ini (%s), %s: %s; built in: %s" % (where, args, told(ran), told(built_in)))
    english = [
        ([f], 0, [b"\n Total calls = 10\n", b"\nBuilt on %s at %s\n" % (date, clock),
                  b" Press a key to continue\n"], b""),
        ([], 2, [b"\x0c\n\n\n  Error: NO HISTORY FILE NAMED.\n  Please tell the Sysop\n"], USAGE),
        ([missing], 1, [],
         b"zelga: cannot open %s: No such file or directory\n" % missing.encode()),
    ]
    for args, status, shows, err in english:
        ran = run(["--texts", en] + args)
        check(ran.returncode == status and ran.stderr == err and all(s in ran.stdout for s in shows)
              and b"Pulsa" not in ran.stdout and b"Compilado" not in ran.stdout,
              "en.ini, %s: %s" % (args, told(ran)))


# --- 8. A file that is no call history. ---

NEITHER = b"zelga: %s: neither a call history nor a binkd log\n"


def test_not_history():
    """Text that is no binkd log is refused in one line; binary records that
    are mostly undated are listed with a note."""
    words = b"".join(b"line %d of a text that is no call history, only words.\n" % i
                     for i in range(200))[:4096]
    real = [record(list(w) + list(a), n) for w, a, n in FEW]
    undated = bytes(RECORD)
    cases = [
        ("4 KiB of text", words, "text"),
        ("one record of text", words[:RECORD], "text"),
        ("4 real records, 5 undated", b"".join(real[:4]) + undated * 5, True),
        ("5 real records, 5 undated", b"".join(real[:5]) + undated * 5, False),
        ("real records", b"".join(real), False),
        ("an empty file", b"", False),
        ("the sample", contents(os.path.join(SAMPLES, "HISTORY.DAT")), False),
    ]
    if os.path.exists("/etc/services"):
        cases.append(("/etc/services", contents("/etc/services"), "text"))
    for n, (what, data, note) in enumerate(cases):
        path = write_file("not-history-%d.dat" % n, data)
        records = len(data) // RECORD
        for form in ("screen", "tsv", "json"):
            ran = run([path] if form == "screen" else [path, "--format", form])
            if note == "text":
                want = NEITHER % path.encode()
                check(ran.returncode == 1 and ran.stderr == want and ran.stdout == b"",
                      "%s, %s: %s; not status 1 and stderr %r" % (what, form, told(ran), want))
                continue
            want = NOT_HISTORY % path.encode() if note else b""
            lines = (total_of(ran.stdout) if form == "screen"
                     else ran.stdout.count(b"\n") - (form == "tsv"))
            check(ran.returncode == 0 and ran.stderr == want and lines == records,
                  "%s, %s: %s; not status 0, %d calls and stderr %r"
                  % (what, form, told(ran), records, want))


def main():
    global scratch
    # Started in the background by a shell, Python and every run it starts
    # would ignore SIGINT, and Ctrl-C on the pty would end nothing.
    if signal.getsignal(signal.SIGINT) == signal.SIG_IGN:
        signal.signal(signal.SIGINT, signal.default_int_handler)
    with tempfile.TemporaryDirectory() as tmp:
        scratch = tmp
        os.mkdir(os.path.join(tmp, "no-config"))
        for test in (test_unknown_option, test_last, test_last_follow, test_default_limit,
                     test_defaults, test_color_pipe, test_color_pty, test_keys, test_texts,
                     test_not_history):
            test()
    return finish("daily: all passed")


if __name__ == "__main__":
    sys.exit(main())
