/*
 * Raw mode for a key wait, and the mode put back; standard output's
 * flags changed and given back.  Signal handlers restore both too, so
 * what is saved and the flag that says so change only with the signals
 * held off: a Ctrl-Z taken between the two would find them apart, and
 * the terminal could be left raw, or a stale mode saved.
 */
#include "mode.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct termios savedMode;
volatile sig_atomic_t bRaw = 0;
/* Standard output's own flags while they are changed; -1 when they are not. */
volatile sig_atomic_t savedFlags = -1;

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
	/* All of them: every signal that ends the program restores first. */
	sigset_t s;
	sigfillset(&s);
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

bool WriteWithoutBlocking()
{
	sigset_t old;
	HoldSignals(old);
	int flags = fcntl(STDOUT_FILENO, F_GETFL);
	bool ok = flags >= 0 &&
		  (flags & O_NONBLOCK || fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK) == 0);
	if (ok && !(flags & O_NONBLOCK))
		savedFlags = flags;
	sigprocmask(SIG_SETMASK, &old, nullptr);
	return ok;
}

void GiveFlagsBack()
{
	int flags = savedFlags;
	if (flags >= 0) {
		fcntl(STDOUT_FILENO, F_SETFL, flags);
		savedFlags = -1;
	}
}

bool FlagsChanged()
{
	return savedFlags >= 0;
}

void RestoreTerminal()
{
	RestoreMode();
	GiveFlagsBack();
}
