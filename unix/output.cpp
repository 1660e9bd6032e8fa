/* The output buffer, written out as it fills and before every key wait. */
#include "output.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mode.h"
#include "program.h"
#include "waits.h"

namespace {

char outBuf[kOutSize];

/*
 * The last line written, its line end included: what a wait's prompt
 * is, shown again after a stop.
 */
char lastLine[256];
volatile size_t lastLen = 0;

void KeepLastLine(const char *p, size_t n)
{
	/* A line end at the very end closes the line, not a new one. */
	size_t search = p[n - 1] == '\n' ? n - 1 : n;
	const void *nl = memrchr(p, '\n', search);
	size_t have = lastLen;
	if (nl) {
		const char *from = static_cast<const char *>(nl) + 1;
		n -= static_cast<size_t>(from - p);
		p = from;
		have = 0;
	} else if (have > 0 && lastLine[have - 1] == '\n') {
		have = 0;
	}
	size_t k = n < sizeof lastLine - have ? n : sizeof lastLine - have;
	std::memcpy(lastLine + have, p, k);
	lastLen = have + k;
}

void (*writeFailure)(int) = nullptr;

[[noreturn]] void WriteFailed(int err)
{
	if (writeFailure)
		writeFailure(err);
	RestoreTerminal();
	Say({"write error: ", std::strerror(err)});
	_exit(1);
}

/*
 * A socket is written without blocking, whatever its flags (which it
 * shares with whoever passed it on): a caller who takes no more output
 * must not hold the program past its limits.
 */
ssize_t WriteOut(const char *p, size_t n)
{
	static int socket = -1;
	if (socket < 0) {
		struct stat st;
		socket = fstat(STDOUT_FILENO, &st) == 0 && S_ISSOCK(st.st_mode);
	}
	if (socket)
		return send(STDOUT_FILENO, p, n, MSG_DONTWAIT);
	return write(STDOUT_FILENO, p, n);
}

/* Limits passed in a wait for room: what could not go out is dropped. */
void DropUnwritten()
{
	out.p = outBuf;
}

/* Writes out the buffer, keeping its last line unless aside. */
void WriteBuffer(bool aside)
{
	if (out.p > outBuf && !aside)
		KeepLastLine(outBuf, static_cast<size_t>(out.p - outBuf));
	const char *p = outBuf;
	while (p < out.p) {
		ssize_t w = WriteOut(p, static_cast<size_t>(out.p - p));
		if (w < 0 && errno == EINTR)
			continue;
		if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
			if (!WaitReady(STDOUT_FILENO, POLLOUT, kOutputWait, DropUnwritten))
				WriteFailed(errno);
			if (out.p == outBuf)
				return;  /* dropped by a limit's function that returned */
			continue;
		}
		if (w < 0)
			WriteFailed(errno);
		if (w == 0)
			WriteFailed(EIO);
		p += w;
	}
	out.p = outBuf;
	CheckTimeLeft();
}

} // namespace

OutBuffer out = {outBuf, outBuf + sizeof outBuf};

/*
 * Standard output may have been left non-blocking by whoever started us
 * (door hosts do): a write that would block waits for room instead.
 */
void Flush()
{
	WriteBuffer(false);
}

void SendAside(const char *s, size_t n)
{
	Flush();
	while (n > 0) {
		size_t k = n < kOutSize ? n : kOutSize;
		std::memcpy(out.p, s, k);
		out.p += k;
		WriteBuffer(true);
		s += k;
		n -= k;
	}
}

void DropOutput()
{
	out.p = outBuf;
}

void OnWriteFailure(void (*handler)(int err))
{
	writeFailure = handler;
}

/* More than the room left: written out as the buffer fills. */
void OutSpill(const char *s, size_t n)
{
	while (n > 0) {
		if (out.p == out.end)
			Flush();
		size_t room = static_cast<size_t>(out.end - out.p);
		size_t k = n < room ? n : room;
		std::memcpy(out.p, s, k);
		out.p += k;
		s += k;
		n -= k;
	}
}

namespace {

/*
 * Called from signal handlers: a reader that has stopped reading (the
 * caller sent XOFF, a socket is full) must not hold the program up, so
 * nothing is written unless there is room for it now; and a reader gone
 * away must not turn the exit into a SIGPIPE one.
 */
void WriteNow(const char *text, size_t n)
{
	struct pollfd fd = {STDOUT_FILENO, POLLOUT, 0};
	if (poll(&fd, 1, 0) != 1 || !(fd.revents & POLLOUT))
		return;
	sigset_t pipe, old;
	sigemptyset(&pipe);
	sigaddset(&pipe, SIGPIPE);
	sigprocmask(SIG_BLOCK, &pipe, &old);
	ssize_t w = write(STDOUT_FILENO, text, n);
	(void)w;
	sigset_t pending;
	if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) &&
	    !sigismember(&old, SIGPIPE)) {
		struct timespec now = {0, 0};
		sigtimedwait(&pipe, nullptr, &now);
	}
	sigprocmask(SIG_SETMASK, &old, nullptr);
}

} // namespace

void WriteQuietly(const char *text)
{
	WriteNow(text, std::strlen(text));
}

size_t LastLine(char *buf, size_t cap)
{
	size_t n = lastLen < cap ? lastLen : cap;
	std::memcpy(buf, lastLine, n);
	return n;
}

void WriteLastLineAgain()
{
	WriteNow("\r\n", 2);
	WriteNow(lastLine, lastLen);
}
