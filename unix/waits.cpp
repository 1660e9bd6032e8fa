/* The limits on a wait for the caller, on the monotonic clock. */
#include "waits.h"

#include <cerrno>
#include <ctime>
#include <poll.h>

namespace {

WaitLimits limits;
int64_t keyWaitBegan = 0;
bool warned = false;
void (*hangUp)() = nullptr;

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
	limits = l;
	/* A limit with nothing to call when it passes would only spin. */
	if (!limits.timeUp)
		limits.timeUpAt = 0;
	if (!limits.idle)
		limits.idleMs = 0;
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

bool WaitReady(int fd, short events, WaitKind kind, void (*before)())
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

void CheckTimeLeft()
{
	if (limits.timeUpAt > 0 && MonotonicMs() >= limits.timeUpAt && limits.timeUp)
		limits.timeUp();
}
