/*
 * How long the program may wait for its caller.  A door gives its caller
 * back when the caller's time is up, whatever the program is doing, and
 * when the caller has pressed nothing for too long at a key wait (or has
 * taken no output for that long).  A program that sets no limits waits
 * as long as it takes, as a program run from a shell should.
 *
 * Every wait of this folder for standard input or output goes through
 * WaitReady; the time is the monotonic clock's, so that setting the
 * date does not cut a caller off or keep one on.
 *
 * The limits are hard: a program that is not in a wait when one passes
 * (a plug-in looping, or asleep, without calling its host) is ended from
 * a timer's signal once kBackstopMs more have gone by.  The timer's
 * signal is the first real-time one: SIGALRM is the C library's and
 * alarm()'s, and taken over to end the program as other signals are.
 */
#ifndef ZELGA_UNIX_WAITS_H
#define ZELGA_UNIX_WAITS_H

#include <cstdint>

enum WaitKind { kKeyWait, kOutputWait };

struct WaitLimits {
	int64_t timeUpAt = 0;         /* ms of MonotonicMs(); 0: no time limit */
	int64_t idleMs = 0;           /* 0: a caller may be idle for ever */
	void (*timeUp)() = nullptr;   /* does not return */
	void (*idleWarning)() = nullptr;  /* at four fifths of idleMs of a key wait; returns */
	void (*idle)(WaitKind) = nullptr;  /* in the wait of that kind; does not return */
	/* The program not back kBackstopMs after the time was up (timeUp
	 * true) or after idleMs without activity: called from a signal
	 * handler, so only with calls safe there; does not return.  Null:
	 * no such end. */
	void (*stuck)(bool timeUp) = nullptr;
};

enum : int64_t { kBackstopMs = 5000 };

/* Takes these limits in place of any set before; WaitLimits{} for none. */
void SetWaitLimits(const WaitLimits &limits);

int64_t MonotonicMs();

/*
 * Waits until fd is ready for events (poll's POLLIN or POLLOUT), for at
 * most as long as the limits allow: true when it is ready (or hung up:
 * the read or write then says so), false when poll fails.  When a limit
 * passes its function is called: only the idle warning returns, and the
 * wait goes on.  An output wait calls before(), if given, before any
 * limit's function (the output path uses it to set its buffer straight).
 */
bool WaitReady(int fd, short events, WaitKind kind, void (*before)() = nullptr);

/*
 * While output waits for room, the other end of a socket shutting its
 * side (POLLRDHUP: its keys have ended, and it takes nothing either) is
 * the caller hanging up: hungUp is called, after the wait's before(),
 * and does not return.  Null, the default: nothing is watched, and a
 * half-closed socket is waited on as any other.  A terminal has no such
 * end; one that hangs up fails the write, as a socket that is reset does.
 */
void WatchForHangUp(void (*hungUp)());

/* A key wait begins: the caller's idle time counts from now. */
void KeyWaitBegins();

/* The program did something for the caller (a plug-in called its host):
 * the idle time after which it is taken as stuck counts from now. */
void NoteActivity();

/* Output went out: the session ends here if the caller's time is up. */
void CheckTimeLeft();

#endif
