#!/usr/bin/python3
"""
zelga on binkd logs the test writes, their rows read by Python's json:
the years of the sessions, whose lines carry none, from the file's
modification time (set with os.utime) or --year, over a new year and
over more than a year; and --rotated, the files logrotate leaves
(NAME.3.gz NAME.2.gz made with Python's gzip, NAME.1, then NAME) read
oldest first as one history, a session begun in one file and ended in
the next one session, a .gz cut short giving the lines it holds.

    binkd_log_test.py ZELGA
"""
import calendar
import gzip
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from checks import check, finish  # noqa: E402

ZELGA = sys.argv[1]


def call(pid, when, address, name, seconds=0):
    """The lines of an outgoing session of pid begun at when ("DD Mon
    HH:MM:SS"), ended the same second."""
    head = "+ %s [%d] " % (when, pid)
    return ("%scall to %s\n" % (head, address) +
            "- %s [%d] SYS %s\n" % (when, pid, name) +
            "%saddr: %s\n" % (head, address) +
            "%sdone (to %s, OK, S/R: 0/0 (0/0 bytes))\n" % (head, address))


def mtime(y, mo, d):
    return calendar.timegm((y, mo, d, 12, 0, 0))


def write(path, text, when=None):
    with open(path, "wb") as f:
        f.write(text.encode("ascii") if isinstance(text, str) else text)
    if when is not None:
        os.utime(path, (when, when))


def rows(*args):
    """The rows zelga gives, as (date, time, address, name)."""
    env = dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8")
    p = subprocess.run([ZELGA] + list(args) + ["--format", "json"], stdin=subprocess.DEVNULL,
                       capture_output=True, env=env, timeout=60)
    check(p.returncode == 0 and p.stderr == b"",
          "%s: status %d, stderr %r" % (args, p.returncode, p.stderr))
    out = []
    for line in p.stdout.decode("utf-8").splitlines():
        r = json.loads(line)
        out.append((r["date"], r["time"], r["address"], r["name"]))
    return out


def expect(what, got, want):
    if not check(got == want, what):
        print("  got: ", got)
        print("  want:", want)


OVER_NEW_YEAR = (call(1, "30 Dec 10:00:00", "1:2/3@fidonet", "Three") +
                 call(2, "31 Dec 23:59:00", "1:2/4@fidonet", "Four") +
                 call(3, "02 Jan 08:30:00", "1:2/5@fidonet", "Five"))


def test_years(tmp):
    log = os.path.join(tmp, "years.log")
    write(log, OVER_NEW_YEAR, mtime(2027, 1, 5))
    new_year = [("2026-12-30", "10:00", "1:2/3.0", "Three"),
                ("2026-12-31", "23:59", "1:2/4.0", "Four"),
                ("2027-01-02", "08:30", "1:2/5.0", "Five")]
    expect("a new year: the last line in the mtime's year", rows(log), new_year)
    write(log, OVER_NEW_YEAR, mtime(2027, 3, 1))
    expect("the mtime months after the last line", rows(log), new_year)
    expect("--year", rows(log, "--year", "2030"),
           [("2029-12-30", "10:00", "1:2/3.0", "Three"),
            ("2029-12-31", "23:59", "1:2/4.0", "Four"),
            ("2030-01-02", "08:30", "1:2/5.0", "Five")])

    # The last line in December, the file touched in January: the year before.
    write(log, call(1, "20 Dec 10:00:00", "1:2/3@fidonet", "Three"), mtime(2027, 1, 2))
    expect("a last month later than the mtime's", rows(log),
           [("2026-12-20", "10:00", "1:2/3.0", "Three")])

    # Mar, Dec, Jan, Jun, Jan: three years.
    spans = (call(1, "15 Mar 10:00:00", "1:2/1@fidonet", "A") +
             call(2, "20 Dec 10:00:00", "1:2/2@fidonet", "B") +
             call(3, "10 Jan 10:00:00", "1:2/3@fidonet", "C") +
             call(4, "01 Jun 10:00:00", "1:2/4@fidonet", "D") +
             call(5, "02 Jan 10:00:00", "1:2/5@fidonet", "E"))
    write(log, spans, mtime(2030, 1, 20))
    expect("more than a year", rows(log),
           [("2028-03-15", "10:00", "1:2/1.0", "A"), ("2028-12-20", "10:00", "1:2/2.0", "B"),
            ("2029-01-10", "10:00", "1:2/3.0", "C"), ("2029-06-01", "10:00", "1:2/4.0", "D"),
            ("2030-01-02", "10:00", "1:2/5.0", "E")])

    # Two processes' lines a second out of order over the month's turn.
    moment = (call(1, "01 Feb 00:00:00", "1:2/1@fidonet", "A") +
              call(2, "31 Jan 23:59:59", "1:2/2@fidonet", "B") +
              call(3, "01 Feb 00:00:01", "1:2/3@fidonet", "C"))
    write(log, moment, mtime(2027, 2, 1))
    expect("a moment back over a month's turn", rows(log),
           [("2027-02-01", "00:00", "1:2/1.0", "A"), ("2027-01-31", "23:59", "1:2/2.0", "B"),
            ("2027-02-01", "00:00", "1:2/3.0", "C")])


def gz(text):
    return gzip.compress(text.encode("ascii"), mtime=0)


def test_rotated(tmp):
    name = os.path.join(tmp, "binkd.log")
    write(name + ".3.gz", gz(call(1, "20 Nov 10:00:00", "1:2/1@fidonet", "A")), mtime(2026, 11, 21))
    write(name + ".2.gz", gz(call(2, "20 Dec 10:00:00", "1:2/2@fidonet", "B")), mtime(2026, 12, 21))
    # A session begun in NAME.1, its last line cut, ended in NAME.
    write(name + ".1", call(3, "05 Jan 10:00:00", "1:2/3@fidonet", "C") +
          "+ 07 Jan 23:59:50 [4] call to 1:2/4@fidonet\n"
          "+ 07 Jan 23:59:55 [4] addr: 1:2/4@fidonet\n"
          "+ 07 Jan 23:59:56 [4] sen", mtime(2027, 1, 7))
    write(name, "- 08 Jan 00:00:01 [4] SYS Four\n"
          "+ 08 Jan 00:00:09 [4] done (to 1:2/4@fidonet, OK, S/R: 0/0 (0/0 bytes))\n" +
          call(5, "09 Jan 10:00:00", "1:2/5@fidonet", "E"), mtime(2027, 1, 9))
    history = [("2026-11-20", "10:00", "1:2/1.0", "A"), ("2026-12-20", "10:00", "1:2/2.0", "B"),
               ("2027-01-05", "10:00", "1:2/3.0", "C"), ("2027-01-07", "23:59", "1:2/4.0", "Four"),
               ("2027-01-09", "10:00", "1:2/5.0", "E")]
    expect("--rotated: oldest first, one history", rows(name, "--rotated"), history)
    expect("without --rotated: the file alone", rows(name),
           [("2027-01-09", "10:00", "1:2/5.0", "E")])

    # Just rotated: NAME is empty, and the years come from NAME.1's mtime.
    write(name, "", mtime(2027, 6, 1))
    expect("--rotated with NAME empty", rows(name, "--rotated"), history[:3] +
           [("2027-01-07", "23:59", "1:2/4.0", "")])

    # A .gz cut short: the whole lines it holds, then the next file's.
    full = gz(call(2, "20 Dec 10:00:00", "1:2/2@fidonet", "B") +
              "".join(call(10 + i, "21 Dec 10:%02d:00" % i, "1:2/%d@fidonet" % (10 + i), "X")
                      for i in range(40)))
    write(name + ".2.gz", full[:len(full) // 2], mtime(2026, 12, 21))
    got = rows(name, "--rotated")
    cut_off = history[:3] + [("2027-01-07", "23:59", "1:2/4.0", "")]
    check(got[:2] == cut_off[:2] and got[-2:] == cut_off[2:], "a cut .gz: the files around it read")
    middle = got[2:-2]
    check(0 < len(middle) < 40 and all(r[2].startswith("1:2/") for r in middle),
          "a cut .gz: the sessions it holds, %d of 40" % len(middle))


def main():
    with tempfile.TemporaryDirectory() as tmp:
        test_years(tmp)
        test_rotated(tmp)
    return finish("binkd logs: all passed")


if __name__ == "__main__":
    sys.exit(main())
