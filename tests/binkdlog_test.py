#!/usr/bin/python3
"""
The binkd logs mkbinkdlog writes for the benchmark: in binkd's shape,
and what zelga reads of them.

A log of 20,000 sessions over three years: every line binkd's
"C DD Mon HH:MM:SS [PID] " or empty, the lines in time order (December
before January), the last on the --end date; as many sessions opened
each way as --summary counts; the same seed the same bytes, another
seed other bytes; a bad count or option a usage error that writes no
file.

Then zelga's JSON rows of the log (--year given): one a session, with
the summary's counts each way, OK and failed, protected, files and bytes
each way, and its first and last start; the year rule thus walks back
across the year ends of the log and its 29 February.

    binkdlog_test.py MKBINKDLOG ZELGA
"""
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from checks import check, finish  # noqa: E402

MKBINKDLOG, ZELGA = sys.argv[1], sys.argv[2]
SESSIONS = 20000
# Over some three years and a leap day.
ARGS = ("--seed", "7", "--days", "1200")
LINE = re.compile(rb"^[ +\-!?] (\d\d) ([A-Z][a-z][a-z]) (\d\d):(\d\d):(\d\d) \[\d+\] ")
MONTHS = {m: i for i, m in enumerate(b"Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split())}


def make(path, *args):
    """mkbinkdlog's status and the words of its summary."""
    r = subprocess.run([MKBINKDLOG, str(SESSIONS), path, "--summary"] + list(args),
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
    words = r.stderr.decode().split()
    return r.returncode, dict(zip(words[::2], words[1::2])), words


def shape_problems(data):
    """What in the log is not as binkd writes it, up to a few."""
    problems = []
    last = None
    for number, line in enumerate(data.split(b"\n")[:-1], 1):
        if not line:
            continue
        m = LINE.match(line)
        if not m:
            problems.append("line %d is not binkd's: %r" % (number, line[:80]))
        else:
            when = (MONTHS.get(m[2], -1), int(m[1]), int(m[3]), int(m[4]), int(m[5]))
            if last and when < last and not (last[0] == 11 and when[0] == 0):
                problems.append("line %d goes back in time: %r" % (number, line[:40]))
            last = when
        if len(problems) > 5:
            break
    if not data.endswith(b"\n"):
        problems.append("the last line has no newline")
    return problems, last


def check_log(tmp):
    path = os.path.join(tmp, "binkd.log")
    status, summary, words = make(path, *ARGS)
    if not check(status == 0 and summary.get("sessions") == str(SESSIONS),
                 "mkbinkdlog --summary: status %d, %s" % (status, " ".join(words))):
        return None, None
    with open(path, "rb") as f:
        data = f.read()
    problems, last = shape_problems(data)
    for p in problems:
        check(False, p)
    check(last is not None and last[:2] == (11, 25), "the last line is of 25 Dec: %s" % (last,))
    check(b" 29 Feb " in data, "the log has a leap day")
    lines = data.count(b"\n")
    check(15 * SESSIONS <= lines <= 30 * SESSIONS,
          "some 20 lines a session: %d for %d" % (lines, SESSIONS))
    out = len(re.findall(rb"\] call to ", data))
    into = len(re.findall(rb"\] incoming session with ", data))
    check((into, out) == (int(summary["in"]), int(summary["out"])),
          "sessions opened in and out: %d, %d; summary %s, %s"
          % (into, out, summary["in"], summary["out"]))
    check(data.count(b"] BEGIN, binkd/1.1a-115/Linux ") > 1, "binkd begins again in the log")
    check(len(set(re.findall(rb"\] addr: (\S+)", data))) > 2000, "a few thousand addresses")

    # The seed is all the output depends on.
    again = os.path.join(tmp, "again.log")
    make(again, *ARGS)
    with open(again, "rb") as f:
        check(f.read() == data, "the same seed makes the same log")
    make(again, "--seed", "8", "--days", "1200")
    with open(again, "rb") as f:
        check(f.read() != data, "another seed makes another log")
    os.remove(again)

    # Another end, across the year: the last line on it.
    make(again, "--end", "03 Jan", "--year", "2028", "--days", "30")
    with open(again, "rb") as f:
        problems, end = shape_problems(f.read())
    check(not problems and end is not None and end[:2] == (0, 3),
          "--end '03 Jan': the last line %s, %s" % (end, problems))
    os.remove(again)

    for args in (["-1"], ["12x"], [""], ["5", "--end", "32 Dec"], ["5", "--end", "Dec 25"],
                 ["5", "--year", "99"], ["5", "--days", "0"], ["5", "--nodes"],
                 ["5", "--frob", "1"], ["5", "--end", "29 Feb", "--year", "2027"]):
        bad = os.path.join(tmp, "bad.log")
        r = subprocess.run([MKBINKDLOG, args[0], bad] + args[1:], capture_output=True, check=False)
        check(r.returncode == 2 and not os.path.exists(bad) and
              r.stderr.startswith(b"mkbinkdlog: ") and b"\nusage: " in r.stderr,
              "mkbinkdlog %s: status %d, %r" % (args, r.returncode, r.stderr[:120]))
    return path, summary


def check_zelga(path, summary):
    r = subprocess.run([ZELGA, path, "--format", "json", "--year", "2026", "/D:-1"],
                       stdin=subprocess.DEVNULL, capture_output=True, check=False)
    if not check(r.returncode == 0, "zelga --format json: status %d, %r"
                 % (r.returncode, r.stderr[:200])):
        return
    rows = [json.loads(line) for line in r.stdout.decode().splitlines()]
    check(str(len(rows)) == summary["sessions"],
          "zelga's rows: %d, the log's sessions %s" % (len(rows), summary["sessions"]))
    starts = sorted((row.get("date"), row.get("time")) for row in rows)
    want = [(summary["first_date"], summary["first_time"]),
            (summary["last_date"], summary["last_time"])]
    check(starts[:1] + starts[-1:] == want,
          "zelga's first and last start %s; the log's %s" % (starts[:1] + starts[-1:], want))
    keys = ("direction", "result", "protected", "files_sent", "bytes_sent",
            "files_received", "bytes_received")
    lacking = [k for k in keys if rows and k not in rows[0]]
    if not check(rows and not lacking, "zelga's rows lack %s" % lacking):
        return
    got = {
        "in": sum(row["direction"] == "in" for row in rows),
        "out": sum(row["direction"] == "out" for row in rows),
        "ok": sum(row["result"] == "ok" for row in rows),
        "failed": sum(row["result"] == "failed" for row in rows),
        "protected": sum(row["protected"] is True for row in rows),
    }
    for key in keys[3:]:
        got[key] = sum(row[key] for row in rows)
    for key, value in got.items():
        check(str(value) == summary[key], "zelga's %s: %d, the log's %s" % (key, value, summary[key]))


def main():
    with tempfile.TemporaryDirectory() as tmp:
        path, summary = check_log(tmp)
        if path:
            check_zelga(path, summary)
    return finish("mkbinkdlog's log is binkd's, and zelga reads it as it was written")


sys.exit(main())
