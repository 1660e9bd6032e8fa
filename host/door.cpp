/*
 * The door's side of a session: the caller's socket, and the caller
 * given back when the time is up or nothing has been pressed for too
 * long.  The texts the caller sees come from the texts file's [PEXHOST]
 * section when it has them (TIMEUP, IDLEWARNING, IDLE), else English.
 */
#include "door.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "mode.h"
#include "output.h"
#include "screen.h"
#include "session.h"
#include "texts.h"
#include "waits.h"

namespace {

/* Long enough to write the last line to a caller who reads slowly. */
const int kGraceMs = 3000;

char who[96];
char idleWhy[96], stalledWhy[96];

/* A text for the caller, from the texts file or the host's own. */
const char *CallerText(const char *key, const char *own, char *buf, size_t cap)
{
	GetText("PEXHOST", key, buf, cap);
	return *buf ? buf : own;
}

/* A line of the caller's own, begun on a line of its own. */
void PutLine(const char *line)
{
	Flush();
	char last[256];
	size_t n = LastLine(last, sizeof last);
	if (n > 0 && last[n - 1] != '\n')
		ScreenPut("\n", 1);
	ScreenPut(line, std::strlen(line));
	ScreenPut("\n", 1);
}

void Unreachable()
{
	EndSessionQuietly(kTimeUp, {who, "the last line could not be written"});
}

/*
 * One line for the caller, then the session's end with why for the
 * sysop.  Nothing waits past a few seconds more: the line is written
 * under a limit of its own.
 */
[[noreturn]] void GiveBack(const char *key, const char *own, const char *why)
{
	WaitLimits grace;
	grace.timeUpAt = MonotonicMs() + kGraceMs;
	grace.timeUp = Unreachable;
	SetWaitLimits(grace);
	char text[256];
	PutLine(CallerText(key, own, text, sizeof text));
	Flush();
	EndSession(kTimeUp, {who, why});
}

void TimeUp()
{
	GiveBack("TIMEUP", "Your time is up.", "the caller's time is up");
}

void Idle(WaitKind kind)
{
	GiveBack("IDLE", "No key was pressed for too long: the session ends.",
		 kind == kKeyWait ? idleWhy : stalledWhy);
}

/* Said under the prompt, and the prompt shown again under it. */
void IdleWarning()
{
	char prompt[256];
	size_t n = LastLine(prompt, sizeof prompt);
	char text[256];
	PutLine(CallerText("IDLEWARNING",
		"Are you still there?  Press a key, or the session will end.", text, sizeof text));
	OutPut(prompt, n);
	Flush();
}

bool LineGone(int err)
{
	return err == EPIPE || err == ECONNRESET || err == EIO || err == ENOTCONN ||
	       err == ETIMEDOUT || err == ESHUTDOWN || err == EHOSTUNREACH || err == ENETUNREACH ||
	       err == ENETDOWN;
}

void OnWriteFailed(int err)
{
	if (LineGone(err))
		EndSessionQuietly(kHungUp);
}

void HungUp()
{
	EndSessionQuietly(kHungUp);
}

} // namespace

bool IsSocket(int fd)
{
	int type;
	socklen_t len = sizeof type;
	struct sockaddr_storage peer;
	socklen_t peerLen = sizeof peer;
	return fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 &&
	       type == SOCK_STREAM &&
	       getpeername(fd, reinterpret_cast<struct sockaddr *>(&peer), &peerLen) == 0;
}

void TakeSocket(int fd)
{
	if (fd != STDIN_FILENO)
		dup2(fd, STDIN_FILENO);
	if (fd != STDOUT_FILENO)
		dup2(fd, STDOUT_FILENO);
	if (fd > STDERR_FILENO)
		close(fd);
}

void DoorStart()
{
	/* A caller's line that breaks says so as EPIPE, not as a signal. */
	signal(SIGPIPE, SIG_IGN);
	OnWriteFailure(OnWriteFailed);
	/* A client that shuts its side while its output is blocked is gone,
	 * not idle: it would be held for the idle limit. */
	WatchForHangUp(HungUp);
	/* A socket is written without blocking as it is; a terminal's write
	 * would block in the kernel, past every limit.  Its flags are given
	 * back on every way out (mode.h). */
	if (isatty(STDOUT_FILENO))
		WriteWithoutBlocking();
}

void DoorEnd()
{
	GiveFlagsBack();
}

void LimitSession(long secondsLeft, long idleSeconds, const char *caller)
{
	if (*caller)
		std::snprintf(who, sizeof who, "%s: ", caller);
	std::snprintf(idleWhy, sizeof idleWhy, "the caller pressed no key for %ld seconds",
		      idleSeconds);
	std::snprintf(stalledWhy, sizeof stalledWhy, "the caller took no output for %ld seconds",
		      idleSeconds);
	WaitLimits limits;
	if (secondsLeft >= 0) {
		/* Taken as the moment it ends, so that the clock alone decides. */
		limits.timeUpAt = MonotonicMs() + secondsLeft * 1000;
		limits.timeUp = TimeUp;
	}
	if (idleSeconds > 0) {
		limits.idleMs = idleSeconds * 1000;
		limits.idle = Idle;
		limits.idleWarning = IdleWarning;
	}
	SetWaitLimits(limits);
}
