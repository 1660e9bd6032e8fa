/*
 * Raw mode for a key wait, and the mode put back.  Signal handlers call
 * RestoreMode too, so the saved mode and its flag change only with those
 * signals held off: a Ctrl-Z taken between the two would find them
 * apart, and the terminal could be left raw, or a stale mode saved.
 */
#include "mode.h"

#include <initializer_list>
#include <termios.h>
#include <unistd.h>

namespace {

struct termios savedMode;
volatile sig_atomic_t bRaw = 0;

void SetRaw()
{
	struct termios raw = savedMode;
	raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
	/* Enter as the terminal sends it: CR, or CR LF, which is one Enter. */
	raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
	raw.c_cc[VMIN] = 1;
	raw.c_cc[VTIME] = 0;
	tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

} // namespace

void HoldSignals(sigset_t &old)
{
	sigset_t s;
	sigemptyset(&s);
	for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP})
		sigaddset(&s, sig);
	sigprocmask(SIG_BLOCK, &s, &old);
}

bool TakeRaw()
{
	sigset_t old;
	HoldSignals(old);
	bool ok = tcgetattr(STDIN_FILENO, &savedMode) == 0;
	if (ok) {
		bRaw = 1;
		SetRaw();
	}
	sigprocmask(SIG_SETMASK, &old, nullptr);
	return ok;
}

void RestoreMode()
{
	sigset_t old;
	HoldSignals(old);
	if (bRaw) {
		tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
		bRaw = 0;
	}
	sigprocmask(SIG_SETMASK, &old, nullptr);
}

bool IsRaw()
{
	return bRaw != 0;
}
