#!/usr/bin/python3
"""
What a person at a terminal sees of both programs' listing: zelga, and
pexhost entering the plug-in, on a pseudo-terminal whose output a
terminal emulator (pyte) renders into the screen a person would look at.

At every page prompt of the listing, on a terminal of every size from 4
to 100 rows (and of one that does not say its size, and one resized at
a prompt), the rendered screen must show every call line printed since
the previous prompt, whole, and the page must use the screen: from the
top of the page (the previous prompt, which counts as the page's first
line, or the top of the screen on the first page) down to the row the
cursor waits on below the prompt, at most one row of the screen is left
over (the plug-in's title counts as three lines of the first page but
takes one row).  And no page prompt comes below the last wait's text:
the last wait would then show nothing that asks for a key.

zelga also on terminals of 20 to 200 columns, and resized from one width
to another at prompts: a call line takes 77 columns, and on a narrower
terminal it wraps onto as many rows as it needs, r; all of them must be
on the screen, and a page may leave r - 1 rows unused, which whole lines
cannot fill.  pexhost's host tells no width: its callers' lines are
taken as one row each, so it is looked at on 80 and 100 columns only.

The closing summary (the total line, the banner and the press-a-key
line) is one block: no prompt comes inside it, and at the last wait it
is on the screen whole (the end of it on a screen too small for it)
below the call lines printed since the last prompt.  The page that ends
with the prompt before the summary may be short, but only when the
summary could not have followed on it; that prompt never stands alone on a page; N there ends the run with
nothing more printed, and C and Enter print the summary whole.

Also zelga at 60x24 in a real terminal multiplexer (tmux), as a user
met it with the sample history: the first prompt below calls 1 to 11.

Also what Enter is as terminals send it: CR LF and CR NUL are one Enter,
a lone CR or LF one too.

    screen_test.py ZELGA PEXHOST ZELGAPEX
"""
import os
import random
import re
import shlex
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))

import pyte  # noqa: E402  (Debian's python3-pyte, which tools/deps installs)

from checks import check, finish  # noqa: E402
from history import call_line, write_numbered  # noqa: E402
from pty_session import PATIENCE, Session, rendered  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Screens of failures printed in full, for each program; the rest are only named.
SHOWN_FAILURES = 3

# The columns of a call line: the date, time and address, and the name.
LINE = 77


class Program:
    def __init__(self, name, argv, prompt, next_page, press_key, total, unsized_rows, widths,
                 prefix_columns):
        self.name = name
        self.argv = argv              # before the history file; no colour
        self.prompt = prompt          # the page prompt as the screen shows it
        self.next_page = next_page    # a key that answers "the next page"
        self.press_key = press_key    # the last wait's text
        self.total = total            # the total line's label, the summary's first text
        self.unsized_rows = unsized_rows  # the screen it pages when the pty says no size
        self.widths = widths          # whether it pages by the terminal's width
        self.prefix_columns = prefix_columns  # a call line's columns before the name


def programs(zelga, pexhost, plugin):
    return [
        Program("zelga", [zelga], "Mas [S,n,c]", b"s", "Pulsa una tecla para continuar",
                "Total llamadas =", 25, True, 35),
        Program("pexhost", [pexhost, "--color", "never", plugin], "More [Y,n,c]", b"y",
                "Press a key to continue", "Total calls =", 24, False, 32),
    ]


class Case:
    def __init__(self, what, rows, cols, calls, tty=None, resizes=None, last_key=None):
        self.what = what
        self.rows, self.cols = rows, cols   # the screen rendered
        self.tty = tty if tty is not None else (rows, cols)  # what the pty says
        self.calls = calls
        self.resizes = resizes or {}        # prompt number -> (rows, cols) from then on
        self.last_key = last_key            # typed at the prompt before the summary


def line_rows(cols):
    """The rows a call line takes on a terminal of that many columns."""
    return -(-LINE // cols)


def calls_for(rows, cols=80):
    """Three pages and some: the last page's length varies from size to
    size, so that the summary comes at every place on its page."""
    if cols == 80:
        return 3 * rows + random.Random(rows).randrange(rows)
    per_page = max(1, rows // line_rows(cols))
    return 3 * per_page + random.Random(1000 * cols + rows).randrange(per_page)


# zelga's widths, each at these heights; then every width from 20 to 200.
NAMED_WIDTHS = [20, 40, 60, 76, 77, 79, 132, 200]
NAMED_HEIGHTS = [24, 25, 10, 50]


def cases(program):
    named = [(80, 24), (80, 25), (100, 40), (80, 12)]
    table = [Case("%dx%d" % (c, r), r, c, calls_for(r)) for c, r in named]
    table += [Case("80x%d" % r, r, 80, calls_for(r))
              for r in range(4, 101) if (80, r) not in named]
    table.append(Case("a terminal that says no size", program.unsized_rows, 80,
                      calls_for(program.unsized_rows), tty=(0, 0)))
    table.append(Case("80x24 resized at prompts to 80x40, 80x12, 100x31, 80x5", 24, 80, 200,
                      resizes={2: (40, 80), 4: (12, 80), 6: (31, 100), 9: (5, 80)}))
    # The prompt before the summary, answered otherwise than "next page".
    for key, name in ((b"n", "N"), (b"c", "C"), (b"\r", "Enter")):
        table.append(Case("80x24, %s at the prompt before the summary" % name, 24, 80, 37,
                          last_key=key))
    if not program.widths:
        return table
    sizes = [(c, r) for c in NAMED_WIDTHS for r in NAMED_HEIGHTS]
    sizes += [(c, 24) for c in range(20, 201) if c != 80 and (c, 24) not in sizes]
    table += [Case("%dx%d" % (c, r), r, c, calls_for(r, c)) for c, r in sizes]
    # The smallest screens that show a wrapped line whole with its prompt
    # and the cursor's row, the previous prompt scrolled away.
    table += [Case("%dx%d, a line and its prompt only" % (c, r), r, c, 6)
              for c, r in ((60, 4), (40, 4), (26, 5), (20, 6))]
    table.append(Case("80x24 resized at prompts to 40x24, 132x30, 20x50, 77x12, 60x10",
                      24, 80, 160,
                      resizes={1: (24, 40), 3: (30, 132), 5: (50, 20), 7: (12, 77),
                               9: (10, 60)}))
    # A page of two-row lines that ends with a row the next line cannot
    # use: its prompt comes before that line, which the new width wraps.
    table.append(Case("40x25 resized at prompts to 20x25, 40x25, 80x25", 25, 40, 60,
                      resizes={1: (25, 20), 3: (25, 40), 5: (25, 80)}))
    for key, name in ((b"n", "N"), (b"c", "C"), (b"\r", "Enter")):
        table.append(Case("40x24, %s at the prompt before the summary" % name, 24, 40, 18,
                          last_key=key))
    return table


class Snapshot:
    """The screen as it stood at a wait, kept for a check made later."""
    def __init__(self, screen):
        self.lines = list(screen.display)
        self.rows, self.cols = screen.lines, screen.columns
        self.x, self.y = screen.cursor.x, screen.cursor.y
        self.text = rendered(screen)


def call_rows(program, snap, calls):
    """The row each call's whole line begins on, for those that are on the
    screen whole: on a narrow screen it runs on through the rows below."""
    joined = "".join(line.ljust(snap.cols) for line in snap.lines)
    at = {}
    for n in calls:
        text = call_line(n, program.prefix_columns)
        for y in range(snap.rows):
            if joined.startswith(text, y * snap.cols):
                at[n] = y
                break
    return at


def render_summary(data, cols):
    """The rows the summary's bytes take, printed from a row's start on a
    screen of that width: the rows above the one the cursor is left on."""
    screen = pyte.Screen(cols, 500)
    pyte.ByteStream(screen).feed(data)
    return screen.display[:screen.cursor.y]


def check_page(program, snap, page, calls, allowed):
    """What is wrong with the screen at a page prompt: `calls` are the call
    lines printed since the previous prompt (or since the start); at most
    `allowed` rows of the screen may be left unused (None: any)."""
    problems = []
    lines, rows, cursor = snap.lines, snap.rows, snap.y
    if snap.x != 0 or cursor == 0 or program.prompt not in lines[cursor - 1]:
        problems.append("the prompt is not on the row above the cursor, at its start")
    if page > 1 and not calls:
        problems.append("a prompt on a page that holds nothing but the previous prompt")
    at = call_rows(program, snap, calls)
    missing = [str(n) for n in calls if n not in at]
    if missing:
        problems.append("call %s not on the screen whole" % ", ".join(missing))
    shown = [at[n] for n in calls if n in at]
    step = line_rows(snap.cols)
    if any(b - a != step for a, b in zip(shown, shown[1:])):
        problems.append("the calls are not shown in order, one to %d row%s"
                        % (step, "s" if step > 1 else ""))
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
    if allowed is not None and unused > allowed:
        problems.append("%d rows of %d unused (the page from row %d to the cursor's, %d)"
                        % (unused, rows, top, cursor))
    return problems


def page_allowance(cols):
    """The rows a full page may leave unused: one, or where a line takes r
    rows r - 1, which no whole line fits."""
    return max(1, line_rows(cols) - 1)


def summary_allowance(cols, summary_rows):
    """The rows the page before the summary may leave unused when it ends
    with a prompt: the summary must not have fitted in them.  Put in the
    prompt's place, it would have needed one row less than its own and
    the cursor's."""
    return max(page_allowance(cols), summary_rows - 2)


def check_last(program, snap, calls, summary):
    """What is wrong with the screen at the last wait: the summary whole
    above the cursor (its end, on a screen that cannot hold it), and the
    calls printed since the last prompt above it."""
    problems = []
    expected = render_summary(summary, snap.cols)
    size = len(expected)
    # The press-a-key text ends the summary, wrapped as it may be.
    if snap.x != 0 or not "".join(expected).rstrip().endswith(program.press_key):
        problems.append("the press-a-key text does not end the summary, above the cursor")
    k = min(size, snap.y)
    if snap.lines[snap.y - k:snap.y] != expected[size - k:]:
        problems.append("the rows above the cursor are not the summary's %d" % size)
    elif snap.rows >= size and k < size - 1:
        problems.append("the summary is not whole on the screen, from its total line")
    at = call_rows(program, snap, calls)
    missing = [str(n) for n in calls if n not in at]
    if missing:
        problems.append("call %s not on the screen whole at the last wait" % ", ".join(missing))
    return problems


def resize_screen(screen, rows, cols):
    """As a terminal does: a smaller window loses rows at the top, and the
    cursor moves up with the row it is on."""
    dropped = max(0, screen.lines - rows)
    y = screen.cursor.y
    screen.resize(rows, cols)
    screen.cursor.y = max(0, y - dropped)


CALL = re.compile(rb"Call (\d+) ")


def summary_start(out, prompt):
    """Where the summary's bytes begin: after the last call line and the
    last prompt."""
    start = out.rfind(prompt)
    start = start + len(prompt) if start >= 0 else 0
    calls = list(CALL.finditer(out))
    if calls:
        end = out.find(b"\n", calls[-1].end())
        start = max(start, end + 1 if end >= 0 else len(out))
    return start


def run_listing(program, case, path):
    """Pages through the listing with the next-page key; returns the failures."""
    failures = []
    prompt = program.prompt.encode() + b"\r\n"
    press_key = program.press_key.encode() + b"\r\n"
    total = program.total.encode()
    screen = pyte.Screen(case.cols, case.rows)
    stream = pyte.ByteStream(screen)
    with Session(program.argv + [path], case.tty[0], case.tty[1], env={"TERM": "xterm"}) as s:
        fed = 0
        page = 1
        printed = 0          # call lines printed so far
        before_summary = None  # (snapshot, page, calls) at the prompt before the summary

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
            if not last and s.out.find(total, fed) >= 0:
                failures.append(("prompt %d comes inside the summary, below its total line"
                                 % page, None))
            calls = [int(m.group(1)) for m in CALL.finditer(bytes(s.out[fed:end]))]
            printed += len(calls)
            stream.feed(bytes(s.out[fed:end]))
            fed = end
            snap = Snapshot(screen)
            if last:
                out = bytes(s.out)
                summary = out[summary_start(out, prompt):]
                for problem in check_last(program, snap, calls, summary):
                    failures.append(("the last wait: %s" % problem, snap.text))
                if before_summary:
                    at, number, on_page = before_summary
                    allowed = summary_allowance(at.cols, len(render_summary(summary, at.cols)))
                    for problem in check_page(program, at, number, on_page, allowed):
                        failures.append(("prompt %d, before the summary: %s" % (
                            number, problem), at.text))
                s.send(b"x")
                break
            if printed == case.calls and before_summary is None:
                # How short this page may be is known once the summary is.
                before_summary = (snap, page, calls)
            else:
                for problem in check_page(program, snap, page, calls,
                                          page_allowance(snap.cols)):
                    failures.append(("prompt %d (%s): %s" % (
                        page, "calls %d to %d" % (calls[0], calls[-1]) if calls else "no calls",
                        problem), snap.text))
            if page in case.resizes:
                rows, cols = case.resizes[page]
                s.resize(rows, cols)
                resize_screen(screen, rows, cols)
            if case.last_key and before_summary and before_summary[1] == page:
                s.send(case.last_key)
                if case.last_key == b"n":
                    if not s.wait_end():
                        failures.append(("did not end at N before the summary", None))
                        return failures
                    for problem in check_page(program, snap, page, calls, None):
                        failures.append(("prompt %d, before the summary: %s" % (page, problem),
                                         snap.text))
                    if s.status != 0:
                        failures.append(("ended at N with status %d" % s.status, None))
                    if len(s.out) != end:
                        failures.append(("N before the summary printed %r"
                                         % bytes(s.out[end:]), None))
                    return failures
                page += 1
                continue
            # Below the last wait's text the wait after the prompt shows
            # nothing to wait for: its key goes with the prompt's.
            s.send(program.next_page + (b"x" if typed_last else b""))
            page += 1
        if case.last_key and before_summary is None:
            failures.append(("no prompt before the summary: %s at it is not tried"
                             % case.last_key, None))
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
    for program in progs:
        shown = 0
        for case in cases(program):
            path = write_numbered(os.path.join(tmp, "HISTORY.DAT"), case.calls)
            for problem, screen in run_listing(program, case, path):
                check(False, "%s at %s, %d calls: %s" % (program.name, case.what, case.calls,
                                                         problem))
                if screen and shown < SHOWN_FAILURES:
                    print(screen)
                    shown += 1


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
    path = write_numbered(os.path.join(tmp, "HISTORY.DAT"), 150)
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
                check(problem is None, "%s: %s: %s" % (program.name, what, problem))


def tmux_check(zelga, tmp):
    """zelga samples/HISTORY.DAT at 60x24 in tmux, as the user ran it: a
    call line takes two rows there, and the first prompt must come below
    the first 11 calls, all of them on the screen (it once came below the
    22nd, the first 11 scrolled away).  The problem, or None."""
    sample = os.path.join("samples", "HISTORY.DAT")
    listing = subprocess.run([zelga, sample], cwd=SOURCE, stdout=subprocess.PIPE,
                             check=False).stdout.decode("utf-8", "replace").split("\n")
    if len(listing) < 12:
        return "the sample lists %d lines, not a page's and more" % len(listing)
    conf = os.path.join(tmp, "tmux.conf")
    with open(conf, "w") as f:
        f.write("set -g status off\n")  # the whole window the program's
    tmux = ["tmux", "-S", os.path.join(tmp, "tmux.socket"), "-f", conf]
    env = dict(os.environ)
    env.pop("TMUX", None)  # a server of its own, even when run inside tmux
    command = " ".join(shlex.quote(a) for a in [zelga, sample])
    try:
        subprocess.run(tmux + ["new-session", "-d", "-x", "60", "-y", "24", "-c", SOURCE,
                               command], env=env, check=True)
    except (OSError, subprocess.CalledProcessError) as e:
        return "tmux did not start zelga (%s; tools/deps installs tmux)" % e
    try:
        deadline = time.monotonic() + PATIENCE
        while True:
            size = subprocess.run(tmux + ["display-message", "-p",
                                          "#{pane_width}x#{pane_height}"],
                                  stdout=subprocess.PIPE, check=False).stdout.strip()
            # -J: a line wrapped onto two rows comes back as one line.
            pane = subprocess.run(tmux + ["capture-pane", "-p", "-J"], stdout=subprocess.PIPE,
                                  check=False).stdout.decode("utf-8", "replace").split("\n")
            if any("Mas [S,n,c]" in line for line in pane):
                break
            if time.monotonic() > deadline:
                return "no prompt on the pane:\n" + "\n".join(pane)
            time.sleep(0.02)
        if size != b"60x24":
            return "the pane is %s, not 60x24" % size.decode()
        shown = [line.rstrip() for line in pane]
        first = shown.index(next(line for line in shown if "Mas [S,n,c]" in line))
        expected = [line.rstrip() for line in listing[:11]]
        if shown[:first] != expected:
            return ("the first prompt is not below calls 1 to 11 of the sample, alone on the "
                    "screen above it; the pane:\n" + "\n".join(pane))
        subprocess.run(tmux + ["send-keys", "n"], check=False)
        deadline = time.monotonic() + PATIENCE
        while subprocess.run(tmux + ["has-session"], stderr=subprocess.DEVNULL,
                             check=False).returncode == 0:
            if time.monotonic() > deadline:
                return "zelga did not end at n"
            time.sleep(0.02)
        return None
    finally:
        subprocess.run(tmux + ["kill-server"], stderr=subprocess.DEVNULL, check=False)


def check_tmux(progs, tmp):
    problem = tmux_check(progs[0].argv[0], tmp)
    check(problem is None, "zelga at 60x24 in tmux: %s" % problem)


def main():
    if len(sys.argv) != 4:
        print("usage: screen_test.py ZELGA PEXHOST ZELGAPEX", file=sys.stderr)
        return 2
    progs = programs(*[os.path.abspath(a) for a in sys.argv[1:]])
    with tempfile.TemporaryDirectory(prefix="zelga-screen-") as tmp:
        check_listings(progs, tmp)
        check_tmux(progs, tmp)
        check_enter(progs, tmp)
    return finish("every page of both programs fits the screen at every size, the summary whole; "
                  "Enter is one Enter")


if __name__ == "__main__":
    sys.exit(main())
