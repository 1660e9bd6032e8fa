#!/usr/bin/python3
"""
zelga --stats against a model of its figures, on history files the test
writes: calls of many systems over a span with days and hours missing,
calls out of order in the file, two at the same minute, calls with no
real date, and names with control bytes.

The JSON document (read by jq and Python's json), the CSV (Python's csv,
strict) and the TSV rows must all hold the model's figures; the
selection options and an explicit /N or /D apply, the listing's default
of 365 day-runs does not.  On the terminal the charts hold the same
counts, their bars scaled to the width (80 columns when the output is no
terminal, the terminal's own on a pseudo-terminal), drawn with block
characters in a UTF-8 locale and '#' otherwise, and no control byte of a
name reaches the screen.

    stats_test.py ZELGA
"""
import csv
import datetime
import io
import json
import os
import random
import subprocess
import sys
import tempfile
import unicodedata

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import pty_session  # noqa: E402
from checks import check, finish  # noqa: E402
from history import write_calls as write  # noqa: E402

ZELGA = sys.argv[1]


def real(when):
    y, mo, d, h, mi = when
    try:
        datetime.date(y, mo, d)
    except ValueError:
        return False
    return 0 <= h <= 23 and 0 <= mi <= 59


def shown_name(b):
    """A name as zelga decodes it (CP437): up to its NUL, controls as spaces."""
    b = b.split(b"\0")[0][:80]
    return "".join(" " if unicodedata.category(c) == "Cc" else c for c in b.decode("cp437"))


def model(calls):
    """The figures of --stats over calls [(when, address, name)], in file order."""
    systems, days, hours, undated = {}, {}, [0] * 24, 0
    for when, address, name in calls:
        s = systems.setdefault(address, {"calls": 0, "first": None, "last": None,
                                         "first_seen": when, "last_seen": (when, name)})
        s["calls"] += 1
        if not real(when):
            undated += 1
            if s["last"] is None:
                s["last_seen"] = (when, name)
            continue
        if s["first"] is None or when < s["first"]:
            s["first"] = when
        if s["last"] is None or when >= s["last"][0]:
            s["last"] = (when, name)
        day = datetime.date(*when[:3])
        days[day] = days.get(day, 0) + 1
        hours[when[3]] += 1
    rows = []
    for address, s in systems.items():
        first = s["first"] if s["first"] is not None else s["first_seen"]
        last, name = s["last"] if s["last"] is not None else s["last_seen"]
        rows.append({"address": "%d:%d/%d.%d" % address, "zone": address[0], "net": address[1],
                     "node": address[2], "point": address[3], "calls": s["calls"],
                     "first": "%04d-%02d-%02d %02d:%02d" % first,
                     "last": "%04d-%02d-%02d %02d:%02d" % last, "name": shown_name(name)})
    rows.sort(key=lambda r: (-r["calls"], r["zone"], r["net"], r["node"], r["point"]))
    per_day = []
    if days:
        d, end = min(days), max(days)
        while d <= end:
            per_day.append({"date": d.isoformat(), "calls": days.get(d, 0)})
            d += datetime.timedelta(days=1)
    doc = {"calls": len(calls), "undated": undated, "systems": len(systems), "days": len(days),
           "first_day": per_day[0]["date"] if per_day else None,
           "last_day": per_day[-1]["date"] if per_day else None,
           "busiest_day": None, "busiest_hour": None,
           "per_system": rows, "per_day": per_day, "per_hour": hours}
    if per_day:
        top = max(per_day, key=lambda d: d["calls"])  # the earliest of the busiest
        doc["busiest_day"] = {"date": top["date"], "calls": top["calls"]}
        h = hours.index(max(hours))
        doc["busiest_hour"] = {"hour": h, "calls": hours[h]}
    return doc


def many_calls():
    """Calls of 40 systems over about three months, with gaps; some out of
    order, two at one minute, some with no real date, hostile names."""
    rng = random.Random(1996)
    systems = [(2, 340 + rng.randrange(5), rng.randrange(400), rng.choice([0, 0, 0, 3, 17]))
               for _ in range(40)]
    names = [b"Juan Garcia", b"\x1b[2JNombre trampa", b"Luis Nu\xa4ez", b"a,b \"c\"",
             b"Jose\tPerez", b"\x07Bell", b"<script>x</script>"]
    calls = []
    day = datetime.date(1996, 2, 20)
    for _ in range(90):
        day += datetime.timedelta(days=rng.choice([1, 1, 1, 2, 5]))
        for _ in range(rng.randrange(0, 12)):
            when = (day.year, day.month, day.day, rng.choice([0, 3, 7, 8, 9, 14, 22]), rng.randrange(60))
            calls.append((when, rng.choice(systems), rng.choice(names)))
    # out of order, a minute given twice, and no real date
    day += datetime.timedelta(days=1)
    latest = (day.year, day.month, day.day, 12, 0)
    calls.insert(5, (latest, systems[0], b"Latest by date"))
    calls.append((latest, systems[0], b"Same minute, later in the file"))
    calls.append(((1996, 13, 1, 12, 0), systems[1], b"Month 13"))
    calls.append(((1996, 2, 30, 25, 0), (9, 9, 9, 9), b"Only undated"))
    return calls


def zelga(*args, env=None):
    e = dict(os.environ, LC_ALL="C.UTF-8")
    e.update(env or {})
    p = subprocess.run([ZELGA] + list(args), stdin=subprocess.DEVNULL, capture_output=True,
                       env=e, timeout=60)
    return p


def json_of(path, *args):
    p = zelga(path, "--stats", "--format", "json", *args)
    check(p.returncode == 0, "json run %s: status %d %s" % (args, p.returncode, p.stderr))
    jq = subprocess.run(["jq", "-e", ".calls"], input=p.stdout, capture_output=True)
    check(jq.returncode == 0, "jq reads the JSON document (%s)" % (args,))
    return json.loads(p.stdout.decode("utf-8"))


def compare(got, want, what):
    for k in want:
        if got.get(k) != want[k]:
            g, w = got.get(k), want[k]
            if isinstance(w, list) and isinstance(g, list):
                diff = [i for i in range(min(len(g), len(w))) if g[i] != w[i]]
                detail = "first difference at %s: %r vs %r" % (diff[:1], g[diff[0]] if diff else None,
                                                             w[diff[0]] if diff else None)
                detail += " (lengths %d, %d)" % (len(g), len(w))
            else:
                detail = "%r, want %r" % (g, w)
            check(False, "%s: %s: %s" % (what, k, detail))


def rows_as_doc(rows):
    """The figures of the tsv/csv rows, in the JSON document's shape."""
    check(rows[0] == ["kind", "key", "calls", "first", "last", "name"], "rows' header: %r" % rows[0])
    doc = {"per_system": [], "per_day": [], "per_hour": [], "busiest_day": None, "busiest_hour": None}
    for r in rows[1:]:
        check(len(r) == 6, "a row of six fields: %r" % r)
        kind, key, calls, first, last, name = r
        calls = int(calls)
        if kind == "total":
            doc[key] = calls
            if key == "days":
                doc["first_day"], doc["last_day"] = first or None, last or None
        elif kind == "busiest_day":
            doc["busiest_day"] = {"date": key, "calls": calls}
        elif kind == "busiest_hour":
            doc["busiest_hour"] = {"hour": int(key), "calls": calls}
        elif kind == "system":
            z, rest = key.split(":")
            n, rest = rest.split("/")
            node, point = rest.split(".")
            doc["per_system"].append({"address": key, "zone": int(z), "net": int(n), "node": int(node),
                                      "point": int(point), "calls": calls, "first": first,
                                      "last": last, "name": name})
        elif kind == "day":
            doc["per_day"].append({"date": key, "calls": calls})
        elif kind == "hour":
            check(int(key) == len(doc["per_hour"]), "hours in order: %r" % r)
            doc["per_hour"].append(calls)
        else:
            check(False, "unknown kind of row %r" % r)
    return doc


def test_figures(tmp):
    calls = many_calls()
    path = os.path.join(tmp, "many.dat")
    write(path, calls)
    want = model(calls)
    compare(json_of(path), want, "json")

    p = zelga(path, "--stats", "--format", "csv")
    rows = list(csv.reader(io.StringIO(p.stdout.decode("utf-8"), newline=""), strict=True))
    compare(rows_as_doc(rows), want, "csv")
    p = zelga(path, "--stats", "--format", "tsv")
    rows = [line.split("\t") for line in p.stdout.decode("utf-8").split("\n")[:-1]]
    compare(rows_as_doc(rows), want, "tsv")

    # The selection, and /N and /D, as the listing takes them.
    address = calls[0][1]
    sel = [c for c in calls if c[1][:2] == address[:2]]
    compare(json_of(path, "--address", "%d:%d" % address[:2]), model(sel), "--address")
    sel = [c for c in calls if real(c[0]) and (1996, 4, 1) <= c[0][:3] <= (1996, 4, 30)]
    compare(json_of(path, "--since", "1996-04-01", "--until", "1996-04-30"), model(sel),
            "--since --until")
    compare(json_of(path, "/N:25"), model(calls[:25]), "/N:25")
    runs, k, last = 0, 0, None
    for k, c in enumerate(calls):
        if c[0][2] != last:
            runs += 1
            last = c[0][2]
            if runs > 3:
                break
    compare(json_of(path, "/D:3"), model(calls[:k]), "/D:3")
    compare(json_of(path, "--name", "ZZZ-none"), model([]), "nothing selected")


def test_default_day_runs(tmp):
    # 400 day-runs: the listing's default would stop at 365.
    calls = []
    day = datetime.date(1995, 1, 1)
    for i in range(400):
        calls.append(((day.year, day.month, day.day, 10, 0), (2, 341, i % 7, 0), b"N"))
        day += datetime.timedelta(days=1)
    path = os.path.join(tmp, "long.dat")
    write(path, calls)
    doc = json_of(path)
    check(doc["calls"] == 400 and doc["days"] == 400, "all 400 day-runs counted: %r" % doc["calls"])


def width(line):
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line)


def chart(lines, title):
    """The rows of the chart under title: (label, count, bar)."""
    i = lines.index(title) + 2
    out = []
    while i < len(lines) and lines[i]:
        parts = lines[i].split(" ", 2)
        label, rest = parts[0], lines[i][len(parts[0]):].lstrip(" ")
        count, _, bar = rest.partition(" ")
        out.append((label, int(count), bar))
        i += 1
    return out


def bar_units(bar):
    eighths = {"\u2588": 8, "\u2589": 7, "\u258a": 6, "\u258b": 5, "\u258c": 4, "\u258d": 3,
               "\u258e": 2, "\u258f": 1, "#": 8}
    return sum(eighths[c] for c in bar)


def check_charts(text, want, columns, blocks, what):
    lines = text.split("\n")
    for line in lines:
        check(width(line) <= columns, "%s: a line wider than %d: %r" % (what, columns, line))
        check(not any(ord(c) < 0x20 for c in line), "%s: a control byte on the screen: %r" % (what, line))
    days = chart(lines, "Calls per day")
    check([(d, c) for d, c, _ in days] == [(d["date"], d["calls"]) for d in want["per_day"]],
          "%s: the day chart's counts" % what)
    hours = chart(lines, "Calls per hour")
    check([c for _, c, _ in hours] == want["per_hour"], "%s: the hour chart's counts" % what)
    for rows in (days, hours):
        most = max(c for _, c, _ in rows)
        longest = max(bar_units(b) for _, _, b in rows)
        for label, count, bar in rows:
            drawn = set(bar)
            check(drawn <= (set("\u2588\u2589\u258a\u258b\u258c\u258d\u258e\u258f") if blocks else {"#"}),
                  "%s: %s drawn with %r" % (what, label, "".join(sorted(drawn))))
            check((count == 0) == (bar == ""), "%s: %s: a bar if and only if calls" % (what, label))
            # proportional within a column (an eighth, or a '#')
            if count:
                step = 1 if blocks else 8
                check(abs(bar_units(bar) - count * longest / most) <= step + 0.01,
                      "%s: %s: bar of %d eighths for %d of %d" % (what, label, bar_units(bar), count, most))
        check(longest >= (columns - 20) * 8 - 8, "%s: the longest bar uses the width (%d eighths)"
              % (what, longest))
    for s in want["per_system"][:5]:
        check(any(s["address"] in line for line in lines), "%s: system %s listed" % (what, s["address"]))
    check(("Calls: %d" % want["calls"]) in lines, "%s: the total line" % what)


def test_screen(tmp):
    calls = many_calls()
    path = os.path.join(tmp, "many.dat")
    write(path, calls)
    want = model(calls)
    p = zelga(path, "--stats")
    check(p.returncode == 0, "screen run: status %d" % p.returncode)
    check_charts(p.stdout.decode("utf-8"), want, 80, True, "UTF-8, no terminal")
    p = zelga(path, "--stats", env={"LC_ALL": "C"})
    check_charts(p.stdout.decode("ascii", "replace"), want, 80, False, "C locale")
    check(b"\x1b" not in p.stdout, "no escape from a name reaches the screen")

    # On a terminal of 120 columns the bars take its width.
    with pty_session.Session([ZELGA, path, "--stats"], rows=200, cols=120,
                             env={"LC_ALL": "C.UTF-8"}) as s:
        check(s.wait_end(), "a terminal of 120 columns: the run ends")
        text = bytes(s.out).decode("utf-8").replace("\r\n", "\n")
    check_charts(text, want, 120, True, "a terminal of 120 columns")

    p = zelga(path, "--stats", "--since", "2030-01-01")
    check(p.stdout == b"No calls.\n" and p.returncode == 0, "an empty selection: %r" % p.stdout)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        test_figures(tmp)
        test_default_day_runs(tmp)
        test_screen(tmp)
    return finish("stats: all passed")


sys.exit(main())
