#!/usr/bin/python3
"""
zelga over the logs of real binkd nodes: four nodes on 127.0.0.1
(support/binkd.py) make the sessions once, and every check is drawn from
their four logs.  What the nodes do:

  A  2:5020/1 with the AKAs 2:5020/11, 2:5020/1.7 and 2:463/1, a server;
  S  2:5020/2 with the AKA 2:5020/22, a server, logging at level 6 (the
     others at 4); A and S share a password;
  C  2:5020/3, whose system name holds quotes, <script>, control bytes,
     UTF-8 and CP437 bytes; S has no password for it;
  D  2:5020/4, a server, whose password for S is not the one S has for it.

  1. A polls S, files both ways (A 12345 bytes, S 5000 back);
  2. S polls A and sends two files (777 and 2222 bytes);
  3. A and C poll S at once, each sending a file slowed to 100 kB/s, so
     S's log holds two incoming sessions line between line; meanwhile S
     polls D (a client run of S, its BEGIN line in S's log amid the
     two): a bad password on both sides;
  4. D polls S: a bad password again, the other way;
  5. A polls 2:5020/9, whose port nothing listens on: refused;
  6. C sends S a file and its client run is ended by SIGTERM mid-file;
  7. M, a caller that is no binkd (support/binkd.py's binkp_call), calls
     S with a name binkd.cfg cannot hold: a CR LF, then what at level 6
     becomes a line of the log of its own, then a NUL.

The logs are checked first for the lines each of these leaves (binkd's
behaviour the checks rest on).  Then for each log: the rows of --format
tsv, csv (Python's csv) and json (Python's json and jq) must be one set
of sessions, each the one the test made: its direction, result and
reason, main address and AKAs, name, sysop, location, protection, files
and bytes each way; the date and time of one of the session's lines,
the year by the file's mtime (also set a month and a year on) or by
--year.  The screen listing must show the same sessions, --stats
--format json count them per system, and the filters --result,
--direction, --address (an AKA too) and --name pick the sessions they
name; --input binkd and --charset cp437 are read on S's log, and so is
a copy cut amid the two concurrent sessions.

    binkd_e2e_test.py ZELGA

Exits 77 (skipped) when binkd is not installed, unless CI is set in the
environment: there binkd is installed by tools/deps and a missing one
fails.  ZELGA_BINKD_KEEP=DIR copies the nodes' logs and configurations
to DIR.  With ZELGA_VALGRIND set, zelga runs under valgrind's memcheck.
"""
import csv
import datetime
import io
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import binkd as bk  # noqa: E402
from binkd_log import COLUMNS as HEADER, KEYS  # noqa: E402
from checks import check, fail, finish  # noqa: E402

ZELGA = None
NUMBERS = ["files_sent", "bytes_sent", "files_received", "bytes_received", "seconds"]

A_AKAS = ["2:5020/1@fidonet", "2:5020/11@fidonet", "2:5020/1.7@fidonet", "2:463/1@fidonet"]
S_AKAS = ["2:5020/2@fidonet", "2:5020/22@fidonet"]
REFUSED = "2:5020/9@fidonet"

# A session's fields a test cannot know: any value passes.
ANY = object()


class Pieces(tuple):
    """A text known by the pieces it must hold, in order, with no control
    character and none of absent: what lies between is binkd's \\xNN for
    a control byte, which a reader may keep or show otherwise."""

    def __new__(cls, pieces, absent=()):
        t = super().__new__(cls, pieces)
        t.absent = absent
        return t


# C's name as its binkd.cfg gives it, and the pieces every form of it
# must keep: binkd writes the control bytes, the tab and the backslash as
# \xNN, which are read as those bytes again (the backslash shown, the
# control bytes as no control), and the other bytes as they come; the
# CP437 ones are no UTF-8 and must each be read as U+FFFD.
HOSTILE = (b'Evil "q" <script>x</script> \\ b\x01\x07\x1b[31m\x7f t\tn '
           b'caf\xc3\xa9 \xe6\x97\xa5 \x80\x9a\xa4 end')
EVIL = Pieces(['Evil "q" <script>x</script> \\ b', "[31m", " t", "n caf\u00e9 \u65e5 ",
               "\ufffd\ufffd\ufffd end"])

# M's name, sent by a caller that is no binkd: a CR LF, then the start of
# a log line (at level 6 binkd writes the name raw: the line is one of
# the log's, of a process that had no session), then a NUL, which ends
# the name binkd logs.
FORGED = "  %s [1] the line after a CR LF in a name" % time.strftime("%d %b 00:00:00")
MALLORY = b"Mal\x01lory\r\n" + FORGED.encode() + b"\x00after NUL \xff"
MAL = Pieces(["Mal", "lory", FORGED.strip()], absent=["after NUL"])


def expected(marker, direction, address, name, addresses, result="ok", reason="",
             protected=True, sent=(0, 0), received=(0, 0), sysop=ANY, location=ANY, closed=True,
             mailer=ANY):
    """A session the test made: marker, a pattern (bytes) of one of its
    lines only it has in its log; the rest its fields as rows give them."""
    return {"marker": marker, "direction": direction, "address": address, "name": name,
            "addresses": addresses, "result": result, "reason": reason, "protected": protected,
            "files_sent": sent[0], "bytes_sent": sent[1], "files_received": received[0],
            "bytes_received": received[1], "sysop": sysop, "location": location,
            "closed": closed, "mailer": mailer}


def done(direction, peer, ok, files, size):
    """The marker of binkd's closing line: done (to|from PEER, OK|failed,
    S/R: fs/fr (bs/br bytes))."""
    return (r"done \(%s %s, %s, S/R: %d/%d \(%d/%d bytes\)\)" % (
        direction, re.escape(peer), "OK" if ok else "failed", files[0], files[1], size[0],
        size[1])).encode()


def wait_for(node, pattern, patience=20):
    """Waits until the node's log matches pattern (bytes)."""
    deadline = time.monotonic() + patience
    while not re.search(pattern, node.log_text()):
        if time.monotonic() > deadline:
            raise bk.BinkdError("%s: no %r in the log after %ds:\n%s"
                                % (node.label, pattern, patience, node.tail()))
        time.sleep(0.02)


def make_sessions(net):
    """Runs the nodes through the sessions; returns the nodes by label
    and, for each, the sessions its log must hold."""
    slow = [b"limit-rate all 100k *"]
    a = net.node("a", A_AKAS, sysname=b"Node Uno", sysop=b"Ana Uno", location=b"Madrid",
                 extra=slow)
    # S logs at level 6, its own SYS, ZYZ, LOC, VER and ADR among the
    # peer's as "send message" lines.
    s = net.node("s", S_AKAS, sysname=b"Node Two", sysop=b"Sam Two", location=b"Sevilla",
                 loglevel=6)
    c = net.node("c", ["2:5020/3@fidonet"], sysname=HOSTILE, sysop=b"Cy <b>",
                 location=b"C\xc3\xa1diz", extra=slow)
    d = net.node("d", ["2:5020/4@fidonet"], sysname=b"Node Four", sysop=b"Dee Four",
                 location=b"Bilbao")
    a.knows(s, "secret12")
    s.knows(a, "secret12")
    s.knows(d, "right4")
    c.knows(s, "-")
    d.knows(s, "wrong4")
    a.knows(bk.free_port(), "-", address=REFUSED)
    s.start()
    a.start()
    d.start()

    # 1. Files both ways in one session.
    a.queue(s.main, net.file("a-to-s.bin", 12345))
    s.queue(a.main, net.file("s-to-a.bin", 5000))
    check(a.poll(s.main) == 0, "A's poll of S ends with status 0")

    # 2. The other way.
    s.queue(a.main, net.file("s-to-a-2.bin", 777))
    s.queue(a.main, net.file("s-to-a-3.bin", 2222))
    check(s.poll(a.main) == 0, "S's poll of A ends with status 0")

    # 3. Two sessions into S at once, and S's own client run amid them
    # (not to A: binkd does not call a node it is in session with).
    # C's file the longer: A's session ends amid C's, their lines cross.
    a.queue(s.main, net.file("a-big.bin", 150001))
    c.queue(s.main, net.file("c-big.bin", 250007))
    pa, pc = a.poll(s.main, wait=False), c.poll(s.main, wait=False)
    wait_for(s, rb"receiving a-big\.bin")
    wait_for(s, rb"receiving c-big\.bin")
    s.poll(d.main)
    check(a.finish(pa) == 0 and c.finish(pc) == 0, "A's and C's polls of S end with status 0")

    # 4, 5. A bad password the other way; a port nothing listens on.
    d.poll(s.main)
    a.poll(REFUSED)

    # 6. A client run ended mid-file.
    c.queue(s.main, net.file("c-slow.bin", 900000))
    pc = c.poll(s.main, wait=False)
    wait_for(s, rb"receiving c-slow\.bin")
    os.killpg(pc.pid, signal.SIGTERM)
    c.finish(pc)
    wait_for(s, rb"done \(from 2:5020/3@fidonet, failed")

    # 7. A caller that is no binkd, its name any bytes.
    bk.binkp_call(s.port, "2:5020/66@fidonet", MALLORY, sysop=b"M\tSysop",
                  location=b"Nowhere\n", mailer=b"raw/1.0 binkp/1.0")
    wait_for(s, rb"done \(from 2:5020/66@fidonet, OK")

    for problem in net.stop():
        fail("stopping the nodes", problem)

    uno, two, evil = "Node Uno", "Node Two", EVIL
    sessions = {
        "a": [
            expected(done("to", S_AKAS[0], True, (1, 1), (12345, 5000)), "out", "2:5020/2.0",
                     two, S_AKAS, sent=(1, 12345), received=(1, 5000), sysop="Sam Two",
                     location="Sevilla"),
            expected(done("from", S_AKAS[0], True, (0, 2), (0, 2999)), "in", "2:5020/2.0", two,
                     S_AKAS, received=(2, 2999), sysop="Sam Two", location="Sevilla"),
            expected(done("to", S_AKAS[0], True, (1, 0), (150001, 0)), "out", "2:5020/2.0", two,
                     S_AKAS, sent=(1, 150001), sysop="Sam Two", location="Sevilla"),
            expected(rb"connection to 2:5020/9@fidonet failed: Connection refused", "out",
                     "2:5020/9.0", "", [REFUSED], result="failed", reason="refused",
                     protected=False, sysop="", location=""),
        ],
        "s": [
            expected(done("from", A_AKAS[0], True, (1, 1), (5000, 12345)), "in", "2:5020/1.0",
                     uno, A_AKAS, sent=(1, 5000), received=(1, 12345), sysop="Ana Uno",
                     location="Madrid"),
            expected(done("from", A_AKAS[0], True, (0, 1), (0, 150001)), "in", "2:5020/1.0", uno,
                     A_AKAS, received=(1, 150001), sysop="Ana Uno", location="Madrid"),
            expected(done("from", "2:5020/3@fidonet", True, (0, 1), (0, 250007)), "in",
                     "2:5020/3.0", evil, ["2:5020/3@fidonet"], protected=False,
                     received=(1, 250007), sysop="Cy <b>", location="C\u00e1diz"),
            expected(done("to", A_AKAS[0], True, (2, 0), (2999, 0)), "out", "2:5020/1.0", uno,
                     A_AKAS, sent=(2, 2999), sysop="Ana Uno", location="Madrid"),
            expected(rb"incorrect password", "in", "2:5020/4.0", "Node Four", ["2:5020/4@fidonet"],
                     result="failed", reason="bad password", protected=False, sysop="Dee Four",
                     location="Bilbao"),
            expected(rb"rerror: Bad password", "out", "2:5020/4.0", "Node Four",
                     ["2:5020/4@fidonet"], result="failed", reason="bad password",
                     protected=False, sysop="Dee Four", location="Bilbao"),
            # Closed by its done line; the reason binkd gives, the
            # connection closed by the other side, is none of zelga's.
            expected(rb"receiving c-slow\.bin", "in", "2:5020/3.0", evil, ["2:5020/3@fidonet"],
                     result="failed", reason=ANY, protected=False, sysop="Cy <b>",
                     location="C\u00e1diz"),
            expected(done("from", "2:5020/66@fidonet", True, (0, 0), (0, 0)), "in", "2:5020/66.0",
                     MAL, ["2:5020/66@fidonet"], protected=False, sysop=Pieces(["M", "Sysop"]),
                     location=Pieces(["Nowhere"]), mailer="raw/1.0 binkp/1.0"),
        ],
        "c": [
            expected(done("to", S_AKAS[0], True, (1, 0), (250007, 0)), "out", "2:5020/2.0", two,
                     S_AKAS, protected=False, sent=(1, 250007), sysop="Sam Two",
                     location="Sevilla"),
            expected(rb"sending \S+c-slow\.bin", "out", "2:5020/2.0", two, S_AKAS,
                     result="failed", reason="killed", protected=False, closed=ANY,
                     sysop="Sam Two", location="Sevilla"),
        ],
        "d": [
            expected(rb"incorrect password", "in", "2:5020/2.0", two, S_AKAS, result="failed",
                     reason="bad password", protected=False, sysop="Sam Two",
                     location="Sevilla"),
            expected(rb"rerror: Bad password", "out", "2:5020/2.0", two, S_AKAS, result="failed",
                     reason="bad password", protected=False, sysop="Sam Two",
                     location="Sevilla"),
        ],
    }
    return {"a": a, "s": s, "c": c, "d": d}, sessions


# The logs themselves: what binkd wrote, which the checks of zelga rest on.

def by_pid(lines):
    """The log's lines grouped by process, in order."""
    groups = {}
    for line in lines:
        groups.setdefault(line[6], []).append(line)
    return groups


def line_dates(lines, last_year):
    """The date of each line: the last in last_year, and going back the
    year one less wherever the month steps up (December before January)."""
    dates, year, month = [None] * len(lines), last_year, None
    for i in range(len(lines) - 1, -1, -1):
        m = lines[i][2]
        if month is not None and m > month:
            year -= 1
        month = m
        dates[i] = datetime.date(year, m, lines[i][1])
    return dates


def mtime_year(path):
    """The year of the log's last line by the file's mtime: the year
    before when the last line's month is later than the mtime's."""
    when = time.localtime(os.stat(path).st_mtime)
    last = bk.log_lines(open(path, "rb").read())[-1]
    return when.tm_year - (1 if last[2] > when.tm_mon else 0)


def find_sessions(nodes, sessions):
    """Ties each session the test made to its process in the log and
    checks that binkd logged what the checks of zelga take for granted."""
    for label, node in nodes.items():
        lines = bk.log_lines(node.log_text())
        groups = by_pid(lines)
        for e in sessions[label]:
            pids = sorted({ln[6] for ln in lines if re.search(e["marker"], ln[7])})
            if not check(len(pids) == 1, "%s's log: one process with %r, not %s"
                         % (label, e["marker"], pids)):
                continue
            e["pid"] = pids[0]
            e["lines"] = groups[pids[0]]
            texts = [ln[7] for ln in e["lines"]]
            if e["direction"] == "out":
                # The poller's session shows both lines: counted once.
                check(any(t.startswith(b"call to ") for t in texts)
                      and (e["reason"] == "refused"
                           or any(t.startswith(b"outgoing session with ") for t in texts)),
                      "%s's log: the outgoing session %d has 'call to' and 'outgoing session'"
                      % (label, e["pid"]))
    s = sessions["s"]

    def span(e):
        return lines_s.index(e["lines"][0]), lines_s.index(e["lines"][-1])
    lines_s = bk.log_lines(nodes["s"].log_text())
    if all("pid" in e for e in s):
        (a0, a1), (c0, c1) = span(s[1]), span(s[2])
        at = {e["pid"]: [i for i, ln in enumerate(lines_s) if ln[6] == e["pid"]] for e in s[1:3]}
        check(any(c0 < i < c1 for i in at[s[1]["pid"]])
              and any(a0 < i < a1 for i in at[s[2]["pid"]]),
              "S's log: the two concurrent incoming sessions' lines interleave (A %d-%d, C %d-%d)"
              % (a0, a1, c0, c1))
        begins = [i for i, ln in enumerate(lines_s) if ln[7].startswith(b"BEGIN, ") and i > 0]
        check(any(max(a0, c0) < i < min(a1, c1) for i in begins),
              "S's log: the BEGIN of S's client run falls amid both concurrent sessions")
        sys_lines = [ln[7] for ln in s[2]["lines"] if ln[7].startswith(b"SYS ")]
        logged = (b'SYS Evil "q" <script>x</script> \\x5c b\\x01\\x07\\x1b[31m\\x7f t\\x09n '
                  b'caf\xc3\xa9 \xe6\x97\xa5 \x80\x9a\xa4 end')
        check(sys_lines == [logged], "S's log: C's name as binkd logs it: %r" % sys_lines)


# zelga's output, read back.

def zelga(log, *args, lang="C.UTF-8"):
    """zelga's standard output for the log and args; its status must be
    0 and its standard error empty."""
    argv = [ZELGA, log] + list(args)
    if os.environ.get("ZELGA_VALGRIND"):
        argv = ["/usr/bin/valgrind", "--quiet", "--error-exitcode=99", "--leak-check=full",
                "--errors-for-leak-kinds=definite"] + argv
    env = dict(os.environ, LANG=lang, LC_ALL=lang)
    env.pop("NO_COLOR", None)
    p = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, env=env, timeout=120)
    what = "zelga %s %s" % (os.path.basename(os.path.dirname(log)), " ".join(args))
    check(p.returncode == 0 and p.stderr == b"",
          "%s: status %d, stderr %r" % (what, p.returncode, p.stderr[-500:]))
    return p.stdout


CONTROL = re.compile("[\x00-\x08\x0a-\x1f\x7f-\x9f]")


def yes_no(value, what):
    check(value in ("yes", "no"), "%s: %r is not yes or no" % (what, value))
    return value == "yes"


def typed(row, what):
    """A TSV or CSV row as the JSON row's values."""
    r = dict(zip(HEADER, row))
    for k in ("closed", "protected"):
        r[k] = yes_no(r[k], what + " " + k)
    r["addresses"] = r["addresses"].split(" ") if r["addresses"] else []
    for k in NUMBERS:
        check(re.fullmatch(r"\d+", r[k]) is not None, "%s: %s %r is no number" % (what, k, r[k]))
        r[k] = int(r[k]) if r[k].isdigit() else r[k]
    return r


def rows_tsv(log, *args):
    out = zelga(log, "--format", "tsv", *args).decode("utf-8", "strict")
    lines = out.split("\n")
    check(lines[-1] == "", "tsv of %s ends with a newline" % log)
    if not check(lines[0].split("\t") == HEADER, "tsv header: %r" % lines[0][:300]):
        return []
    rows = []
    for line in lines[1:-1]:
        fields = line.split("\t")
        if not check(len(fields) == len(HEADER), "tsv: %d fields in %r" % (len(fields), line)):
            continue
        check(not any(CONTROL.search(f) or "\r" in f for f in fields), "tsv: a control byte in %r"
              % line)
        rows.append(typed(fields, "tsv"))
    return rows


def rows_csv(log, *args):
    out = zelga(log, "--format", "csv", *args).decode("utf-8", "strict")
    table = list(csv.reader(io.StringIO(out, newline="")))
    if not check(table and table[0] == HEADER, "csv header: %r" % table[:1][:300]):
        return []
    rows = []
    for fields in table[1:]:
        if check(len(fields) == len(HEADER), "csv: %d fields in %r" % (len(fields), fields)):
            rows.append(typed(fields, "csv"))
    return rows


def rows_json(log, *args):
    out = zelga(log, "--format", "json", *args)
    rows, unkeyed = [], []
    for line in out.decode("utf-8", "strict").split("\n")[:-1]:
        try:
            r = json.loads(line)
        except ValueError as e:
            fail("json", "%s in %r" % (e, line))
            continue
        if not isinstance(r, dict) or list(r) != KEYS:
            unkeyed.append(line)
            continue
        m = re.fullmatch(r"(\d+):(\d+)/(\d+)\.(\d+)", str(r.get("address")))
        check(m is not None and [int(g) for g in m.groups()] ==
              [r.get("zone"), r.get("net"), r.get("node"), r.get("point")],
              "json: zone, net, node, point not the address's in %r" % line)
        for k in ("zone", "net", "node", "point"):
            r.pop(k, None)
        for k in ("closed", "protected"):
            check(isinstance(r.get(k), bool), "json: %s %r is no boolean" % (k, r.get(k)))
        check(isinstance(r.get("addresses"), list), "json: addresses %r" % r.get("addresses"))
        rows.append(r)
    if unkeyed:
        fail("json of %s %s" % (log, " ".join(args)), "%d rows without the keys %s; the first: %s"
             % (len(unkeyed), ",".join(KEYS), unkeyed[0][:300]))
        return rows
    # jq reads the same lines, and its join of the addresses is the TSV's column.
    p = subprocess.run(["jq", "-r", '[.name, (.addresses | join(" ")), .bytes_sent] | @json'],
                       input=out, capture_output=True, timeout=60)
    check(p.returncode == 0, "jq on the json of %s: %r" % (log, p.stderr))
    got = [json.loads(x) for x in p.stdout.decode().split("\n")[:-1]]
    check(got == [[r["name"], " ".join(r["addresses"]), r["bytes_sent"]] for r in rows],
          "jq reads the json rows of %s as Python does" % log)
    return rows


def all_rows(log, *args):
    """The rows of the log in each format, which must agree; the JSON ones."""
    t, c, j = rows_tsv(log, *args), rows_csv(log, *args), rows_json(log, *args)
    check(t == j, "tsv and json rows of %s %s differ:\n %r\n %r" % (log, args, t, j))
    check(c == j, "csv and json rows of %s %s differ:\n %r\n %r" % (log, args, c, j))
    return j


def screen_lines(log, *args):
    """The listing's call lines piped: (date, time, address, name)."""
    out = zelga(log, *args)
    check(not re.search(rb"[\x00-\x09\x0b-\x1f\x7f]", out),
          "the screen listing of %s has control bytes: %r" % (log, out[:300]))
    calls = []
    for line in out.decode("utf-8", "replace").split("\n"):
        m = re.match(r"(\d\d)/(\d\d)/(\d{4}) ([ \d]\d):(\d\d) (\d+:\d+/\d+\.\d+) +(.*)$", line)
        if m:
            dd, mm, yyyy, hh, mi, address, name = m.groups()
            calls.append(("%s-%s-%s" % (yyyy, mm, dd), "%02d:%s" % (int(hh), mi), address,
                          name.rstrip()))
    return calls


# The rows against the sessions made.

def identity(r):
    """What tells a log's sessions apart."""
    return (r["direction"], r["address"], r["result"], r["files_sent"], r["bytes_sent"],
            r["files_received"], r["bytes_received"])


def text_holds(value, want):
    """Whether a row's text field is the session's: exactly, or for
    Pieces, the pieces in order and no control character."""
    if not isinstance(want, Pieces):
        return value == want
    at = 0
    for piece in want:
        at = value.find(piece, at)
        if at < 0:
            return False
        at += len(piece)
    return not CONTROL.search(value) and not any(a in value for a in want.absent)


def differences(row, e):
    """The fields of row that are not the session's."""
    diff = []
    for k, want in e.items():
        if k in ("marker", "pid", "lines", "log") or want is ANY:
            continue
        if isinstance(want, Pieces):
            if not text_holds(row.get(k, ""), want):
                diff.append("%s %r, not the pieces %r" % (k, row.get(k), want))
        elif row.get(k) != want:
            diff.append("%s %r, not %r" % (k, row.get(k), want))
    return diff


def session_whens(e, year):
    """The (date, time) of each of the session's lines in its log, the
    log's last line in year."""
    lines = bk.log_lines(open(e["log"], "rb").read())
    dates = line_dates(lines, year)
    return {(dates[i].isoformat(), "%02d:%02d" % ln[3:5]) for i, ln in enumerate(lines)
            if ln[6] == e.get("pid")}


def check_session(label, row, e, year):
    """The fields of the row that the session's lines in the log fix."""
    what = "%s's session %d" % (label, e.get("pid", 0))
    lines = bk.log_lines(open(e["log"], "rb").read())
    dates = line_dates(lines, year)
    mine = [i for i, ln in enumerate(lines) if ln[6] == e.get("pid")]
    check((row["date"], row["time"]) in session_whens(e, year),
          "%s: date and time %s %s are none of its lines'" % (what, row["date"], row["time"]))
    if mine:
        first, last = (datetime.datetime.combine(dates[i], datetime.time(*lines[i][3:6]))
                       for i in (mine[0], mine[-1]))
        check(0 <= row["seconds"] <= (last - first).total_seconds() + 1,
              "%s: %r seconds, its lines span %s" % (what, row["seconds"], last - first))
    connected = e["reason"] != "refused"
    if e["mailer"] is ANY:
        check(row["mailer"].startswith("binkd/1.1a") if connected else row["mailer"] == "",
              "%s: mailer %r" % (what, row["mailer"]))
    check(row["ip"] == "127.0.0.1" or not connected and row["ip"] == "",
          "%s: ip %r" % (what, row["ip"]))


def check_log(label, log, want, year_args=(), year=None):
    """The rows and the screen of one node's log (or a copy of it)."""
    if year is None:
        year = mtime_year(log)
    rows = all_rows(log, *year_args)
    for e in want:
        e["log"] = log
    check(len(rows) == len(want), "%s's log: %d sessions in the rows, not %d:\n%s"
          % (label, len(rows), len(want), "\n".join(map(repr, rows))))
    left = list(rows) if rows else []
    for e in want if rows else []:
        found = [r for r in left if not differences(r, e)]
        if not found:
            near = [r for r in left if r["direction"] == e["direction"]
                    and r["address"] == e["address"]] or left
            fail("%s's log" % label, "no row for the session of %r; nearest: %s" % (
                e["marker"], "; ".join(", ".join(differences(r, e)) for r in near) or "none"))
            continue
        check(len(found) == 1, "%s's log: %d rows for the session of %r"
              % (label, len(found), e["marker"]))
        left.remove(found[0])
        check_session(label, found[0], e, year)
    check([(r["date"], r["time"]) for r in rows] == sorted((r["date"], r["time"]) for r in rows),
          "%s's log: rows not in the order the sessions began" % label)

    shown = screen_lines(log, *year_args)
    check_screen(label, shown, want, year)
    if len(rows) == len(shown):
        for line, r in zip(shown, rows):
            check(line[:3] == (r["date"], r["time"], r["address"])
                  and line[3][:20].rstrip() == r["name"][:20].rstrip(),
                  "%s's log: the screen shows %r for the row %r" % (label, line, r))
    return rows


def check_screen(label, shown, want, year):
    """The listing's call lines are the sessions made, in the order they
    began: each its main address, the start of its name (42 columns are
    shown) and the date and time of one of its lines."""
    check(len(shown) == len(want), "%s's log: %d call lines on the screen, not %d:\n%s"
          % (label, len(shown), len(want), "\n".join(map(repr, shown))))
    left = list(shown)
    for e in want:
        name = e["name"][0] if isinstance(e["name"], Pieces) else e["name"]
        start = name[:20].rstrip()
        whens = session_whens(e, year)
        found = [ln for ln in left if ln[2] == e["address"] and ln[3][:len(start)] == start
                 and ln[:2] in whens]
        if check(found, "%s's log: no call line %s %r at one of %s; the lines:\n%s"
                 % (label, e["address"], start, sorted(whens), "\n".join(map(repr, left)))):
            left.remove(found[0])
    check([ln[:2] for ln in shown] == sorted(ln[:2] for ln in shown),
          "%s's log: call lines not in the order the sessions began" % label)


def check_stats(label, node, want):
    """--stats --format json counts the sessions per system."""
    out = zelga(node.log, "--stats", "--format", "json")
    try:
        doc = json.loads(out)
    except ValueError as e:
        return fail("%s's --stats json" % label, "%s: %r" % (e, out[:300]))
    counts = {}
    for e in want:
        counts[e["address"]] = counts.get(e["address"], 0) + 1
    got = {p.get("address"): p.get("calls") for p in doc.get("per_system", [])}
    check(doc.get("calls") == len(want) and got == counts,
          "%s's --stats: %r sessions, per system %r; made %d, %r"
          % (label, doc.get("calls"), got, len(want), counts))


def check_filters(nodes, sessions):
    """Each filter picks the sessions it names."""
    s, a = sessions["s"], sessions["a"]
    cases = [
        ("s", ["--result", "failed"], [e for e in s if e["result"] == "failed"]),
        ("s", ["--result", "ok"], [e for e in s if e["result"] == "ok"]),
        ("s", ["--direction", "out"], [e for e in s if e["direction"] == "out"]),
        ("a", ["--direction", "in"], [e for e in a if e["direction"] == "in"]),
        ("a", ["--direction", "out", "--result", "failed"], [a[3]]),
        ("s", ["--address", "2:463/1"], [e for e in s if e["address"] == "2:5020/1.0"]),
        ("s", ["--address", "2:5020/1.7@fidonet"], [e for e in s if e["address"] == "2:5020/1.0"]),
        ("s", ["--address", "2:5020/11@othernet"], []),
        ("a", ["--address", "2:5020/22"], a[:3]),
        ("a", ["--address", "2:5020/9"], [a[3]]),
        ("s", ["--name", "evil \"Q\" <SCRIPT>"], [e for e in s if e["name"] is EVIL]),
        ("s", ["--name", "node four"], [e for e in s if e["name"] == "Node Four"]),
        ("d", ["--result", "failed", "--direction", "in"], sessions["d"][:1]),
    ]
    for label, args, want in cases:
        shown = screen_lines(nodes[label].log, *args)
        check(sorted(ln[2] for ln in shown) == sorted(e["address"] for e in want),
              "%s's log %s: the listing shows %r" % (label, args, shown))
        got = sorted(identity(r) for r in rows_json(nodes[label].log, *args))
        check(got == sorted(identity(e) for e in want),
              "%s's log %s: picks %r" % (label, args, got))


def check_years(net, node, want):
    """The year by the file's mtime: S's log copied and its mtime set in
    the month of its last line, a month later, and in the January after
    (December's lines then the year before)."""
    last = bk.log_lines(node.log_text())[-1]
    month = last[2]
    for year, mon in ((2031, month), (2031, month % 12 + 1), (2032, 1)):
        copy = os.path.join(net.root, "s-%d-%02d.log" % (year, mon))
        shutil.copy(node.log, copy)
        when = time.mktime((year, mon, 1 if mon != month else last[1], 12, 0, 0, 0, 0, -1))
        os.utime(copy, (when, when))
        check_log("s (mtime %d-%02d)" % (year, mon), copy, want, (), mtime_year(copy))


def check_cut_off(net, node, want):
    """S's log cut before the done line of A's second session (C's,
    longer, still open), as a log read while binkd writes it: the sessions ended before the cut are as
    they were, the two still open are not closed (cut off), and the
    later ones are not there."""
    data = node.log_text()
    at = data.find(b"done (from 2:5020/1@fidonet, OK, S/R: 0/1 (0/150001 bytes))")
    if not check(at > 0, "S's log: the done line of A's second session"):
        return
    at = data.rfind(b"\n", 0, at) + 1
    copy = os.path.join(net.root, "s-cut.log")
    with open(copy, "wb") as f:
        f.write(data[:at])
    lines = bk.log_lines(data)
    cut = len(bk.log_lines(data[:at]))
    kept = []
    for e in want:
        mine = [i for i, ln in enumerate(lines) if ln[6] == e.get("pid")]
        if not mine or mine[0] >= cut:
            continue
        if mine[-1] >= cut:
            e = dict(e, closed=False, reason="cut off", result=ANY, files_sent=ANY,
                     bytes_sent=ANY, files_received=ANY, bytes_received=ANY)
        kept.append(e)
    check(sum(e["reason"] == "cut off" for e in kept) == 2,
          "S's log cut: two sessions open at the cut")
    check_log("s (cut)", copy, kept, (), mtime_year(copy))


def check_input_and_charset(log):
    """--input binkd reads the log as its content tells; --charset cp437
    reads the bytes of C's name that are no UTF-8 as CP437 letters."""
    told, found = zelga(log, "--format", "json", "--input", "binkd"), zelga(log, "--format", "json")
    check(told == found and found.count(b"\n") == 8,
          "S's log: --input binkd gives other rows than the log recognised:\n%r\n%r"
          % (told, found))
    names = [r.get("name") for r in map(json.loads, zelga(log, "--format", "json", "--charset",
                                                           "cp437").splitlines())
             if r.get("address") == "2:5020/3.0"]
    check(len(names) == 2 and all(n.endswith("\u00c7\u00dc\u00f1 end") for n in names),
          "S's log with --charset cp437: C's name %r does not end in CP437's \u00c7\u00dc\u00f1"
          % names)


def keep_logs(net, where):
    """The nodes' logs and configurations copied to where, for a look."""
    for n in net.nodes:
        os.makedirs(where, exist_ok=True)
        for f in ("binkd.log", "binkd.cfg"):
            shutil.copy(os.path.join(n.dir, f), os.path.join(where, "%s-%s" % (n.label, f)))


def main():
    global ZELGA
    if len(sys.argv) != 2:
        print(__doc__.strip().split("\n")[-1].strip())
        return 2
    ZELGA = sys.argv[1]
    if not bk.BINKD:
        if os.environ.get("CI"):
            fail("binkd", "not installed, and CI must run this test (tools/deps installs it)")
            return finish("")
        print("binkd_e2e: skipped, binkd is not installed (Debian's binkd; tools/deps)")
        return 77
    check(shutil.which("jq") is not None, "jq is installed (tools/deps)")
    net = bk.Network()
    try:
        try:
            nodes, sessions = make_sessions(net)
        except bk.BinkdError as e:
            fail("the binkd nodes", str(e))
            return finish("")
        if os.environ.get("ZELGA_BINKD_KEEP"):
            keep_logs(net, os.environ["ZELGA_BINKD_KEEP"])
        find_sessions(nodes, sessions)
        for label, node in nodes.items():
            check_log(label, node.log, sessions[label])
            check_stats(label, node, sessions[label])
        # The year given: the lines' dates counted back from it.
        check_log("s", nodes["s"].log, sessions["s"], ("--year", "1999"), 1999)
        check_years(net, nodes["s"], sessions["s"])
        check_cut_off(net, nodes["s"], sessions["s"])
        check_filters(nodes, sessions)
        check_input_and_charset(nodes["s"].log)
    finally:
        net.close()
    return finish("binkd_e2e: the rows, listing and figures of four nodes' logs are their sessions")


if __name__ == "__main__":
    sys.exit(main())
