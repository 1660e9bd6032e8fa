#!/usr/bin/python3
"""
zelga's rows of a binkd log read back as scripts read them: `--format
tsv` split on tabs and through csv's tab dialect, `--format csv` through
Python's csv module, `--format json` line by line through Python's json
module and jq.  The log is written by the test, a session of each kind
a mailer meets: an incoming one that moved files both ways, an outgoing
one refused for its password, a call whose connection was refused, one
with AKAs in three domains, one whose every text is hostile (quotes,
commas, a tab, <script>, the starts of spreadsheet formulas, ill-formed
UTF-8 and CP437 bytes), and one whose every text is longer than a
session keeps.  Every column and key must be there, in order, with the
session's value; each text decoded as the name is (UTF-8 by default for
a log, or --charset), control characters as spaces; the output UTF-8.

Then --result, --direction and --address (an AKA, a 5D domain) pick
their sessions, and --result or --direction on a history file is a
usage error.

    binkd_rows_test.py ZELGA
"""
import csv
import io
import json
import os
import subprocess
import sys
import tempfile
import unicodedata

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from binkd_log import COLUMNS, KEYS  # noqa: E402
from checks import finish, report  # noqa: E402
from history import record, write_records  # noqa: E402

TEXTS = ["name", "sysop", "location", "mailer", "host", "ip"]
TEXT_MOST = 255   # the bytes of a text a session keeps

# What a spreadsheet takes for the start of a formula (OWASP's list).
FORMULA = "=+-@\t\r"


def line(marker, hms, pid, text):
    return b"%s 26 Dec %s [%d] %s\n" % (marker, hms, pid, text)


class Logged:
    """One session: its lines, and what its row must say (the texts as
    the log's bytes)."""

    def __init__(self, lines, **want):
        self.lines = lines
        self.want = want


def incoming_ok():
    p = 101
    return Logged([
        line(b"+", b"10:00:00", p, b"incoming session with node1.example.org [192.0.2.10]"),
        line(b"-", b"10:00:01", p, b"SYS Node One BBS"),
        line(b"-", b"10:00:01", p, b"ZYZ Sysop One"),
        line(b"-", b"10:00:01", p, b"LOC Moscow, Russia"),
        line(b"-", b"10:00:01", p, b"VER binkd/1.1a-115/Linux binkp/1.1"),
        line(b"+", b"10:00:01", p, b"addr: 2:5020/1@fidonet"),
        line(b"+", b"10:00:02", p, b"pwd protected session (MD5)"),
        line(b"+", b"10:00:10", p, b"rcvd: 0000fe01.pkt (1234, 123.40 CPS, 2:5020/1@fidonet)"),
        line(b"+", b"10:00:20", p,
             b"sent: /var/spool/out/00010002.pkt (5678, 567.80 CPS, 2:5020/1@fidonet)"),
        line(b"+", b"10:00:21", p,
             b"sent: /var/spool/out/file.zip (100000, 10000.00 CPS, 2:5020/1@fidonet)"),
        line(b"+", b"10:00:42", p,
             b"done (from 2:5020/1@fidonet, OK, S/R: 2/1 (105678/1234 bytes))"),
    ], time="10:00", zone=2, net=5020, node=1, point=0, name=b"Node One BBS", direction="in",
        result="ok", reason="", closed=True, addresses=[b"2:5020/1@fidonet"], sysop=b"Sysop One",
        location=b"Moscow, Russia", mailer=b"binkd/1.1a-115/Linux binkp/1.1",
        host=b"node1.example.org", ip=b"192.0.2.10", protected=True, files_sent=2,
        bytes_sent=105678, files_received=1, bytes_received=1234, seconds=42)


def outgoing_bad_password():
    p = 202
    return Logged([
        line(b"+", b"11:00:00", p, b"call to 2:5020/2@fidonet"),
        line(b" ", b"11:00:00", p, b"trying node2.example.org [198.51.100.2]:24554..."),
        line(b" ", b"11:00:01", p, b"connected"),
        line(b"+", b"11:00:01", p, b"outgoing session with node2.example.org:24554"),
        line(b"-", b"11:00:02", p, b"SYS Node Two"),
        line(b"-", b"11:00:02", p, b"ZYZ Sysop Two"),
        line(b"-", b"11:00:02", p, b"LOC Somewhere"),
        line(b"-", b"11:00:02", p, b"VER binkd/1.0.4/Win32 binkp/1.1"),
        line(b"+", b"11:00:03", p, b"addr: 2:5020/2@fidonet"),
        line(b"?", b"11:00:04", p, b"rerror: Bad password"),
        line(b"+", b"11:00:05", p, b"done (to 2:5020/2@fidonet, failed, S/R: 0/0 (0/0 bytes))"),
    ], time="11:00", zone=2, net=5020, node=2, point=0, name=b"Node Two", direction="out",
        result="failed", reason="bad password", closed=True, addresses=[b"2:5020/2@fidonet"],
        sysop=b"Sysop Two", location=b"Somewhere", mailer=b"binkd/1.0.4/Win32 binkp/1.1",
        host=b"node2.example.org", ip=b"198.51.100.2", protected=False, files_sent=0,
        bytes_sent=0, files_received=0, bytes_received=0, seconds=5)


def refused():
    p = 303
    return Logged([
        line(b"+", b"12:00:00", p, b"call to 2:5020/9@fidonet"),
        line(b" ", b"12:00:00", p, b"trying 127.0.0.1 [127.0.0.1]:24709..."),
        line(b"?", b"12:00:01", p, b"connection to 2:5020/9@fidonet failed: Connection refused"),
    ], time="12:00", zone=2, net=5020, node=9, point=0, name=b"", direction="out",
        result="failed", reason="refused", closed=True, addresses=[b"2:5020/9@fidonet"],
        sysop=b"", location=b"", mailer=b"", host=b"127.0.0.1", ip=b"127.0.0.1",
        protected=False, files_sent=0, bytes_sent=0, files_received=0, bytes_received=0,
        seconds=1)


AKAS = [b"2:5020/4@fidonet", b"2:5020/44.1@fidonet", b"21:1/104@fsxnet", b"46:10/4@agoranet"]


def with_akas():
    p = 404
    return Logged([
        line(b"+", b"13:00:00", p, b"incoming session with 203.0.113.4"),
        line(b"-", b"13:00:01", p, b"SYS Multi AKA Station"),
        line(b"-", b"13:00:01", p, b"ZYZ Sysop Four"),
        line(b"-", b"13:00:01", p, b"LOC Nowhere"),
        line(b"-", b"13:00:01", p, b"VER Mystic/1.12 binkp/1.0"),
    ] + [line(b"+", b"13:00:02", p, b"addr: " + a) for a in AKAS] + [
        line(b"+", b"13:00:02", p, b"addr: 2:5020/4@fidonet"),   # said twice, listed once
        line(b"+", b"13:01:00", p, b"done (from 2:5020/4@fidonet, OK, S/R: 0/0 (0/0 bytes))"),
    ], time="13:00", zone=2, net=5020, node=4, point=0, name=b"Multi AKA Station",
        direction="in", result="ok", reason="", closed=True, addresses=AKAS,
        sysop=b"Sysop Four", location=b"Nowhere", mailer=b"Mystic/1.12 binkp/1.0",
        host=b"203.0.113.4", ip=b"203.0.113.4", protected=False, files_sent=0, bytes_sent=0,
        files_received=0, bytes_received=0, seconds=60)


# Every text hostile: a formula's start first, quotes, commas, a tab,
# markup, a backslash, ill-formed UTF-8 (a lone continuation, a cut
# sequence, an overlong one) and CP437's letters.
HOSTILE_SYS = (b"=cmd|' /C calc'!A0 \"quoted\", comma\ttab <script>alert(1)</script> \\ "
               b"\x80 \xe2\x82 \xc0\xaf \x9a\x81\xa4 \xc3\xa9")
HOSTILE_ZYZ = b"+SUM(1,2) \"Sysop\"\t\xff"
HOSTILE_LOC = b"@Town, \"Region\" \x1b[2J"
HOSTILE_VER = b"-2+3 \"},{\"x\":1 \\u0041"


def hostile():
    p = 505
    return Logged([
        line(b"+", b"14:00:00", p, b"incoming session with =evil\"host, [192.0.2.66]"),
        line(b"-", b"14:00:01", p, b"SYS " + HOSTILE_SYS),
        line(b"-", b"14:00:01", p, b"ZYZ " + HOSTILE_ZYZ),
        line(b"-", b"14:00:01", p, b"LOC " + HOSTILE_LOC),
        line(b"-", b"14:00:01", p, b"VER " + HOSTILE_VER),
        line(b"+", b"14:00:01", p, b"addr: 2:5020/5@fidonet"),
        line(b"+", b"14:00:09", p, b"done (from 2:5020/5@fidonet, OK, S/R: 0/0 (0/0 bytes))"),
    ], time="14:00", zone=2, net=5020, node=5, point=0, name=HOSTILE_SYS, direction="in",
        result="ok", reason="", closed=True, addresses=[b"2:5020/5@fidonet"], sysop=HOSTILE_ZYZ,
        location=HOSTILE_LOC, mailer=HOSTILE_VER, host=b"=evil\"host,", ip=b"192.0.2.66",
        protected=False, files_sent=0, bytes_sent=0, files_received=0, bytes_received=0,
        seconds=9)


def widest():
    """Every text longer than a session keeps, of bytes that grow the most
    when decoded, quoted or escaped; more addresses than fit."""
    p = 606
    system = b'"' * 100 + b"\xff" * 200
    sysop, location, mailer = b"\\" * 300, b"," * 300, b"\xe2" * 300
    host, ip = b"=" * 300, b"\xff" * 300
    akas = [b"1:1/%d@x" % i for i in range(100)]
    kept = []
    for a in akas:
        if len(b" ".join(kept + [a])) <= TEXT_MOST:
            kept.append(a)
    lines = [line(b"+", b"15:00:00", p, b"incoming session with " + host + b" [" + ip + b"]"),
             line(b"-", b"15:00:01", p, b"SYS " + system),
             line(b"-", b"15:00:01", p, b"ZYZ " + sysop),
             line(b"-", b"15:00:01", p, b"LOC " + location),
             line(b"-", b"15:00:01", p, b"VER " + mailer)]
    lines += [line(b"+", b"15:00:02", p, b"addr: " + a) for a in akas]
    lines.append(line(b"+", b"15:00:03", p, b"done (from 1:1/0@x, OK, S/R: 0/0 (0/0 bytes))"))
    cut = {k: v[:TEXT_MOST] for k, v in
           dict(name=system, sysop=sysop, location=location, mailer=mailer, host=host,
                ip=ip).items()}
    return Logged(lines, time="15:00", zone=1, net=1, node=0, point=0, direction="in",
                  result="ok", reason="", closed=True, addresses=kept, protected=False,
                  files_sent=0, bytes_sent=0, files_received=0, bytes_received=0, seconds=3,
                  **cut)


SESSIONS = [incoming_ok(), outgoing_bad_password(), refused(), with_akas(), hostile(), widest()]


def shown(raw, codec):
    """A text of the log as the rows give it: decoded, control characters
    and the line and paragraph separators as spaces."""
    text = raw.decode(codec, errors="replace")
    return "".join(" " if unicodedata.category(c) == "Cc" or c in "\u2028\u2029" else c
                   for c in text)


def expected_json(s, codec):
    w = dict(s.want)
    o = {"date": "2026-12-26", "time": w["time"]}
    for k in ("zone", "net", "node", "point"):
        o[k] = w[k]
    o["address"] = "%d:%d/%d.%d" % (w["zone"], w["net"], w["node"], w["point"])
    o["name"] = shown(w["name"], codec)
    for k in ("direction", "result", "reason", "closed"):
        o[k] = w[k]
    o["addresses"] = [shown(a, codec) for a in w["addresses"]]
    for k in TEXTS[1:]:
        o[k] = shown(w[k], codec)
    for k in ("protected", "files_sent", "bytes_sent", "files_received", "bytes_received",
              "seconds"):
        o[k] = w[k]
    return {k: o[k] for k in KEYS}


def expected_fields(s, codec):
    """The TSV's and the CSV's fields, as a reader gets them back."""
    o = expected_json(s, codec)
    out = []
    for c in COLUMNS:
        v = o[c]
        if isinstance(v, bool):
            v = "yes" if v else "no"
        elif isinstance(v, int):
            v = str(v)
        elif isinstance(v, list):
            v = " ".join(v)
        out.append(v)
    return out


def guarded(field):
    """A CSV field as read back: a ' before one a spreadsheet would run."""
    return "'" + field if field[:1] and field[0] in FORMULA else field


def run(zelga, args):
    env = dict(os.environ, LC_ALL="C.UTF-8")
    return subprocess.run([zelga] + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, start_new_session=True, timeout=60, env=env)


def ran_clean(ran, problems):
    if ran.returncode != 0 or ran.stderr:
        problems.append("status %d, stderr %r" % (ran.returncode, ran.stderr[:300]))
        return None
    try:
        return ran.stdout.decode("utf-8")
    except UnicodeDecodeError as e:
        problems.append("not UTF-8: %s" % e)
        return None


def compare(got, want, problems, what):
    if len(got) != len(want):
        problems.append("%d %s, not %d" % (len(got), what, len(want)))
    for n, (g, w) in enumerate(zip(got, want)):
        if g == w:
            continue
        if isinstance(g, dict):
            where = "keys %s" % [k for k in w if g.get(k) != w[k]]
        elif len(g) != len(w):
            where = "%d fields, not %d" % (len(g), len(w))
        else:
            where = "fields %s" % [k for k in range(len(w)) if g[k] != w[k]]
        problems.append("%s %d differs (%s): %r, not %r" % (what, n, where, g, w))


def check_tsv(text, want, problems):
    if not text.startswith("\t".join(COLUMNS) + "\n"):
        problems.append("the header is %r" % text.split("\n")[0])
    lines = text.split("\n")
    if lines[-1] != "":
        problems.append("the last line has no line end")
    rows = [ln.split("\t") for ln in lines[1:-1]]
    compare(rows, want, problems, "tsv row")
    by_csv = list(csv.reader(io.StringIO(text), delimiter="\t", quoting=csv.QUOTE_NONE))
    compare(by_csv[1:], want, problems, "tsv row read by csv")


def check_csv(text, want, problems):
    if not text.startswith(",".join(COLUMNS) + "\n"):
        problems.append("the header is %r" % text.split("\n")[0])
    rows = list(csv.reader(io.StringIO(text, newline=""), strict=True))
    if rows and rows[0] != COLUMNS:
        problems.append("the header reads %r" % rows[0])
    compare(rows[1:], [[guarded(f) for f in r] for r in want], problems, "csv row")


def check_json(out, text, want, problems):
    objects = []
    for n, ln in enumerate(text.split("\n")[:-1]):
        try:
            o = json.loads(ln)
        except ValueError as e:
            problems.append("line %d is no JSON (%s): %r" % (n, e, ln))
            continue
        if list(o) != KEYS:
            problems.append("line %d has the keys %s" % (n, list(o)))
        objects.append(o)
    compare(objects, want, problems, "json line")
    jq = subprocess.run(["jq", "-c", "[keys_unsorted, .closed, .protected, .addresses, .seconds]"],
                        input=out, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    if jq.returncode != 0:
        problems.append("jq: status %d: %s" % (jq.returncode, jq.stderr.decode(errors="replace")))
        return
    by_jq = [json.loads(ln) for ln in jq.stdout.decode().split("\n")[:-1]]
    compare(by_jq, [[KEYS, w["closed"], w["protected"], w["addresses"], w["seconds"]]
                    for w in want], problems, "jq's")


def rows(zelga, log, tmp):
    """Each format, by default (UTF-8 for a log) and in CP437."""
    for charset, codec in [(None, "utf-8"), ("cp437", "cp437"), ("utf-8", "utf-8")]:
        extra = ["--charset", charset] if charset else []
        objects = [expected_json(s, codec) for s in SESSIONS]
        fields = [expected_fields(s, codec) for s in SESSIONS]
        for fmt in ("tsv", "csv", "json"):
            args = [log, "--year", "2026", "--format", fmt] + extra
            problems = []
            ran = run(zelga, args)
            text = ran_clean(ran, problems)
            if text is not None:
                if fmt == "tsv":
                    check_tsv(text, fields, problems)
                elif fmt == "csv":
                    check_csv(text, fields, problems)
                else:
                    check_json(ran.stdout, text, objects, problems)
            report("zelga LOG " + " ".join(args[1:]), problems)


def picked(zelga, log, args, want):
    """The sessions (by their hour) the selection lists."""
    problems = []
    ran = run(zelga, [log, "--year", "2026", "--format", "json"] + args)
    text = ran_clean(ran, problems)
    if text is not None:
        hours = [json.loads(ln)["time"][:2] for ln in text.split("\n")[:-1]]
        if hours != want:
            problems.append("lists the sessions of %s, not %s" % (hours, want))
    report("zelga LOG " + " ".join(args), problems)


def selections(zelga, log):
    for args, want in [
            (["--result", "failed"], ["11", "12"]),
            (["--result", "ok"], ["10", "13", "14", "15"]),
            (["--direction", "out"], ["11", "12"]),
            (["--direction", "in", "--result", "failed"], []),
            (["--address", "21:1/104"], ["13"]),                      # an AKA
            (["--address", "2:5020/44"], ["13"]),                     # an AKA's node: its point
            (["--address", "46:*@AgoraNet"], ["13"]),                 # a 5D domain, any case
            (["--address", "*@fsxnet"], ["13"]),
            (["--address", "2:5020/4@othernet"], []),                 # its address, not its domain
            (["--address", "2:5020/*@fidonet", "--direction", "in"], ["10", "13", "14"]),
            (["--address", "2:5020/2,2:5020/9", "--result", "failed"], ["11", "12"]),
            (["--name", "aka"], ["13"])]:
        picked(zelga, log, args, want)


def on_a_history_file(zelga, tmp):
    path = write_records(os.path.join(tmp, "HISTORY.DAT"),
                         [record((2026, 12, 26, 10, 0, 2, 5020, 1, 0), b"Node One")])
    for args in (["--result", "ok"], ["--direction", "out"], ["--format", "json", "--result",
                                                              "failed"]):
        problems = []
        ran = run(zelga, [path] + args)
        if ran.returncode != 2:
            problems.append("status %d, not 2" % ran.returncode)
        if ran.stdout:
            problems.append("wrote %r" % ran.stdout[:200])
        if b"--result and --direction are for binkd's log" not in ran.stderr:
            problems.append("stderr %r" % ran.stderr)
        report("zelga HISTORY.DAT " + " ".join(args), problems)


def main():
    zelga = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "binkd.log")
        with open(log, "wb") as f:
            f.write(line(b" ", b"09:59:59", 100, b"BEGIN, binkd/1.1a-115/Linux -C binkd.cfg"))
            for s in SESSIONS:
                f.write(b"".join(s.lines))
            f.write(line(b" ", b"16:00:00", 100, b"got signal #15."))
        rows(zelga, log, tmp)
        selections(zelga, log)
        on_a_history_file(zelga, tmp)
    return finish("every column of %d sessions of a binkd log read back by csv, json and jq"
                  % len(SESSIONS))


if __name__ == "__main__":
    sys.exit(main())
