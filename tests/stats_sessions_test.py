#!/usr/bin/python3
"""
zelga --stats over the sessions of a binkd log the test writes: sessions
both ways, good and failed ones (refused before they connect, failed
after bytes moved, a bad password), a point, a day without sessions
between two with, and a system that never had a good session.

Against a model of the sessions: each system's and the totals' incoming,
outgoing and failed sessions, files and bytes each way and last good
session, in the JSON document (Python's json), the CSV (Python's csv,
strict) and TSV rows, on the terminal (the table and the totals, also as
a terminal emulator shows them on a pseudo-terminal) and on the page
(tidy passes it; its totals, its table and its chart of the bytes each
way per day, whose bars hold the days' totals; laid out by headless
Chromium, when there is one, as the other pages are).

A history file's statistics take none of it: the sample's rows keep
their six columns, its document and page none of the sessions' keys and
charts.

    stats_sessions_test.py ZELGA
"""
import csv
import datetime
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "support"))
sys.path.insert(0, HERE)
import pty_session  # noqa: E402
import pyte  # noqa: E402
from checks import check, finish  # noqa: E402
import stats_html_test as page_test  # noqa: E402

ZELGA = sys.argv[1]
SAMPLE = os.path.join(HERE, "..", "samples", "HISTORY.DAT")
YEAR = 2026
MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()
SESSION_KEYS = ["incoming", "outgoing", "failed", "files_sent", "bytes_sent", "files_received",
                "bytes_received", "last_good"]

# ---- The log ----

# (start, direction, address, name, how, files sent, files received), a
# file being its bytes; how is "ok", "failed" (ended by binkd's done
# line) or "refused" (an outgoing call that never connected).
SESSIONS = [
    ((3, 1, 9, 10), "out", "2:5020/1", "Alpha", "ok", [1000, 2000], [500]),
    ((3, 1, 10, 0), "in", "2:5020/2", "Beta", "ok", [], [70000]),
    ((3, 1, 11, 0), "out", "2:5020/1", "Alpha", "refused", [], []),
    ((3, 3, 8, 0), "in", "2:5020/1", "Alpha", "ok", [123456789], [10, 20]),
    ((3, 3, 9, 0), "out", "2:5020/2", "Beta", "failed", [300], []),
    ((3, 3, 12, 0), "out", "2:5020/1", "Alpha", "ok", [], []),
    ((3, 3, 13, 0), "out", "2:5020/1", "Alpha", "refused", [], []),
    ((3, 3, 23, 59), "in", "2:5020/3.1", "Gamma point", "failed", [], []),
]


def stamp(when, second):
    month, day, hour, minute = when
    return "%02d %s %02d:%02d:%02d" % (day, MONTHS[month - 1], hour, minute, second)


def session_lines(pid, session):
    when, direction, address, name, how, sent, received = session
    at = lambda c, second, text: "%s %s [%d] %s" % (c, stamp(when, second), pid, text)  # noqa: E731
    five = address + "@fidonet"
    lines = []
    if direction == "out":
        lines += [at("+", 0, "call to " + five), at(" ", 0, "trying node.example [192.0.2.7]:24554...")]
        if how == "refused":
            return lines + [at("?", 1, "connection to %s failed: Connection refused" % five)]
        lines += [at(" ", 0, "connected"), at("+", 0, "outgoing session with node.example:24554")]
    else:
        lines.append(at("+", 0, "incoming session with node.example [192.0.2.9]"))
    lines += [at("-", 1, "SYS " + name), at("-", 1, "ZYZ Sysop of " + name), at("+", 1, "addr: " + five)]
    if how == "failed" and direction == "in":
        lines.append(at("?", 2, "rerror: Bad password"))
    for k, size in enumerate(sent):
        lines.append(at("+", 3, "sent: /out/f%d.pkt (%d, %d.00 CPS, %s)" % (k, size, size, five)))
    for k, size in enumerate(received):
        lines.append(at("+", 4, "rcvd: r%d.pkt (%d, %d.00 CPS, %s)" % (k, size, size, five)))
    lines.append(at("+", 5, "done (%s %s, %s, S/R: %d/%d (%d/%d bytes))" % (
        "to" if direction == "out" else "from", five, "OK" if how == "ok" else "failed",
        len(sent), len(received), sum(sent), sum(received))))
    return lines


def write_log(path, sessions):
    lines = ["  %s [100] BEGIN, binkd/1.1a-115/Linux -C binkd.cfg" % stamp(sessions[0][0], 0)]
    for k, session in enumerate(sessions):
        lines += session_lines(200 + k, session)
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


# ---- The model ----

def four_d(address):
    zone, rest = address.split(":")
    net, rest = rest.split("/")
    node, _, point = rest.partition(".")
    return "%s:%s/%s.%s" % (zone, net, node, point or "0")


def when_text(when):
    return "%04d-%02d-%02d %02d:%02d" % ((YEAR,) + when)


def empty():
    return {"calls": 0, "incoming": 0, "outgoing": 0, "failed": 0, "files_sent": 0, "bytes_sent": 0,
            "files_received": 0, "bytes_received": 0, "last_good": None}


def count(f, session):
    when, direction, _, _, how, sent, received = session
    f["calls"] += 1
    f["incoming" if direction == "in" else "outgoing"] += 1
    f["files_sent"] += len(sent)
    f["bytes_sent"] += sum(sent)
    f["files_received"] += len(received)
    f["bytes_received"] += sum(received)
    if how != "ok":
        f["failed"] += 1
    elif f["last_good"] is None or when_text(when) >= f["last_good"]:
        f["last_good"] = when_text(when)


def model(sessions):
    """The totals, the systems by address, and the days' bytes {date: (sent, received)}."""
    totals, systems, days = empty(), {}, {}
    for s in sessions:
        count(totals, s)
        count(systems.setdefault(four_d(s[2]), empty()), s)
        day = "%04d-%02d-%02d" % (YEAR, s[0][0], s[0][1])
        sent, received = days.get(day, (0, 0))
        days[day] = (sent + sum(s[5]), received + sum(s[6]))
    return totals, systems, days


# What the model must give for SESSIONS, so that a slip in it shows too.
KNOWN = {"2:5020/1.0": (5, 1, 4, 2, 3, 123459789, 3, 530, "2026-03-03 12:00"),
         "2:5020/2.0": (2, 1, 1, 1, 1, 300, 1, 70000, "2026-03-01 10:00"),
         "2:5020/3.1": (1, 1, 0, 1, 0, 0, 0, 0, None)}
KNOWN_DAYS = {"2026-03-01": (3000, 70500), "2026-03-03": (123457089, 30)}

# ---- Running zelga ----


def zelga(*args, env=None):
    e = dict(os.environ, LC_ALL="C.UTF-8")
    e.pop("COLUMNS", None)
    e.update(env or {})
    return subprocess.run([ZELGA] + list(args), stdin=subprocess.DEVNULL, capture_output=True, env=e,
                          timeout=60)


def stats(path, fmt, *args):
    p = zelga(path, "--year", str(YEAR), "--stats", "--format", fmt, *args)
    check(p.returncode == 0 and not p.stderr, "%s: status %d, %r" % (fmt, p.returncode, p.stderr[:300]))
    return p.stdout.decode("utf-8")


def figures_of(f):
    return tuple(f[k] for k in ["calls"] + SESSION_KEYS)


# ---- The cases ----

def test_model():
    totals, systems, days = model(SESSIONS)
    check({a: figures_of(f) for a, f in systems.items()} == KNOWN, "the model's systems: %r" % systems)
    check({d: v for d, v in days.items()} == KNOWN_DAYS, "the model's days: %r" % days)


def test_json(path):
    totals, systems, days = model(SESSIONS)
    doc = json.loads(stats(path, "json"))
    check({k: doc.get(k) for k in SESSION_KEYS} == {k: totals[k] for k in SESSION_KEYS},
          "json totals: %r" % {k: doc.get(k) for k in SESSION_KEYS})
    got = {y["address"]: {k: y.get(k) for k in ["calls"] + SESSION_KEYS} for y in doc["per_system"]}
    check(got == systems, "json per_system: %r, want %r" % (got, systems))
    # A call refused before the remote said its name leaves the name it said before.
    names = {y["address"]: y["name"] for y in doc["per_system"]}
    check(names == {"2:5020/1.0": "Alpha", "2:5020/2.0": "Beta", "2:5020/3.1": "Gamma point"},
          "json names: %r" % names)
    per_day = {d["date"]: (d.get("bytes_sent"), d.get("bytes_received")) for d in doc["per_day"]}
    check(per_day == days, "json per_day bytes: %r" % per_day)
    series = doc["span"]["series"]
    want = [{"label": d, "from": d, "to": d, "calls": c, "bytes_sent": days.get(d, (0, 0))[0],
             "bytes_received": days.get(d, (0, 0))[1]}
            for d, c in (("2026-03-01", 3), ("2026-03-02", 0), ("2026-03-03", 5))]
    check(series == want, "json series: %r" % series)
    return doc


def rows_of(text, fmt):
    if fmt == "csv":
        return list(csv.reader(io.StringIO(text, newline=""), strict=True))
    return [line.split("\t") for line in text.split("\n")[:-1]]


def test_rows(path):
    totals, systems, days = model(SESSIONS)
    head = ["kind", "key", "calls", "first", "last", "name"] + SESSION_KEYS
    for fmt in ("csv", "tsv"):
        rows = rows_of(stats(path, fmt), fmt)
        check(rows[0] == head, "%s header: %r" % (fmt, rows[0]))
        check(all(len(r) == len(head) for r in rows), "%s: rows of %d fields" % (fmt, len(head)))
        rows = [r + [""] * (len(head) - len(r)) for r in rows]
        cells = lambda r: [r[2]] + r[6:]  # noqa: E731
        as_text = lambda f: [str(f[k]) if f[k] is not None else "" for k in ["calls"] + SESSION_KEYS]  # noqa: E731
        total = [r for r in rows if r[:2] == ["total", "calls"]]
        check(total and cells(total[0]) == as_text(totals), "%s total row: %r" % (fmt, total))
        got = {r[1]: cells(r) for r in rows if r[0] == "system"}
        check(got == {a: as_text(f) for a, f in systems.items()}, "%s system rows: %r" % (fmt, got))
        got = {r[1]: (r[10], r[12]) for r in rows if r[0] == "day"}
        check(got == {d: (str(s), str(r)) for d, (s, r) in days.items()}, "%s day rows: %r" % (fmt, got))
        got = [(r[1], r[10], r[12]) for r in rows if r[0] == "bucket"]
        check(got == [("2026-03-01", "3000", "70500"), ("2026-03-02", "0", "0"),
                      ("2026-03-03", "123457089", "30")], "%s bucket rows: %r" % (fmt, got))
        others = [r for r in rows[1:] if r[0] not in ("system", "day", "bucket") and r[:2] != ["total", "calls"]]
        check(all(r[6:] == [""] * 8 for r in others), "%s: session cells on other rows: %r" % (
            fmt, [r for r in others if r[6:] != [""] * 8][:2]))


def screen_figures(lines, what):
    """The sessions' table on the screen: {address: figures} as the model's."""
    if not check("Sessions per system" in lines, "%s: no table of sessions: %r" % (what, lines[:12])):
        return {}
    at = lines.index("Sessions per system") + 2
    check(re.fullmatch(r" +Sent +Received", lines[at]) and lines[at].index("Sent") < lines[at].index("Received"),
          "%s: the groups' line %r" % (what, lines[at]))
    check(lines[at + 1].split() == ["Address", "In", "Out", "Failed", "Files", "Bytes", "Files", "Bytes",
                                    "Last", "good"], "%s: the header %r" % (what, lines[at + 1]))
    # The groups' names stand over their first columns.
    files = [m.start() for m in re.finditer("Files", lines[at + 1])]
    check(len(files) == 2 and lines[at].index("Sent") == files[0] and lines[at].index("Received") == files[1],
          "%s: Sent and Received over their columns" % what)
    got = {}
    for line in lines[at + 2:]:
        if not line:
            break
        f = line.split()
        good = " ".join(f[8:]) if f[8:] != ["-"] else None
        got[f[0]] = tuple(int(x) for x in f[1:8]) + (good,)
    return got


def test_screen(path):
    totals, systems, days = model(SESSIONS)
    want = {a: figures_of(f)[1:] for a, f in systems.items()}
    p = zelga(path, "--year", str(YEAR), "--stats")
    check(p.returncode == 0, "screen: status %d" % p.returncode)
    text = p.stdout.decode("utf-8")
    lines = text.split("\n")
    check(screen_figures(lines, "no terminal") == want, "the screen's sessions: %r" % screen_figures(lines, ""))
    check(all(len(line) <= 80 and line == line.rstrip() for line in lines),
          "the screen's lines within 80 columns, no trailing spaces: %r" % [
              line for line in lines if len(line) > 80 or line != line.rstrip()])
    for line in ("Sessions: 3 incoming, 5 outgoing, 4 failed", "Sent: 4 files, 123460089 bytes",
                 "Received: 4 files, 70530 bytes", "Last good session: 2026-03-03 12:00", "Calls: 8"):
        check(line in lines, "the screen's totals: no %r in %r" % (line, lines[-12:]))
    # As a person at a terminal of 80 columns sees it.
    with pty_session.Session([ZELGA, path, "--year", str(YEAR), "--stats"], rows=120, cols=80,
                             env={"LC_ALL": "C.UTF-8", "COLUMNS": None}) as s:
        check(s.wait_end(), "the screen on a terminal: the run ends")
        out = bytes(s.out)
    screen = pyte.Screen(80, 120)
    pyte.ByteStream(screen).feed(out if b"\r\n" in out else out.replace(b"\n", b"\r\n"))
    shown = [line.rstrip() for line in screen.display]
    check(screen_figures(shown, "a terminal") == want, "the terminal's sessions table")
    # A system with no good session, and its "-".
    check(any(re.fullmatch(r"2:5020/3\.1 +1 +0 +1 +0 +0 +0 +0  -", line) for line in shown),
          "the point's row with no good session: %r" % [line for line in shown if "3.1" in line])


def check_traffic(what, t, doc, days):
    svg = page_test.svg_of(t, "traffic")
    if not check(svg is not None, "%s: no traffic chart" % what):
        return
    heads = [h.text() for h in t.root.all("h2")]
    check(heads.index("Calls per day") + 1 == heads.index("Traffic per day"),
          "%s: the traffic chart after the calls chart: %r" % (what, heads))
    bars = {}
    for r in svg.all("rect"):
        title = r.first("title")
        if title is None:
            continue
        m = re.fullmatch(r"(\d{4}-\d\d-\d\d): (\d+) bytes? (received|sent)", title.text())
        if not check(m, "%s: a traffic bar titled %r" % (what, title.text())):
            continue
        check(r.classes() == [{"received": "rcvd", "sent": "sent"}[m.group(3)]],
              "%s: the bar %r of class %r" % (what, title.text(), r.classes()))
        check(float(r.attrs["height"]) > 0, "%s: the bar %r of no height" % (what, title.text()))
        bars[(m.group(1), m.group(3))] = int(m.group(2))
    want = {}
    for day, (sent, received) in days.items():
        if sent:
            want[(day, "sent")] = sent
        if received:
            want[(day, "received")] = received
    check(bars == want, "%s: the traffic bars %r, want %r" % (what, bars, want))
    # Taller for more bytes: the bars' heights as their bytes.
    heights = {}
    for r in svg.all("rect"):
        title = r.first("title")
        if title is not None:
            heights[title.text()] = float(r.attrs["height"])
    top = max(heights.values())
    big = "2026-03-03: 123457089 bytes sent"
    check(heights.get(big) == top, "%s: the busiest bar the tallest: %r" % (what, heights))
    small = "2026-03-01: 70500 bytes received"
    check(abs(heights.get(small, 0) - max(1, top * 70500 / 123457089)) < 0.02,
          "%s: a bar's height as its bytes: %r" % (what, heights.get(small)))
    legend = [x.text() for x in svg.all("text")]
    check("Received" in legend and "Sent" in legend, "%s: the chart's key: %r" % (what, legend))
    check(any(re.fullmatch(r"\d+(\.\d+)? MB", x) for x in legend), "%s: the byte axis: %r" % (what, legend))


def test_page(path, tmp):
    totals, systems, days = model(SESSIONS)
    doc = json.loads(stats(path, "json"))
    page = stats(path, "html")
    page_path = os.path.join(tmp, "sessions.html")
    with open(page_path, "w") as f:
        f.write(page)
    page_test.tidy("sessions page", page_path)
    t = page_test.Tree(page)
    page_test.check_frame("sessions page", t)
    page_test.check_totals("sessions page", t, doc)
    page_test.check_day_chart("sessions page", t, doc)
    page_test.check_hour_chart("sessions page", t, doc)
    tot = page_test.totals_of(t)
    want = {"Sessions": "3 incoming, 5 outgoing, 4 failed", "Sent": "4 files, 123460089 bytes",
            "Received": "4 files, 70530 bytes", "Last good session": "2026-03-03 12:00"}
    check({k: tot.get(k) for k in want} == want, "the page's totals: %r" % tot)
    head = [th.text() for th in t.root.first("table").first("thead").all("th")]
    check(head == ["Address", "Calls", "First call", "Last call", "In", "Out", "Failed", "Files sent",
                   "Bytes sent", "Files received", "Bytes received", "Last good session", "Name"],
          "the page's table head: %r" % head)
    rows = {r[0]: r for r in page_test.table_rows(t)}
    for address, f in systems.items():
        r = rows.get(address, [])
        if not check(len(r) == 13, "the page's row of %s: %r" % (address, r)):
            continue
        cells = [int(x) for x in r[1:2] + r[4:11]] + [r[11] if r[11] != "none" else None]
        check(cells == list(figures_of(f)), "the page's row of %s: %r" % (address, r))
        check(r[12] == {"2:5020/1.0": "Alpha", "2:5020/2.0": "Beta", "2:5020/3.1": "Gamma point"}[address],
              "the page's name of %s: %r" % (address, r[12]))
    check_traffic("sessions page", t, doc, days)
    if shutil.which("chromium") or os.path.exists(page_test.CHROMIUM):
        with tempfile.TemporaryDirectory() as profile:
            try:
                tools = page_test.DevTools(profile)
            except (RuntimeError, OSError, StopIteration) as e:
                check(False, "chromium through the DevTools pipe: %s" % e)
                return
            try:
                page_test.check_layout("sessions page", tools, page_path)
            finally:
                tools.close()
        page_test.screenshot("sessions page", page_path, os.path.join(tmp, "sessions.png"), 1280, 1800)
    else:
        print("stats_sessions: the page's layout: skipped, no chromium")


def test_history_unchanged(tmp):
    """The sample (a history file) has none of the sessions' figures in any format."""
    p = zelga(SAMPLE, "--stats", "--format", "json")
    doc = json.loads(p.stdout)
    keys = set(doc) | {k for y in doc["per_system"] for k in y} | {k for d in doc["per_day"] for k in d} | {
        k for b in doc["span"]["series"] for k in b}
    check(not keys & set(SESSION_KEYS), "the sample's document: %r" % sorted(keys & set(SESSION_KEYS)))
    for fmt in ("csv", "tsv"):
        rows = rows_of(zelga(SAMPLE, "--stats", "--format", fmt).stdout.decode("utf-8"), fmt)
        check(all(len(r) == 6 for r in rows), "the sample's %s rows of 6 fields" % fmt)
    text = zelga(SAMPLE, "--stats").stdout.decode("utf-8")
    check("Sessions" not in text and "Sent" not in text, "the sample's screen tells of sessions")
    page = zelga(SAMPLE, "--stats", "--format", "html").stdout.decode("utf-8")
    check("traffic" not in page and "Sessions" not in page and "--sent" not in page,
          "the sample's page tells of sessions")


def test_no_sessions(tmp):
    """A log whose sessions are none of those picked: the columns and keys
    all the same, of zero sessions."""
    path = os.path.join(tmp, "binkd.log")
    doc = json.loads(stats(path, "json", "--since", "2030-01-01"))
    check({k: doc.get(k) for k in SESSION_KEYS} == {k: 0 for k in SESSION_KEYS[:-1]} | {"last_good": None},
          "no sessions: the document's totals %r" % {k: doc.get(k) for k in SESSION_KEYS})
    rows = rows_of(stats(path, "csv", "--since", "2030-01-01"), "csv")
    check(rows[0][6:] == SESSION_KEYS and rows[1] == ["total", "calls", "0", "", "", "", "0", "0", "0", "0",
                                                      "0", "0", "0", ""], "no sessions: rows %r" % rows[:2])


def main():
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "binkd.log")
        write_log(path, SESSIONS)
        test_model()
        test_json(path)
        test_rows(path)
        test_screen(path)
        test_page(path, tmp)
        test_no_sessions(tmp)
        test_history_unchanged(tmp)
    return finish("stats_sessions: all passed")


sys.exit(main())
