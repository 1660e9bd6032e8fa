#!/usr/bin/python3
"""
zelga's rows for scripts read back by the programs scripts read them
with: `zelga FILE --format json` line by line through jq and Python's
json module, `--format csv` through Python's csv module, `--format tsv`
split on tabs and through csv's tab dialect, each with every `--charset`,
on a history file of hostile names the test writes: every byte value,
quotes, commas, tabs, backslashes, escape sequences, ill-formed UTF-8,
fields out of their ranges, and more day-runs than the screen's default
of 365.  Each row must have its four fields (eight keys in JSON) holding
the values of its record, the whole output must be UTF-8 and nothing
but rows, and each name must be what Python's own codec makes of its
bytes, control characters as spaces.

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
from history import NAME_SIZE, record  # noqa: E402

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


def run(zelga, args):
    return subprocess.run([zelga] + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, start_new_session=True, timeout=120)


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


def check_csv(out, expected):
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
    compare(rows[1:], [columns(e) for e in expected], problems, "csv row")
    # Back through the writer of the same dialect, LF line ends: the same bytes.
    again = io.StringIO()
    csv.writer(again, lineterminator="\n").writerows(rows)
    if again.getvalue() != text:
        problems.append("not the bytes csv.writer makes of the same rows")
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


def main():
    zelga = os.path.abspath(sys.argv[1])
    failed = []

    def report(what, problems):
        for p in problems:
            print("FAIL %s: %s" % (what, p))
        if problems:
            failed.append(what)

    with tempfile.TemporaryDirectory(prefix="zelga-rows-") as tmp:
        calls = hostile_calls()
        path = os.path.join(tmp, "HISTORY.DAT")
        with open(path, "wb") as f:
            f.write(b"".join(record(fields, name) for fields, name in calls))
            f.write(b"\x01" * 50)  # a record still being written: never a row
        empty = os.path.join(tmp, "EMPTY.DAT")
        open(empty, "wb").close()

        for fmt, check in CHECKS.items():
            # The default set is cp437.
            runs = [(None, "cp437")] + [(name, codec) for name, codec in CHARSETS.items()]
            for charset, codec in runs:
                args = [path, "--format", fmt] + (["--charset", charset] if charset else [])
                what = " ".join(["zelga FILE"] + args[1:])
                ran = run(zelga, args)
                problems = ran_clean(ran)
                if not problems:
                    problems = check(ran.stdout, [expected_row(fl, nm, codec) for fl, nm in calls])
                report(what, problems)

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
                            (["--format", "json", "--charset=utf8"], b"utf8"),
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

    if failed:
        print("\n%d runs failed: %s" % (len(failed), "; ".join(failed)))
        return 1
    print("every row of %d hostile calls read back by jq, json and csv, in every format "
          "and character set" % len(calls))
    return 0


if __name__ == "__main__":
    sys.exit(main())
