#!/usr/bin/python3
"""
The page of `zelga --stats --format html`, on the bundled sample and on
history files the test writes: hostile names, names read as UTF-8,
years of calls, 400 days, one day, 120 years, a span from year 1 to
32767, the widest fields (-32768 and 32767 in every one), stray dates (year 1 and 1980 beside 2026), calls with no real
date only, no calls.

Each page must be one self-contained HTML5 document that Debian's tidy
passes without an error or a warning, fetching nothing and running
nothing; it must hold the figures of `--stats --format json` (totals,
the bars of the day chart, which are the buckets of the document's
series, the counts of the hour chart, the table of systems in order); and a name must reach it as text only, whatever
markup it spells, exactly as decoded from CP437, escaped as an
attribute's value would need, a noncharacter (which no HTML page may
hold) as U+FFFD.

Headless Chromium renders each page: its screenshots at 1280 and 390
pixels wide must show the page and its charts, and the layout (measured
through the DevTools protocol on a pipe, by a script of the test's own:
the page has none) must hold at 1280 and 390 pixels and on an emulated
phone: the body no wider than the window, the charts inside it, their
text inside the charts, readable and not overlapping.  The screenshot
of the sample at 1280 pixels is kept as OUTDIR/stats.png.

    stats_html_test.py ZELGA OUTDIR

Exits 77 (skipped) when tidy or chromium is missing.
"""
import datetime
import html.parser
import json
import os
import random
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import unicodedata
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from checks import check, finish  # noqa: E402
from history import write_calls as write  # noqa: E402

CHROMIUM = "/usr/bin/chromium"
SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples", "HISTORY.DAT")

# ---- History files ----

def shown_name(b):
    """A name as zelga decodes it (CP437): up to its NUL, controls as spaces."""
    b = b.split(b"\0")[0][:80]
    return "".join(" " if unicodedata.category(c) == "Cc" else c for c in b.decode("cp437"))


HOSTILE = [
    b"<script>alert(1)</script>", b"</svg>", b'"', b"'", b"&amp;", b"<!--", b"]]>",
    b"</td></tr></table><b>bold</b>", b"<![CDATA[x]]>", b"-->", b"&lt;b&gt; &#60; &#x3c;",
    b"<style>*{display:none}</style>", b'" onmouseover="alert(1)', b"' onload='alert(1)",
    b"<svg><script>alert(1)</script></svg>", b"<img src=x onerror=alert(1)>",
    b"<" * 80, b"&" * 80, b'"' * 80,
    b"Luis Nu\xa4ez \xc9\xcd\xbb \xb0\xb1\xb2", b"\x1b[2JNombre trampa\x07", b"A\x00hidden",
    b"  two  spaces  ", b"", b"a" * 80,
]


def hostile_calls(names):
    """Each name the only one of its system, systems of 1 to 3 calls, a
    call of them with no real date."""
    calls = []
    for i, name in enumerate(names):
        for k in range(i % 3 + 1):
            when = (1996, 5, 1 + (i + k) % 28, (i * 5 + k) % 24, k * 7)
            calls.append((when, (2, 341, 10 + i, i % 2), name))
    calls.append(((1996, 2, 30, 12, 0), (2, 341, 10, 0), names[0]))
    return calls


def years_calls():
    """Six years of calls, weeks without any: bars of weeks."""
    rng = random.Random(1994)
    calls, day = [], datetime.date(1994, 3, 9)
    while day < datetime.date(2000, 2, 1):
        if rng.random() < 0.6:
            for _ in range(rng.randrange(1, 30)):
                calls.append(((day.year, day.month, day.day, rng.randrange(24), rng.randrange(60)),
                              (rng.choice([1, 2, 3]), rng.randrange(300, 320), rng.randrange(50), 0),
                              b"Sysop %d" % rng.randrange(40)))
        day += datetime.timedelta(days=rng.choice([1, 1, 2, 9]))
    return calls


def days_400_calls():
    """400 days, the most drawn a bar per day, busy and idle ones."""
    calls, day = [], datetime.date(1995, 1, 1)
    for i in range(400):
        for k in range(i % 17 if i not in (0, 399) else 1):
            calls.append(((day.year, day.month, day.day, k, 0), (2, 341, k, 0), b"Node"))
        day += datetime.timedelta(days=1)
    return calls


def one_day_calls():
    return [((1999, 12, 31, h, m), (2, 341, h, 0), b"Y2K eve") for h in range(24) for m in range(0, 60, 13)]


def utf8_calls():
    """Names read as UTF-8: noncharacters, which no HTML page may hold,
    beside characters that it may."""
    names = ["\ufffe", "a\ufdd0b", "\U0010ffff", "\U0001fffe end", "\ufeffBOM", "\u202eevil",
             "\u200b", "\ue000", "\U0001f600 Jos\u00e9", "\u0301start", "<\u00e9>"]
    return hostile_calls([n.encode("utf-8") for n in names])


def century_calls():
    """A call now and then over 120 years: labels of years."""
    return [((1980 + i, 1 + i % 12, 1 + i % 28, i % 24, 0), (2, 341, i % 9, 0), b"Now and then")
            for i in range(0, 120, 3)]


def stray_calls():
    """A call of year 1 and one of an unset clock beside calls of 2026: bars of decades."""
    return [((1, 1, 1, 3, 0), (1, 1, 1, 0), b"Year one"), ((1980, 1, 1, 0, 0), (1, 1, 2, 0), b"Unset"),
            ((2026, 12, 24, 10, 0), (2, 340, 1, 0), b"Ana"), ((2026, 12, 25, 11, 0), (2, 340, 2, 0), b"Luis")]


def widest_calls():
    """The first and the last day the calendar of the records reaches."""
    return [((1, 1, 1, 0, 0), (1, 1, 1, 0), b"First"), ((32767, 12, 31, 23, 59), (1, 1, 2, 0), b"Last"),
            ((1996, 5, 20, 10, 0), (1, 1, 3, 0), b"Between")]


# The figures of widest_calls, as the JSON document must give them.
WIDEST = {
    "calls": 3, "undated": 0, "systems": 3, "days": 3, "first_day": "0001-01-01",
    "last_day": "32767-12-31", "busiest_day": {"date": "0001-01-01", "calls": 1},
    "busiest_hour": {"hour": 0, "calls": 1},
    "per_system": [
        {"address": a, "calls": 1, "first": when, "last": when, "name": name}
        for a, when, name in [("1:1/1.0", "0001-01-01 00:00", "First"),
                              ("1:1/2.0", "32767-12-31 23:59", "Last"),
                              ("1:1/3.0", "1996-05-20 10:00", "Between")]],
    "per_day": [{"date": "0001-01-01", "calls": 1}, {"date": "1996-05-20", "calls": 1},
                {"date": "32767-12-31", "calls": 1}],
    "per_hour": [1 if h in (0, 10, 23) else 0 for h in range(24)],
    "span": {"first": "0001-01-01", "last": "32767-12-31", "days": 11967900, "bucket": "century"},
}


LO, HI = -32768, 32767


def widest_fields_calls():
    """-32768 and 32767 in every date and address field, and the two
    mixed: each time's text whole, 34 characters at most."""
    return [((LO,) * 5, (LO,) * 4, b"All -32768"), ((HI,) * 5, (HI,) * 4, b"All 32767"),
            ((LO, HI, LO, HI, LO), (HI, LO, HI, LO), b"Mixed"),
            ((HI, LO, HI, LO, HI), (HI, LO, HI, LO), b"Mixed, the last"),
            ((1996, 5, 20, 10, 0), (2, 340, 1, 0), b"Plain")]


WIDEST_FIELDS = {
    "calls": 5, "undated": 4, "systems": 4, "days": 1,
    "per_system": [
        {"address": a, "calls": n, "first": first, "last": last, "name": name}
        for a, n, first, last, name in [
            ("32767:-32768/32767.-32768", 2, "-32768-32767--32768 32767:-32768",
             "32767--32768-32767 -32768:32767", "Mixed, the last"),
            ("-32768:-32768/-32768.-32768", 1, "-32768--32768--32768 -32768:-32768",
             "-32768--32768--32768 -32768:-32768", "All -32768"),
            ("2:340/1.0", 1, "1996-05-20 10:00", "1996-05-20 10:00", "Plain"),
            ("32767:32767/32767.32767", 1, "32767-32767-32767 32767:32767",
             "32767-32767-32767 32767:32767", "All 32767")]],
}


def check_figures(what, doc, want):
    """The JSON document's figures against those known, key by key."""
    for k, w in want.items():
        got = doc.get(k)
        if k == "per_system":
            got = [{f: r.get(f) for f in w[0]} for r in got]
        elif k == "span":
            got = {f: (got or {}).get(f) for f in w}
        check(got == w, "%s: %s is %.300r, want %.300r" % (what, k, got, w))


def day_number(iso):
    """Days from 0001-01-01 of a YYYY-MM-DD of any year zelga takes (datetime stops at 9999)."""
    y, m, d = (int(x) for x in iso.split("-"))
    cycles, y400 = divmod(y - 1, 400)
    return cycles * 146097 + datetime.date(y400 + 1, m, d).toordinal() - 1


def undated_calls():
    return [((1996, 13, 1, 0, 0), (2, 341, 1, 0), b"Month 13"),
            ((1996, 2, 30, 25, 61), (2, 341, 2, 0), b"Thirtieth of February")]


# ---- The page, parsed ----

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source",
        "track", "wbr"}


class Node:
    def __init__(self, tag, attrs, parent):
        self.tag, self.attrs, self.parent, self.children = tag, dict(attrs), parent, []

    def text(self):
        return "".join(c if isinstance(c, str) else c.text() for c in self.children)

    def all(self, tag=None):
        for c in self.children:
            if isinstance(c, Node):
                if tag is None or c.tag == tag:
                    yield c
                yield from c.all(tag)

    def first(self, tag):
        return next(self.all(tag), None)

    def classes(self):
        return self.attrs.get("class", "").split()


class Tree(html.parser.HTMLParser):
    """The elements of a page as a tree, with what html.parser meets
    besides elements and text (comments, declarations), and every start
    tag in order with its attributes."""

    def __init__(self, page):
        super().__init__(convert_charrefs=True)
        self.root = Node("#document", [], None)
        self.cur = self.root
        self.tags, self.others, self.unclosed = [], [], []
        self.feed(page)
        self.close()

    def handle_decl(self, decl):
        self.others.append(("decl", decl))

    def handle_starttag(self, tag, attrs):
        node = Node(tag, attrs, self.cur)
        self.cur.children.append(node)
        self.tags.append((tag, tuple(attrs)))
        if tag not in VOID:
            self.cur = node

    def handle_startendtag(self, tag, attrs):
        self.cur.children.append(Node(tag, attrs, self.cur))
        self.tags.append((tag, tuple(attrs)))

    def handle_endtag(self, tag):
        if tag in VOID:
            return
        if self.cur.tag != tag:
            self.unclosed.append((self.cur.tag, tag))
        n = self.cur
        while n is not self.root and n.tag != tag:
            n = n.parent
        if n is not self.root:
            self.cur = n.parent

    def handle_data(self, data):
        self.cur.children.append(data)

    def handle_comment(self, data):
        self.others.append(("comment", data))

    def handle_pi(self, data):
        self.others.append(("pi", data))

    def unknown_decl(self, data):
        self.others.append(("unknown", data))


# ---- Running the programs ----

def run(cmd, timeout=60, **kw):
    return subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout, **kw)


def figures(zelga, path, options=()):
    """The page, and the JSON document of the same figures."""
    env = dict(os.environ, LC_ALL="C.UTF-8")
    p = run([zelga, path, "--stats", "--format", "html"] + list(options), env=env)
    # A file of undated records only is told as no call history, and written all the same.
    note = b" does not look like a call history: most of its records hold no real date and time\n"
    check(p.returncode == 0 and (not p.stderr or p.stderr == b"zelga: " + path.encode() + note),
          "%s: status %d, %r" % (path, p.returncode, p.stderr))
    j = run([zelga, path, "--stats", "--format", "json"] + list(options), env=env)
    check(j.returncode == 0, "%s: json status %d" % (path, j.returncode))
    return p.stdout, json.loads(j.stdout.decode("utf-8"))


def tidy(what, path):
    p = run(["tidy", "-q", "-e", path])
    check(p.returncode == 0 and not p.stdout.strip() and not p.stderr.strip(),
          "%s: tidy status %d: %s" % (what, p.returncode, (p.stdout + p.stderr).decode(errors="replace")))


# ---- The page's structure and figures ----

FORBIDDEN = {"script", "link", "img", "iframe", "object", "embed", "audio", "video", "source",
             "base", "form", "input", "picture", "image", "use", "foreignobject", "noscript"}


def check_frame(what, t):
    """An HTML5 page that stands on its own, fetching and running nothing."""
    check(t.others and t.others[0] == ("decl", "DOCTYPE html"), "%s: no <!DOCTYPE html> first" % what)
    check(len(t.others) == 1, "%s: comments or declarations besides the doctype: %r" % (what, t.others[1:4]))
    check(not t.unclosed, "%s: elements closed out of order: %r" % (what, t.unclosed[:4]))
    root = t.root.first("html")
    check(root is not None and root.attrs.get("lang") == "en", "%s: no <html lang=\"en\">" % what)
    head = t.root.first("head")
    metas = [m.attrs for m in head.all("meta")] if head else []
    check({"charset": "utf-8"} in metas, "%s: no <meta charset=\"utf-8\">" % what)
    check({"name": "viewport", "content": "width=device-width, initial-scale=1"} in metas,
          "%s: no viewport <meta>" % what)
    title = head.first("title") if head else None
    check(title is not None and title.text().strip(), "%s: no <title>" % what)
    for tag, attrs in t.tags:
        check(tag not in FORBIDDEN, "%s: a <%s> element" % (what, tag))
        for k, v in attrs:
            check(not k.startswith("on") and k not in ("src", "href", "xlink:href", "srcset", "action",
                                                        "style"),
                  "%s: <%s %s=%r>" % (what, tag, k, v))
    styles = [s.text() for s in t.root.all("style")]
    check(all(s.parent.tag == "head" for s in t.root.all("style")), "%s: a <style> outside the head" % what)
    for s in styles:
        check(not re.search(r"url\(|@import|@font-face", s, re.I), "%s: the style fetches" % what)
        for w in re.findall(r"(?:min-)?width:\s*(\d+(?:\.\d+)?)px", s):
            check(float(w) <= 390, "%s: a fixed width of %spx" % (what, w))
    for svg in t.root.all("svg"):
        check(re.fullmatch(r"0 0 \d+(\.\d+)? \d+(\.\d+)?", svg.attrs.get("viewbox", "")),
              "%s: an <svg> without a viewBox" % what)
        check("width" not in svg.attrs and "height" not in svg.attrs, "%s: an <svg> of a fixed size" % what)
        check(svg.attrs.get("role") == "img" and svg.attrs.get("aria-label"),
              "%s: an <svg> without role=img and aria-label" % what)
        kids = [c.tag for c in svg.children if isinstance(c, Node)]
        check(kids[:2] == ["title", "desc"] and svg.children and svg.first("title").text(),
              "%s: an <svg> without its <title> and <desc> first" % what)


def totals_of(t):
    dl = next((d for d in t.root.all("dl") if "totals" in d.classes()), None)
    if not check(dl is not None, "no totals"):
        return {}
    return {dt.text(): dd.text() for dt, dd in zip(dl.all("dt"), dl.all("dd"))}


def check_totals(what, t, doc):
    tot = totals_of(t)
    check(tot.get("Calls") == str(doc["calls"]),
          "%s: calls %r, want %d" % (what, tot.get("Calls"), doc["calls"]))
    check(tot.get("Systems") == str(doc["systems"]), "%s: systems %r" % (what, tot.get("Systems")))
    undated = tot.get("Calls with no real date")
    check((undated or "0").split()[0] == str(doc["undated"]),
          "%s: undated %r, want %d" % (what, undated, doc["undated"]))
    if doc["first_day"] is None:
        check("Busiest day" not in tot and "Days with calls" not in tot,
              "%s: dated totals of no days" % what)
        return
    span = day_number(doc["last_day"]) - day_number(doc["first_day"]) + 1
    days = tot.get("Days with calls", "")
    nums = re.findall(r"\d{4,}-\d\d-\d\d|\d+", days)
    check(nums[:1] == [str(doc["days"])] and doc["first_day"] in nums and doc["last_day"] in nums
          and str(span) in nums, "%s: days with calls %r" % (what, days))
    b = doc["busiest_day"]
    check(re.fullmatch(r"%s, %d calls?" % (b["date"], b["calls"]), tot.get("Busiest day", "")),
          "%s: busiest day %r, want %r" % (what, tot.get("Busiest day"), b))
    h = doc["busiest_hour"]
    check(re.fullmatch(r"%02d:00\u2013%02d:59, %d calls?" % (h["hour"], h["hour"], h["calls"]),
                       tot.get("Busiest hour", "")),
          "%s: busiest hour %r, want %r" % (what, tot.get("Busiest hour"), h))


def svg_of(t, cls):
    return next((s for s in t.root.all("svg") if cls in s.classes()), None)


BAR_TITLE = re.compile(r"(\d{4,}-\d\d-\d\d)(?: to (\d{4,}-\d\d-\d\d))?: (\d+) calls?")
PAGE_BUCKETS = 400


def check_day_chart(what, t, doc):
    svg = svg_of(t, "days")
    if doc["first_day"] is None:
        check(svg is None, "%s: a day chart of no days" % what)
        return
    if not check(svg is not None, "%s: no day chart" % what):
        return
    busy = {day_number(d["date"]): d["calls"] for d in doc["per_day"] if d["calls"]}
    bars = [r for r in svg.all("rect") if "bar" in r.classes()]
    check(len(bars) <= PAGE_BUCKETS, "%s: %d bars" % (what, len(bars)))
    # The bars are the document's series, less its buckets without calls.
    span = doc.get("span") or {}
    series = span.get("series", [])
    unit = span.get("bucket", "?")
    check(0 < len(series) <= PAGE_BUCKETS, "%s: a series of %d buckets" % (what, len(series)))
    titled = [r.first("title").text() if r.first("title") else "" for r in bars]
    want = ["%s: %d %s" % (b["from"], b["calls"], "call" if b["calls"] == 1 else "calls") if unit == "day"
            else "%s to %s: %d %s" % (b["from"], b["to"], b["calls"], "call" if b["calls"] == 1 else "calls")
            for b in series if b["calls"]]
    check(titled == want, "%s: the bars are not the series' buckets: %r" % (
        what, next(((a, b) for a, b in zip(titled, want) if a != b), (len(titled), len(want)))))
    head = [h.text() for h in t.root.all("h2")]
    check("Calls per " + unit in head, "%s: no heading of calls per %s: %r" % (what, unit, head))
    covered, total, longest = set(), 0, 0
    for r in bars:
        title = r.first("title")
        m = BAR_TITLE.fullmatch(title.text() if title else "")
        if not check(m, "%s: a bar titled %r" % (what, title and title.text())):
            continue
        a, z = day_number(m.group(1)), day_number(m.group(2) or m.group(1))
        inside = [d for d in busy if a <= d <= z]
        got = sum(busy[d] for d in inside)
        covered.update(inside)
        longest = max(longest, z - a + 1)
        check(int(m.group(3)) == got > 0, "%s: bar %r, the days hold %d" % (what, title.text(), got))
        check(float(r.attrs["height"]) > 0, "%s: bar %r of no height" % (what, title.text()))
        total += got
    check(total == doc["calls"] - doc["undated"], "%s: the bars hold %d calls" % (what, total))
    check(len(covered) == len(busy), "%s: days with calls in no bar" % what)
    days = day_number(doc["last_day"]) - day_number(doc["first_day"]) + 1
    check((longest == 1) == (days <= PAGE_BUCKETS),
          "%s: bars of %d days over a span of %d" % (what, longest, days))
    labels = [x.text() for x in svg.all("text")]
    check(re.search(r"\d{4}", " ".join(labels)), "%s: no date on the day axis: %r" % (what, labels))
    check(len([x for x in labels if x.isdigit()]) >= 2, "%s: no count axis" % what)


def check_hour_chart(what, t, doc):
    svg = svg_of(t, "hours")
    if doc["first_day"] is None:
        check(svg is None, "%s: an hour chart of no hours" % what)
        return
    if not check(svg is not None, "%s: no hour chart" % what):
        return
    counts = [int(x.text()) for x in svg.all("text") if "count" in x.classes()]
    check(counts == doc["per_hour"], "%s: hour counts %r, want %r" % (what, counts, doc["per_hour"]))
    hours = [x.text() for x in svg.all("text")
             if "count" not in x.classes() and re.fullmatch(r"\d\d", x.text())]
    check(hours == ["%02d" % h for h in range(24)], "%s: hour labels %r" % (what, hours))


def table_rows(t):
    table = t.root.first("table")
    if table is None:
        return None
    return [[c.text() for c in tr.children if isinstance(c, Node)]
            for tr in table.first("tbody").all("tr")]


# What an HTML page may not hold, and shows as U+FFFD.
NONCHARACTER = re.compile("[\ufdd0-\ufdef%s]" % "".join(
    chr(p << 16 | 0xFFFE) + chr(p << 16 | 0xFFFF) for p in range(17)))


def check_table(what, t, doc, names=None):
    rows = table_rows(t)
    if doc["calls"] == 0:
        check(rows is None, "%s: a table of no systems" % what)
        return
    if not check(rows is not None, "%s: no table" % what):
        return
    want = [[s["address"], str(s["calls"]), s["first"], s["last"], NONCHARACTER.sub("\ufffd", s["name"])]
            for s in doc["per_system"]]
    check(rows == want, "%s: the table differs from the JSON document: %r" % (
        what, next(((g, w) for g, w in zip(rows, want) if g != w), (len(rows), len(want)))))
    if names is not None:
        got = {r[0]: r[4] for r in rows}
        for address, name in names.items():
            check(got.get(address) == shown_name(name),
                  "%s: name %r shown as %r" % (what, name, got.get(address)))


def check_page(what, page, doc):
    t = Tree(page)
    check_frame(what, t)
    # Each name escaped as it would have to be in an attribute's value too.
    for cell in re.findall(r'<td class="name">(.*?)</td>', page, re.S):
        check(not re.search(r"[<>\"']|&(?!(amp|lt|gt|quot|#39);)", cell),
              "%s: a name as %r" % (what, cell))
    if doc["calls"] == 0:
        check(re.search(r"no calls", t.root.first("main").text(), re.I),
              "%s: not saying there are no calls" % what)
    else:
        check_totals(what, t, doc)
    check_day_chart(what, t, doc)
    check_hour_chart(what, t, doc)
    check_table(what, t, doc)


# ---- Rendering ----

def png_pixels(path):
    """Width, height and rows of (r, g, b) bytes of an 8-bit RGB or RGBA PNG."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return 0, 0, []
    pos, idat = 8, []
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        pos += 12 + n
        if kind == b"IHDR":
            w, h, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
    if depth != 8 or ctype not in (2, 6) or interlace:
        return w, h, None
    bpp = 3 if ctype == 2 else 4
    raw, stride = zlib.decompress(b"".join(idat)), w * bpp
    rows, prev = [], bytearray(stride)
    for y in range(h):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if f == 1:
            for i in range(bpp, stride):
                line[i] = (line[i] + line[i - bpp]) & 255
        elif f == 2:
            line = bytearray((a + b) & 255 for a, b in zip(line, prev))
        elif f == 3:
            for i in range(stride):
                line[i] = (line[i] + ((line[i - bpp] if i >= bpp else 0) + prev[i]) // 2) & 255
        elif f == 4:
            for i in range(stride):
                a = line[i - bpp] if i >= bpp else 0
                b, c = prev[i], prev[i - bpp] if i >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
        rows.append(bytes(line) if bpp == 3 else bytes(v for i, v in enumerate(line) if i % 4 != 3))
    return w, h, rows


BAR = bytes.fromhex("2f6cb3")     # the bars' colour in the page's light scheme


def screenshot(what, page_path, png, width, height):
    """A screenshot at the size; it must show the page with its charts' bars."""
    with tempfile.TemporaryDirectory() as profile:
        p = run([CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                 "--no-first-run", "--user-data-dir=" + profile, "--screenshot=" + png,
                 "--window-size=%d,%d" % (width, height), "file://" + page_path], timeout=120)
    if not check(p.returncode == 0 and os.path.exists(png),
                 "%s: no screenshot at %d: %s" % (what, width, p.stderr.decode(errors="replace")[-400:])):
        return
    w, h, rows = png_pixels(png)
    if not check((w, h) == (width, height) and rows, "%s: a screenshot of %dx%d" % (what, w, h)):
        return
    background = rows[0][:3]
    ink = sum(sum(1 for x in range(0, len(r), 3) if r[x:x + 3] != background) for r in rows)
    check(0.02 < ink / (w * h) < 0.9, "%s at %d: %.3f of the pixels drawn" % (what, width, ink / (w * h)))
    bar = sum(sum(1 for x in range(0, len(r), 3) if r[x:x + 3] == BAR) for r in rows)
    check(bar > 500, "%s at %d: %d pixels of the bars' colour" % (what, width, bar))


class DevTools:
    """Chromium driven through the DevTools protocol on a pipe (its fds 3
    and 4), one message a NUL-ended JSON text each way."""

    def __init__(self, profile):
        to_r, self.to_w = os.pipe()
        self.from_r, from_w = os.pipe()

        def fds():
            a, b = os.dup(to_r), os.dup(from_w)
            os.dup2(a, 3)
            os.dup2(b, 4)

        self.p = subprocess.Popen([CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu",
                                   "--no-first-run", "--remote-debugging-pipe",
                                   "--user-data-dir=" + profile, "about:blank"],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, preexec_fn=fds, pass_fds=(3, 4))
        os.close(to_r)
        os.close(from_w)
        self.buf, self.next_id, self.session, self.events = b"", 0, None, []
        targets = self.call("Target.getTargets")["targetInfos"]
        page = next(x for x in targets if x["type"] == "page")
        self.session = self.call("Target.attachToTarget", targetId=page["targetId"],
                                 flatten=True)["sessionId"]
        self.call("Page.enable")

    def message(self, waiting_for):
        while b"\0" not in self.buf:
            ready, _, _ = select.select([self.from_r], [], [], 60)
            chunk = os.read(self.from_r, 1 << 16) if ready else b""
            if not chunk:
                raise RuntimeError("chromium gave no %s" % waiting_for)
            self.buf += chunk
        text, self.buf = self.buf.split(b"\0", 1)
        return json.loads(text)

    def call(self, method, **params):
        self.next_id += 1
        msg = {"id": self.next_id, "method": method, "params": params}
        if self.session and not method.startswith("Target."):
            msg["sessionId"] = self.session
        os.write(self.to_w, json.dumps(msg).encode() + b"\0")
        while True:
            reply = self.message(method)
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError("%s: %s" % (method, reply["error"]))
                return reply["result"]
            if "method" in reply:
                self.events.append(reply["method"])

    def load(self, url):
        """The page at url, once it has loaded."""
        self.events = []
        self.call("Page.navigate", url=url)
        while "Page.loadEventFired" not in self.events:
            reply = self.message("Page.loadEventFired")
            if "method" in reply:
                self.events.append(reply["method"])

    def evaluate(self, expression):
        r = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        return r["result"].get("value")

    def close(self):
        try:
            self.call("Browser.close")
        except (RuntimeError, OSError):
            pass
        try:
            self.p.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()
        os.close(self.to_w)
        os.close(self.from_r)


# Run in the page by the test: the document's and the charts' extents,
# and each chart's shown text with its box and its size on the screen.
MEASURE = r"""
document.fonts.ready.then(() => {
  const de = document.documentElement;
  const charts = [...document.querySelectorAll('svg')].map(svg => {
    const b = svg.getBoundingClientRect();
    const scale = b.width / svg.viewBox.baseVal.width;
    const texts = [...svg.querySelectorAll('text')].map(t => {
      const q = t.getBoundingClientRect();
      return {text: t.textContent, left: q.left, top: q.top, right: q.right, bottom: q.bottom,
              px: parseFloat(getComputedStyle(t).fontSize) * scale};
    }).filter(t => t.right > t.left);
    return {cls: svg.getAttribute('class'), left: b.left, right: b.right, top: b.top,
            bottom: b.bottom, texts: texts};
  });
  return JSON.stringify({scrollWidth: de.scrollWidth, clientWidth: de.clientWidth,
                         innerWidth: innerWidth, bodyWidth: document.body.scrollWidth, charts: charts});
})
"""

WIDTHS = [(1280, 900, False), (390, 844, False), (390, 844, True)]


def check_layout(what, tools, page_path):
    for width, height, mobile in WIDTHS:
        at = "%s at %d%s" % (what, width, " (phone)" if mobile else "")
        tools.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
                   deviceScaleFactor=3 if mobile else 1, mobile=mobile)
        tools.load("file://" + page_path)
        m = json.loads(tools.evaluate(MEASURE))
        if mobile:
            check(m["innerWidth"] == width,
                  "%s: laid out %d wide: the viewport is not the phone's" % (at, m["innerWidth"]))
        check(m["scrollWidth"] <= m["clientWidth"] and m["bodyWidth"] <= m["clientWidth"],
              "%s: the page scrolls sideways: %d wide in %d" % (at, max(m["scrollWidth"], m["bodyWidth"]),
                                                                  m["clientWidth"]))
        for c in m["charts"]:
            check(c["left"] >= 0 and c["right"] <= m["clientWidth"] + 0.5,
                  "%s: chart %s from %.0f to %.0f" % (at, c["cls"], c["left"], c["right"]))
            for x in c["texts"]:
                check(x["left"] >= c["left"] - 0.5 and x["right"] <= c["right"] + 0.5 and
                      x["top"] >= c["top"] - 0.5 and x["bottom"] <= c["bottom"] + 0.5,
                      "%s: %r out of chart %s" % (at, x["text"], c["cls"]))
                check(x["px"] >= 10, "%s: %r in chart %s is %.1f px" % (at, x["text"], c["cls"], x["px"]))
            texts = c["texts"]
            for i, a in enumerate(texts):
                for b in texts[i + 1:]:
                    w = min(a["right"], b["right"]) - max(a["left"], b["left"])
                    h = min(a["bottom"], b["bottom"]) - max(a["top"], b["top"])
                    check(w <= 1 or h <= 1,
                          "%s: %r and %r overlap in chart %s" % (at, a["text"], b["text"], c["cls"]))


# ---- The cases ----

def check_hostile(zelga, tmp, page, doc):
    """Names that spell markup are text: the page has the elements of the
    same file with plain names, and each name exactly as decoded."""
    t = Tree(page)
    check(t.root.first("script") is None, "hostile: a <script> element")
    names = {}
    for when, address, name in hostile_calls(HOSTILE):
        names.setdefault("%d:%d/%d.%d" % address, name)
    check_table("hostile", t, doc, names)
    plain = [b"Name %02d" % i for i in range(len(HOSTILE))]
    path = os.path.join(tmp, "plain.dat")
    write(path, hostile_calls(plain))
    plain_page, _ = figures(zelga, path)
    p = Tree(plain_page.decode("utf-8"))
    check(t.tags == p.tags, "hostile: elements other than with plain names: %r" % (
        next(((a, b) for a, b in zip(t.tags, p.tags) if a != b), (len(t.tags), len(p.tags))),))
    check(t.others == p.others, "hostile: comments or declarations: %r" % t.others)


def main():
    zelga, outdir = sys.argv[1], sys.argv[2]
    missing = [p for p in ("tidy", CHROMIUM) if not shutil.which(p)]
    if missing:
        print("stats_html_test: skipped, %s missing (Debian's tidy and chromium)" % " and ".join(missing))
        return 77
    os.makedirs(outdir, exist_ok=True)
    tmp = tempfile.mkdtemp(prefix="stats-html-")
    try:
        cases = [("sample", None), ("hostile", hostile_calls(HOSTILE)),
                 ("utf-8 names", utf8_calls(), ["--charset", "utf-8"]), ("years", years_calls()),
                 ("400 days", days_400_calls()), ("one day", one_day_calls()),
                 ("120 years", century_calls()), ("year 1 to 32767", widest_calls(), [], WIDEST),
                 ("widest fields", widest_fields_calls(), [], WIDEST_FIELDS),
                 ("stray dates", stray_calls()), ("undated only", undated_calls()), ("no calls", [])]
        pages = {}
        for what, calls, *given in cases:
            path = SAMPLE if calls is None else os.path.join(tmp, what.replace(" ", "-") + ".dat")
            if calls is not None:
                write(path, calls)
            page, doc = figures(zelga, path, *given[:1])
            if len(given) > 1:
                check_figures(what, doc, given[1])
            check(len(page) < 80000 + 300 * doc["systems"], "%s: a page of %d bytes" % (what, len(page)))
            page_path = os.path.join(tmp, what.replace(" ", "-") + ".html")
            with open(page_path, "wb") as f:
                f.write(page)
            pages[what] = page_path
            tidy(what, page_path)
            try:
                text = page.decode("utf-8")
            except UnicodeDecodeError as e:
                check(False, "%s: not UTF-8: %s" % (what, e))
                continue
            check_page(what, text, doc)
            if len(given) > 1:
                # The table's own texts, whatever the JSON document holds.
                rows = table_rows(Tree(text)) or []
                want = [[y["address"], str(y["calls"]), y["first"], y["last"], y["name"]]
                        for y in given[1]["per_system"]]
                check(rows == want, "%s: the table is %.400r, want %.400r" % (what, rows, want))
            if what == "hostile":
                check_hostile(zelga, tmp, text, doc)

        with tempfile.TemporaryDirectory() as profile:
            try:
                tools = DevTools(profile)
            except (RuntimeError, OSError, StopIteration) as e:
                check(False, "chromium through the DevTools pipe: %s" % e)
            else:
                try:
                    for what, path in pages.items():
                        check_layout(what, tools, path)
                except RuntimeError as e:
                    check(False, "chromium through the DevTools pipe: %s" % e)
                finally:
                    tools.close()

        screenshot("sample", pages["sample"], os.path.join(outdir, "stats.png"), 1280, 1600)
        screenshot("sample", pages["sample"], os.path.join(tmp, "sample-390.png"), 390, 1400)
        for what in ("hostile", "years"):
            for width in (1280, 390):
                screenshot(what, pages[what], os.path.join(tmp, "%s-%d.png" % (what, width)), width, 1000)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return finish("stats_html_test: all pages pass")


if __name__ == "__main__":
    sys.exit(main())
