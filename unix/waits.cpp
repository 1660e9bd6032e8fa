/*
 * The limits on a wait for the caller, on the monotonic clock, and the
 * timer that ends a program that does not come back to a wait.
 */
#include "waits.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <poll.h>

#include "signals.h"

namespace {

WaitLimits limits;
int64_t keyWaitBegan = 0;
bool warned = false;
void (*hangUp)() = nullptr;

/* The backstop: one timer, armed while a limit has a stuck function. */
timer_t backstop;
bool haveBackstop = false;
bool watchIdle = false;

/*
 * Activity is a flag the program sets, at every host call (a store: a
 * clock read there would cost a listing a fifth of its time), and the
 * timer looks at every kLookMs while the idle limit is watched: the
 * quiet is known to within that, and never taken as longer than it is.
 */
const int64_t kLookMs = 1000;
volatile sig_atomic_t active = 0;
int64_t quietSince = 0;   /* the handler's, and SetWaitLimits's with the signal held */

/* The timer set for the first moment the program could be stuck, or the
 * next look at its activity; off if neither. */
void ArmBackstop()
{
	int64_t at = 0;
	if (limits.stuck && limits.timeUpAt > 0)
		at = limits.timeUpAt + kBackstopMs;
	if (watchIdle) {
		int64_t look = MonotonicMs() + kLookMs;
		if (at == 0 || look < at)
			at = look;
	}
	struct itimerspec when;
	std::memset(&when, 0, sizeof when);
	when.it_value.tv_sec = static_cast<time_t>(at / 1000);
	when.it_value.tv_nsec = static_cast<long>(at % 1000 * 1000000);
	timer_settime(backstop, TIMER_ABSTIME, &when, nullptr);
}

/* The limit passed and the program not back: it ends here; else the timer is set again. */
void OnBackstop(int sig, siginfo_t *info, void *)
{
	if (info->si_code != SI_TIMER) {
		EndBySignal(sig);  /* sent from outside: an end like any other signal's */
		return;
	}
	int saved = errno;
	int64_t now = MonotonicMs();
	if (limits.stuck && limits.timeUpAt > 0 && now >= limits.timeUpAt + kBackstopMs)
		limits.stuck(true);
	if (watchIdle) {
		if (active) {
			active = 0;
			quietSince = now;
		} else if (now >= quietSince + limits.idleMs + kBackstopMs) {
			limits.stuck(false);
		}
	}
	if (limits.stuck)
		ArmBackstop();
	errno = saved;
}

bool MakeBackstop()
{
	struct sigaction sa;
	std::memset(&sa, 0, sizeof sa);
	sa.sa_sigaction = OnBackstop;
	sa.sa_flags = SA_SIGINFO | SA_RESTART;
	sigemptyset(&sa.sa_mask);
	struct sigevent ev;
	std::memset(&ev, 0, sizeof ev);
	ev.sigev_notify = SIGEV_SIGNAL;
	ev.sigev_signo = SIGRTMIN;
	return sigaction(SIGRTMIN, &sa, nullptr) == 0 &&
	       timer_create(CLOCK_MONOTONIC, &ev, &backstop) == 0;
}

/* The moment at which a wait of kind that began at start must stop; 0 for never. */
int64_t StopAt(WaitKind kind, int64_t start)
{
	int64_t at = limits.timeUpAt;
	if (limits.idleMs > 0) {
		int64_t from = kind == kKeyWait ? keyWaitBegan : start;
		int64_t idle = from + limits.idleMs;
		if (kind == kKeyWait && !warned && limits.idleWarning)
			idle = from + limits.idleMs * 4 / 5;
		if (at == 0 || idle < at)
			at = idle;
	}
	return at;
}

/* What is due at now in a wait of kind that began at start. */
void Passed(WaitKind kind, int64_t start, int64_t now, void (*before)())
{
	bool timeUp = limits.timeUpAt > 0 && now >= limits.timeUpAt;
	int64_t from = kind == kKeyWait ? keyWaitBegan : start;
	bool idle = limits.idleMs > 0 && now >= from + limits.idleMs;
	if ((timeUp || idle) && before)
		before();
	if (timeUp && limits.timeUp)
		limits.timeUp();
	if (idle && limits.idle)
		limits.idle(kind);
	if (kind == kKeyWait && !warned && limits.idleWarning) {
		warned = true;
		limits.idleWarning();
	}
}

} // namespace

void SetWaitLimits(const WaitLimits &l)
{
	/* The timer's handler reads them: never half changed. */
	sigset_t s, old;
	sigemptyset(&s);
	sigaddset(&s, SIGRTMIN);
	sigprocmask(SIG_BLOCK, &s, &old);
	limits = l;
	/* A limit with nothing to call when it passes would only spin. */
	if (!limits.timeUp)
		limits.timeUpAt = 0;
	if (!limits.idle)
		limits.idleMs = 0;
	if (limits.stuck && !(limits.timeUpAt > 0 || limits.idleMs > 0))
		limits.stuck = nullptr;
	if (limits.stuck && !haveBackstop)
		haveBackstop = MakeBackstop();
	if (!haveBackstop)
		limits.stuck = nullptr;
	watchIdle = limits.stuck && limits.idleMs > 0;
	active = 0;
	quietSince = MonotonicMs();
	if (haveBackstop)
		ArmBackstop();
	sigprocmask(SIG_SETMASK, &old, nullptr);
}

int64_t MonotonicMs()
{
	struct timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void WatchForHangUp(void (*hungUp)())
{
	hangUp = hungUp;
}

void KeyWaitBegins()
{
	if (limits.idleMs > 0)
		keyWaitBegan = MonotonicMs();
	warned = false;
}

void NoteActivity()
{
	active = 1;
}

namespace {

bool WaitWithin(int fd, short events, WaitKind kind, void (*before)())
{
	bool limited = limits.timeUpAt > 0 || limits.idleMs > 0;
	int64_t start = limited ? MonotonicMs() : 0;
	for (;;) {
		int timeout = -1;
		int64_t now = 0;
		if (limited) {
			now = MonotonicMs();
			int64_t at = StopAt(kind, start);
			if (at > 0 && now >= at) {
				Passed(kind, start, now, before);
				continue;
			}
			if (at > 0)
				timeout = at - now > 60000 ? 60000 : static_cast<int>(at - now);
		}
		bool watched = kind == kOutputWait && hangUp;
		struct pollfd p = {fd, static_cast<short>(watched ? events | POLLRDHUP : events), 0};
		int r = poll(&p, 1, timeout);
		if (r > 0 && watched && (p.revents & POLLRDHUP)) {
			if (before)
				before();
			hangUp();
		}
		if (r > 0)
			return true;
		if (r < 0 && errno != EINTR)
			return false;
	}
}

} // namespace

bool WaitReady(int fd, short events, WaitKind kind, void (*before)())
{
	/* A wait has limits of its own; its start and its end (a key, room
	 * for output: the caller's doing) are activity. */
	NoteActivity();
	bool ready = WaitWithin(fd, events, kind, before);
	NoteActivity();
	return ready;
}

void CheckTimeLeft()
{
	if (limits.timeUpAt > 0 && MonotonicMs() >= limits.timeUpAt && limits.timeUp)
		limits.timeUp();
}
