#!/usr/bin/python3
"""
pexhost as the door of a Linux BBS, through real parts: the caller's
telnet socket handed on as a descriptor (by --socket, or named by a
DOOR32.SYS drop file), and at the other end Debian's telnet client on a
pseudo-terminal whose screen a terminal emulator (pyte) renders, or a
scripted client that speaks telnet byte by byte.

What the caller must meet: every page fitting the window the client
says it has (or the drop file's length), no staircase, the clear that
wipes the client's own lines, colour only for a caller whose terminal
shows it, telnet's commands never taken for keys and refused when
unknown; the session given back when the caller's time is up or nothing
is pressed for too long (without a busy loop, and while output is
blocked too), a caller who hangs up, resets the line or shuts its side
taken as hanging up (while its output is blocked too, and its keys
typed meanwhile kept when it does not), and a BBS's SIGHUP ending the
session at once, on a socket and on a pseudo-terminal whose mode is
given back.

    door_test.py PEXHOST ZELGAPEX [GROUP...]

A GROUP (telnet, scripted, limits, hangups, signals, dropfiles) runs
only that group's cases, to run a failure again.
"""
import fcntl
import os
import re
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))

import pyte  # noqa: E402  (Debian's python3-pyte, which tools/deps installs)

from checks import fail, finish, report  # noqa: E402
from history import RECORD, call_name, numbered_call, write_numbered, write_records  # noqa: E402
from pty_session import PATIENCE, Session, mode_text, rendered  # noqa: E402

TELNET = "/usr/bin/telnet"

# A history long enough that its listing never fits the socket buffers.
LONG_HISTORY = 200000

# Far more than pexhost needs to wait seconds in poll(); a busy loop
# uses all of the time it waits.
CPU_MOST = 0.5

# How long after a limit pexhost ends a plug-in that has not come back.
BACKSTOP = 5

# A plug-in that breaks the host's rules (tests/rogue_plugin.cpp).
ROGUE = os.environ.get("ROGUE_PLUGIN", "")

# A BBS sends SIGHUP, then SIGTERM and SIGKILL this far apart.
SIGNAL_GAP = PATIENCE

IAC, DONT, DO, WONT, WILL, SB, GA, NOP, SE = 255, 254, 253, 252, 251, 250, 249, 241, 240
ECHO, SGA, TTYPE, NAWS = 1, 3, 24, 31
VERBS = {WILL: "WILL", WONT: "WONT", DO: "DO", DONT: "DONT"}

HELLO = bytes([IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, NAWS])
# A client's answer to it.
ACKS = bytes([IAC, DO, ECHO, IAC, DO, SGA, IAC, WILL, NAWS])

PROMPT = b"More ["
PROMPT_END = b",n,c]\r\n"  # the last of it, in the colour of the rest
LAST_WAIT = b"Press a key to continue"
DATE = "24/05/1996"
CALL = re.compile(rb"Call (\d+) ")

TIME_UP = b"Your time is up."
IDLE_WARNING = b"Are you still there?"
IDLE_END = b"No key was pressed for too long: the session ends."


def write_long_history(path, calls):
    """A history of `calls` calls, their numbers going round below 30000
    (a node number is a 16-bit word): for listings nobody reads to the end."""
    block = b"".join(numbered_call(i) for i in range(30000))
    return write_records(path, (block[:(min(calls, start + 30000) - start) * RECORD]
                                for start in range(0, calls, 30000)))


def naws(rows, cols=80):
    """IAC SB NAWS, its 0xFF bytes doubled as the protocol wants."""
    size = struct.pack(">HH", cols, rows).replace(b"\xff", b"\xff\xff")
    return bytes([IAC, SB, NAWS]) + size + bytes([IAC, SE])


def telnet_split(raw):
    """The data bytes of what was received (IAC IAC as 0xFF) and its
    commands: (verb, option), (SB, bytes) or (command,).  An IAC cut off
    at the end is left out until the rest comes."""
    data = bytearray()
    commands = []
    i, n = 0, len(raw)
    while i < n:
        b = raw[i]
        if b != IAC:
            data.append(b)
            i += 1
            continue
        if i + 1 >= n:
            break
        c = raw[i + 1]
        if c == IAC:
            data.append(IAC)
            i += 2
        elif c in VERBS:
            if i + 2 >= n:
                break
            commands.append((c, raw[i + 2]))
            i += 3
        elif c == SB:
            j, sub = i + 2, bytearray()
            while j + 1 < n and not (raw[j] == IAC and raw[j + 1] == SE):
                if raw[j] == IAC and raw[j + 1] == IAC:
                    j += 1
                sub.append(raw[j])
                j += 1
            if j + 1 >= n:
                break
            commands.append((SB, bytes(sub)))
            i = j + 2
        else:
            commands.append((c,))
            i += 2
    return bytes(data), commands


def command_text(command):
    if command[0] in VERBS:
        return "IAC %s %d" % (VERBS[command[0]], command[1])
    if command[0] == SB:
        return "IAC SB %r IAC SE" % command[1]
    return "IAC %d" % command[0]


def bare_lf(data):
    """Where a line ends in LF alone (a staircase on a caller's screen), or None."""
    for m in re.finditer(rb"\n", data):
        if m.start() == 0 or data[m.start() - 1] != 0x0D:
            return m.start()
    return None


# The drop files, as BBS packages write them (CR LF line ends).

def write_lines(path, lines):
    with open(path, "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in lines))
    return path


def door32_sys(tmp, comm, handle, emulation, minutes=60):
    return write_lines(os.path.join(tmp, "DOOR32.SYS"), [
        str(comm), str(handle), "115200", "Test BBS 1.0", "7", "Test Caller", "tester", "100",
        str(minutes), str(emulation), "3"])


def door_sys(tmp, seconds, graphics, lines):
    return write_lines(os.path.join(tmp, "DOOR.SYS"), [
        "COM1:", "115200", "8", "3", "115200", "Y", "Y", "Y", "Y", "Test Caller", "Here",
        "000-000-0000", "000-000-0000", "SECRET", "100", "12", "05/24/96", str(seconds),
        str(max(1, seconds // 60)), graphics, str(lines), "Y", "", "", "", "0", "0", "0", "0",
        "0", "0"])


def chain_txt(tmp, seconds, lines, ansi):
    return write_lines(os.path.join(tmp, "CHAIN.TXT"), [
        "7", "tester", "Test Caller", "", "30", "M", "0", "05/24/96", "80", str(lines), "100",
        "0", "0", str(ansi), "1", "%d.000" % seconds, "/bbs/gfiles", "/bbs/data", "/bbs/log",
        "115200", "1", "Test BBS", "Sysop", "0", "0", "0", "0", "0", "0", "8N1", "115200", "3"])


def until(done, patience=PATIENCE):
    """Looks at a state until done() holds; False after patience seconds."""
    deadline = time.monotonic() + patience
    while not done():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


class Door:
    """pexhost run as a BBS runs a door: a session of its own, the caller's
    socket inherited, standard error kept for the sysop's lines.  Reaped
    with os.wait4, for the CPU time it used."""

    def __init__(self, argv, pass_fds=()):
        self.err = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=self.err, pass_fds=pass_fds, start_new_session=True)
        self.pid = self.proc.pid
        self.status = None   # the exit status, or -N for death by signal N
        self.cpu = None      # user + system seconds

    def ended(self):
        if self.status is None:
            pid, status, usage = os.wait4(self.pid, os.WNOHANG)
            if pid:
                self.status = os.waitstatus_to_exitcode(status)
                self.cpu = usage.ru_utime + usage.ru_stime
                self.proc.returncode = self.status
        return self.status is not None

    def wait_end(self, patience=PATIENCE):
        return until(self.ended, patience)

    def sleeping(self):
        """Whether it sleeps in the kernel (a poll, say) rather than runs."""
        try:
            with open("/proc/%d/stat" % self.pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0] == "S"
        except OSError:
            return False

    def stderr(self):
        self.err.seek(0)
        return self.err.read()

    def stop(self):
        if not self.ended():
            os.kill(self.pid, signal.SIGKILL)
            self.wait_end()
        self.err.close()


def hang_up_as_a_bbs(pid, ended):
    """SIGHUP, then SIGTERM and SIGKILL a gap apart, until ended(): the
    signals it took."""
    sent = []
    for sig in (signal.SIGHUP, signal.SIGTERM, signal.SIGKILL):
        if ended():
            break
        os.kill(pid, sig)
        sent.append(sig.name)
        until(ended, SIGNAL_GAP)
    return sent


class Client:
    """A scripted telnet client on loopback TCP.  `line` is the host's end
    of the connection, to hand to pexhost and then close here."""

    def __init__(self, rcvbuf=0):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if rcvbuf:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        self.sock.connect(listener.getsockname())
        self.line, _ = listener.accept()
        listener.close()
        self.sock.setblocking(False)
        self.raw = bytearray()
        self.gone = False    # the host closed its end

    def handed_over(self):
        self.line.close()

    def receive(self):
        while not self.gone:
            try:
                data = self.sock.recv(65536)
            except BlockingIOError:
                return
            except ConnectionResetError:
                self.gone = True
                return
            if not data:
                self.gone = True
                return
            self.raw += data

    def until(self, done, patience=PATIENCE):
        """Reads until done() holds; False after patience seconds."""
        deadline = time.monotonic() + patience
        while True:
            self.receive()
            if done():
                return True
            if time.monotonic() > deadline:
                return False
            select.select([self.sock], [], [], 0.01)

    def unread(self):
        return struct.unpack("i", fcntl.ioctl(self.sock.fileno(), termios.FIONREAD, b"\0" * 4))[0]

    def send(self, data):
        self.sock.sendall(data)

    def data(self):
        return telnet_split(bytes(self.raw))[0]

    def commands(self):
        return telnet_split(bytes(self.raw))[1]

    def answer_hello(self, rows):
        """Waits for the host's offers and answers them as a client does,
        with a window of rows; False if they never came."""
        if not self.until(lambda: len(self.raw) >= len(HELLO)):
            return False
        self.send(ACKS + naws(rows))
        return True

    def shut(self):
        """Shuts its side of the connection and reads no more, as a client
        does that is going away."""
        self.sock.shutdown(socket.SHUT_WR)

    def reset(self):
        """Hangs up with a reset, as a line that breaks does."""
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.sock.close()

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass
        try:
            self.line.close()
        except OSError:
            pass


def door_on_client(argv, client):
    """pexhost started with the client's line as its only extra descriptor."""
    door = Door(argv, pass_fds=[client.line.fileno()])
    client.handed_over()
    return door


# What the caller's screen shows.

def coloured(screen):
    """Whether any cell of the screen is shown in other than the terminal's own colours."""
    return any(c.fg != "default" or c.bg != "default" or c.bold
               for row in screen.buffer.values() for c in row.values())


def page_problems(screen, page, calls):
    """What is wrong with the screen at page prompt `page`, `calls` being
    the call lines printed since the previous prompt: each must be on the
    screen, in order, at column 0, and the page must fill the screen (at
    most one row left over), so that it is as long as the screen is."""
    lines = screen.display
    cursor = screen.cursor.y
    problems = []
    prompt = PROMPT.decode()
    if screen.cursor.x != 0 or cursor == 0 or not lines[cursor - 1].startswith(prompt):
        problems.append("the prompt is not at the start of the row above the cursor")
    at = {}
    for n in calls:
        for y, line in enumerate(lines):
            if call_name(n) in line:
                at[n] = y
                break
    missing = [str(n) for n in calls if n not in at]
    if missing:
        problems.append("call %s not on the screen (the page is longer than the screen)"
                        % ", ".join(missing))
    crooked = [str(n) for n in calls if n in at and not lines[at[n]].startswith(DATE)]
    if crooked:
        problems.append("call %s not at column 0 (a staircase)" % ", ".join(crooked))
    shown = [at[n] for n in calls if n in at]
    if shown != sorted(shown) or len(set(shown)) != len(shown):
        problems.append("the calls are not shown in order, one to a row")
    if page == 1 or not shown:
        top = 0
    else:
        top = shown[0] - 1 if shown[0] > 0 and lines[shown[0] - 1].startswith(prompt) else shown[0]
    unused = screen.lines - (cursor - top + 1)
    if unused > 1:
        problems.append("%d of %d rows unused (the page is shorter than the screen)"
                        % (unused, screen.lines))
    return problems


def at_prompt(data, page=1):
    """Whether data ends at page prompt `page` (a bare LF at its end is
    left to the page's check, which sees the staircase)."""
    return data.count(PROMPT) >= page and data.endswith((PROMPT_END, PROMPT_END[:-2] + b"\n"))


class Pages:
    """The caller's screen fed as the bytes come, checked at each prompt."""

    def __init__(self, rows, cols):
        self.screen = pyte.Screen(cols, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.fed = 0
        self.page = 0

    def at_prompt(self, data):
        return at_prompt(data, self.page + 1)

    def check(self, data, colour):
        """The page up to the prompt data ends with; its problems."""
        self.page += 1
        new = data[self.fed:]
        self.fed = len(data)
        self.stream.feed(new)
        calls = [int(m.group(1)) for m in CALL.finditer(new)]
        problems = page_problems(self.screen, self.page, calls)
        if colour is not None and coloured(self.screen) != colour:
            problems.append("shown in colour" if not colour else "shown with no colour")
        return problems

    def resize(self, rows, cols):
        self.screen.resize(rows, cols)


def listed(data):
    return [int(m.group(1)) for m in CALL.finditer(data)]


# Debian's telnet on a pseudo-terminal.

class TelnetCase:
    def __init__(self, what, rows, cols, socket_by, emulation, options, keys, colour,
                 resize=None):
        self.what = what
        self.rows, self.cols = rows, cols
        self.socket_by = socket_by      # "option" or "DOOR32.SYS"
        self.emulation = emulation      # DOOR32.SYS line 10
        self.options = options
        self.keys = keys                # one for each page prompt, in order
        self.colour = colour
        self.resize = resize or {}      # prompt -> (rows, cols) from then on
        self.calls = rows * (len(keys) + 2)


TELNET_CASES = [
    TelnetCase("--socket, 80x24 resized to 80x30 at prompt 2, --color always", 24, 80,
               "option", None, ["--color", "always"], [b"s", b"\r", b"c"], True,
               resize={2: (30, 80)}),
    TelnetCase("DOOR32.SYS names the socket, ANSI, 100x40", 40, 100, "DOOR32.SYS", 1, [],
               [b"\r", b"s", b"n"], True),
    TelnetCase("DOOR32.SYS names the socket, ASCII, --color always, 80x24", 24, 80,
               "DOOR32.SYS", 0, ["--color", "always"], [b"S", b"C"], False),
]

TELNET_OWN = ("Trying", "Connected to", "Escape character")


def run_telnet(case, pexhost, plugin, tmp):
    problems = []
    history = write_numbered(os.path.join(tmp, "HISTORY.DAT"), case.calls)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(PATIENCE)
    port = listener.getsockname()[1]
    with Session([TELNET, "127.0.0.1", str(port)], case.rows, case.cols,
                 env={"TERM": "xterm"}) as s:
        try:
            line, _ = listener.accept()
        except socket.timeout:
            return ["telnet did not connect: %r" % bytes(s.out)]
        finally:
            listener.close()
        argv = [pexhost] + case.options
        if case.socket_by == "option":
            argv += ["--socket", str(line.fileno())]
        else:
            argv += ["--dropfile", door32_sys(tmp, 2, line.fileno(), case.emulation)]
        door = Door(argv + [plugin, history], pass_fds=[line.fileno()])
        line.close()
        try:
            pages = Pages(case.rows, case.cols)
            ended_early = case.keys[-1].lower() == b"n"
            for key in case.keys:
                if not s.until(lambda: pages.at_prompt(bytes(s.out)) or door.ended()):
                    problems.append("no prompt %d; the screen was sent %r"
                                    % (pages.page + 1, bytes(s.out[-200:])))
                    return problems
                if door.ended():
                    problems.append("ended (status %s) before prompt %d"
                                    % (door.status, pages.page + 1))
                    return problems
                data = bytes(s.out)
                for problem in pages.check(data, case.colour):
                    problems.append("prompt %d: %s\n%s" % (pages.page, problem,
                                                           rendered(pages.screen)))
                if pages.page == 1:
                    left = [t for t in TELNET_OWN if any(t in r for r in pages.screen.display)]
                    if left:
                        problems.append("the clear left telnet's %s on the screen:\n%s"
                                        % (", ".join(left), rendered(pages.screen)))
                if pages.page in case.resize:
                    rows, cols = case.resize[pages.page]
                    s.resize(rows, cols)
                    pages.resize(rows, cols)
                s.send(key)
            if not ended_early:
                if not s.until(lambda: s.out.rstrip().endswith(LAST_WAIT) or door.ended()):
                    problems.append("no last wait after C: %r" % bytes(s.out[-200:]))
                s.send(b"x")
            if not door.wait_end():
                problems.append("pexhost did not end after the last key")
            elif door.status != 0:
                problems.append("status %d, not 0; stderr %r" % (door.status, door.stderr()))
            elif door.stderr():
                problems.append("the sysop was told %r" % door.stderr())
            s.until(lambda: b"closed by foreign host" in s.out)
            want = list(range(len(listed(bytes(s.out))) if ended_early else case.calls))
            if listed(bytes(s.out)) != want:
                problems.append("listed %d calls, not %d in order, once each"
                                % (len(listed(bytes(s.out))), len(want)))
            if ended_early and len(want) >= case.calls:
                problems.append("N at the last prompt did not end the listing")
        finally:
            door.stop()
    return problems


def check_telnet(pexhost, plugin, tmp):
    if not os.access(TELNET, os.X_OK):
        fail("telnet", "%s is missing: tools/deps installs Debian's telnet" % TELNET)
        return
    for case in TELNET_CASES:
        report("telnet: " + case.what, run_telnet(case, pexhost, plugin, tmp))


# A scripted client, byte by byte.

TEXTS = r"""[ZELGA]
MSG1 = "Calls \xFF here"
MSG2 = "\n Total calls ="
MSG4 = Press a key to continue
MSG5 = "More "
MSG6 = Y
MSG7 = n
MSG8 = c
"""

SCRIPTED_ROWS = 17
# Sent after the answers to the host's offers (a window 255 wide, whose
# IAC is doubled in the subnegotiation), before the first prompt: an
# offer and a request the host does not know, whose option bytes are
# keys the prompt takes (N ends the run, C stops paging).
FIRST = bytes([IAC, WILL, ord("N"), IAC, DO, ord("C")])
# At each prompt, in turn; then N at the next, which ends the run.
AT_PROMPTS = [
    ("IAC NOP, Enter as CR NUL", bytes([IAC, NOP]) + b"\r\0"),
    ("IAC GA, Enter as CR LF", bytes([IAC, GA]) + b"\r\n"),
    ("a subnegotiation with N and C, then S",
     bytes([IAC, SB, TTYPE, 0]) + b"NC" + bytes([IAC, SE, IAC, NOP]) + b"s"),
]
WANT_FROM_HOST = [(WILL, ECHO), (WILL, SGA), (DO, NAWS), (DONT, ord("N")), (WONT, ord("C"))]


def check_scripted(pexhost, plugin, tmp):
    name = "scripted client"
    texts = os.path.join(tmp, "texts.ini")
    with open(texts, "w") as f:
        f.write(TEXTS)
    calls = SCRIPTED_ROWS * (len(AT_PROMPTS) + 3)
    history = write_numbered(os.path.join(tmp, "HISTORY.DAT"), calls)
    client = Client()
    door = door_on_client([pexhost, "--texts", texts, "--socket", str(client.line.fileno()),
                           plugin, history], client)
    try:
        if not client.until(lambda: len(client.raw) >= len(HELLO)):
            fail(name, "no offers from the host: %r" % bytes(client.raw))
            return
        if bytes(client.raw[:len(HELLO)]) != HELLO:
            fail(name, "the host began with %r, not IAC WILL ECHO, IAC WILL SGA, IAC DO NAWS"
                       % bytes(client.raw[:len(HELLO)]))
        client.send(ACKS + naws(SCRIPTED_ROWS, 255) + FIRST)
        pages = Pages(SCRIPTED_ROWS, 80)
        keys = AT_PROMPTS + [("N", b"N")]
        sent = "the answers to the offers, WILL N, DO C"
        for what, keys_sent in keys:
            if not client.until(lambda: pages.at_prompt(client.data()) or client.gone):
                fail(name, "no prompt %d after %s: the host sent %r"
                           % (pages.page + 1, sent, bytes(client.raw[-200:])))
                return
            if client.gone:
                fail(name, "the host ended before prompt %d, after %s (a command taken as N?), "
                           "status %s" % (pages.page + 1, sent,
                                          door.status if door.wait_end() else "none"))
                return
            for problem in pages.check(client.data(), False):
                fail(name, "prompt %d, %d rows said by NAWS: %s\n%s"
                           % (pages.page, SCRIPTED_ROWS, problem, rendered(pages.screen)))
            client.send(keys_sent)
            sent = what
        if not door.wait_end():
            fail(name, "N at prompt %d did not end the run" % len(keys))
        elif door.status != 0:
            fail(name, "status %d, not 0; stderr %r" % (door.status, door.stderr()))
        client.until(lambda: client.gone)
        data = client.data()
        if data.count(PROMPT) != len(keys):
            fail(name, "%d prompts for the %d answered: a command or Enter's second byte was "
                       "taken as a key" % (data.count(PROMPT), len(keys)))
        got = client.commands()
        want = WANT_FROM_HOST
        if sorted(got) != sorted(want):
            fail(name, "the host sent %s; it should send %s, once each"
                       % (", ".join(map(command_text, got)), ", ".join(map(command_text, want))))
        at = bare_lf(data)
        if at is not None:
            fail(name, "a bare LF at byte %d: %r" % (at, data[max(0, at - 40):at + 1]))
        if data.count(b"\x1b[2J") != 1 or data.count(b"\x1b[2J\x1b[H") != 1 or b"\f" in data:
            fail(name, "the clear is not ESC[2J ESC[H once: %r" % data[:40])
        if b"Calls \xff\xff here" not in bytes(client.raw):
            fail(name, "the title's 0xFF is not sent doubled: %r" % bytes(client.raw[:80]))
        if listed(data) != list(range(len(listed(data)))):
            fail(name, "the calls were not listed in order, once each")
    finally:
        door.stop()
        client.close()


# The caller's time and idle limits.

class LimitCase:
    def __init__(self, what, seconds, drop, options, end_line, sysop, warning=None, rogue=None):
        self.what = what
        self.seconds = seconds      # until the limit passes
        self.drop = drop            # fn(tmp) -> path, or None
        self.options = options
        self.end_line = end_line    # the caller's last line
        self.sysop = sysop          # in the sysop's line on standard error
        self.warning = warning      # the idle warning, before the end
        self.rogue = rogue          # the rogue plug-in's words, run in place of the listing


LIMIT_CASES = [
    LimitCase("CHAIN.TXT with 2 seconds left, no key pressed", 2,
              lambda tmp: chain_txt(tmp, 2, 24, 0), [], TIME_UP, b"the caller's time is up"),
    LimitCase("DOOR.SYS with 3 seconds left, no key pressed", 3,
              lambda tmp: door_sys(tmp, 3, "NG", 24), [], TIME_UP, b"the caller's time is up"),
    LimitCase("--idle 2, no key pressed", 2, None, ["--idle", "2"], IDLE_END,
              b"pressed no key for 2 seconds", warning=IDLE_WARNING),
    # A plug-in that never comes back to the host is ended BACKSTOP
    # seconds after the limit, the caller told as at a wait.
    LimitCase("CHAIN.TXT with 1 second left, the plug-in asleep", 1 + BACKSTOP,
              lambda tmp: chain_txt(tmp, 1, 24, 0), [], TIME_UP,
              b"the caller's time is up, and the plug-in did not return", rogue=["sleep"]),
    LimitCase("--idle 1, the plug-in asleep", 1 + BACKSTOP, None, ["--idle", "1"], IDLE_END,
              b"the plug-in called no host function for 1 seconds, and did not return",
              rogue=["sleep"]),
]


# The options of each: fn(tmp) -> options; what the sysop is told.
BLOCKED_CASES = [
    ("CHAIN.TXT with 2 seconds left", lambda tmp: ["--dropfile", chain_txt(tmp, 2, 24, 0)],
     b"the caller's time is up"),
    ("--idle 2", lambda tmp: ["--idle", "2"], b"the caller took no output for 2 seconds"),
]
# The most pexhost tries to write its last line to a caller.
GRACE = 3


def limit_problems(case, client, door):
    problems = []
    if not door.wait_end(case.seconds + PATIENCE):
        client.receive()
        return ["did not end: the host sent %r" % bytes(client.raw[-200:])]
    client.until(lambda: client.gone)
    data = client.data()
    if door.status != 124:
        problems.append("status %d, not 124; stderr %r" % (door.status, door.stderr()))
    if case.sysop not in door.stderr():
        problems.append("the sysop was told %r, with no %r" % (door.stderr(), case.sysop))
    if not data.endswith(b"\r\n" + case.end_line + b"\r\n"):
        problems.append("the caller's last line is not %r on a line of its own: %r"
                        % (case.end_line, data[-120:]))
    warned = data.find(IDLE_WARNING)
    if case.warning is None and warned >= 0:
        problems.append("warned of being idle")
    if case.warning is not None:
        prompt = data.find(PROMPT)
        again = data.find(PROMPT, warned)
        end = data.rfind(case.end_line)
        if not 0 <= prompt < warned < again < end:
            problems.append("not the prompt, the warning on a line of its own, the prompt "
                            "again and the end: %r" % data[-300:])
        elif data[warned - 2:warned] != b"\r\n":
            problems.append("the warning is not at the start of a line: %r" % data[-300:])
    at = bare_lf(data)
    if at is not None:
        problems.append("a bare LF: %r" % data[max(0, at - 40):at + 1])
    if door.cpu is not None and door.cpu > CPU_MOST:
        problems.append("used %.2f s of CPU in a wait of %d s (a busy loop?)"
                        % (door.cpu, case.seconds))
    return problems


def check_limits(pexhost, plugin, tmp, long_history):
    history = write_numbered(os.path.join(tmp, "HISTORY.DAT"), 60)
    for case in LIMIT_CASES:
        if case.rogue and not os.path.isfile(ROGUE):
            fail("limits: " + case.what, "ROGUE_PLUGIN names no file: %r" % ROGUE)
            continue
        client = Client()
        argv = [pexhost] + case.options + ["--socket", str(client.line.fileno())]
        if case.drop:
            argv += ["--dropfile", case.drop(tmp)]
        door = door_on_client(argv + ([ROGUE] + case.rogue if case.rogue else [plugin, history]),
                              client)
        try:
            if not client.answer_hello(24):
                fail("limits: " + case.what, "no offers from the host")
                continue
            for problem in limit_problems(case, client, door):
                fail("limits: " + case.what, problem)
        finally:
            door.stop()
            client.close()

    # A limit passing while the caller takes no output: the last line
    # cannot go out either, and the session still ends.
    for what, options, sysop in BLOCKED_CASES:
        what = "limits: %s, a long listing the caller stops reading" % what
        client = Client(rcvbuf=4096)
        door = door_on_client([pexhost, "--lines", "0", "--socket", str(client.line.fileno())]
                              + options(tmp) + [plugin, long_history], client)
        try:
            if not door.wait_end(2 + GRACE + PATIENCE):
                fail(what, "did not end while its output was blocked")
                continue
            if door.status != 124:
                fail(what, "status %d, not 124; stderr %r"
                     % (door.status, door.stderr()))
            if b"write error" in door.stderr() or sysop not in door.stderr():
                fail(what, "the sysop was told %r, not %r" % (door.stderr(), sysop))
            if door.cpu > CPU_MOST:
                fail(what, "used %.2f s of CPU, blocked (a busy loop?)" % door.cpu)
        finally:
            door.stop()
            client.close()


# The caller hanging up.

def output_blocked(client, door):
    """Output has come and is not read, and the host sleeps: in its wait
    for room.  Nothing is read here, or there would be room."""
    return until(lambda: client.unread() > 0 and door.sleeping())


HANGUP_CASES = [
    # what, the long history?, options, the client's receive buffer, the
    # moment to hang up at, (client, door) -> whether it came, how.  A
    # client that shuts its side is gone for the idle limit's 300 s too.
    ("the client closes at the first prompt", False, [], 0, "the prompt",
     lambda client, door: client.until(lambda: at_prompt(client.data())), Client.close),
    ("the client resets mid-output", True, ["--lines", "0"], 0, "64 KiB of output",
     lambda client, door: client.until(lambda: len(client.raw) >= 65536), Client.reset),
    ("the client shuts its side at the first prompt", False, [], 0, "the prompt",
     lambda client, door: client.until(lambda: at_prompt(client.data())), Client.shut),
    ("the client shuts its side while its output is blocked", True, ["--lines", "0"], 4096,
     "output blocked", output_blocked, Client.shut),
]


def check_hangups(pexhost, plugin, tmp, long_history):
    short = write_numbered(os.path.join(tmp, "HISTORY.DAT"), 60)
    for what, long, options, rcvbuf, moment, ready, hang_up in HANGUP_CASES:
        history = long_history if long else short
        client = Client(rcvbuf=rcvbuf)
        door = door_on_client([pexhost] + options + ["--socket", str(client.line.fileno()),
                                                     plugin, history], client)
        try:
            if not client.answer_hello(24):
                fail("hangups: " + what, "no offers from the host")
                continue
            if not ready(client, door):
                fail("hangups: " + what, "no %s to hang up at: %r"
                     % (moment, bytes(client.raw[-200:])))
                continue
            hang_up(client)
            if not door.wait_end():
                fail("hangups: " + what, "did not end after the hang-up")
                continue
            if door.status != 129:
                fail("hangups: " + what, "status %d, not 129; stderr %r"
                     % (door.status, door.stderr()))
            if door.stderr():
                fail("hangups: " + what, "the sysop was told %r" % door.stderr())
        finally:
            door.stop()
            client.close()


def check_keys_while_blocked(pexhost, plugin, long_history):
    """A key typed while the caller's output is blocked is still the
    caller's: it answers the last wait once the listing has gone out.
    Watching the line for its end while output waits loses no input."""
    what = "hangups: a key typed while output is blocked answers the last wait"
    client = Client(rcvbuf=4096)
    door = door_on_client([pexhost, "--lines", "0", "--socket", str(client.line.fileno()),
                           plugin, long_history], client)
    try:
        if not client.answer_hello(24) or not output_blocked(client, door):
            fail(what, "no output blocked: %r" % bytes(client.raw[-200:]))
            return
        client.send(b"x")
        if not client.until(lambda: client.gone, 12 * PATIENCE) or not door.wait_end():
            fail(what, "did not end: the host sent %r" % bytes(client.raw[-200:]))
            return
        if LAST_WAIT not in client.raw[-300:] or door.status != 0 or door.stderr():
            fail(what, "status %d, stderr %r, the host's last bytes %r"
                 % (door.status, door.stderr(), bytes(client.raw[-200:])))
    finally:
        door.stop()
        client.close()


# A BBS's signals.

def signal_problems(sent, status):
    if sent[:1] != ["SIGHUP"] or len(sent) > 1:
        return ["did not end at SIGHUP: it took %s" % ", ".join(sent or ["nothing"])]
    if status != -signal.SIGHUP:
        return ["ended with %s, not death by SIGHUP" % status]
    return []


def check_signals(pexhost, plugin, tmp, long_history):
    history = write_numbered(os.path.join(tmp, "HISTORY.DAT"), 60)

    # A socket door: what, the options, the client's receive buffer, the
    # moment the BBS hangs up (the client and the door at hand).
    cases = [
        ("signals: SIGHUP at the first prompt, socket door", [], 0, history,
         lambda client, door: client.answer_hello(24) and client.until(
             lambda: at_prompt(client.data())),
         "no prompt"),
        ("signals: SIGHUP while the caller takes no output, socket door", ["--lines", "0"], 4096,
         long_history, output_blocked, "no output blocked"),
    ]
    for what, options, rcvbuf, listed, ready, not_ready in cases:
        client = Client(rcvbuf=rcvbuf)
        door = door_on_client([pexhost] + options + ["--socket", str(client.line.fileno()),
                                                     plugin, listed], client)
        try:
            if not ready(client, door):
                fail(what, "%s: %r" % (not_ready, bytes(client.raw[-200:])))
            else:
                sent = hang_up_as_a_bbs(door.pid, door.ended)
                report(what, signal_problems(sent, door.status))
        finally:
            door.stop()
            client.close()

    what = "signals: SIGHUP at the first prompt, a door on a pseudo-terminal"
    drop = door32_sys(tmp, 0, 0, 1)
    with Session([pexhost, "--dropfile", drop, plugin, history], 24, 80,
                 env={"TERM": "xterm"}) as s:
        if not s.until(lambda: PROMPT in s.out and s.key_wait() or s.ended()) or s.ended():
            fail(what, "no key wait at the prompt: %r" % bytes(s.out[-200:]))
        else:
            sent = hang_up_as_a_bbs(s.proc.pid, s.ended)
            report(what, signal_problems(sent, s.status))
            after = s.mode()
            if after != s.before:
                fail(what, "the terminal's mode was not given back:\n  before %s\n"
                     "  after  %s" % (mode_text(s.before), mode_text(after)))


# The drop file's details reaching the caller's screen.

class DropCase:
    def __init__(self, what, drop, options, rows, colour):
        self.what = what
        self.drop = drop          # fn(tmp, socket fd) -> path
        self.options = options    # before the plug-in; "{fd}" is the socket
        self.rows = rows          # the page length the caller must get
        self.colour = colour


# The client says a window of this many rows; a drop file's length comes first.
CLIENT_ROWS = 30

DROP_CASES = [
    DropCase("DOOR32.SYS ANSI, the socket in the file: colour, the client's rows",
             lambda tmp, fd: door32_sys(tmp, 2, fd, 1), [], CLIENT_ROWS, True),
    DropCase("DOOR32.SYS ASCII, the socket in the file, --color always: no colour",
             lambda tmp, fd: door32_sys(tmp, 2, fd, 0), ["--color", "always"], CLIENT_ROWS,
             False),
    DropCase("DOOR.SYS page length 10, NG, --color always: no colour, 10 rows",
             lambda tmp, fd: door_sys(tmp, 3600, "NG", 10), ["--color", "always", "--socket",
                                                             "{fd}"], 10, False),
    DropCase("DOOR.SYS page length 12, GR: colour, 12 rows",
             lambda tmp, fd: door_sys(tmp, 3600, "GR", 12), ["--socket", "{fd}"], 12, True),
    DropCase("CHAIN.TXT screen length 15, ANSI: colour, 15 rows",
             lambda tmp, fd: chain_txt(tmp, 3600, 15, 1), ["--socket", "{fd}"], 15, True),
]


def check_drop_files(pexhost, plugin, tmp):
    history = write_numbered(os.path.join(tmp, "HISTORY.DAT"), 100)
    for case in DROP_CASES:
        client = Client()
        fd = client.line.fileno()
        options = [o.replace("{fd}", str(fd)) for o in case.options]
        door = door_on_client([pexhost] + options + ["--dropfile", case.drop(tmp, fd),
                                                      plugin, history], client)
        name = "dropfiles: " + case.what
        try:
            pages = Pages(case.rows, 80)
            if not client.answer_hello(CLIENT_ROWS) or not client.until(
                    lambda: pages.at_prompt(client.data()) or client.gone):
                fail(name, "no first prompt: %r" % bytes(client.raw[-200:]))
                continue
            if client.gone:
                fail(name, "ended at once: status %s, stderr %r" % (
                    door.status if door.wait_end() else "none", door.stderr()))
                continue
            for problem in pages.check(client.data(), case.colour):
                fail(name, "%s\n%s" % (problem, rendered(pages.screen)))
            client.send(b"n")
            if not door.wait_end():
                fail(name, "N did not end the run")
            elif door.status != 0:
                fail(name, "status %d, not 0; stderr %r" % (door.status, door.stderr()))
            elif door.stderr():
                fail(name, "the sysop was told %r (the drop file not read clean?)"
                     % door.stderr())
        finally:
            door.stop()
            client.close()


GROUPS = ["telnet", "scripted", "limits", "hangups", "signals", "dropfiles"]


def main():
    if len(sys.argv) < 3 or any(g not in GROUPS for g in sys.argv[3:]):
        print("usage: door_test.py PEXHOST ZELGAPEX [%s...]" % "|".join(GROUPS),
              file=sys.stderr)
        return 2
    pexhost, plugin = [os.path.abspath(a) for a in sys.argv[1:3]]
    groups = sys.argv[3:] or GROUPS
    with tempfile.TemporaryDirectory(prefix="zelga-door-") as tmp:
        long_history = None
        if {"limits", "hangups", "signals"} & set(groups):
            long_history = write_long_history(os.path.join(tmp, "LONG.DAT"), LONG_HISTORY)
        runs = {
            "telnet": lambda: check_telnet(pexhost, plugin, tmp),
            "scripted": lambda: check_scripted(pexhost, plugin, tmp),
            "limits": lambda: check_limits(pexhost, plugin, tmp, long_history),
            "hangups": lambda: (check_hangups(pexhost, plugin, tmp, long_history),
                                check_keys_while_blocked(pexhost, plugin, long_history)),
            "signals": lambda: check_signals(pexhost, plugin, tmp, long_history),
            "dropfiles": lambda: check_drop_files(pexhost, plugin, tmp),
        }
        for group in groups:
            runs[group]()
    return finish("pexhost as a door: telnet clients see every page fit, commands are no keys, "
                  "limits, hang-ups and SIGHUP end the session as they should")


if __name__ == "__main__":
    sys.exit(main())
