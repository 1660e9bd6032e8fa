"""
A program run on a fresh pseudo-terminal, for the Python tests that look
at what a person at that terminal meets: the child leads a session whose
controlling terminal is the pty's slave (its standard descriptors too,
unless a shell line sends them elsewhere); the test holds the master,
reads all that is written to the screen, types keys, resizes the window
and reads the terminal's mode.  The history files those tests list are
history.py's.

Waits are for a state, never for a time: a run that does not reach the
state within PATIENCE seconds is reported as a hang.
"""
import fcntl
import os
import select
import signal
import struct
import subprocess
import termios
import time

# Far beyond any honest wait, so that only a hang trips it.
PATIENCE = 5.0


def mode_text(mode):
    iflag, oflag, cflag, lflag, ispeed, ospeed, cc = mode
    return "iflag %#o oflag %#o cflag %#o lflag %#o speeds %d/%d cc %r" % (
        iflag, oflag, cflag, lflag, ispeed, ospeed, cc)


def rendered(screen):
    """A terminal emulator's (pyte's) screen as text, for a failure's
    message: the rows numbered, the cursor's row marked."""
    rows = []
    for y, line in enumerate(screen.display):
        mark = ">" if y == screen.cursor.y else " "
        rows.append("%3d%s|%s|" % (y, mark, line.rstrip()))
    return "\n".join(rows)


class Session:
    """One run on a fresh pty; stop() kills and reaps it if the test gives up."""

    def __init__(self, argv, rows, cols, env=None, cwd=None):
        """Starts argv on a pty of rows x cols (0 x 0: one that does not say
        its size); env's values change the environment, None removes."""
        self.master, self.slave = os.openpty()
        self.resize(rows, cols)
        os.set_blocking(self.master, False)
        self.before = termios.tcgetattr(self.slave)
        self.out = bytearray()
        self.status = None
        environment = dict(os.environ)
        for name, value in (env or {}).items():
            if value is None:
                environment.pop(name, None)
            else:
                environment[name] = value
        slave = self.slave
        # The child leads a session of its own, with the pty for its
        # controlling terminal; subprocess restores the signals Python
        # ignores (SIGPIPE above all) before the exec.
        self.proc = subprocess.Popen(
            argv, stdin=slave, stdout=slave, stderr=slave, env=environment, cwd=cwd,
            start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))

    def resize(self, rows, cols):
        """A new window size; the terminal tells its foreground group."""
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))

    def mode(self):
        return termios.tcgetattr(self.slave)

    def key_wait(self):
        """Whether the terminal is in the mode a key wait sets: not canonical."""
        return not self.mode()[3] & termios.ICANON

    def unread(self):
        """The bytes typed that the program has not read."""
        return struct.unpack("i", fcntl.ioctl(self.slave, termios.FIONREAD, b"\0" * 4))[0]

    def send(self, keys):
        os.write(self.master, keys)

    def drain(self):
        """Takes all the screen was sent so far.  A read, not a poll, says
        when there is no more: the kernel hands the master what the slave
        wrote a moment later, and only a read waits for that."""
        while True:
            try:
                data = os.read(self.master, 65536)
            except BlockingIOError:
                return
            except OSError:
                return  # EIO: nobody has the slave open
            if not data:
                return
            self.out += data

    def ended(self):
        if self.status is None:
            self.status = self.proc.poll()
        return self.status is not None

    def until(self, done):
        """Reads the screen until done() holds; False after PATIENCE."""
        deadline = time.monotonic() + PATIENCE
        while True:
            self.drain()
            if done():
                return True
            if time.monotonic() > deadline:
                return False
            select.select([self.master], [], [], 0.01)
            self.ended()

    def wait_end(self):
        """Waits for the run to end, and takes what it wrote last."""
        ok = self.until(self.ended)
        self.drain()
        return ok

    def stop(self):
        """Ends the run, if it has not ended, and frees the terminal."""
        if not self.ended():
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait()
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
