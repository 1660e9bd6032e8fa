#!/usr/bin/python3
"""
What a person at a terminal sees of both programs' listing: zelga, and
pexhost entering the plug-in, on a pseudo-terminal whose output a
terminal emulator (pyte) renders into the screen a person would look at.

At every page prompt of the listing, on a terminal of every size from 4
to 100 rows (and of one that does not say its size, and one resized at
a prompt), the rendered screen must show every call line printed since
the previous prompt, and the page must use the screen: from the top of
the page (the previous prompt, which counts as the page's first line, or
the top of the screen on the first page) down to the row the cursor
waits on below the prompt, at most one row of the screen is left over
(the plug-in's title counts as three lines of the first page but takes
one row).  And no page prompt comes below the last wait's text: the last
wait would then show nothing that asks for a key.

Also what Enter is as terminals send it: CR LF and CR NUL are one Enter,
a lone CR or LF one too.

    screen_test.py ZELGA PEXHOST ZELGAPEX
"""
import os
import random
import re
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))

import pyte  # noqa: E402  (Debian's python3-pyte, which tools/deps installs)

from pty_session import Session, call_name, rendered, write_history  # noqa: E402

# Screens of failures printed in full, for each program; the rest are only named.
SHOWN_FAILURES = 3


class Program:
    def __init__(self, name, argv, prompt, next_page, press_key, unsized_rows):
        self.name = name
        self.argv = argv              # before the history file; no colour
        self.prompt = prompt          # the page prompt as the screen shows it
        self.next_page = next_page    # a key that answers "the next page"
        self.press_key = press_key    # the last wait's text
        self.unsized_rows = unsized_rows  # the screen it pages when the pty says no size


def programs(zelga, pexhost, plugin):
    return [
        Program("zelga", [zelga], "Mas [S,n,c]", b"s", "Pulsa una tecla para continuar", 25),
        Program("pexhost", [pexhost, "--color", "never", plugin], "More [Y,n,c]", b"y",
                "Press a key to continue", 24),
    ]


class Case:
    def __init__(self, what, rows, cols, calls, tty=None, resizes=None):
        self.what = what
        self.rows, self.cols = rows, cols   # the screen rendered
        self.tty = tty if tty is not None else (rows, cols)  # what the pty says
        self.calls = calls
        self.resizes = resizes or {}        # prompt number -> (rows, cols) from then on


def calls_for(rows):
    """Three pages and some: the last page's length varies from size to
    size, so that prompts among the summary's lines come up too."""
    return 3 * rows + random.Random(rows).randrange(rows)


def cases(program):
    named = [(80, 24), (80, 25), (100, 40), (80, 12)]
    table = [Case("%dx%d" % (c, r), r, c, calls_for(r)) for c, r in named]
    table += [Case("80x%d" % r, r, 80, calls_for(r))
              for r in range(4, 101) if (80, r) not in named]
    table.append(Case("a terminal that says no size", program.unsized_rows, 80,
                      calls_for(program.unsized_rows), tty=(0, 0)))
    table.append(Case("80x24 resized at prompts to 80x40, 80x12, 100x31, 80x5", 24, 80, 200,
                      resizes={2: (40, 80), 4: (12, 80), 6: (31, 100), 9: (5, 80)}))
    return table


def row_with(lines, text):
    """The first row that shows text, or None."""
    for y, line in enumerate(lines):
        if text in line:
            return y
    return None


def check_page(program, screen, page, calls):
    """What is wrong with the screen at a page prompt: `calls` are the call
    lines printed since the previous prompt (or since the start)."""
    lines = screen.display
    rows = screen.lines
    cursor = screen.cursor.y
    problems = []
    if screen.cursor.x != 0 or cursor == 0 or program.prompt not in lines[cursor - 1]:
        problems.append("the prompt is not on the row above the cursor, at its start")
    at = {}
    for n in calls:
        y = row_with(lines, call_name(n))
        if y is not None:
            at[n] = y
    missing = [str(n) for n in calls if n not in at]
    if missing:
        problems.append("call %s not on the screen" % ", ".join(missing))
    shown = [at[n] for n in calls if n in at]
    if shown != sorted(shown) or len(set(shown)) != len(shown):
        problems.append("the calls are not shown in order, one to a row")
    # The top of the page: the screen's on the first page; then the
    # previous prompt's row, if it is still on the screen.
    if page == 1:
        top = 0
    elif calls and calls[0] in at:
        first = at[calls[0]]
        top = first - 1 if first > 0 and program.prompt in lines[first - 1] else first
    else:
        top = 0
        for y in range(cursor - 2, -1, -1):
            if program.prompt in lines[y]:
                top = y
                break
    unused = rows - (cursor - top + 1)
    if unused > 1:
        problems.append("%d rows of %d unused (the page from row %d to the cursor's, %d)"
                        % (unused, rows, top, cursor))
    return problems


def resize_screen(screen, rows, cols):
    """As a terminal does: a smaller window loses rows at the top, and the
    cursor moves up with the row it is on."""
    dropped = max(0, screen.lines - rows)
    y = screen.cursor.y
    screen.resize(rows, cols)
    screen.cursor.y = max(0, y - dropped)


CALL = re.compile(rb"Call (\d+) ")


def run_listing(program, case, path):
    """Pages through the listing with the next-page key; returns the failures."""
    failures = []
    prompt = program.prompt.encode() + b"\r\n"
    press_key = program.press_key.encode() + b"\r\n"
    screen = pyte.Screen(case.cols, case.rows)
    stream = pyte.ByteStream(screen)
    with Session(program.argv + [path], case.tty[0], case.tty[1], env={"TERM": "xterm"}) as s:
        fed = 0
        page = 1

        typed_last = False  # the last wait's key typed ahead, at a prompt below its text

        def waiting():
            """The run waits for a key at the line its output ends with: True
            at the last wait, False at a page prompt, None if it does not."""
            if len(s.out) <= fed or not s.key_wait() or s.unread():
                return None
            if s.out.endswith(prompt):
                return False
            if s.out.endswith(press_key):
                return True
            return None

        seen = {}

        def wait_or_end():
            if s.ended():
                return True
            seen["last"] = waiting()  # kept: asked again, a stale mode may say otherwise
            return seen["last"] is not None

        while True:
            if not s.until(wait_or_end):
                failures.append(("no key wait at a prompt and no end after prompt %d, the "
                                 "output ending %r" % (page - 1, bytes(s.out[-60:])), None))
                break
            if s.ended():
                s.wait_end()  # what it wrote last
                if not typed_last:
                    failures.append(("ended without the last wait, after prompt %d, the "
                                     "output ending %r" % (page - 1, bytes(s.out[-60:])), None))
                break
            last = seen["last"]
            end = len(s.out)
            if s.out.count(prompt, fed) > (0 if last else 1):
                failures.append(("a prompt before prompt %d did not wait" % page, None))
            if not last and s.out.find(press_key, fed) >= 0:
                failures.append(("prompt %d comes after the last wait's text, and the last "
                                 "wait then shows nothing" % page, None))
                typed_last = True
            calls = [int(m.group(1)) for m in CALL.finditer(bytes(s.out[fed:end]))]
            stream.feed(bytes(s.out[fed:end]))
            fed = end
            if last:
                s.send(b"x")
                break
            for problem in check_page(program, screen, page, calls):
                failures.append(("prompt %d (%s): %s" % (
                    page, "calls %d to %d" % (calls[0], calls[-1]) if calls else "no calls",
                    problem), rendered(screen)))
            if page in case.resizes:
                rows, cols = case.resizes[page]
                s.resize(rows, cols)
                resize_screen(screen, rows, cols)
            # Below the last wait's text the wait after the prompt shows
            # nothing to wait for: its key goes with the prompt's.
            s.send(program.next_page + (b"x" if typed_last else b""))
            page += 1
        if not s.wait_end():
            failures.append(("did not end after the last wait", None))
        elif s.status != 0:
            failures.append(("ended with status %d" % s.status, None))
        listed = [int(m.group(1)) for m in CALL.finditer(bytes(s.out))]
        if listed != list(range(case.calls)):
            failures.append(("listed %d calls, not the %d in order, once each"
                             % (len(listed), case.calls), None))
    return failures


def check_listings(progs, tmp):
    failed = []
    for program in progs:
        shown = 0
        for case in cases(program):
            path = write_history(os.path.join(tmp, "HISTORY.DAT"), case.calls)
            for problem, screen in run_listing(program, case, path):
                failed.append("%s at %s" % (program.name, case.what))
                print("FAIL %s at %s, %d calls: %s" % (program.name, case.what, case.calls,
                                                      problem))
                if screen and shown < SHOWN_FAILURES:
                    print(screen)
                    shown += 1
    return failed


# Keys typed at the first prompt, then "n" at the prompt the run waits at
# next: how many prompts the run showed tells how many Enters they were.
ENTER_CASES = [
    ("CR LF is one Enter", b"\r\n", 2),
    ("CR NUL is one Enter", b"\r\0", 2),
    ("a lone CR is Enter", b"\r", 2),
    ("a lone LF is Enter", b"\n", 2),
    ("CR LF twice, typed ahead, is two Enters", b"\r\n\r\n", 3),
    ("CR then CR LF is two", b"\r\r\n", 3),
    ("LF then CR is two", b"\n\r", 3),
]


def check_enter(progs, tmp):
    failed = []
    path = write_history(os.path.join(tmp, "HISTORY.DAT"), 150)
    for program in progs:
        prompt = program.prompt.encode()
        for what, keys, prompts in ENTER_CASES:
            with Session(program.argv + [path], 24, 80, env={"TERM": "xterm"}) as s:
                problem = None
                if not s.until(lambda: s.out.count(prompt) >= 1 and s.key_wait()):
                    problem = "no first prompt"
                else:
                    s.send(keys)
                    if not s.until(lambda: (s.out.count(prompt) >= prompts and s.key_wait())
                                   or s.ended()):
                        problem = "the keys answered fewer prompts"
                    else:
                        s.send(b"n")
                        if not s.wait_end():
                            problem = "did not end at n"
                        elif s.out.count(prompt) != prompts:
                            problem = "%d prompts, not %d" % (s.out.count(prompt), prompts)
                        elif s.status != 0:
                            problem = "ended with status %d" % s.status
                if problem:
                    failed.append("%s: %s" % (program.name, what))
                    print("FAIL %s: %s: %s" % (program.name, what, problem))
    return failed


def main():
    if len(sys.argv) != 4:
        print("usage: screen_test.py ZELGA PEXHOST ZELGAPEX", file=sys.stderr)
        return 2
    progs = programs(*[os.path.abspath(a) for a in sys.argv[1:]])
    with tempfile.TemporaryDirectory(prefix="zelga-screen-") as tmp:
        failed = check_listings(progs, tmp) + check_enter(progs, tmp)
    if failed:
        names = sorted(set(failed), key=failed.index)
        print("\n%d failures, in: %s" % (len(failed), "; ".join(names)))
        return 1
    print("every page of both programs fits the screen at every size; Enter is one Enter")
    return 0


if __name__ == "__main__":
    sys.exit(main())
