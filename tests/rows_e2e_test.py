#!/usr/bin/python3
"""
zelga's rows for scripts read back by the programs scripts read them
with: `zelga FILE --format json` line by line through jq and Python's
json module, `--format csv` through Python's csv module (and with
`--csv-raw`), `--format tsv` split on tabs and through csv's tab
dialect, each with every `--charset`, on a history file of hostile
names the test writes: every byte value,
quotes, commas, tabs, backslashes, escape sequences, ill-formed UTF-8,
fields out of their ranges, and more day-runs than the screen's default
of 365.  Each row must have its four fields (eight keys in JSON) holding
the values of its record, the whole output must be UTF-8 and nothing
but rows, and each name must be what Python's own codec makes of its
bytes, control characters as spaces.

Then the searches as people type them: `--name` in the names' own
letters (Spanish and German in cp437, Russian in cp866, in either case)
in the rows, the statistics and the screen listing with --charset, and
by bytes on the screen without it; the WHEN forms of `last -s` and the
out-of-range ones; 5D addresses; and the usual names of the sets.

Last, names a spreadsheet would run as formulas (=HYPERLINK, +cmd|,
-2+3, @SUM) and a damaged record whose date, time and address begin
with '-': in CSV each such field quoted with a ' before it, which csv
reads back, as recorded with --csv-raw, and TSV and JSON as recorded
either way; the rows of --follow too.

    rows_e2e_test.py ZELGA
"""
import csv
import io
import json
import os
import random
import subprocess
import sys
import tempfile
import unicodedata

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from checks import finish, report  # noqa: E402
from history import NAME_SIZE, record  # noqa: E402
from piped import Piped  # noqa: E402

# --charset's names and Python's codecs for the same sets.
CHARSETS = {"cp437": "cp437", "cp850": "cp850", "cp866": "cp866", "latin1": "latin-1",
            "utf-8": "utf-8"}
KEYS = ["date", "time", "zone", "net", "node", "point", "address", "name"]
HEADER = ["date", "time", "address", "name"]


def hostile_calls():
    """(fields, name bytes) of each call, each on a day other than the
    call before: every call opens a day-run."""
    names = []
    for b in range(256):
        names.append(bytes([b]))
        names.append(b"A" + bytes([b]) + b"Z")
    for start in range(1, 256, 80):
        names.append(bytes(range(start, min(start + 80, 256))))
    names += [
        b"Jose Perez", b"", b'"', b'""', b"a,b", b'"a","b"', b",", b'say "hi", ok',
        b"C:\\FIDO\\", b'\\"', b"\\u0041\\n", b"Jose\tPerez", b"\t", b"a\r\nb", b"\r", b"\n",
        b"\x1b[2J\x1b]0;title\x07", b'"},{"x":1', b"=SUM(A1)", b"\xff" * 80, b'"' * 80,
        b"," * 80, b"\\" * 80, b"\t" * 80, b"A\x00hidden",
        # UTF-8, well- and ill-formed
        b"Jos\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80", b"a\xe2\x80\xa8b\xe2\x80\xa9",
        b"\xc2\x85\xc2\x9b",
        b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"\xe2\x82A", b"\xc0\xaf", b"\xef\xbb\xbfBOM",
        b"a" * 79 + b"\xf0\x9f\x98\x80", b"\xf8\x88\x80\x80\x80", b"\xfe\xff",
    ]
    rnd = random.Random(13)
    while len(names) < 420:
        names.append(bytes(rnd.randrange(1, 256) for _ in range(rnd.randrange(0, 81))))
    calls = []
    for i, name in enumerate(names):
        fields = (1990 + i // 336, 1 + i // 28 % 12, 1 + i % 28, i % 24, i * 7 % 60,
                  1 + i % 6, 100 + i, i % 400, i % 3)
        calls.append((fields, name))
    # Out of their ranges, printed as recorded.
    for fields in [(1996, 13, 32, 24, 60, 2, 341, 12, 0), (-5, 0, 0, 0, 0, -1, -32768, 32767, -1),
                   (10000, -1, 99, 100, 999, 0, 0, 0, 0),
                   (0, 1, 2, 0, 0, 32767, 32767, 32767, 32767),
                   (-32768, -32768, -32768, -32768, -32768, -32768, -32768, -32768, -32768),
                   (32767, 32767, 32767, 32767, 32767, 1, 2, 3, 4)]:
        calls.append((fields, b"out of range"))
    return calls


def expected_row(fields, name, codec):
    y, mo, d, h, mi, zone, net, node, point = fields
    raw = name[:NAME_SIZE].split(b"\0")[0]
    text = raw.decode(codec, errors="replace")
    text = "".join(" " if unicodedata.category(c) == "Cc" or c in "\u2028\u2029" else c
                   for c in text)
    return {"date": "%04d-%02d-%02d" % (y, mo, d), "time": "%02d:%02d" % (h, mi),
            "zone": zone, "net": net, "node": node, "point": point,
            "address": "%d:%d/%d.%d" % (zone, net, node, point), "name": text}


def run(zelga, args, locale="C.UTF-8"):
    env = dict(os.environ, LC_ALL=locale)
    return subprocess.run([zelga] + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, start_new_session=True, timeout=120, env=env)


def ran_clean(ran):
    problems = []
    if ran.returncode != 0:
        problems.append("status %d, stderr %r" % (ran.returncode, ran.stderr[:300]))
    elif ran.stderr:
        problems.append("stderr: %r" % ran.stderr[:300])
    if b"\x1b" in ran.stdout or b"\r" in ran.stdout:
        problems.append("an ESC or a CR in the output")
    return problems


def as_text(out, problems):
    try:
        return out.decode("utf-8")
    except UnicodeDecodeError as e:
        problems.append("not UTF-8: %s" % e)
        return None


def compare(rows, expected, problems, what):
    if len(rows) != len(expected):
        problems.append("%d %s, not %d" % (len(rows), what, len(expected)))
    for n, (got, want) in enumerate(zip(rows, expected)):
        if got != want:
            problems.append("%s %d is %r, not %r" % (what, n, got, want))
            if len(problems) > 8:
                return


def check_json(out, expected):
    problems = []
    text = as_text(out, problems)
    if text is None:
        return problems
    if text and not text.endswith("\n"):
        problems.append("the last line has no line end")
    lines = text.split("\n")[:-1] if text else []
    objects = []
    for n, line in enumerate(lines):
        try:
            o = json.loads(line)
        except ValueError as e:
            problems.append("line %d is no JSON (%s): %r" % (n, e, line))
            continue
        if not isinstance(o, dict) or list(o) != KEYS:
            problems.append("line %d has not the keys %s: %r" % (n, KEYS, line))
        elif not all(type(o[k]) is int for k in ("zone", "net", "node", "point")):
            problems.append("line %d: the address's numbers are not numbers: %r" % (n, line))
        objects.append(o)
    compare(objects, expected, problems, "json line")
    # jq reads the stream as it comes, one value per line.
    jq = subprocess.run(["jq", "-c", "[.date, .time, .zone, .net, .node, .point, .address, .name]"],
                        input=out, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    if jq.returncode != 0:
        problems.append("jq: status %d: %s" % (jq.returncode, jq.stderr.decode(errors="replace")))
    else:
        by_jq = [json.loads(line) for line in jq.stdout.decode().split("\n")[:-1]]
        compare(by_jq, [[e[k] for k in KEYS] for e in expected], problems, "row by jq")
    return problems


def columns(e):
    return [e["date"], e["time"], e["address"], e["name"]]


# What a spreadsheet takes for the start of a formula (OWASP's list).
FORMULA = "=+-@\t\r"


def guarded(field):
    """A CSV field as read back: a ' before one a spreadsheet would run."""
    return "'" + field if field[:1] and field[0] in FORMULA else field


def csv_bytes(rows):
    """The CSV of rows of fields as recorded: csv.writer's quoting, and a
    guarded field quoted whatever it holds, its ' inside the quotes."""
    lines = []
    for row in rows:
        fields = []
        for field in row:
            if guarded(field) != field:
                fields.append('"' + guarded(field).replace('"', '""') + '"')
            elif field:
                one = io.StringIO()
                csv.writer(one, lineterminator="").writerow([field])
                fields.append(one.getvalue())
            else:
                fields.append("")  # the writer would quote a row's lone empty field
        lines.append(",".join(fields) + "\n")
    return "".join(lines)


def check_csv(out, expected, raw=False):
    """raw: --csv-raw, the fields as recorded."""
    problems = []
    text = as_text(out, problems)
    if text is None:
        return problems
    try:
        rows = list(csv.reader(io.StringIO(text, newline=""), strict=True))
    except csv.Error as e:
        problems.append("csv cannot read it: %s" % e)
        return problems
    if not rows or rows[0] != HEADER:
        problems.append("no header %s: %r" % (HEADER, rows[:1]))
        return problems
    for n, row in enumerate(rows[1:]):
        if len(row) != 4:
            problems.append("csv row %d has %d fields: %r" % (n, len(row), row))
    want = [columns(e) if raw else [guarded(f) for f in columns(e)] for e in expected]
    compare(rows[1:], want, problems, "csv row")
    if raw:
        # Back through the writer of the same dialect, LF line ends: the same bytes.
        again = io.StringIO()
        csv.writer(again, lineterminator="\n").writerows(rows)
        if again.getvalue() != text:
            problems.append("not the bytes csv.writer makes of the same rows")
    elif csv_bytes([HEADER] + [columns(e) for e in expected]) != text:
        problems.append("not the bytes csv.writer makes of the same rows, guarded")
    return problems


def check_tsv(out, expected):
    problems = []
    text = as_text(out, problems)
    if text is None:
        return problems
    lines = text.split("\n")
    if lines[-1] != "":
        problems.append("the last line has no line end")
    split = [line.split("\t") for line in lines[:-1]]
    if not split or split[0] != HEADER:
        problems.append("no header %s: %r" % (HEADER, split[:1]))
        return problems
    for n, row in enumerate(split[1:]):
        if len(row) != 4:
            problems.append("tsv row %d has %d fields: %r" % (n, len(row), row))
    compare(split[1:], [columns(e) for e in expected], problems, "tsv row")
    dialect = list(csv.reader(io.StringIO(text, newline=""), delimiter="\t",
                              quoting=csv.QUOTE_NONE))
    if dialect != split:
        problems.append("csv's tab dialect reads other fields than a split on tabs")
    return problems


CHECKS = {"json": check_json, "csv": check_csv, "tsv": check_tsv}


# The names of each language's file, in its set.
LANGUAGES = {
    "cp437": ["Nuñez", "JOSÉ NUÑEZ", "Nunez", "Müller", "MÜLLER", "Jörg Weiß", "JÖRG",
              "Straße", "Strasse"],
    "cp866": ["Иван Петров", "ИВАН ПЕТРОВ", "Ёлкин", "ёлкин", "Ivan Petrov"],
}

# (what, file, options, --name's text, the names selected)
NAME_SEARCHES = [
    ("Spanish in the rows' default cp437", "cp437", ["--format", "tsv"], "Nuñez",
     ["Nuñez", "JOSÉ NUÑEZ"]),
    ("Spanish in capitals", "cp437", ["--format", "csv"], "NUÑEZ", ["Nuñez", "JOSÉ NUÑEZ"]),
    ("Spanish with an accented capital", "cp437", ["--format", "json"], "josé nuñ", ["JOSÉ NUÑEZ"]),
    ("German in small letters", "cp437", ["--format", "tsv"], "müller", ["Müller", "MÜLLER"]),
    ("German capital umlaut", "cp437", ["--format", "tsv"], "Ö", ["Jörg Weiß", "JÖRG"]),
    ("German sharp s finds itself only", "cp437", ["--format", "tsv"], "straße", ["Straße"]),
    ("German ss is not sharp s", "cp437", ["--format", "tsv"], "STRASSE", ["Strasse"]),
    ("Russian in cp866", "cp866", ["--format", "json", "--charset", "cp866"], "иван",
     ["Иван Петров", "ИВАН ПЕТРОВ"]),
    ("Russian in capitals", "cp866", ["--format", "tsv", "--charset", "ibm866"], "ПЕТРОВ",
     ["Иван Петров", "ИВАН ПЕТРОВ"]),
    ("Russian io", "cp866", ["--format", "tsv", "--charset", "866"], "ё", ["Ёлкин", "ёлкин"]),
    ("Russian read as the default cp437 is other letters", "cp866", ["--format", "tsv"], "иван",
     []),
    ("Latin letters are not Cyrillic", "cp866", ["--format", "tsv", "--charset", "cp866"], "ivan",
     ["Ivan Petrov"]),
    ("the statistics", "cp437", ["--stats", "--format", "json"], "nuñez",
     ["Nuñez", "JOSÉ NUÑEZ"]),
    ("the screen listing with --charset", "cp437", ["--charset", "cp437"], "nuñez",
     ["Nuñez", "JOSÉ NUÑEZ"]),
    ("the screen listing in Russian", "cp866", ["--charset", "cp866"], "ИВАН",
     ["Иван Петров", "ИВАН ПЕТРОВ"]),
    # Without --charset the screen shows bytes: the text is bytes, ASCII
    # letters folded, and the bytes from 0x80 up are shown as blanks.
    ("the screen listing without --charset: the bytes", "cp437", [], b"Nu\xa4ez", ["Nu ez"]),
    ("the screen listing without --charset: UTF-8 is other bytes", "cp437", [], "Nuñez", []),
]


def names_selected(ran, args):
    """The names of the calls a run printed, in order, as a person reads them."""
    text = ran.stdout.decode("utf-8")
    if "--stats" in args:
        return sorted(s["name"] for s in json.loads(text)["per_system"])
    if "json" in args:
        return [json.loads(line)["name"] for line in text.splitlines()]
    if "tsv" in args:
        return [line.split("\t")[3] for line in text.splitlines()[1:]]
    if "csv" in args:
        return [row[3] for row in list(csv.reader(io.StringIO(text, newline="")))[1:]]
    # The screen listing: each call's line, the name after the address.
    return [line[35:].rstrip() for line in text.splitlines()
            if len(line) > 35 and line[2] == "/" and line[5] == "/"]


def usage_error(ran, line):
    problems = []
    if ran.returncode != 2:
        problems.append("status %d, not 2" % ran.returncode)
    if ran.stdout:
        problems.append("wrote to stdout: %r" % ran.stdout[:200])
    err = ran.stderr.decode("utf-8", errors="replace").split("\n")
    if err[0] != line or not err[1].startswith("usage: "):
        problems.append("stderr is not %r and the usage: %r" % (line, ran.stderr))
    return problems


def searches(zelga, tmp):
    files = {}
    for charset, names in LANGUAGES.items():
        # Each call on a day of its own, days apart: stats has a system for each.
        calls = [((1996, 5, 1 + i, 9, 5, 2, 341, 10 + i, 0), n.encode(charset))
                 for i, n in enumerate(names)]
        files[charset] = os.path.join(tmp, "%s.DAT" % charset)
        with open(files[charset], "wb") as f:
            f.write(b"".join(record(fl, nm) for fl, nm in calls))

    for what, charset, args, text, want in NAME_SEARCHES:
        for locale in ["C.UTF-8", "C"] if isinstance(text, str) else ["C.UTF-8"]:
            ran = run(zelga, [files[charset]] + args + ["--name", text], locale)
            problems = []
            if ran.returncode != 0 or ran.stderr:
                problems.append("status %d, stderr %r" % (ran.returncode, ran.stderr[:300]))
            else:
                got = names_selected(ran, args)
                expected = sorted(want) if "--stats" in args else want
                if locale == "C" and "--charset" in args and "--format" not in args:
                    # The screen in ASCII: what it lacks is a question mark.
                    expected = ["".join(c if c < "\x80" else "?" for c in n) for n in want]
                if got != expected:
                    problems.append("selected %r, not %r" % (got, expected))
            report("--name %s (%s)" % (what, locale), problems)

    cp437 = files["cp437"]
    for what, args, line in [
            ("the name's own byte is no UTF-8", ["--format", "tsv", "--name", b"Nu\xa4ez"],
             "zelga: --name wants at most 80 characters of text in the locale's character set"),
            ("eighty-one characters", ["--format", "tsv", "--name", "ñ" * 81],
             "zelga: --name wants at most 80 characters of text in the locale's character set"),
            ("a WHEN too far back", ["--since", "-99999999999d"],
             "zelga: --since: '-99999999999d' is out of range"),
            ("a WHEN past year 9999", ["--format", "tsv", "--until", "+99999999w"],
             "zelga: --until: '+99999999w' is out of range"),
            ("a WHEN of no form", ["--since", "+2x"],
             "zelga: --since wants YYYY-MM-DD, YYYY-MM-DD HH:MM, today, yesterday, now, "
             "or -N or +N and min, h, d or w (-30min, +2d), not '+2x'"),
            ("a domain too long", ["--address", "2:*@fidonet12"],
             "zelga: --address wants FidoNet addresses like 2:341/12.0, 2:341/*, 341/12, "
             "2:341/12@fidonet, not '2:*@fidonet12'")]:
        report("usage error: " + what, usage_error(run(zelga, [cp437] + args), line))
    ran = run(zelga, [cp437, "--format", "tsv", "--name", "ñ" * 80])
    report("--name of eighty characters is taken", ran_clean(ran))

    # The WHEN forms of last -s, against calls far from any now the test runs at.
    dated = os.path.join(tmp, "DATED.DAT")
    with open(dated, "wb") as f:
        f.write(record((1996, 5, 24, 9, 5, 2, 341, 12, 0), b"past") +
                record((9000, 1, 1, 0, 0, 2, 341, 13, 0), b"future") +
                record((9999, 12, 31, 23, 59, 2, 341, 14, 0), b"last minute"))
    for args, want in [(["--since", "now"], ["future", "last minute"]),
                       (["--until", "now"], ["past"]),
                       (["--since", "-30min", "--until", "+5min"], []),
                       (["--since", "+1w"], ["future", "last minute"]),
                       (["--until", "-2w"], ["past"]),
                       (["--since", "+2d", "--until", "+1h"], []),
                       (["--since=-52w", "--until=+52w"], [])]:
        ran = run(zelga, [dated, "--format", "tsv"] + args)
        problems = ran_clean(ran)
        if not problems and names_selected(ran, ["tsv"]) != want:
            problems.append("selected %r, not %r" % (names_selected(ran, ["tsv"]), want))
        report("zelga DATED " + " ".join(args), problems)

    # 5D addresses: the domain is passed by, the history file has none.
    calls = [((1996, 5, 24, 9, 5) + a, n) for a, n in [
        ((2, 341, 12, 0), b"node"), ((2, 341, 12, 3), b"point"), ((2, 341, 13, 0), b"net"),
        ((1, 5, 5, 0), b"zone one")]]
    fivedee = os.path.join(tmp, "5D.DAT")
    with open(fivedee, "wb") as f:
        f.write(b"".join(record(fl, nm) for fl, nm in calls))
    for pattern, want in [("2:341/12@fidonet", ["node", "point"]),
                          ("2:341/*@fidonet", ["node", "point", "net"]),
                          ("1:*@othernet,2:341/13.0", ["net", "zone one"]),
                          ("2:341/12.3@FidoNet", ["point"])]:
        ran = run(zelga, [fivedee, "--format", "tsv", "--address", pattern])
        problems = ran_clean(ran)
        if not problems and names_selected(ran, ["tsv"]) != want:
            problems.append("selected %r, not %r" % (names_selected(ran, ["tsv"]), want))
        report("zelga 5D --address " + pattern, problems)

    # The sets' usual names, in any case: the same rows as the canonical name.
    hostile = os.path.join(tmp, "HISTORY.DAT")
    for canonical, aliases in [("cp437", ["CP437", "ibm437", "IBM437", "437"]),
                               ("cp850", ["CP850", "ibm850", "850"]),
                               ("cp866", ["CP866", "ibm866", "866"]),
                               ("latin1", ["iso-8859-1", "ISO-8859-1", "iso8859-1", "latin-1",
                                           "LATIN-1"]),
                               ("utf-8", ["utf8", "UTF-8", "UTF8"])]:
        want = run(zelga, [hostile, "--format", "json", "--charset", canonical]).stdout
        for alias in aliases:
            ran = run(zelga, [hostile, "--format", "json", "--charset", alias])
            problems = ran_clean(ran)
            if not problems and ran.stdout != want:
                problems.append("not the rows of --charset %s" % canonical)
            report("zelga FILE --charset " + alias, problems)
    ran = run(zelga, [hostile, "--charset", "cp-437"])
    report("zelga FILE --charset cp-437", usage_error(
        ran, "zelga: --charset wants cp437, cp850, cp866, latin1 or utf-8, not 'cp-437'"))


# (what, the name's bytes, its CSV field, its CSV field with --csv-raw)
FORMULA_NAMES = [
    ("a link", b'=HYPERLINK("http://x")', '"\'=HYPERLINK(""http://x"")"',
     '"=HYPERLINK(""http://x"")"'),
    ("a command", b"+cmd|' /C calc'!A0", "\"'+cmd|' /C calc'!A0\"", "+cmd|' /C calc'!A0"),
    ("a sum", b"-2+3", "\"'-2+3\"", "-2+3"),
    ("an at sign", b"@SUM(1)", "\"'@SUM(1)\"", "@SUM(1)"),
    # A tab or a CR is a space once decoded: it never leads a name's field.
    ("a tab first", b"\tTAB", " TAB", " TAB"),
    ("a CR first", b"\rCR", " CR", " CR"),
    ("a plain name", b"Jose Perez", "Jose Perez", "Jose Perez"),
    ("a ' first", b"'=x", "'=x", "'=x"),
    ("an empty name", b"", "", ""),
    ("= inside", b"a=b", "a=b", "a=b"),
    ("a lone -", b"-", "\"'-\"", "-"),
    ("a comma too", b"=1,2", "\"'=1,2\"", '"=1,2"'),
    ("a letter beyond ASCII", b"=M\x81ller", "\"'=Müller\"", "=Müller"),
]


def formulas(zelga, tmp):
    """Names a spreadsheet would run, in every format, with --csv-raw and without."""
    lead = (1996, 5, 24, 9, 5, 2, 341, 12, 0)
    calls = [(lead, name) for _, name, _, _ in FORMULA_NAMES]
    # A damaged record: its year, hour and zone negative, so that its
    # date, time and address begin with '-'; a negative net is inside.
    calls += [((-5, 1, 1, -1, 5, -5, 341, 12, 0), b"x"), ((1996, 5, 24, 9, 5, 2, -341, 12, 0), b"y")]
    path = os.path.join(tmp, "FORMULAS.DAT")
    with open(path, "wb") as f:
        f.write(b"".join(record(fl, nm) for fl, nm in calls))
    decoded = [expected_row(fl, nm, "cp437") for fl, nm in calls]
    damaged = ['"\'-005-01-01","\'-1:05","\'-5:341/12.0",x', "1996-05-24,09:05,2:-341/12.0,y"]
    damaged_raw = ["-005-01-01,-1:05,-5:341/12.0,x", "1996-05-24,09:05,2:-341/12.0,y"]
    for raw in (False, True):
        flag = ["--csv-raw"] if raw else []
        for args in ([path, "--format", "csv"] + flag, flag + ["--format=csv", path]):
            what = " ".join(["zelga"] + ["FORMULAS" if a == path else a for a in args])
            ran = run(zelga, args)
            problems = ran_clean(ran)
            if problems:
                report(what, problems)
                continue
            lines = ran.stdout.decode("utf-8").split("\n")
            want = (["date,time,address,name"] +
                    ["1996-05-24,09:05,2:341/12.0," + (r if raw else g) for _, _, g, r in FORMULA_NAMES] +
                    (damaged_raw if raw else damaged) + [""])
            for n, (got, line) in enumerate(zip(lines, want)):
                if got != line:
                    problems.append("line %d is %r, not %r" % (n, got, line))
            if len(lines) != len(want):
                problems.append("%d lines, not %d" % (len(lines), len(want)))
            # What Python's csv reads: the name with its leading ', or as recorded.
            read = list(csv.reader(io.StringIO(ran.stdout.decode("utf-8"), newline=""), strict=True))
            names = [row[3] for row in read[1:len(FORMULA_NAMES) + 1]]
            expect = [e["name"] if raw else guarded(e["name"]) for e in decoded[:len(FORMULA_NAMES)]]
            compare(names, expect, problems, "name read by csv")
            report(what, problems)
    # TSV and JSON are for programs: the names as recorded, --csv-raw or not.
    for fmt in ("tsv", "json"):
        plain = run(zelga, [path, "--format", fmt])
        with_raw = run(zelga, [path, "--format", fmt, "--csv-raw"])
        problems = ran_clean(plain) or ran_clean(with_raw) or CHECKS[fmt](plain.stdout, decoded)
        if not problems and with_raw.stdout != plain.stdout:
            problems.append("--csv-raw changes the %s rows" % fmt)
        report("zelga FORMULAS --format %s, --csv-raw or not" % fmt, problems)
    # The rows --follow writes are guarded as well.
    for raw in (False, True):
        p = Piped([zelga, "--follow", "--format", "csv", path] + (["--csv-raw"] if raw else []),
                  env=dict(os.environ, LC_ALL="C.UTF-8"))
        try:
            for _ in range(300):
                if p.out.count(b"\n") > len(calls) or p.proc.poll() is not None:
                    break
                p.pump(0.1)
        finally:
            p.stop()
        lines = p.out.decode("utf-8", "replace").split("\n")
        field = FORMULA_NAMES[0][3 if raw else 2]
        problems = []
        if len(lines) < 2 or lines[1] != "1996-05-24,09:05,2:341/12.0," + field:
            problems.append("the first row is %r, not one ending %r" % (lines[1:2], field))
        report("zelga --follow --format csv FORMULAS" + (" --csv-raw" if raw else ""), problems)
    helped = run(zelga, ["--help"]).stdout
    report("zelga --help tells of --csv-raw", [] if b"[--csv-raw]" in helped and
           b"\n  --csv-raw  " in helped else ["no --csv-raw in %r" % helped[:200]])
    report("zelga FORMULAS --csv-raw=yes", usage_error(
        run(zelga, [path, "--format", "csv", "--csv-raw=yes"]), "zelga: unknown option --csv-raw=yes"))


def main():
    zelga = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="zelga-rows-") as tmp:
        calls = hostile_calls()
        path = os.path.join(tmp, "HISTORY.DAT")
        with open(path, "wb") as f:
            f.write(b"".join(record(fields, name) for fields, name in calls))
            f.write(b"\x01" * 50)  # a record still being written: never a row
        empty = os.path.join(tmp, "EMPTY.DAT")
        open(empty, "wb").close()

        for fmt, check_rows in CHECKS.items():
            # The default set is cp437.
            runs = [(None, "cp437")] + [(name, codec) for name, codec in CHARSETS.items()]
            for charset, codec in runs:
                args = [path, "--format", fmt] + (["--charset", charset] if charset else [])
                what = " ".join(["zelga FILE"] + args[1:])
                ran = run(zelga, args)
                problems = ran_clean(ran)
                if not problems:
                    problems = check_rows(ran.stdout,
                                          [expected_row(fl, nm, codec) for fl, nm in calls])
                report(what, problems)
        for charset, codec in [(None, "cp437"), ("utf-8", "utf-8")]:
            args = [path, "--format", "csv", "--csv-raw"] + (["--charset", charset] if charset else [])
            ran = run(zelga, args)
            problems = ran_clean(ran)
            if not problems:
                problems = check_csv(ran.stdout, [expected_row(fl, nm, codec) for fl, nm in calls],
                                     raw=True)
            report(" ".join(["zelga FILE"] + args[1:]), problems)

        # The options' other forms and places, and the slash options with them.
        cp866 = [expected_row(fl, nm, "cp866") for fl, nm in calls]
        for args, expected in [
                (["--format=json", "--charset=CP866", path], cp866),
                (["--charset", "Cp866", path, "--format", "json"], cp866),
                ([path, "--format=json", "/R", "--charset=cp866"], cp866[::-1]),
                ([path, "/N:5", "--format", "json", "--charset", "cp866"], cp866[:5])]:
            what = "zelga " + " ".join("FILE" if a == path else a for a in args)
            ran = run(zelga, args)
            report(what, ran_clean(ran) or check_json(ran.stdout, expected))

        # Nothing to list: no row, status 0; the header alone where there is one.
        for fmt, want in [("json", b""), ("csv", b"date,time,address,name\n"),
                          ("tsv", b"date\ttime\taddress\tname\n")]:
            ran = run(zelga, [empty, "--format", fmt])
            problems = ran_clean(ran)
            if not problems and ran.stdout != want:
                problems.append("%r, not %r" % (ran.stdout, want))
            report("zelga EMPTY --format " + fmt, problems)

        # A value that is none: a usage error, status 2, nothing on stdout.
        for args, named in [(["--format", "xml"], b"xml"), (["--format=JSONL"], b"JSONL"),
                            (["--charset", "cp1252", "--format", "json"], b"cp1252"),
                            (["--format", "json", "--charset=utf16"], b"utf16"),
                            (["--format"], b"--format"),
                            (["--format", "json", "--charset"], b"--charset")]:
            ran = run(zelga, [path] + args)
            problems = []
            if ran.returncode != 2:
                problems.append("status %d, not 2" % ran.returncode)
            if ran.stdout:
                problems.append("wrote to stdout: %r" % ran.stdout[:200])
            if named not in ran.stderr or b"usage" not in ran.stderr.lower():
                problems.append("stderr does not name %r and give the usage: %r"
                                % (named, ran.stderr))
            report("zelga FILE " + " ".join(args), problems)

        searches(zelga, tmp)
        formulas(zelga, tmp)

    return finish("every row of %d hostile calls read back by jq, json and csv, in every format "
                  "and character set" % len(calls))


if __name__ == "__main__":
    sys.exit(main())
