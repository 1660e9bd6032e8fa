#!/usr/bin/python3
"""
zelga --follow on binkd's log while the test writes it as binkd and
logrotate would: a session is shown once its done line (or its failed
connect) is whole, never before and never twice, in every format; a
session open when the run starts comes when it ends; a done line written
in two pieces is one session; logrotate's rename-and-create (a line
written to the old file after the rename, the session ending in the new
file) and copytruncate (sessions appended before the copy, none read yet)
lose nothing and repeat nothing; the selection applies to the sessions
that come.

    binkd_follow_test.py ZELGA
"""
import json
import os
import shutil
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import binkd_log  # noqa: E402
from checks import check, finish  # noqa: E402
from piped import Piped  # noqa: E402

ZELGA = sys.argv[1]
PATIENCE = 10.0
# Pauses that only give a wrong run the chance to show a wrong line.
PAUSE = 0.4


def when(minute):
    return (26, "Dec", 10, minute, 0)


def session(node, ok=True, end=True):
    return binkd_log.incoming(1000 + node, when(node), node, "Node %d" % node, ok=ok,
                              sent=(1, 10 * node), received=(2, 20 * node), end=end)


def nodes_shown(out, form):
    """The node of each session shown, in order."""
    text = out.decode("utf-8", "replace")
    rows = [r for r in text.split("\n")[:-1] if r]
    if form == "tsv":
        return [int(r.split("\t")[2].split("/")[1].split(".")[0]) for r in rows[1:]]
    if form == "json":
        return [json.loads(r)["node"] for r in rows]
    return [int(r.split("2:5020/")[1].split(".")[0]) for r in rows if "2:5020/" in r]


class Writer:
    def __init__(self, path):
        self.path = path

    def append(self, lines, path=None):
        with open(path or self.path, "a") as f:
            f.write("".join(lines))


def follow_case(tmp, form, extra, want_nodes, label):
    """Runs the writer's story under zelga --follow; the sessions shown
    must be want_nodes, in order, each once."""
    path = os.path.join(tmp, "binkd-%s-%s.log" % (form, label))
    w = Writer(path)
    open_one = session(2, end=False)
    w.append(["\n", binkd_log.line(1, when(0), "BEGIN, binkd/1.1a-115/Linux", " ")])
    w.append(session(1) + open_one)
    args = [ZELGA, "--follow"] + (["--format", form] if form != "screen" else []) + extra
    run = Piped(args + [path])
    shown = lambda: nodes_shown(bytes(run.out), form)  # noqa: E731
    try:
        if 1 in want_nodes:
            run.until(lambda: 1 in shown(), "%s: the first session" % label, PATIENCE)
        else:
            time.sleep(PAUSE)
        # The open session's done line, in two pieces.
        done = session(2)[-1]
        w.append([done[:20]])
        time.sleep(PAUSE)
        check(2 not in shown(), "%s: a session shown before its done line was whole" % label)
        w.append([done[20:]])
        # Rotated by rename and create: the old file gets a line after the
        # rename, the session ends in the new file.
        three = session(3)
        w.append(three[:3])
        time.sleep(PAUSE)
        os.rename(path, path + ".1")
        w.append(three[3:-1], path + ".1")
        w.append(three[-1:])
        w.append(session(4, ok=False))
        w.append(binkd_log.refused(1005, when(5), 5))
        time.sleep(PAUSE * 2)
        # copytruncate while zelga is stopped: a session written, the file
        # copied and cut to nothing, then written again past where zelga
        # had read, all before it looks again.
        run.until(lambda: 5 in shown() or 5 not in want_nodes, "%s: session 5" % label, PATIENCE)
        os.kill(run.proc.pid, signal.SIGSTOP)
        try:
            w.append(session(6))
            shutil.copy(path, path + ".1")
            with open(path, "w"):
                pass
            w.append(session(7) + [binkd_log.line(1, when(7), "the queue is empty, quitting...",
                                                  " ")] * 100)
        finally:
            os.kill(run.proc.pid, signal.SIGCONT)
        # Last of all, and picked by every case's selection: once it is
        # shown, every session before it has been.
        w.append(session(8, ok=False))
        run.until(lambda: 8 in shown(), "%s: the last session" % label, PATIENCE)
        time.sleep(PAUSE)
        got = shown()
        check(got == want_nodes, "%s: shown %s, not %s; stderr %r" % (label, got, want_nodes,
                                                                      bytes(run.err)))
        notices = run.notices()
        check(any("was replaced" in n for n in notices)
              and any("was truncated" in n for n in notices),
              "%s: the rotation and the truncation not told: %r" % (label, notices))
    finally:
        run.stop()


def main():
    with tempfile.TemporaryDirectory() as tmp:
        for form in ("tsv", "json", "screen"):
            follow_case(tmp, form, [], [1, 2, 3, 4, 5, 6, 7, 8], form)
        follow_case(tmp, "tsv", ["--result", "failed"], [4, 5, 8], "failed only")
        follow_case(tmp, "json", ["--direction", "in", "--address", "2:5020/3,2:5020/7,2:5020/8"],
                    [3, 7, 8], "selected")
    return finish("binkd follow: all passed")


if __name__ == "__main__":
    sys.exit(main())
