/*
 * The Unix side of a terminal session: standard output through one
 * buffer, single keys from standard input, and the signals.  The
 * terminal's mode is raw (no Enter, no echo, ISIG kept so that Ctrl-C
 * still works) only while a key is awaited, so a signal or a crash
 * anywhere else finds the terminal as the user left it.
 */
#include "tty.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

char outBuf[64 * 1024];

struct termios savedMode;
volatile sig_atomic_t bRaw = 0;
int keysFromTerminal = -1;   /* -1: not yet known */
const char *volatile leaveText = nullptr;

void SetRaw()
{
	struct termios raw = savedMode;
	raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
	raw.c_cc[VMIN] = 1;
	raw.c_cc[VTIME] = 0;
	tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

/*
 * The signals whose handlers change the mode are held off while the mode
 * and bRaw change together: a Ctrl-Z taken between the two would find
 * them apart, and the terminal could be left raw, or a stale mode saved.
 */
void HoldSignals(sigset_t &old)
{
	sigset_t s;
	sigemptyset(&s);
	for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGTSTP})
		sigaddset(&s, sig);
	sigprocmask(SIG_BLOCK, &s, &old);
}

/* The mode found saved and made raw; false if standard input has none. */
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

/* The terminal's mode for the length of one key wait. */
struct RawMode {
	RawMode() { TakeRaw(); }
	~RawMode() { RestoreMode(); }
};

[[noreturn]] void WriteFailed(int err)
{
	RestoreMode();
	Say({"write error: ", std::strerror(err)});
	_exit(1);
}

void Spill(FormatSink &)
{
	Flush();
}

/* One byte from standard input: read's result, interrupted reads retried. */
ssize_t ReadByte(unsigned char &b)
{
	ssize_t n;
	while ((n = read(STDIN_FILENO, &b, 1)) < 0 && errno == EINTR)
		;
	return n;
}

/* The next byte of a key already begun, if it comes within ms. */
int NextByte(int ms)
{
	struct pollfd p = {STDIN_FILENO, POLLIN, 0};
	int r;
	while ((r = poll(&p, 1, ms)) < 0 && errno == EINTR)
		;
	if (r <= 0)
		return -1;
	unsigned char b;
	if (ReadByte(b) != 1)
		return -1;  /* the next wait finds the end */
	return b;
}

/*
 * A terminal sends a cursor or function key as ESC and more bytes
 * (ESC [ ... final, ESC O x; Alt+key is ESC and the key).  Read as single
 * bytes, the right arrow ESC [ C would answer "C" at the page prompt; the
 * whole sequence is one key, which is in no answer set.
 */
void SkipEscape()
{
	const int kWithin = 50;   /* ms: the bytes of one key come together */
	int c = NextByte(kWithin);
	if (c == '[') {
		while ((c = NextByte(kWithin)) >= 0 && !(c >= 0x40 && c <= 0x7e))
			;
	} else if (c == 'O') {
		NextByte(kWithin);
	}
}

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

/* Ctrl-Z: give the terminal back while stopped, take the wait up again. */
void OnStop(int sig)
{
	int saved = errno;
	bool wasRaw = bRaw;
	RestoreMode();
	RaiseDefault(sig);
	/* Continued: blocked again until the handler is back in place. */
	sigset_t s;
	sigemptyset(&s);
	sigaddset(&s, sig);
	sigprocmask(SIG_BLOCK, &s, nullptr);
	CatchSignal(sig, OnStop);
	/* The mode is read afresh: a shell may have set its own meanwhile. */
	if (wasRaw)
		TakeRaw();
	errno = saved;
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

FormatSink out = {outBuf, outBuf + sizeof outBuf, Spill};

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

void HoldStandardDescriptors()
{
	/* open() takes the lowest free number: each closed one in turn. */
	for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++)
		if (fcntl(fd, F_GETFD) < 0 && errno == EBADF)
			open("/dev/null", O_RDONLY);
}

void TtyStart()
{
	KeysFromTerminal();
	const int ends[] = {SIGINT, SIGTERM, SIGHUP};
	for (int sig : ends) {
		struct sigaction old;
		/* A signal ignored by whoever started us stays ignored. */
		if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
			CatchSignal(sig, OnEnd);
	}
	struct sigaction old;
	if (sigaction(SIGTSTP, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
		CatchSignal(SIGTSTP, OnStop);
}

void Say(std::initializer_list<const char *> pieces)
{
	std::initializer_list<const char *> ends[] = {{kProgram, ": "}, pieces, {"\n"}};
	for (auto list : ends)
	for (const char *p : list) {
		size_t n = std::strlen(p);
		while (n > 0) {
			ssize_t w = write(STDERR_FILENO, p, n);
			if (w < 0 && errno == EINTR)
				continue;
			if (w <= 0)
				return;
			p += w;
			n -= static_cast<size_t>(w);
		}
	}
}

bool KeysFromTerminal()
{
	/* Known once: a terminal that has hung up fails isatty, and its end
	 * must still be taken as the hang-up, not as the end of a file. */
	if (keysFromTerminal < 0)
		keysFromTerminal = isatty(STDIN_FILENO);
	return keysFromTerminal != 0;
}

int ReadKey()
{
	Flush();
	unsigned char b;
	if (!KeysFromTerminal())
		return ReadByte(b) == 1 ? b : -1;  /* a file or a pipe: a byte is a key */
	RawMode mode;
	if (ReadByte(b) != 1)
		return -1;
	if (b == 0x1b)
		SkipEscape();
	return b;
}

int ChooseFrom(const char *set)
{
	for (;;) {
		int c = ReadKey();
		if (c < 0)
			return -1;
		if (c >= 'a' && c <= 'z')
			c = c - 'a' + 'A';
		if (c == '\n')
			c = '\r';
		if (c != 0 && std::strchr(set, c))
			return c;
	}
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

void LeaveText(const char *text)
{
	leaveText = text;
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

void TellAndExit(const char *text)
{
	FormatPut(out, text, std::strlen(text));
	TtyExit(0);
}

void TtyExit(int status)
{
	Flush();
	RestoreMode();
	std::exit(status);
}
