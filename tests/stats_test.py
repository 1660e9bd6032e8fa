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
counts, their bars scaled to the width (COLUMNS or 80 columns when the
output is no terminal, the terminal's own on a pseudo-terminal), drawn
with block characters in a UTF-8 locale and '#' otherwise, and no
control byte of a name reaches the screen.  In CSV a system's fields
that a spreadsheet would run as formulas (=, +, -, @ first) come with a
' before them, and as recorded with --csv-raw.

The widest fields (-32768 and 32767 in every date and address field,
and the two mixed) reach every format whole, as the rows' listing
writes them, and the screen's table stays in its columns.  A file of
more distinct systems than an address-space limit leaves room for ends
with one line saying so and status 1 (not in a build with ASan, whose
shadow memory no such limit allows: ZELGA_SANITIZE tells).

Stray dates (a call of year 1, one of 1980 beside calls of 2026) leave
every format as small as the calls make it: the days listed are those
with calls, the span is told in buckets of the calendar (days, ISO
weeks, months, years, decades...) as a model of them gives, and the
sample's screen is the one it always was.

    stats_test.py ZELGA
"""
import csv
import datetime
import io
import json
import os
import random
import re
import subprocess
import sys
import tempfile
import unicodedata

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import pty_session  # noqa: E402
import pyte  # noqa: E402  (Debian's python3-pyte, which tools/deps installs)
from checks import check, finish  # noqa: E402
from history import write_calls as write  # noqa: E402

ZELGA = sys.argv[1]
SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples", "HISTORY.DAT")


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


UNITS = ["day", "week", "month", "year", "decade", "century", "millennium"]
YEARS = {"year": 1, "decade": 10, "century": 100, "millennium": 1000}


def bucket_key(unit, d):
    """Which bucket of unit holds date d, as a number that grows by one a bucket."""
    if unit == "day":
        return d.toordinal()
    if unit == "week":
        return (d.toordinal() - 1) // 7       # 0001-01-01 was a Monday
    if unit == "month":
        return d.year * 12 + d.month - 1
    return d.year // YEARS[unit]


def bucket_series(unit, first, last, days):
    """The buckets from first's to last's: label, first and last day, calls."""
    out = []
    if unit == "day":
        start = first
    elif unit == "week":
        start = first - datetime.timedelta(days=first.weekday())
    elif unit == "month":
        start = first.replace(day=1)
    else:
        start = datetime.date(max(1, first.year // YEARS[unit] * YEARS[unit]), 1, 1)
    while start <= last:
        if unit == "day":
            nxt, label = start + datetime.timedelta(days=1), start.isoformat()
        elif unit == "week":
            nxt = start + datetime.timedelta(days=7)
            y, w, _ = start.isocalendar()
            label = "%04d-W%02d" % (y, w)
        elif unit == "month":
            nxt = datetime.date(start.year + start.month // 12, start.month % 12 + 1, 1)
            label = "%04d-%02d" % (start.year, start.month)
        else:
            n = YEARS[unit]
            nxt = datetime.date(start.year // n * n + n, 1, 1)
            label = "%04d" % start.year if n == 1 else "%04d..%04d" % (start.year, nxt.year - 1)
        to = nxt - datetime.timedelta(days=1)
        out.append({"label": label, "from": start.isoformat(), "to": to.isoformat(),
                    "calls": sum(c for d, c in days.items() if start <= d <= to)})
        start = nxt
    return out


def buckets(days, most):
    """The unit and the series of the finest buckets that take the span
    of days ({date: calls}) in at most most."""
    first, last = min(days), max(days)
    unit = next(u for u in UNITS if bucket_key(u, last) - bucket_key(u, first) < most)
    return unit, bucket_series(unit, first, last, days)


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
    per_day = [{"date": d.isoformat(), "calls": days[d]} for d in sorted(days)]
    doc = {"calls": len(calls), "undated": undated, "systems": len(systems), "days": len(days),
           "first_day": per_day[0]["date"] if per_day else None,
           "last_day": per_day[-1]["date"] if per_day else None,
           "busiest_day": None, "busiest_hour": None,
           "per_system": rows, "per_day": per_day, "per_hour": hours, "span": None}
    if per_day:
        top = max(per_day, key=lambda d: d["calls"])  # the earliest of the busiest
        doc["busiest_day"] = {"date": top["date"], "calls": top["calls"]}
        h = hours.index(max(hours))
        doc["busiest_hour"] = {"hour": h, "calls": hours[h]}
        unit, series = buckets(days, 400)
        doc["span"] = {"first": per_day[0]["date"], "last": per_day[-1]["date"],
                       "days": (max(days) - min(days)).days + 1, "bucket": unit, "series": series}
    return doc


def screen_buckets(want):
    """The unit and the buckets of the terminal's chart: 60 bars at most."""
    return buckets({datetime.date.fromisoformat(d["date"]): d["calls"] for d in want["per_day"]}, 60)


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
    e.pop("COLUMNS", None)      # a shell's would size the charts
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
    doc = {"per_system": [], "per_day": [], "per_hour": [], "busiest_day": None, "busiest_hour": None,
           "span": None}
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
        elif kind == "span":
            check(doc["span"] is None, "one span row: %r" % r)
            doc["span"] = {"first": first, "last": last, "days": calls, "bucket": key, "series": []}
        elif kind == "bucket":
            check(doc["span"] is not None, "bucket rows after the span row: %r" % r)
            doc["span"]["series"].append({"label": key, "from": first, "to": last, "calls": calls})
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
    if not check(title in lines, "no chart %r" % title):
        return []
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
    unit, series = screen_buckets(want)
    days = chart(lines, "Calls per " + unit)
    check([(d, c) for d, c, _ in days] == [(b["label"], b["calls"]) for b in series],
          "%s: the day chart's buckets and counts" % what)
    hours = chart(lines, "Calls per hour")
    check([c for _, c, _ in hours] == want["per_hour"], "%s: the hour chart's counts" % what)
    for rows in (days, hours):
        if not rows:
            continue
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


def stray_calls():
    """A call of year 1 and one of an unset clock (1980) beside calls of
    2026, and one with no real date."""
    return [((1, 1, 1, 3, 0), (1, 1, 1, 0), b"Year one"),
            ((1980, 1, 1, 0, 0), (1, 1, 2, 0), b"Unset clock"),
            ((2026, 1, 5, 9, 30), (2, 340, 1, 0), b"Ana"),
            ((2026, 12, 24, 10, 0), (2, 340, 1, 0), b"Ana"),
            ((2026, 12, 25, 11, 0), (2, 340, 2, 0), b"Luis"),
            ((2026, 12, 25, 12, 0), (2, 340, 1, 0), b"Ana"),
            ((2026, 2, 30, 9, 0), (2, 340, 3, 0), b"No such day")]


def on(*days):
    return [((y, m, d, 10, 0), (2, 340, i % 3, 0), b"N") for i, (y, m, d) in enumerate(days)]


# The buckets a span takes on the terminal (60 bars at most) and in the
# page's series (400 at most), with the first and the last label.
SPANS = [
    ("year 1 to 2026", stray_calls(), ("century", "0001..0099", "2000..2099"),
     ("decade", "0001..0009", "2020..2029")),
    ("1980 to 2026", stray_calls()[1:], ("year", "1980", "2026"), ("year", "1980", "2026")),
    ("a week of the next ISO year", on((2025, 12, 30), (2026, 1, 2), (2026, 3, 15)),
     ("week", "2026-W01", "2026-W11"), ("day", "2025-12-30", "2026-03-15")),
    ("week 53", on((2020, 12, 31), (2021, 3, 1)), ("week", "2020-W53", "2021-W09"),
     ("day", "2020-12-31", "2021-03-01")),
    ("two years", on((2024, 3, 1), (2024, 3, 2), (2026, 2, 15)), ("month", "2024-03", "2026-02"),
     ("week", "2024-W09", "2026-W07")),
    ("one day", on((2026, 12, 25), (2026, 12, 25)), ("day", "2026-12-25", "2026-12-25"),
     ("day", "2026-12-25", "2026-12-25")),
]


def test_stray_dates(tmp):
    """Every format as small as the calls make it, whatever their span."""
    for what, calls, (unit, first, last), (page, pfirst, plast) in SPANS:
        path = os.path.join(tmp, "span.dat")
        write(path, calls)
        want = model(calls)
        dated = want["calls"] - want["undated"]

        p = zelga(path, "--stats", "--format", "json")
        check(len(p.stdout) < 16384, "%s: %d bytes of JSON" % (what, len(p.stdout)))
        doc = json_of(path)
        compare(doc, want, what + ": json")
        span = doc.get("span") or {}
        series = span.get("series", [])
        check((span.get("bucket"), series[:1] and series[0]["label"], series[-1:] and series[-1]["label"])
              == (page, pfirst, plast), "%s: the series: %r" % (what, span.get("bucket")))
        check(sum(b["calls"] for b in series) == dated, "%s: the series sums to the dated calls" % what)
        check(len(doc["per_day"]) == len({c[0][:3] for c in calls if real(c[0])}),
              "%s: per_day lists the days with calls only" % what)
        jq = subprocess.run(["jq", "-e", "([.span.series[].calls] | add) == %d and (.span.series | length)"
                             " <= 400 and ([.per_day[].calls] | add) == %d" % (dated, dated)],
                            input=p.stdout, capture_output=True)
        check(jq.returncode == 0, "%s: jq sums the series and the days: %r" % (what, jq.stdout))

        for fmt, sep in (("csv", None), ("tsv", "\t")):
            p = zelga(path, "--stats", "--format", fmt)
            text = p.stdout.decode("utf-8")
            rows = (list(csv.reader(io.StringIO(text, newline=""), strict=True)) if sep is None
                    else [line.split(sep) for line in text.split("\n")[:-1]])
            check(len(rows) < 500, "%s: %d %s rows" % (what, len(rows), fmt))
            compare(rows_as_doc(rows), want, "%s: %s" % (what, fmt))

        p = zelga(path, "--stats")
        lines = p.stdout.decode("utf-8").split("\n")
        check(p.returncode == 0 and len(lines) < want["systems"] + 60 + 24 + 20,
              "%s: %d lines on the screen" % (what, len(lines)))
        check("Calls per " + unit in lines, "%s: no chart of calls per %s" % (what, unit))
        rows = chart(lines, "Calls per " + unit)
        check(rows[:1] and (rows[0][0], rows[-1][0]) == (first, last) and len(rows) <= 60,
              "%s: the chart's buckets from %r to %r, %d of them" % (
                  what, rows[:1] and rows[0][0], rows[-1:] and rows[-1][0], len(rows)))
        check(sum(c for _, c, _ in rows) == dated, "%s: the chart sums to the dated calls" % what)
        check_charts(p.stdout.decode("utf-8"), want, 80, True, what)


# The systems' names: four a spreadsheet would run as formulas, among
# names it would not (a tab is a space once decoded).
FORMULA_NAMES = [b"Juan Garcia", b'=HYPERLINK("http://x")', b"+cmd|' /C calc'!A0", b"-2+3",
                 b"@SUM(1)", b"\tTAB", b"'=x", b"a=b"]


def guarded(field):
    """A CSV field as read back: a ' before one a spreadsheet would run."""
    return "'" + field if field[:1] and field[0] in "=+-@\t\r" else field


def test_formula_names(tmp):
    """The per-system rows in CSV: every field that begins as a formula
    guarded, --csv-raw as recorded; TSV and JSON as recorded either way."""
    calls = [((1996, 5, 24, 9, i), (2, 341, 10 + i, 0), n) for i, n in enumerate(FORMULA_NAMES)]
    # A damaged record: its address, first and last call begin with '-'.
    calls.append(((-5, 1, 1, -1, 5), (-5, 341, 1, 0), b"damaged"))
    path = os.path.join(tmp, "formulas.dat")
    write(path, calls)
    doc = json_of(path)
    check(sorted(y["name"] for y in doc["per_system"]) == sorted(shown_name(n) for _, _, n in calls),
          "the JSON names as recorded: %r" % [y["name"] for y in doc["per_system"]])
    recorded = [["system", y["address"], str(y["calls"]), y["first"], y["last"], y["name"]]
                for y in doc["per_system"]]
    for args, want in ((["--format", "csv"], [[guarded(f) for f in r] for r in recorded]),
                       (["--format", "csv", "--csv-raw"], recorded)):
        p = zelga(path, "--stats", *args)
        check(p.returncode == 0 and not p.stderr, "%s: status %d %r" % (args, p.returncode, p.stderr))
        rows = list(csv.reader(io.StringIO(p.stdout.decode("utf-8"), newline=""), strict=True))
        got = [r for r in rows if r[0] == "system"]
        check(got == want, "%s: the system rows %r, not %r" % (args, got, want))
    lines = zelga(path, "--stats", "--format", "csv").stdout.decode("utf-8").split("\n")
    check('system,2:341/11.0,1,1996-05-24 09:01,1996-05-24 09:01,"\'=HYPERLINK(""http://x"")"' in lines,
          "the link's row, its name quoted with a ' inside: %r" % lines)
    check('system,"\'-5:341/1.0",1,"\'-005-01-01 -1:05","\'-005-01-01 -1:05",damaged' in lines,
          "the damaged record's row, its address and times guarded: %r" % lines)
    for fmt in ("tsv", "json"):
        plain = zelga(path, "--stats", "--format", fmt).stdout
        check(zelga(path, "--stats", "--format", fmt, "--csv-raw").stdout == plain,
              "--csv-raw leaves the %s as it is" % fmt)
    tsv = zelga(path, "--stats", "--format", "tsv").stdout
    got = [r for r in (line.split("\t") for line in tsv.decode("utf-8").split("\n")) if r[0] == "system"]
    check(got == recorded, "the TSV system rows as recorded: %r" % got)


def test_calendar_ends(tmp):
    """The first and the last day the records' calendar reaches (beyond
    Python's dates): millennia on the screen, centuries in the series,
    the last one cut at 32767."""
    path = os.path.join(tmp, "widest.dat")
    write(path, [((1, 1, 1, 0, 0), (1, 1, 1, 0), b"F"), ((32767, 12, 31, 23, 59), (1, 1, 2, 0), b"L"),
                 ((1996, 5, 20, 10, 0), (1, 1, 3, 0), b"B")])
    lines = zelga(path, "--stats").stdout.decode("utf-8").split("\n")
    table = [("1:1/1.0", "0001-01-01 00:00", "F"), ("1:1/2.0", "32767-12-31 23:59", "L"),
             ("1:1/3.0", "1996-05-20 10:00", "B")]
    check_table_columns(lines, {"per_system": [{"calls": 1, "address": a, "first": t, "last": t, "name": n}
                                               for a, t, n in table]}, 80, "a year of five digits")
    rows = chart(lines, "Calls per millennium")
    check(len(rows) == 33 and rows[0][:2] == ("0001..0999", 1) and rows[1][:2] == ("1000..1999", 1)
          and rows[-1][:2] == ("32000..32767", 1), "the millennia: %r" % [r[:2] for r in rows[:2] + rows[-1:]])
    span = json_of(path)["span"]
    series = span["series"]
    check((span["bucket"], span["days"], len(series)) == ("century", 11967900, 328) and
          series[0] == {"label": "0001..0099", "from": "0001-01-01", "to": "0099-12-31", "calls": 1} and
          series[-1] == {"label": "32700..32767", "from": "32700-01-01", "to": "32767-12-31", "calls": 1},
          "the centuries: %r" % (((span["bucket"], span["days"], len(series)), series[:1], series[-1:]),))


# The sample's charts and totals on a screen of 80 columns, as they have
# always been: seven days fit, a bar each.
B = "\u2588"
SAMPLE_CHARTS = ["Calls per day", ""] + ["1996-05-%02d 9 %s" % (d, B * 66) for d in range(20, 26)] + [
    "1996-05-26 6 " + B * 44, "", "Calls per hour", ""] + [
    "%02d %d %s" % (h, n, B * full + part) if n else "%02d 0" % h
    for h, (n, full, part) in enumerate(
        [(5, 52, "\u258a"), (3, 31, "\u258b"), (7, 74, ""), (2, 21, "\u258f"), (4, 42, "\u258e"),
         (6, 63, "\u258d"), (6, 63, "\u258d"), (3, 31, "\u258b"), (3, 31, "\u258b"), (6, 63, "\u258d"),
         (3, 31, "\u258b"), (6, 63, "\u258d"), (4, 42, "\u258e"), (2, 21, "\u258f")] + [(0, 0, "")] * 10)
] + ["", "Calls: 60", "Systems: 60", "Days: 7 with calls, from 1996-05-20 to 1996-05-26 (7 days)",
     "Busiest day: 1996-05-20, 9 calls", "Busiest hour: 02, 7 calls", ""]


def test_sample_screen():
    p = zelga(SAMPLE, "--stats")
    lines = p.stdout.decode("utf-8").split("\n")
    at = lines.index("Calls per day") if "Calls per day" in lines else len(lines)
    check(lines[at:] == SAMPLE_CHARTS and at == 64,
          "the sample's charts differ: %r" % (next(((a, b) for a, b in zip(lines[at:], SAMPLE_CHARTS)
                                                    if a != b), (len(lines), at)),))


def hour_row_width(text):
    lines = text.split("\n")
    return max(width(line) for line in lines[lines.index("Calls per hour") + 2:][:24])


def test_columns(tmp):
    """COLUMNS sizes the charts when the output is no terminal; a
    terminal's own width wins."""
    calls = many_calls()
    path = os.path.join(tmp, "many.dat")
    write(path, calls)
    want = model(calls)
    p = zelga(path, "--stats", env={"COLUMNS": "120"})
    check_charts(p.stdout.decode("utf-8"), want, 120, True, "COLUMNS=120")
    # The longest bar ends a column short of the width.
    for columns, got in (("120", 120), ("100", 100), ("8000", 8000), ("0", 80), ("-5", 80),
                         ("abc", 80), ("12x", 80), (" 90", 80), ("", 80), ("99999999999999999999", 80)):
        p = zelga(path, "--stats", env={"COLUMNS": columns})
        w = hour_row_width(p.stdout.decode("utf-8"))
        check(w == got - 1, "COLUMNS=%r: the longest bar's row %d wide, want %d" % (columns, w, got - 1))
    with pty_session.Session([ZELGA, path, "--stats"], rows=200, cols=100,
                             env={"LC_ALL": "C.UTF-8", "COLUMNS": "50"}) as s:
        check(s.wait_end(), "a terminal of 100 columns: the run ends")
        text = bytes(s.out).decode("utf-8").replace("\r\n", "\n")
    check(hour_row_width(text) == 99, "a terminal of 100 columns, COLUMNS=50: the terminal's width")


LO, HI = -32768, 32767


def widest_calls():
    """The widest fields: texts of 34 characters for a system's first and
    last call, narrower ones, and a plain call."""
    return [((LO,) * 5, (LO,) * 4, b"All -32768"),
            ((HI,) * 5, (HI,) * 4, b"All 32767"),
            ((LO, HI, LO, HI, LO), (HI, LO, HI, LO), b"Mixed"),
            ((HI, LO, HI, LO, HI), (HI, LO, HI, LO), b"Mixed, the last"),
            ((-1, 0, -10, 100, -999), (LO, HI, LO, HI), b"Small"),
            ((1996, 5, 20, 10, 0), (2, 340, 1, 0), b"Plain")]


def systems_table(lines):
    """The screen's table of systems: the header's columns, the rows."""
    head = next((i for i, line in enumerate(lines) if line.startswith("Calls  First call")), None)
    if not check(head is not None, "no table of systems: %r" % lines[:5]):
        return None, []
    at = {k: lines[head].index(k) for k in ("First call", "Last call", "Address", "Name")}
    end = lines.index("", head)
    return at, lines[head + 1:end]


def check_table_columns(lines, want, columns, what):
    """Each system's figures whole, in the header's columns, the lines
    no wider than the screen when it has room for them (columns not
    None)."""
    at, rows = systems_table(lines)
    if at is None:
        return
    check(len(rows) == len(want["per_system"]), "%s: %d rows of systems" % (what, len(rows)))
    cols = [("first", at["First call"], at["Last call"]), ("last", at["Last call"], at["Address"]),
            ("address", at["Address"], at["Name"])]
    for row, y in zip(rows, want["per_system"]):
        check(columns is None or width(row) <= columns, "%s: a row wider than %s: %r" % (what, columns, row))
        check(row[:at["First call"]] == "%*d  " % (at["First call"] - 2, y["calls"]),
              "%s: the calls out of their column: %r" % (what, row))
        for key, start, end in cols:
            check(row[start:end] == y[key].ljust(end - start - 2) + "  ",
                  "%s: %s %r not in columns %d to %d: %r" % (what, key, y[key], start, end, row))
        check(row[at["Name"]:] == y["name"], "%s: the name out of its column: %r" % (what, row))


def test_widest_fields(tmp):
    calls = widest_calls()
    path = os.path.join(tmp, "fields.dat")
    write(path, calls)
    want = model(calls)
    texts = {s["address"]: (s["first"], s["last"]) for s in want["per_system"]}
    check(texts["-32768:-32768/-32768.-32768"] == ("-32768--32768--32768 -32768:-32768",) * 2 and
          texts["32767:-32768/32767.-32768"] == ("-32768-32767--32768 32767:-32768",
                                                 "32767--32768-32767 -32768:32767"),
          "the model's texts: %r" % texts)
    compare(json_of(path), want, "widest fields: json")
    # In csv a negative zone or year begins its field as a formula would:
    # guarded with a ' unless --csv-raw, the same texts after it.
    for fmt, raw in (("csv", False), ("csv", True), ("tsv", False)):
        p = zelga(path, "--stats", "--format", fmt, *(["--csv-raw"] if raw else []))
        text = p.stdout.decode("utf-8")
        rows = (list(csv.reader(io.StringIO(text, newline=""), strict=True)) if fmt == "csv"
                else [line.split("\t") for line in text.split("\n")[:-1]])
        if fmt == "csv" and not raw:
            check(any(f.startswith("'-32768") for r in rows for f in r),
                  "widest fields: csv guards a negative field: %r" % rows[:3])
            rows = [[f[1:] if f[:1] == "'" and f[1:2] == "-" else f for f in r] for r in rows]
        compare(rows_as_doc(rows), want, "widest fields: %s%s" % (fmt, " --csv-raw" if raw else ""))
    # The rows' listing writes the same texts.
    p = zelga(path, "--format", "json")
    listed = {"%d:%d/%d.%d" % (c["zone"], c["net"], c["node"], c["point"]): c for c in
              (json.loads(line) for line in p.stdout.decode("utf-8").splitlines())}
    lo = listed.get("-32768:-32768/-32768.-32768", {})
    check("-32768:-32768" in json.dumps(lo), "the listing's row of -32768: %r" % lo)

    p = zelga(path, "--stats", env={"COLUMNS": "80"})
    # 108 columns before the name: wider than 80, the table still in its columns.
    check_table_columns(p.stdout.decode("utf-8").split("\n"), want, None, "widest fields, 80 columns")
    # As a terminal shows it.
    with pty_session.Session([ZELGA, path, "--stats"], rows=100, cols=132,
                             env={"LC_ALL": "C.UTF-8"}) as t:
        check(t.wait_end(), "widest fields on a terminal: the run ends")
        out = bytes(t.out)
    screen = pyte.Screen(132, 100)
    pyte.ByteStream(screen).feed(out.replace(b"\n", b"\r\n") if b"\r\n" not in out else out)
    lines = [line.rstrip() for line in screen.display]
    check_table_columns(lines, want, 132, "widest fields on a terminal of 132 columns")


def test_out_of_memory(tmp):
    """Random records, nearly every one from a system of its own, under
    a limit of 16 MiB of address space: the line and status 1."""
    if "address" in os.environ.get("ZELGA_SANITIZE", ""):
        print("stats: out of memory: skipped, ASan's shadow memory takes more address space than any limit")
        return
    path = os.path.join(tmp, "random.dat")
    with open(path, "wb") as f:
        f.write(random.Random(21).randbytes(102 * 100000))
    limit = 16 << 20
    p = subprocess.run(["prlimit", "--as=%d" % limit, ZELGA, path, "--stats", "--format", "json"],
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=60,
                       env=dict(os.environ, LC_ALL="C.UTF-8"))
    m = re.fullmatch(rb"zelga: out of memory after (\d+) systems\n", p.stderr)
    check(p.returncode == 1 and m and 0 < int(m.group(1)) < 100000 and p.stdout == b"",
          "out of memory: status %d, %r, %d bytes out" % (p.returncode, p.stderr[:300], len(p.stdout)))
    # Names that change at every call take no more room for it.
    calls = [((1996, 5, 1 + i % 28, i % 24, i % 60), (2, 340, i % 1000, 0), b"n" * (1 + i * 7 % 80))
             for i in range(100000)]
    write(path, calls)
    p = subprocess.run(["prlimit", "--as=%d" % limit, ZELGA, path, "--stats", "--format", "json"],
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    check(p.returncode == 0 and p.stderr == b"", "changing names: status %d, %r" % (p.returncode, p.stderr))
    if p.returncode == 0:
        compare(json.loads(p.stdout), model(calls), "changing names")


def main():
    with tempfile.TemporaryDirectory() as tmp:
        test_widest_fields(tmp)
        test_out_of_memory(tmp)
        test_figures(tmp)
        test_default_day_runs(tmp)
        test_screen(tmp)
        test_stray_dates(tmp)
        test_formula_names(tmp)
        test_calendar_ends(tmp)
        test_sample_screen()
        test_columns(tmp)
    return finish("stats: all passed")


sys.exit(main())
