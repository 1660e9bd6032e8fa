/*
 * The door's side of a session: the caller's socket, and the caller
 * given back when the time is up or nothing has been pressed for too
 * long, also when the plug-in does not come back to the host to let
 * that happen.  The texts the caller sees come from the texts file's
 * [PEXHOST] section when it has them (TIMEUP, IDLEWARNING, IDLE), else
 * English.
 */
#include "door.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "mode.h"
#include "output.h"
#include "program.h"
#include "screen.h"
#include "session.h"
#include "signals.h"
#include "texts.h"
#include "waits.h"

namespace {

/* Long enough to write the last line to a caller who reads slowly. */
const int kGraceMs = 3000;

const char kTimeUpText[] = "Your time is up.";
const char kIdleText[] = "No key was pressed for too long: the session ends.";

char who[96];
char idleWhy[96], stalledWhy[96];

/* For a plug-in that does not come back: the caller's last line and the
 * sysop's, made beforehand, as the timer's handler writes them ([0] for
 * the idle limit, [1] for the time). */
char stuckCaller[2][512];
size_t stuckCallerLength[2];
char stuckSysop[2][320];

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
	GiveBack("TIMEUP", kTimeUpText, "the caller's time is up");
}

void Idle(WaitKind kind)
{
	GiveBack("IDLE", kIdleText, kind == kKeyWait ? idleWhy : stalledWhy);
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

/* What of p can go out within ms, from a signal handler: output does not block. */
void WriteWithin(const char *p, size_t n, int ms)
{
	int64_t until = MonotonicMs() + ms;
	while (n > 0) {
		ssize_t w = write(STDOUT_FILENO, p, n);
		if (w > 0) {
			p += w;
			n -= static_cast<size_t>(w);
			continue;
		}
		if (w < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
			return;
		int64_t left = until - MonotonicMs();
		if (left <= 0)
			return;
		struct pollfd fd = {STDOUT_FILENO, POLLOUT, 0};
		poll(&fd, 1, static_cast<int>(left));
	}
}

/*
 * The plug-in has not come back since a limit passed: the caller and
 * the sysop are told, from the lines made ready, and the session ends
 * from inside the timer's handler (nothing the plug-in was in the middle
 * of can be trusted to finish).
 */
void Stuck(bool timeUp)
{
	sigset_t all;
	sigfillset(&all);
	sigprocmask(SIG_BLOCK, &all, nullptr);
	WriteWithoutBlocking();
	WriteWithin(stuckCaller[timeUp], stuckCallerLength[timeUp], kGraceMs);
	LeaveTerminal(stuckSysop[timeUp]);
	_exit(kTimeUp);
}

/* The lines Stuck writes, made while the texts and the screen can be used. */
void MakeStuckLines(long idleSeconds)
{
	char text[256];
	stuckCallerLength[1] = ScreenLine(CallerText("TIMEUP", kTimeUpText, text, sizeof text),
					  stuckCaller[1], sizeof stuckCaller[1]);
	stuckCallerLength[0] = ScreenLine(CallerText("IDLE", kIdleText, text, sizeof text),
					  stuckCaller[0], sizeof stuckCaller[0]);
	std::snprintf(stuckSysop[1], sizeof stuckSysop[1],
		      "%s: %sthe caller's time is up, and the plug-in did not return within %d "
		      "seconds\n",
		      kProgram, who, static_cast<int>(kBackstopMs / 1000));
	std::snprintf(stuckSysop[0], sizeof stuckSysop[0],
		      "%s: %sthe plug-in called no host function for %ld seconds, and did not "
		      "return within %d seconds more\n",
		      kProgram, who, idleSeconds, static_cast<int>(kBackstopMs / 1000));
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
	MakeStuckLines(idleSeconds);
	limits.stuck = Stuck;
	SetWaitLimits(limits);
}
