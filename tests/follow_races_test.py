#!/usr/bin/python3
"""
zelga --follow raced by a writer that plays the mailer, fifty rounds of
each change in one run: calls appended in pieces; a new file renamed
over the path or the file deleted and made again (the new file's first
calls written before the run can see it); the file packed in place to
its last calls, restarted in place with new ones, or a file copied over
it (shutil.copyfile, as cp: cut to nothing, then written longer than
what was read); a FIFO put at the path with a writer waiting on it; and
the path with no file at the start.  The writer waits only where a
mailer's change would lose calls whatever a reader did (a file replaced
before any reader opened it, a call packed away before any reader read
it); everywhere else it goes on at once, with pauses of a millisecond or
two, so that the looks fall at every point of a change.

Every call written must be printed exactly once, in the order written
(JSON rows, read by json.loads), and standard error hold only the notices
of the changes made, one per change.  The FIFO's writer must never be let
through by the run: blocked until the test's own reader comes, it must
then write all its bytes and end cleanly, not by SIGPIPE.

Waits are for a state, never for a time: one not reached within
PATIENCE seconds is reported as a hang.

    follow_races_test.py ZELGA
"""
import json
import os
import random
import select
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import fifo  # noqa: E402
from checks import check, finish  # noqa: E402
from history import RECORD, record as make_record  # noqa: E402
from piped import Piped  # noqa: E402

ZELGA = sys.argv[1]
ROUNDS = 50
PATIENCE = 20.0
SEED = int(os.environ.get("FOLLOW_RACES_SEED", "1996"))

REPLACED = "was replaced: following the new file from its start"
MISSING = ": no such file: waiting for it"
APPEARED = "appeared: following it from its start"
TRUNCATED = "was truncated: showing the calls after the last one shown"
REWRITTEN = "was rewritten: showing the calls after the last one shown"
NOT_REGULAR = ": not a regular file: waiting for one"


def record(n):
    """Call n, named after n; two calls to each minute, so that calls of
    one minute are told apart by more than their time."""
    m = n // 2
    when = (1996, 5, 1 + m // 1440, m // 60 % 24, m % 60)
    return make_record(when + (2, 341, n % 30000, 0), b"Race %d" % n)


def name(n):
    return "Race %d" % n


class Follow(Piped):
    """A zelga --follow --format json run, its output read as it comes."""

    def __init__(self, label, path):
        super().__init__([ZELGA, path, "--follow", "--format", "json"])
        self.label, self.path = label, path
        self.names = []
        self.parsed = 0

    def pump(self, timeout):
        super().pump(timeout)
        end = self.out.rfind(b"\n") + 1
        for line in self.out[self.parsed:end].decode("utf-8", "replace").split("\n")[:-1]:
            try:
                self.names.append(json.loads(line)["name"])
            except (ValueError, KeyError, TypeError):
                self.names.append(("not a call's row", line))
        self.parsed = end

    def until(self, done, what):
        return Piped.until(self, done, what, PATIENCE)

    def shown(self):
        return "%d calls shown" % len(self.names)

    def shown(self, n):
        return self.until(lambda: name(n) in self.names, "call %d shown" % n)

    def said(self, what):
        self.pump(0)
        return sum(what in line for line in self.notices())

    def told(self, what, before):
        """Waits for one more notice of what than before."""
        return self.until(lambda: self.said(what) > before,
                          "notice %d that the file %s" % (before + 1, what.strip(": ")))

class Writer:
    """The mailer: numbers its calls, and writes them in random pieces."""

    def __init__(self, path, rng):
        self.path, self.rng = path, rng
        self.next = 0
        self.written = []

    def new_calls(self, k):
        calls = list(range(self.next, self.next + k))
        self.next += k
        self.written += calls
        return calls

    def pause(self):
        if self.rng.random() < 0.7:
            os.sched_yield()
        else:
            select.select([], [], [], self.rng.random() * 0.002)

    def put(self, fd, data):
        """data in pieces of 1 to 3 records' length, each its own write."""
        i = 0
        while i < len(data):
            n = self.rng.randint(1, 3 * RECORD)
            os.write(fd, data[i:i + n])
            i += n
            self.pause()

    def append(self, calls, path=None):
        fd = os.open(path or self.path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
        try:
            self.put(fd, b"".join(record(n) for n in calls))
        finally:
            os.close(fd)

    def in_file(self):
        """The calls now in the file, by their names' numbers."""
        with open(self.path, "rb") as f:
            data = f.read()
        return [int(data[i + 21:i + 101].split(b"\0")[0].split()[1])
                for i in range(0, len(data) - RECORD + 1, RECORD)]


def appended(follow, w, rounds):
    for _ in range(rounds):
        w.append(w.new_calls(w.rng.randint(1, 6)))


def replaced(follow, w, rounds, how):
    """Each round: a few calls more in the old file, then a new file at the
    path with calls already in it and more written after.  The next round
    waits for the new file's first call: a file replaced before any reader
    opened it is lost to all of them.  Every other round of a delete waits
    for the run to see the path without a file."""
    for r in range(rounds):
        w.append(w.new_calls(w.rng.randint(0, 3)))
        first = w.new_calls(w.rng.randint(1, 4))
        if how == "renamed":
            w.append(first, w.path + ".new")
            os.rename(w.path + ".new", w.path)
        else:
            before = follow.said(MISSING)
            os.unlink(w.path)
            if r % 2:
                follow.told(MISSING, before)
            else:
                w.pause()
            w.append(first)
        w.append(w.new_calls(w.rng.randint(0, 3)))
        if not follow.shown(first[0]):
            return


def rewritten_in_place(follow, w, rounds, how):
    """Each round: calls appended, then the file rewritten in place.  What
    a rewrite drops must have been read before (the round waits for that
    call to be shown); what it keeps need not have been."""
    for _ in range(rounds):
        w.append(w.new_calls(w.rng.randint(1, 6)))
        calls = w.in_file()
        if how == "restarted":
            if not follow.shown(calls[-1]):
                return
            kept = []
        else:
            # One call dropped at least: the same bytes again are no change.
            keep = w.rng.randint(1, len(calls) - 1)
            kept = calls[-keep:]
            if keep < len(calls) and not follow.shown(calls[-keep - 1]):
                return
        new = w.new_calls(w.rng.randint(1 if how == "restarted" else 0, 6))
        if how == "copied":
            # Longer than what was read, most of the time.
            new += w.new_calls(len(calls) - len(kept) + w.rng.randint(0, 2))
            with open(w.path + ".new", "wb") as f:
                f.write(b"".join(record(n) for n in kept + new))
            shutil.copyfile(w.path + ".new", w.path)
        else:
            fd = os.open(w.path, os.O_WRONLY)
            try:
                os.ftruncate(fd, 0)
                w.pause()
                w.put(fd, b"".join(record(n) for n in kept + new))
            finally:
                os.close(fd)


def fifo_put(follow, w, rounds):
    """Each round: a FIFO linked in at the path, its writer blocked till a
    reader comes; once the run has said so, a regular file renamed over
    it, then the test's own reader lets the writer through."""
    for r in range(rounds):
        w.append(w.new_calls(w.rng.randint(0, 3)))
        fifo_path = "%s.fifo%d" % (w.path, r)
        os.mkfifo(fifo_path)
        writer = fifo.start_writer(fifo_path)
        os.link(fifo_path, w.path + ".link")
        os.rename(w.path + ".link", w.path)
        ok = follow.told(NOT_REGULAR, r)
        first = w.new_calls(w.rng.randint(1, 3))
        w.append(first, w.path + ".new")
        os.rename(w.path + ".new", w.path)
        check(writer.poll() is None, "%s: round %d: the FIFO's writer got through (status %s)"
              % (follow.label, r, writer.returncode))
        w.append(w.new_calls(w.rng.randint(0, 3)))
        status, got = fifo.release(fifo_path, writer, PATIENCE)
        check(status == 0 and got == fifo.BYTES,
              "%s: round %d: the FIFO's writer ended with %d after %d bytes"
              % (follow.label, r, status, got))
        os.unlink(fifo_path)
        if not ok or not follow.shown(first[0]):
            return


# At most one notice a round: each change seen is told once, but two
# rewrites that come between two looks of the run are one change to it
# (a round may begin before the last one was seen: what it waits for may
# have been shown before).  No call is lost or repeated either way.
IN_PLACE = {TRUNCATED + "|" + REWRITTEN: (1, ROUNDS)}

# the case, the calls in the file at the start, the writer's rounds, the
# notices it may give, each (several as one, joined by |) at least and at
# most how many times
CASES = [
    ("appended", 3, appended, {}),
    ("renamed over", 3, lambda f, w, r: replaced(f, w, r, "renamed"),
     {REPLACED: (ROUNDS, ROUNDS)}),
    ("deleted and made again", 3, lambda f, w, r: replaced(f, w, r, "deleted"),
     {REPLACED: (ROUNDS, ROUNDS), MISSING: (ROUNDS // 2, ROUNDS)}),
    ("packed", 3, lambda f, w, r: rewritten_in_place(f, w, r, "packed"), IN_PLACE),
    ("restarted", 3, lambda f, w, r: rewritten_in_place(f, w, r, "restarted"), IN_PLACE),
    ("copied over", 3, lambda f, w, r: rewritten_in_place(f, w, r, "copied"), IN_PLACE),
    ("a FIFO put at the path", 3, fifo_put,
     {NOT_REGULAR: (ROUNDS, ROUNDS), REPLACED: (ROUNDS, ROUNDS)}),
]


def same_calls(follow, w):
    """Every call written shown once, in order; the last one last."""
    sentinel = w.new_calls(1)
    w.append(sentinel)
    if not follow.shown(sentinel[0]):
        return False
    follow.pump(0)
    want = [name(n) for n in w.written]
    got = follow.names
    if got == want:
        return True
    seen = set(got)
    missing = [x for x in want if x not in seen]
    twice = sorted({x for x in got if got.count(x) > 1}, key=str)
    return check(False, "%s: %d calls shown, %d written; never shown %s; shown twice %s; "
                 "first difference at %d" % (follow.label, len(got), len(want), missing[:8],
                                             twice[:8], next(i for i, (a, b) in enumerate(
                                                 zip(got + [None], want + [None])) if a != b)))


def notice(path, what):
    return "zelga: " + path + (what if what[0] == ":" else " " + what)


def right_notices(follow, counts):
    """Standard error holds those notices alone, each as often as it may."""
    lines = follow.notices()
    kinds = {what: [notice(follow.path, one) for one in what.split("|")] for what in counts}
    wrong = [line for line in lines if not any(line in texts for texts in kinds.values())]
    check(not wrong, "%s: notices %r" % (follow.label, wrong[:4]))
    for what, (least, most) in counts.items():
        n = sum(line in kinds[what] for line in lines)
        check(least <= n <= most, "%s: %d notices %r, not %d to %d"
              % (follow.label, n, what, least, most))


def test_cases(tmp, rng):
    for label, first, rounds, counts in CASES:
        directory = tempfile.mkdtemp(dir=tmp)
        w = Writer(os.path.join(directory, "HISTORY.DAT"), rng)
        w.append(w.new_calls(first))
        follow = Follow(label, w.path)
        try:
            if follow.shown(first - 1):
                rounds(follow, w, ROUNDS)
                if same_calls(follow, w):
                    right_notices(follow, counts)
        finally:
            follow.stop()


def test_missing_at_start(tmp, rng):
    """Fifty runs started at a path with no file, the file made as they
    start: its calls all shown once, whether made before the run looked
    or after."""
    for r in range(ROUNDS):
        directory = tempfile.mkdtemp(dir=tmp)
        w = Writer(os.path.join(directory, "HISTORY.DAT"), rng)
        follow = Follow("missing at the start, run %d" % r, w.path)
        try:
            if r % 2:
                follow.told(MISSING, 0)
            else:
                w.pause()
            w.append(w.new_calls(rng.randint(1, 4)))
            w.append(w.new_calls(rng.randint(0, 3)))
            if not same_calls(follow, w):
                return
            # Both, when the run saw the path empty (as it must have when
            # it said so before the file was made); else neither.
            seen = 1 if r % 2 else follow.said(MISSING)
            right_notices(follow, {MISSING: (seen, seen), APPEARED: (seen, seen)})
        finally:
            follow.stop()


def main():
    rng = random.Random(SEED)
    print("seed %d (FOLLOW_RACES_SEED)" % SEED)
    with tempfile.TemporaryDirectory(dir=os.environ.get("XDG_RUNTIME_DIR")) as tmp:
        test_cases(tmp, rng)
        test_missing_at_start(tmp, rng)
    return finish("follow races: all passed")


sys.exit(main())
