#!/usr/bin/python3
"""
Where zelga and pexhost find their texts, run from installed trees the
test lays out: copies of the programs in ROOT/usr/bin (whose system
configuration is ROOT/etc/zelga, as the package's /usr/bin has /etc)
and in ROOT/opt/bin (a plain prefix: ROOT/opt/etc/zelga), with a home
directory and an XDG_CONFIG_HOME of the test's.

zelga: --texts, else $XDG_CONFIG_HOME/zelga/zelga.ini (an absolute one;
else ~/.config/zelga/zelga.ini), else the tree's zelga.ini; the first
file found is the only one read, keys it leaves out keep the built-in
texts; a malformed file is status 65 and a file that cannot be read 66,
with nothing listed.  pexhost: --texts, else beside the plug-in, else
the tree's zelgapex.ini, else its built-in English.  A file of the search
that cannot be reached (behind a directory the user cannot search, or
under a regular file) is one that is not there; a --texts file that
cannot be reached is an error.  The cases that lay out modes are run as
a user whom the modes bind: nobody, through setpriv, when the test runs
as root.  samples/es.ini gives the console's own output
byte for byte, and en.ini and es.ini serve both editions.  On a pseudo-
terminal the prompt shows the texts' letters but takes the design's keys.

    texts_search_test.py ZELGA PEXHOST PLUGIN SAMPLES
"""
import os
import pwd
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from checks import check, finish  # noqa: E402
from history import write_calls  # noqa: E402
from pty_session import Session  # noqa: E402

SPANISH = {"MSG2": b"\n Total llamadas =", "MSG4": b"Pulsa una tecla para continuar"}
USER = b'[ZELGA]\nMSG2 = "\\n Calls of the user ="\nMSG4 = User key\n'
XDG = b'[zelga]\nmsg2 = "\\n Calls of XDG ="\nmsg4 = XDG key\n'
SYSTEM = b'[ZELGA]\nMSG2 = "\\n Calls of the system ="\nMSG4 = System key\n'
ONLY_TOTAL = b'[ZELGA]\nMSG2 = "\\n Only the total ="\n'
MALFORMED = b'[ZELGA]\nMSG2 = "\\n Total\nMSG4 = ok\n'


class Tree:
    """ROOT with the programs copied into ROOT/usr and ROOT/opt."""

    def __init__(self, root, zelga, pexhost, plugin):
        self.root = root
        for prefix in ("usr", "opt"):
            os.makedirs(os.path.join(root, prefix, "bin"))
            os.makedirs(os.path.join(root, prefix, "lib", "zelga"))
            shutil.copy2(zelga, os.path.join(root, prefix, "bin", "zelga"))
            shutil.copy2(pexhost, os.path.join(root, prefix, "bin", "pexhost"))
            shutil.copy2(plugin, os.path.join(root, prefix, "lib", "zelga", "zelgapex.pex"))
        self.home = os.path.join(root, "home")
        self.xdg = os.path.join(root, "xdg")
        self.history = os.path.join(root, "h.dat")
        self.write_history(3)
        self.locked = []
        self.unprivileged = self.find_unprivileged()

    def find_unprivileged(self):
        """(The words that run a program as a user whom modes bind, None),
        or (None, why there are none): root reads and searches whatever
        the modes say."""
        if os.geteuid() != 0:
            return [], None
        try:
            nobody = pwd.getpwnam("nobody")
        except KeyError:
            return None, "no user nobody"
        setpriv = shutil.which("setpriv")
        if setpriv is None:
            return None, "no setpriv (util-linux)"
        words = [setpriv, "--reuid=%d" % nobody.pw_uid, "--regid=%d" % nobody.pw_gid,
                 "--clear-groups"]
        os.chmod(self.root, 0o755)
        probe = subprocess.run(words + [self.path("usr/bin/zelga"), "--version"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=30)
        if probe.returncode != 0:
            return None, "nobody cannot run %s: %r" % (self.path("usr/bin/zelga"), probe.stderr)
        return words, None

    def write_history(self, calls):
        write_calls(self.history, [((1996, 5, 24, 9, 5), (2, 341, n, 0), b"Call %d" % n)
                                   for n in range(calls)])

    def path(self, relative):
        return os.path.join(self.root, relative)

    def unlock(self):
        """The modes of the last layout undone, so that it can be removed."""
        for p in self.locked:
            if os.path.lexists(p):
                os.chmod(p, 0o755 if os.path.isdir(p) else 0o644)
        self.locked = []

    def lay_out(self, files):
        """Only the texts files given: {relative path: bytes, None for a
        directory, a mode for a path laid out otherwise (given after what
        it holds), or (bytes, mode)}.  The modes are set last."""
        self.unlock()
        for d in ("home", "xdg", "etc", "opt/etc", "usr/lib/zelga/zelgapex.ini"):
            p = self.path(d)
            if os.path.isdir(p):
                shutil.rmtree(p)
            elif os.path.exists(p):
                os.remove(p)
        os.makedirs(self.home)
        modes = []
        for relative, data in files.items():
            p = self.path(relative)
            if isinstance(data, int):
                modes.append((p, data))
                continue
            if isinstance(data, tuple):
                data, mode = data
                modes.append((p, mode))
            os.makedirs(os.path.dirname(p), exist_ok=True)
            if data is None:
                os.makedirs(p)
            else:
                with open(p, "wb") as f:
                    f.write(data)
        for p, mode in modes:
            os.chmod(p, mode)
            self.locked.append(p)

    def run(self, argv, env, keys=b""):
        environment = {k: v for k, v in os.environ.items() if k not in ("XDG_CONFIG_HOME",)}
        environment["HOME"] = self.home
        environment.update(env)
        # A home the user cannot enter is left to the program to find.
        cwd = self.home if os.access(self.home, os.X_OK) else self.root
        if self.locked:
            argv = self.unprivileged[0] + argv
        p = subprocess.run(argv, input=keys, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           env=environment, cwd=cwd, timeout=30)
        return p.returncode, p.stdout, p.stderr


def total_and_key(out):
    """The total line's label and the press-a-key text of a listing."""
    lines = out.split(b"\n")
    label = None
    for i, line in enumerate(lines):
        if line.rstrip().endswith(b" 3") and i > 0 and lines[i - 1] == b"":
            label = b"\n" + line[:line.rstrip().rfind(b" ")]
    key = out.rstrip(b"\n").split(b"\n")[-1].strip()
    return label, key


def zelga_cases(t):
    """(what, files, env, options, status, label, key, error)."""
    usr = "usr/bin/zelga"
    user = "home/.config/zelga/zelga.ini"
    xdg = "xdg/zelga/zelga.ini"
    system = "etc/zelga/zelga.ini"
    spanish = (SPANISH["MSG2"], SPANISH["MSG4"])
    yield ("no file anywhere: the built-in texts", usr, {}, {}, [], 0, *spanish, b"")
    yield ("the system's only", usr, {system: SYSTEM}, {}, [], 0,
           b"\n Calls of the system =", b"System key", b"")
    yield ("a plain prefix's system file", "opt/bin/zelga", {"opt/etc/zelga/zelga.ini": SYSTEM,
                                                            system: USER}, {}, [], 0,
           b"\n Calls of the system =", b"System key", b"")
    yield ("the user's before the system's", usr, {user: USER, system: SYSTEM}, {}, [], 0,
           b"\n Calls of the user =", b"User key", b"")
    yield ("XDG_CONFIG_HOME's before ~/.config", usr, {xdg: XDG, user: USER, system: SYSTEM},
           {"XDG_CONFIG_HOME": t.xdg}, [], 0, b"\n Calls of XDG =", b"XDG key", b"")
    yield ("XDG_CONFIG_HOME without the file: ~/.config is not looked at", usr,
           {user: USER, system: SYSTEM}, {"XDG_CONFIG_HOME": t.xdg}, [], 0,
           b"\n Calls of the system =", b"System key", b"")
    for value in ("", "xdg"):
        yield ("XDG_CONFIG_HOME %r (empty or relative): ~/.config" % value, usr,
               {xdg: XDG, "home/xdg/zelga/zelga.ini": XDG, user: USER}, {"XDG_CONFIG_HOME": value},
               [], 0, b"\n Calls of the user =", b"User key", b"")
    yield ("--texts before all", usr, {xdg: XDG, user: USER, system: SYSTEM, "mine.ini": ONLY_TOTAL},
           {"XDG_CONFIG_HOME": t.xdg}, ["--texts", t.path("mine.ini")], 0,
           b"\n Only the total =", SPANISH["MSG4"], b"")
    yield ("--texts=FILE", usr, {"mine.ini": USER}, {}, ["--texts=" + t.path("mine.ini")], 0,
           b"\n Calls of the user =", b"User key", b"")
    yield ("keys left out keep the built-in texts, not the next file's", usr,
           {user: ONLY_TOTAL, system: SYSTEM}, {}, [], 0, b"\n Only the total =",
           SPANISH["MSG4"], b"")
    yield ("an empty user file is found: the built-in texts", usr, {user: b"", system: SYSTEM},
           {}, [], 0, *spanish, b"")
    yield ("another section only: the built-in texts", usr,
           {user: b"[PEXHOST]\nMSG2 = nothing of ours\n"}, {}, [], 0, *spanish, b"")
    yield ("a malformed user file", usr, {user: MALFORMED, system: SYSTEM}, {}, [], 65, None,
           None, b"zelga: " + t.path(user).encode() + b":2: missing closing quote\n")
    yield ("a malformed system file", usr, {system: MALFORMED}, {}, [], 65, None, None,
           b"zelga: " + t.path(system).encode() + b":2: missing closing quote\n")
    yield ("--texts of a file that is not there", usr, {user: USER}, {},
           ["--texts", t.path("none.ini")], 66, None, None,
           b"zelga: cannot read " + t.path("none.ini").encode() +
           b": No such file or directory\n")
    yield ("a directory where the user's file goes", usr, {user: None, system: SYSTEM}, {}, [],
           66, None, None, b"zelga: cannot read " + t.path(user).encode() + b": Is a directory\n")
    # A file that cannot be reached is not there: the search goes on.
    system_texts = (b"\n Calls of the system =", b"System key", b"")
    yield ("a home the user cannot search: the system's", usr,
           {user: USER, system: SYSTEM, "home": 0o000}, {}, [], 0, *system_texts)
    yield ("~/.config/zelga the user can list but not search: the system's", usr,
           {user: USER, system: SYSTEM, "home/.config/zelga": 0o644}, {}, [], 0, *system_texts)
    yield ("HOME a regular file: the system's", usr, {system: SYSTEM}, {"HOME": t.history}, [],
           0, *system_texts)
    yield ("XDG_CONFIG_HOME a regular file: the system's", usr,
           {"xdg": b"[ZELGA]\n", user: USER, system: SYSTEM}, {"XDG_CONFIG_HOME": t.xdg}, [], 0,
           *system_texts)
    yield ("XDG_CONFIG_HOME/zelga a regular file: the system's", usr,
           {"xdg/zelga": XDG, system: SYSTEM}, {"XDG_CONFIG_HOME": t.xdg}, [], 0, *system_texts)
    yield ("a system directory the user cannot search: the built-in texts", usr,
           {system: SYSTEM, "etc/zelga": 0o000}, {}, [], 0, *spanish, b"")
    # A file that is there but cannot be read, and --texts's file, are errors.
    yield ("a user file that cannot be read", usr, {user: (USER, 0o000), system: SYSTEM}, {}, [],
           66, None, None,
           b"zelga: cannot read " + t.path(user).encode() + b": Permission denied\n")
    yield ("--texts in a directory the user cannot search", usr,
           {"home/locked/mine.ini": USER, "home/locked": 0o000, system: SYSTEM}, {},
           ["--texts", t.path("home/locked/mine.ini")], 66, None, None,
           b"zelga: cannot read " + t.path("home/locked/mine.ini").encode() +
           b": Permission denied\n")
    yield ("--texts under a regular file", usr, {system: SYSTEM}, {},
           ["--texts", t.history + "/mine.ini"], 66, None, None,
           b"zelga: cannot read " + t.history.encode() + b"/mine.ini: Not a directory\n")


def runnable(t, what, files):
    """Whether the case can be run: one that lays out modes needs a user
    whom they bind."""
    modes = any(isinstance(v, (int, tuple)) for v in files.values())
    if modes and t.unprivileged[0] is None:
        print("SKIPPED: %s: %s" % (what, t.unprivileged[1]))
        return False
    return True


def check_zelga(t):
    for what, program, files, env, options, status, label, key, error in zelga_cases(t):
        if not runnable(t, what, files):
            continue
        t.lay_out(files)
        rc, out, err = t.run([t.path(program)] + options + [t.history], env)
        check(rc == status, "zelga, %s: status %d, not %d (%r)" % (what, rc, status, err))
        check(err == error, "zelga, %s: stderr %r, not %r" % (what, err, error))
        if status != 0:
            check(out == b"", "zelga, %s: listed %r" % (what, out[:200]))
            continue
        shown = total_and_key(out)
        check(shown == (label, key), "zelga, %s: shows %r, not %r" % (what, shown, (label, key)))

    # The rows and the statistics show no texts, but the file's [DEFAULTS]
    # would set how they are written: a broken file is told, not skipped.
    t.lay_out({"home/.config/zelga/zelga.ini": MALFORMED})
    for options in (["--format", "json"], ["--stats", "--format", "csv"]):
        rc, out, err = t.run([t.path("usr/bin/zelga")] + options + [t.history], {})
        check(rc == 65 and out == b"" and b"zelga.ini:" in err,
              "zelga %s with a malformed texts file: status %d, %r" % (" ".join(options), rc, err))


def check_samples(t, samples):
    """es.ini is the console's own texts; both files serve both editions."""
    t.lay_out({})
    zelga = t.path("usr/bin/zelga")
    es = os.path.join(samples, "es.ini")
    en = os.path.join(samples, "en.ini")
    rc, builtin, _ = t.run([zelga, t.history], {})
    rc2, from_es, err = t.run([zelga, "--texts", es, t.history], {})
    check(rc == rc2 == 0 and builtin == from_es and err == b"",
          "zelga --texts es.ini differs from the built-in texts")
    rc, out, err = t.run([zelga, "--texts", en, t.history], {})
    check(rc == 0 and total_and_key(out) == (b"\n Total calls =", b"Press a key to continue"),
          "zelga --texts en.ini: %r" % out[-120:])
    pexhost = t.path("usr/bin/pexhost")
    for ini, title, total in ((en, b"Recent calls to this system", b"Total calls = 3"),
                              (es, b"Ultimas llamadas a este sistema", b"Total llamadas = 3")):
        rc, out, err = t.run([pexhost, "--color", "never", "--texts", ini, "zelgapex", t.history],
                             {}, b"cx")
        check(rc == 0 and title in out and total in out and err == b"",
              "pexhost --texts %s: status %d, %r, %r" % (os.path.basename(ini), rc, out[:200], err))


def check_pexhost(t):
    beside = "usr/lib/zelga/zelgapex.ini"
    system = "etc/zelga/zelgapex.ini"
    title = b"[ZELGA]\nMSG1 = %s\nMSG2 = Sum\n"
    builtin = b"                          Recent calls to this system"
    no_file = (b"pexhost: no texts file for %s at %s or %s: the plug-in gets the built-in English"
               b" texts\n" % (t.path("usr/lib/zelga/zelgapex.pex").encode(),
                             t.path(beside).encode(), t.path(system).encode()))
    cases = [
        ("the system's", {system: title % b"System"}, [], 0, b"System", b""),
        ("beside before the system's", {beside: title % b"Beside", system: title % b"System"},
         [], 0, b"Beside", b""),
        ("--texts before both", {beside: title % b"Beside", system: title % b"System",
                                 "mine.ini": title % b"Mine"},
         ["--texts", t.path("mine.ini")], 0, b"Mine", b""),
        ("none: the built-in English texts, and said where the file was looked for (the"
         " paths made from pexhost's own without a ..)", {}, [], 0, builtin, no_file),
        ("a malformed system file", {system: MALFORMED}, [], 65, None,
         b"pexhost: %s:2: missing closing quote\n" % t.path(system).encode()),
        # A file that cannot be reached is not there.
        ("a system directory the user cannot search: the built-in English texts",
         {system: title % b"System", "etc/zelga": 0o000}, [], 0, builtin, no_file),
        ("etc/zelga a regular file: the built-in English texts", {"etc/zelga": b""}, [], 0,
         builtin, no_file),
        # A file that is there but cannot be read, and --texts's file, are errors.
        ("a system file that cannot be read", {system: (title % b"System", 0o000)}, [], 66, None,
         b"pexhost: cannot read %s: Permission denied\n" % t.path(system).encode()),
        ("--texts under a regular file", {system: title % b"System"},
         ["--texts", t.history + "/mine.ini"], 66, None,
         b"pexhost: cannot read %s/mine.ini: Not a directory\n" % t.history.encode()),
    ]
    for what, files, options, status, shown, error in cases:
        if not runnable(t, what, files):
            continue
        t.lay_out(files)
        rc, out, err = t.run([t.path("usr/bin/pexhost"), "--color", "never"] + options +
                             ["zelgapex", t.history], {}, b"cx")
        check(rc == status, "pexhost, %s: status %d, not %d (%r)" % (what, rc, status, err))
        check(err == error, "pexhost, %s: stderr %r, not %r" % (what, err, error))
        if status == 0:
            first = out.split(b"\n")[0].lstrip(b"\f")
            check(first == shown, "pexhost, %s: title %r, not %r" % (what, first, shown))


def check_prompt_keys(t):
    """The prompt shows the file's letters; N, C and S still do what they do."""
    t.lay_out({"home/.config/zelga/zelga.ini":
               b'[ZELGA]\nMSG5 = "Weiter "\nMSG6 = W\nMSG7 = x\nMSG8 = z\n'})
    t.write_history(40)
    prompt = b"Weiter [W,x,z]"
    for key, pages, what in ((b"s", 2, "S: the next page"), (b"n", 1, "N: stops"),
                             (b"c", 1, "C: on without prompts")):
        with Session([t.path("usr/bin/zelga"), t.history], 12, 80,
                     env={"TERM": "xterm", "HOME": t.home, "XDG_CONFIG_HOME": None}) as s:
            ok = s.until(lambda: s.out.count(prompt) == 1 and s.key_wait())
            check(ok, "the prompt %r on the screen: %r" % (prompt, bytes(s.out[-200:])))
            if not ok:
                continue
            s.send(key)
            if key == b"s":
                ok = s.until(lambda: s.out.count(prompt) == 2 and s.key_wait())
                check(ok, "%s: no second prompt" % what)
                s.send(b"n")
            if key == b"c":
                check(s.until(lambda: b"Pulsa una tecla" in s.out and s.key_wait()),
                      "%s: no press-a-key line" % what)
                s.send(b"x")
            check(s.wait_end() and s.status == 0, "%s: status %r" % (what, s.status))
            check(s.out.count(prompt) == pages,
                  "%s: %d prompts, not %d" % (what, s.out.count(prompt), pages))
            if key == b"c":
                check(b"Call 39 " in s.out, "%s: not every call listed" % what)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    zelga, pexhost, plugin, samples = map(os.path.abspath, sys.argv[1:])
    # Whoever runs the cases that lay out modes must reach the rest.
    os.umask(0o022)
    with tempfile.TemporaryDirectory() as tmp:
        t = Tree(tmp, zelga, pexhost, plugin)
        try:
            check_zelga(t)
            check_samples(t, samples)
            check_pexhost(t)
            check_prompt_keys(t)
        finally:
            t.unlock()
    return finish("texts search: all passed")


if __name__ == "__main__":
    sys.exit(main())
