"""
A FIFO's writer for the follow tests: a process blocked in its open until
a reader comes, that then writes 200 bytes in pieces, and dies by SIGPIPE
should that reader let go before it is done.  The test's own reader lets
it through at the end and reads what it wrote; the writer's status then
tells whether anyone else opened the FIFO meanwhile.
"""
import os
import select
import subprocess
import sys
import time

BYTES = 200

WRITER = """
import os, signal, sys, time
signal.signal(signal.SIGPIPE, signal.SIG_DFL)
fd = os.open(sys.argv[1], os.O_WRONLY)
for i in range(20):
    os.write(fd, b"x" * 10)
    time.sleep(0.001)
"""


def start_writer(fifo):
    return subprocess.Popen([sys.executable, "-c", WRITER, fifo])


def release(fifo, writer, patience):
    """The writer let through and read to its end: (its status, bytes read).
    Opened for reading and writing, the FIFO never blocks this open, even
    when the writer is long gone; it is read until the writer has ended
    and nothing more is there."""
    fd = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
    got = 0
    deadline = time.monotonic() + patience
    try:
        while got < BYTES and time.monotonic() < deadline:
            ended = writer.poll() is not None
            if select.select([fd], [], [], 0.05)[0]:
                got += len(os.read(fd, 4096))
            elif ended:
                break
    finally:
        os.close(fd)
    try:
        return writer.wait(timeout=patience), got
    except subprocess.TimeoutExpired:
        writer.kill()
        return writer.wait(), got
