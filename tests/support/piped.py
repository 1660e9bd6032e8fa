"""
A program run with its standard output and error on pipes, read as they
come: what the tests of a run that does not end (zelga --follow) read it
with.
"""
import os
import select
import signal
import subprocess
import time

from checks import check


class Piped:
    """argv running in a session of its own, its output gathered in out and err."""

    def __init__(self, argv, env=None, preexec=None):
        self.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env, start_new_session=True,
                                     preexec_fn=preexec)
        self.out, self.err = bytearray(), bytearray()
        self.label = os.path.basename(argv[0])   # a test names its run better
        for f in (self.proc.stdout, self.proc.stderr):
            os.set_blocking(f.fileno(), False)

    def pump(self, timeout):
        """Reads what has come, waiting up to timeout seconds for any."""
        streams = {self.proc.stdout.fileno(): self.out, self.proc.stderr.fileno(): self.err}
        ready, _, _ = select.select(list(streams), [], [], timeout)
        for fd in ready:
            try:
                streams[fd].extend(os.read(fd, 1 << 16))
            except BlockingIOError:
                pass

    def until(self, done, what, patience):
        """Reads until done() holds; a run that ends first, or one still
        short of it after patience seconds (a hang), fails."""
        deadline = time.monotonic() + patience
        while not done():
            if self.proc.poll() is not None:
                self.pump(0)
                if done():
                    return True
                return check(False, "%s: the run ended (status %d) before %s; stderr %r"
                             % (self.label, self.proc.returncode, what, bytes(self.err[-300:])))
            left = deadline - time.monotonic()
            if left <= 0:
                return check(False, "%s: hangs waiting for %s; %s, stderr %r"
                             % (self.label, what, self.shown(), bytes(self.err[-300:])))
            self.pump(min(left, 0.05))
        return True

    def shown(self):
        """What the run has shown so far, for the report of a hang."""
        return "it wrote %d bytes" % len(self.out)

    def notices(self):
        """The whole lines on standard error (a line may come in pieces)."""
        return self.err.decode("utf-8", "replace").split("\n")[:-1]

    def stop(self):
        """Kills the run and its children, and closes the pipes."""
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
        self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()
