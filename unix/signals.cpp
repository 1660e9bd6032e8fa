/*
 * Every signal whose default is to end the program ends it by its own
 * signal once the terminal is given back (its mode, standard output's
 * flags, the leave text); Ctrl-Z gives the terminal back while stopped
 * and takes the wait up again on fg.  Handlers only restore, write what
 * is left to write (never waiting for a reader that has stopped reading)
 * and re-raise: all with calls that are safe in a handler, since the
 * faults (SEGV and the like) may come from anywhere, a plug-in's code or
 * the heap's.
 */
#include "signals.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include "keys.h"
#include "mode.h"
#include "output.h"

namespace {

const char *volatile leaveText = nullptr;
const char *volatile resumeText = nullptr;
volatile sig_atomic_t continued = 0;

/* Sent from outside, or by the program's own timers: they end the program. */
const int kEnding[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
		       SIGPROF, SIGXCPU, SIGXFSZ, SIGPIPE, SIGIO, SIGPWR, SIGSTKFLT};

/* Raised by the code running (a fault, abort()), or sent as such. */
const int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

/* What each fault had before: a sanitizer's handler gets the fault next. */
struct sigaction previous[sizeof kFaults / sizeof kFaults[0]];

/* A stack of its own for a fault: the one that overflowed has no room. */
alignas(16) char faultStack[64 * 1024];

void Unblock(int sig)
{
	sigset_t s;
	sigemptyset(&s);
	sigaddset(&s, sig);
	sigprocmask(SIG_UNBLOCK, &s, nullptr);
}

/* Takes sig's default action now, from inside its handler. */
void RaiseDefault(int sig)
{
	signal(sig, SIG_DFL);
	Unblock(sig);
	raise(sig);
}

void OnEnd(int sig)
{
	LeaveTerminal(nullptr);
	RaiseDefault(sig);
}

/* A fault the processor raised comes again when the handler returns. */
bool Retried(int sig, const siginfo_t *info)
{
	return info && info->si_code > 0 &&
	       (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL);
}

void OnFault(int sig, siginfo_t *info, void *)
{
	LeaveTerminal(nullptr);
	for (size_t i = 0; i < sizeof kFaults / sizeof kFaults[0]; i++)
		if (kFaults[i] == sig)
			sigaction(sig, &previous[i], nullptr);
	/* Returned from, a real fault meets what was there before at the very
	 * instruction, with its own address; a sent one is sent again. */
	if (Retried(sig, info))
		return;
	Unblock(sig);
	raise(sig);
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
	bool nonBlocking = FlagsChanged();
	LeaveTerminal(nullptr);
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
	/* The flags and the mode are read afresh: a shell may have set its
	 * own meanwhile. */
	if (nonBlocking)
		WriteWithoutBlocking();
	if (continued) {
		if (const char *t = resumeText)
			WriteQuietly(t);
		/* Stopped in a wait: the shell has written over the prompt. */
		if (wasRaw)
			WriteLastLineAgain();
	}
	if (wasRaw)
		TakeRaw();
	errno = saved;
}

/* A signal ignored by whoever started us stays ignored. */
bool Ignored(int sig)
{
	struct sigaction old;
	return sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN;
}

void CatchUnlessIgnored(int sig, void (*handler)(int))
{
	if (!Ignored(sig))
		CatchSignal(sig, handler);
}

void CatchFaults()
{
	stack_t now;
	if (sigaltstack(nullptr, &now) == 0 && (now.ss_flags & SS_DISABLE)) {
		stack_t own = {};
		own.ss_sp = faultStack;
		own.ss_size = sizeof faultStack;
		sigaltstack(&own, nullptr);
	}
	for (size_t i = 0; i < sizeof kFaults / sizeof kFaults[0]; i++) {
		if (Ignored(kFaults[i]) || sigaction(kFaults[i], nullptr, &previous[i]) != 0)
			continue;
		struct sigaction sa;
		std::memset(&sa, 0, sizeof sa);
		sa.sa_sigaction = OnFault;
		sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
		sigemptyset(&sa.sa_mask);
		sigaction(kFaults[i], &sa, nullptr);
	}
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
	for (int sig : kEnding)
		CatchUnlessIgnored(sig, OnEnd);
	for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++)
		CatchUnlessIgnored(sig, OnEnd);
	CatchFaults();
	CatchUnlessIgnored(SIGTSTP, OnStop);
	CatchSignal(SIGCONT, OnContinue);
}

void LeaveTerminal(const char *line)
{
	if (const char *t = leaveText)
		WriteQuietly(t);
	if (line) {
		ssize_t w = write(STDERR_FILENO, line, std::strlen(line));
		(void)w;
	}
	RestoreTerminal();
}

void EndBySignal(int sig)
{
	OnEnd(sig);
}

void LeaveText(const char *text)
{
	leaveText = text;
}

const char *TextToLeave()
{
	return leaveText;
}

void ResumeText(const char *text)
{
	resumeText = text;
}
