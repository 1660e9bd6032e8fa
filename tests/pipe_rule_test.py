#!/usr/bin/python3
"""
Both programs started from a terminal with their output going elsewhere,
as a person types it at a shell: `zelga FILE | head -3`, `zelga FILE >
out` and `zelga FILE | less`, and the same for pexhost entering the
plug-in.  The keys would come from the terminal, but nobody sees a prompt
there: no key is awaited, so each run ends with no key typed; the bytes
written are those of a run answered "C" at the first prompt; the
terminal is neither cleared nor switched out of its mode, so a pager
reading it keeps its keys.

    pipe_rule_test.py ZELGA PEXHOST ZELGAPEX
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))

from checks import check, finish, report  # noqa: E402
from history import call_name, write_numbered  # noqa: E402
from pty_session import PATIENCE, Session, mode_text  # noqa: E402

# More than a page, so that paging would prompt.
CALLS = 60


def programs(zelga, pexhost, plugin):
    """(name, argv before the history file, the keys answering "C" at the
    first prompt and the last wait of a run with no terminal, the prompt)"""
    return [
        ("zelga", [zelga], b"c", b"Mas [S,n,c]"),
        ("pexhost", [pexhost, "--color", "never", plugin], b"cx", b"More [Y,n,c]"),
    ]


def reference(argv, keys):
    """The run answered "C" at the first prompt, with no terminal at all:
    keys from standard input, output to a pipe."""
    ran = subprocess.run(argv, input=keys, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         start_new_session=True, timeout=PATIENCE)
    return ran.stdout


def on_screen(data):
    """What the terminal is sent for bytes written to it: LF as CR LF."""
    return data.replace(b"\n", b"\r\n")


def mode_problem(s):
    after = s.mode()
    if after == s.before:
        return None
    return "the terminal's mode changed:\n  before %s\n  after  %s" % (
        mode_text(s.before), mode_text(after))


def head_case(s, out, tmp):
    """`PROGRAM FILE | head -3`: the first three lines, and the end."""
    problems = []
    if not s.wait_end():
        problems.append("no end without a key")
    elif s.status != 0:
        problems.append("the pipeline ended with status %d" % s.status)
    want = on_screen(b"".join(out.splitlines(keepends=True)[:3]))
    if bytes(s.out) != want:
        problems.append("the terminal shows %r, not the first three lines %r"
                        % (bytes(s.out[:400]), want))
    return problems


def file_case(s, out, tmp):
    """`PROGRAM FILE > out`: the file holds the run answered "C", and
    nothing reaches the terminal."""
    problems = []
    if not s.wait_end():
        problems.append("no end without a key")
    elif s.status != 0:
        problems.append("ended with status %d" % s.status)
    with open(os.path.join(tmp, "out"), "rb") as f:
        written = f.read()
    if written != out:
        problems.append("the file holds %d bytes that are not the %d of a run answered C at "
                        "the first prompt; it ends %r" % (len(written), len(out), written[-200:]))
    if s.out:
        problems.append("the terminal was sent %r" % bytes(s.out[:200]))
    return problems


def less_case(s, out, tmp):
    """`PROGRAM FILE | less`: the program ends while less shows the first
    screen, and "q" then is less's and ends it."""
    problems = []
    status = os.path.join(tmp, "status")
    first = call_name(0).encode()
    if not s.until(lambda: os.path.exists(status) or s.ended()):
        problems.append("the program did not end without a key, under less")
    elif s.ended():
        problems.append("the pipeline ended before q, status %d: %r" % (s.status, bytes(s.out[-200:])))
    else:
        # What less shows, once it waits for its own key.
        s.until(lambda: first in s.out and s.key_wait())
        with open(status) as f:
            ended = f.read().strip()
        if ended != "0":
            problems.append("the program ended with status %s" % ended)
        if first not in s.out:
            problems.append("less does not show the first call: %r" % bytes(s.out[-300:]))
    if not problems:
        s.send(b"q")
        if not s.wait_end():
            problems.append("q did not end less")
        elif s.status != 0:
            problems.append("the pipeline ended with status %d" % s.status)
    return problems


CASES = [
    ("| head -3", '"$@" | head -3', head_case),
    ("> out", '"$@" > "$OUT"', file_case),
    ("| less", '("$@"; echo $? > "$STATUS") | less', less_case),
]


def main():
    if len(sys.argv) != 4:
        print("usage: pipe_rule_test.py ZELGA PEXHOST ZELGAPEX", file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory(prefix="zelga-pipe-") as tmp:
        path = write_numbered(os.path.join(tmp, "HISTORY.DAT"), CALLS)
        paths = [os.path.abspath(a) for a in sys.argv[1:]]
        for name, argv, keys, prompt in programs(*paths):
            out = reference(argv + [path], keys)
            listed = [call_name(n).encode() in out for n in range(CALLS)]
            if not check(all(listed) and out.count(prompt) == 1,
                         "%s: the run answered C at the first prompt is not the whole "
                         "listing with one prompt:\n%r" % (name, out)):
                continue
            for what, script, case_check in CASES:
                for leftover in ("out", "status"):
                    if os.path.exists(os.path.join(tmp, leftover)):
                        os.remove(os.path.join(tmp, leftover))
                env = {"OUT": os.path.join(tmp, "out"), "STATUS": os.path.join(tmp, "status"),
                       "TERM": "xterm", "LESS": "", "LESSOPEN": None, "LESSCLOSE": None,
                       "LESSHISTFILE": "-"}
                command = ["/bin/sh", "-c", script, "sh"] + argv + [path]
                with Session(command, 24, 80, env=env, cwd=tmp) as s:
                    problems = case_check(s, out, tmp)
                    # A run killed for hanging leaves whatever mode it had.
                    mode = mode_problem(s) if s.ended() else None
                    if mode:
                        problems.append(mode)
                report("%s FILE %s" % (name, what), problems)
    return finish("with the output away from the terminal, both programs end with no key "
                  "and leave the terminal as they found it")


if __name__ == "__main__":
    sys.exit(main())
