"""
binkd nodes on the loopback interface, for the tests that read what real
mailers log: each node a scratch directory of its own with its binkd.cfg
(the log, at loglevel 4 unless told, its addresses, its system name,
sysop and location, its ports, inbounds and outbound, and the peers it
knows with their passwords), started as a server, polling another node as a client
run that ends when its queue is empty, files queued for a peer in a
.flo, and stopped with SIGTERM; and a caller that is no binkd, whose
system name can be any bytes.  Every wait has a limit: a node that
never listens or a run that never ends fails the test instead of hanging
it.  Also the lines of a log, parsed.
"""
import ctypes
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time

BINKD = shutil.which("binkd") or ("/usr/sbin/binkd" if os.access("/usr/sbin/binkd", os.X_OK)
                                  else None)

# How long a server may take to listen, a client run to end, a server to stop.
LISTEN_PATIENCE = 15
POLL_PATIENCE = 60
STOP_PATIENCE = 15

ADDRESS = re.compile(r"^(\d+):(\d+)/(\d+)(?:\.(\d+))?(?:@(\w+))?$")


def _ended_with_test():
    """In the child before binkd starts: SIGTERM (which binkd ends on,
    its own children with it) when the test's process dies, even by
    SIGKILL, so that no node outlives a test killed at its timeout."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)


class BinkdError(Exception):
    """A node that did not do what the test asked of it in time."""


def free_port():
    """A TCP port of 127.0.0.1 that nothing listens on now."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def parse_address(address):
    """(zone, net, node, point, domain) of "Z:N/F[.P][@domain]"."""
    m = ADDRESS.match(address)
    if not m:
        raise ValueError("not a FidoNet address: %r" % address)
    zone, net, node, point, domain = m.groups()
    return int(zone), int(net), int(node), int(point or 0), domain or "fidonet"


def flo_name(address):
    """The outbound file name of a node's file list: hex net and node
    (2:5020/2 is 139c0002.flo); a point's list is in NNNNFFFF.pnt/."""
    _, net, node, point, _ = parse_address(address)
    base = "%04x%04x" % (net, node)
    if point:
        return os.path.join(base + ".pnt", "%08x.flo" % point)
    return base + ".flo"


def quoted(text):
    """text as binkd.cfg reads a quoted value: bytes kept, the quote and
    the backslash escaped."""
    return b'"' + text.replace(b"\\", b"\\\\").replace(b'"', b'\\"') + b'"'


class Node:
    """One binkd node: its directory, its configuration and its runs."""

    def __init__(self, root, label, addresses, sysname=b"", sysop=b"Sysop", location=b"Here",
                 extra=(), loglevel=4):
        self.label = label
        self.addresses = list(addresses)
        self.sysname = sysname or b"Node " + label.encode()
        self.sysop, self.location = sysop, location
        self.extra = list(extra)          # more binkd.cfg lines, as bytes
        self.loglevel = loglevel
        self.dir = os.path.join(root, label)
        self.port = free_port()
        self.peers = []                   # (address, host:port, password)
        self.server = None
        for sub in ("in", "insecure", "tmp", "out"):
            os.makedirs(os.path.join(self.dir, sub), exist_ok=True)
        self.cfg = os.path.join(self.dir, "binkd.cfg")
        self.log = os.path.join(self.dir, "binkd.log")

    @property
    def main(self):
        return self.addresses[0]

    def knows(self, other, password, address=None):
        """Adds a node line for other (a Node, or a port nothing listens
        on given as an int) under its main address, or address."""
        port = other.port if isinstance(other, Node) else other
        self.peers.append((address or other.main, "127.0.0.1:%d" % port, password))

    def write_config(self):
        """binkd.cfg of the node as it stands."""
        p = lambda *parts: os.path.join(self.dir, *parts)  # noqa: E731
        lines = [
            b"log " + p("binkd.log").encode(),
            b"loglevel %d" % self.loglevel,
            b"conlog 0",
            b"domain fidonet " + p("out").encode() + b" 2",
            b"address " + " ".join(self.addresses).encode(),
            b"sysname " + quoted(self.sysname),
            b"sysop " + quoted(self.sysop),
            b"location " + quoted(self.location),
            b"nodeinfo 115200,TCP,BINKP",
            b"iport %d" % self.port,
            b"oport %d" % self.port,
            b"timeout 20s",
            b"inbound " + p("in").encode(),
            b"inbound-nonsecure " + p("insecure").encode(),
            b"temp-inbound " + p("tmp").encode(),
            b"pid-file " + p("binkd.pid").encode(),
        ] + self.extra
        for address, host, password in self.peers:
            lines.append(("node %s %s %s" % (address, host, password)).encode())
        with open(self.cfg, "wb") as f:
            f.write(b"\n".join(lines) + b"\n")

    def log_text(self):
        """The node's log as bytes (b"" before its first line)."""
        try:
            with open(self.log, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def start(self):
        """Runs the node as a server until stop(); returns once its log
        says it listens."""
        self.write_config()
        out = open(os.path.join(self.dir, "server.out"), "ab")
        self.server = subprocess.Popen([BINKD, self.cfg], stdin=subprocess.DEVNULL, stdout=out,
                                       stderr=subprocess.STDOUT, cwd=self.dir,
                                       start_new_session=True, preexec_fn=_ended_with_test)
        out.close()
        deadline = time.monotonic() + LISTEN_PATIENCE
        while b"servmgr listen" not in self.log_text():
            if self.server.poll() is not None:
                raise BinkdError("%s: binkd ended (status %d) before it listened:\n%s"
                                 % (self.label, self.server.returncode, self.tail()))
            if time.monotonic() > deadline:
                self.kill()
                raise BinkdError("%s: not listening after %ds:\n%s"
                                 % (self.label, LISTEN_PATIENCE, self.tail()))
            time.sleep(0.02)

    def queue(self, to, path, kill=False):
        """Queues the file at path for the node at address to (sent and
        kept, or with kill sent and deleted: "^" in the .flo)."""
        flo = os.path.join(self.dir, "out", flo_name(to))
        os.makedirs(os.path.dirname(flo), exist_ok=True)
        with open(flo, "a") as f:
            f.write(("^" if kill else "") + path + "\n")

    def poll(self, address, wait=True):
        """A client run that calls address and ends when the queue is
        empty; with wait, waits for it and returns its status, else
        returns the running process (see finish())."""
        self.write_config()
        out = open(os.path.join(self.dir, "client.out"), "ab")
        proc = subprocess.Popen([BINKD, "-p", "-P", address, self.cfg], stdin=subprocess.DEVNULL,
                                stdout=out, stderr=subprocess.STDOUT, cwd=self.dir,
                                start_new_session=True, preexec_fn=_ended_with_test)
        out.close()
        return self.finish(proc) if wait else proc

    def finish(self, proc):
        """The status of a client run, killed if it does not end in time."""
        try:
            return proc.wait(POLL_PATIENCE)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            raise BinkdError("%s: a poll still running after %ds:\n%s"
                             % (self.label, POLL_PATIENCE, self.tail()))

    def stop(self):
        """Ends the server with SIGTERM (SIGKILL if it will not go) and
        waits for it."""
        if not self.server or self.server.poll() is not None:
            return
        os.killpg(self.server.pid, signal.SIGTERM)
        try:
            self.server.wait(STOP_PATIENCE)
        except subprocess.TimeoutExpired:
            self.kill()
            raise BinkdError("%s: still running %ds after SIGTERM" % (self.label, STOP_PATIENCE))

    def kill(self):
        if self.server and self.server.poll() is None:
            os.killpg(self.server.pid, signal.SIGKILL)
            self.server.wait()

    def tail(self, lines=15):
        return b"\n".join(self.log_text().splitlines()[-lines:]).decode("utf-8", "replace")


# binkp's frames: a 16-bit length, its top bit set for a command, whose
# first byte is the command's number.
M_NUL, M_ADR, M_PWD, M_OK, M_EOB, M_ERR, M_BSY = 0, 1, 2, 4, 5, 7, 8


def _frame(command, data):
    data = bytes([command]) + data
    return (0x8000 | len(data)).to_bytes(2, "big") + data


def _read_frame(sock):
    """(command or None for a data frame, bytes); None at the end."""
    head = b""
    while len(head) < 2:
        got = sock.recv(2 - len(head))
        if not got:
            return None
        head += got
    size = int.from_bytes(head, "big") & 0x7FFF
    body = b""
    while len(body) < size:
        got = sock.recv(size - len(body))
        if not got:
            return None
        body += got
    if head[0] & 0x80:
        return body[0], body[1:]
    return None, body


def binkp_call(port, address, sysname, sysop=b"", location=b"", mailer=b"raw/1.0 binkp/1.0",
               password=b"-", patience=20):
    """A session with the node listening on port by a caller that is no
    binkd: the SYS, ZYZ, LOC and VER it sends are any bytes (binkd.cfg
    cannot hold some).  No files; returns the commands the node sent."""
    got = []
    with socket.create_connection(("127.0.0.1", port), timeout=patience) as sock:
        for text in (b"SYS " + sysname, b"ZYZ " + sysop, b"LOC " + location, b"VER " + mailer):
            sock.sendall(_frame(M_NUL, text))
        sock.sendall(_frame(M_ADR, address.encode()) + _frame(M_PWD, password))
        sent_eob = False
        while True:
            frame = _read_frame(sock)
            if frame is None:
                break
            got.append(frame)
            if frame[0] in (M_ERR, M_BSY):
                break
            if frame[0] == M_OK and not sent_eob:
                sock.sendall(_frame(M_EOB, b""))
                sent_eob = True
            if frame[0] == M_EOB and sent_eob:
                break
    return got


class Network:
    """Nodes in one scratch directory, all stopped and removed at close()
    (unless keep is set: then the directory is left for a look)."""

    def __init__(self, keep=False):
        self.root = tempfile.mkdtemp(prefix="zelga-binkd-")
        self.nodes = []
        self.keep = keep

    def node(self, label, addresses, **kw):
        n = Node(self.root, label, addresses, **kw)
        self.nodes.append(n)
        return n

    def file(self, name, size):
        """A file of size bytes to send, its bytes different per file."""
        path = os.path.join(self.root, "files", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write((name.encode() + b"\n") * (size // (len(name) + 1)))
            f.write(b"." * (size % (len(name) + 1)))
        return path

    def stop(self):
        problems = []
        for n in self.nodes:
            try:
                n.stop()
            except BinkdError as e:
                problems.append(str(e))
        return problems

    def close(self):
        for n in self.nodes:
            n.kill()
        if not self.keep:
            shutil.rmtree(self.root, ignore_errors=True)


# binkd's log line: "C DD Mon HH:MM:SS [PID] TEXT", C one of " +-!?"
# (support/binkd_log.py writes them for logs made by hand).
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
LINE = re.compile(rb"^([ +\-!?]) (\d\d) (\w{3}) (\d\d):(\d\d):(\d\d) \[(\d+)\] (.*)$")


def log_lines(data):
    """The parsed lines of a log: (mark, day, month, hh, mm, ss, pid, text bytes)."""
    out = []
    for raw in data.split(b"\n"):
        m = LINE.match(raw)
        if m:
            mark, day, mon, hh, mm, ss, pid, text = m.groups()
            out.append((mark.decode(), int(day), MONTHS.index(mon.decode()) + 1, int(hh), int(mm),
                        int(ss), int(pid), text))
    return out
