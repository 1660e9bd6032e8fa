/*
 * INT, TERM, HUP and QUIT end the program by their own signal once the
 * mode is restored; Ctrl-Z gives the terminal back while stopped and
 * takes the wait up again on fg.  Handlers only restore, write what is
 * left to write (never waiting for a reader that has stopped reading)
 * and re-raise.
 */
#include "signals.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <initializer_list>

#include "keys.h"
#include "mode.h"
#include "output.h"

namespace {

const char *volatile leaveText = nullptr;
const char *volatile resumeText = nullptr;
volatile sig_atomic_t continued = 0;

/* Takes sig's default action now, from inside its handler. */
void RaiseDefault(int sig)
{
	signal(sig, SIG_DFL);
	sigset_t s;
	sigemptyset(&s);
	sigaddset(&s, sig);
	sigprocmask(SIG_UNBLOCK, &s, nullptr);
	raise(sig);
}

void OnEnd(int sig)
{
	RestoreMode();
	if (const char *t = leaveText)
		WriteQuietly(t);
	RaiseDefault(sig);
}

void OnContinue(int)
{
	continued = 1;
}

void OnStop(int sig)
{
	int saved = errno;
	bool wasRaw = IsRaw();
	RestoreMode();
	if (const char *t = leaveText)
		WriteQuietly(t);
	continued = 0;
	/* Stopped here, unless the kernel passed the stop over (a group
	 * with no shell to continue it); SIGCONT says which. */
	RaiseDefault(sig);
	/* Continued: blocked again until the handler is back in place. */
	sigset_t s;
	sigemptyset(&s);
	sigaddset(&s, sig);
	sigprocmask(SIG_BLOCK, &s, nullptr);
	CatchSignal(sig, OnStop);
	if (continued) {
		if (const char *t = resumeText)
			WriteQuietly(t);
		/* Stopped in a wait: the shell has written over the prompt. */
		if (wasRaw)
			WriteLastLineAgain();
	}
	/* The mode is read afresh: a shell may have set its own meanwhile. */
	if (wasRaw)
		TakeRaw();
	errno = saved;
}

/* A signal ignored by whoever started us stays ignored. */
void CatchUnlessIgnored(int sig, void (*handler)(int))
{
	struct sigaction old;
	if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
		CatchSignal(sig, handler);
}

} // namespace

void CatchSignal(int sig, void (*handler)(int))
{
	struct sigaction sa;
	std::memset(&sa, 0, sizeof sa);
	sa.sa_handler = handler;
	sa.sa_flags = SA_RESTART;
	sigemptyset(&sa.sa_mask);
	sigaction(sig, &sa, nullptr);
}

void TtyStart()
{
	KeysFromTerminal();
	for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
		CatchUnlessIgnored(sig, OnEnd);
	CatchUnlessIgnored(SIGTSTP, OnStop);
	CatchSignal(SIGCONT, OnContinue);
}

void LeaveText(const char *text)
{
	leaveText = text;
}

void ResumeText(const char *text)
{
	resumeText = text;
}
