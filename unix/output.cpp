/*
 * The output buffer and the C library's printf behind it.  Only the
 * call lines are formatted often, and those have their own formatter in
 * the console edition; every other text is rare enough for vsnprintf.
 */
#include "output.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <unistd.h>

#include "mode.h"
#include "program.h"

namespace {

char outBuf[kOutSize];

[[noreturn]] void WriteFailed(int err)
{
	RestoreMode();
	Say({"write error: ", std::strerror(err)});
	_exit(1);
}

} // namespace

OutBuffer out = {outBuf, outBuf + sizeof outBuf};

void Flush()
{
	const char *p = outBuf;
	while (p < out.p) {
		ssize_t w = write(STDOUT_FILENO, p, static_cast<size_t>(out.p - p));
		if (w < 0 && errno == EINTR)
			continue;
		if (w < 0)
			WriteFailed(errno);
		if (w == 0)
			WriteFailed(EIO);
		p += w;
	}
	out.p = outBuf;
}

void OutPut(const char *s, size_t n)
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

size_t FormatThrough(void (*put)(const char *, size_t), const char *fmt, va_list ap)
{
	char stage[1024];
	va_list args, again;
	va_copy(args, ap);
	va_copy(again, ap);
	int n = std::vsnprintf(stage, sizeof stage, fmt, args);
	va_end(args);
	if (n >= 0 && static_cast<size_t>(n) < sizeof stage) {
		put(stage, static_cast<size_t>(n));
	} else if (n > 0) {
		/* Rare: a text longer than the stage, formatted again whole. */
		std::unique_ptr<char[]> big(new (std::nothrow) char[static_cast<size_t>(n) + 1]);
		if (big && std::vsnprintf(big.get(), static_cast<size_t>(n) + 1, fmt, again) == n)
			put(big.get(), static_cast<size_t>(n));
		else
			n = 0;
	}
	va_end(again);
	return n > 0 ? static_cast<size_t>(n) : 0;
}

void WriteQuietly(const char *text)
{
	/* A reader gone away must not turn this exit into a SIGPIPE one. */
	sigset_t pipe, old;
	sigemptyset(&pipe);
	sigaddset(&pipe, SIGPIPE);
	sigprocmask(SIG_BLOCK, &pipe, &old);
	ssize_t w = write(STDOUT_FILENO, text, std::strlen(text));
	(void)w;
	sigset_t pending;
	if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) &&
	    !sigismember(&old, SIGPIPE)) {
		struct timespec now = {0, 0};
		sigtimedwait(&pipe, nullptr, &now);
	}
	sigprocmask(SIG_SETMASK, &old, nullptr);
}
