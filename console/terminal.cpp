/*
 * The console terminal.  Output is buffered and flushed before every key
 * wait and on every way out.  Keys come from standard input: from a
 * terminal one at a time, without Enter and without echo, the terminal's
 * mode being changed only for the length of the wait and restored on
 * every way out, signals included.
 *
 * Exit statuses: 0 after the summary or an "N" answer, 1 when the file
 * cannot be opened or output fails, 2 after the missing-parameter message,
 * 129 when the terminal hangs up during a wait.  INT, TERM and HUP end
 * the run by their own signal once the terminal is restored.
 */
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "console.h"
#include "file.h"
#include "format.h"
#include "terminal.h"

namespace {

char outBuf[64 * 1024];
FormatSink out = {outBuf, outBuf + sizeof outBuf, nullptr};

struct termios savedMode;
volatile sig_atomic_t bRaw = 0;

void RestoreMode()
{
	if (bRaw) {
		tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
		bRaw = 0;
	}
}

void SetRaw()
{
	struct termios raw = savedMode;
	raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
	raw.c_cc[VMIN] = 1;
	raw.c_cc[VTIME] = 0;
	tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

/* The terminal's mode for the length of one key wait. */
struct RawMode {
	bool on;
	RawMode() : on(false)
	{
		if (tcgetattr(STDIN_FILENO, &savedMode) != 0)
			return;
		bRaw = 1;
		on = true;
		SetRaw();
	}
	~RawMode() { RestoreMode(); }
};

/* One line on standard error, "zelga: " and the pieces. */
void Say(std::initializer_list<const char *> pieces)
{
	std::initializer_list<const char *> ends[] = {{"zelga: "}, pieces, {"\n"}};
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

[[noreturn]] void WriteFailed(int err)
{
	RestoreMode();
	Say({"write error: ", std::strerror(err)});
	_exit(1);
}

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

void Spill(FormatSink &)
{
	Flush();
}

/* The terminal hung up: nobody is left to answer. */
[[noreturn]] void HungUp()
{
	RestoreMode();
	_exit(129);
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
		HungUp();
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

/* A key from standard input; -1 when it has ended. */
int ReadKey()
{
	Flush();
	int c = -1;
	if (isatty(STDIN_FILENO)) {
		RawMode mode;
		unsigned char b;
		if (ReadByte(b) != 1)
			HungUp();
		c = b;
		if (c == 0x1b)
			SkipEscape();
	} else {
		/* A file or a pipe: every byte is a key. */
		unsigned char b;
		if (ReadByte(b) == 1)
			c = b;
	}
	FileForget();
	return c;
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
	RaiseDefault(sig);
}

void Catch(int sig, void (*handler)(int))
{
	struct sigaction sa;
	std::memset(&sa, 0, sizeof sa);
	sa.sa_handler = handler;
	sa.sa_flags = SA_RESTART;
	sigemptyset(&sa.sa_mask);
	sigaction(sig, &sa, nullptr);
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
	Catch(sig, OnStop);
	if (wasRaw && tcgetattr(STDIN_FILENO, &savedMode) == 0) {
		bRaw = 1;
		SetRaw();
	}
	errno = saved;
}

} // namespace

void ConsoleStart()
{
	const int ends[] = {SIGINT, SIGTERM, SIGHUP};
	for (int sig : ends) {
		struct sigaction old;
		/* A signal ignored by whoever started us stays ignored. */
		if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
			Catch(sig, OnEnd);
	}
	struct sigaction old;
	if (sigaction(SIGTSTP, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
		Catch(SIGTSTP, OnStop);
	out.spill = Spill;
}

void PutText(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	if (fmt[0] == '%' && fmt[1] == 's' && fmt[2] == 0) {
		/* The commonest call, a text as it stands: no formatting to do. */
		const char *s = va_arg(ap, const char *);
		FormatPut(out, s, std::strlen(s));
	} else {
		FormatV(out, fmt, ap);
	}
	va_end(ap);
}

void PutChar(char c)
{
	if (out.p == out.end)
		Flush();
	*out.p++ = c;
}

void ClearScreen()
{
	Flush();
	int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
	if (fd < 0)
		return;
	static const char home[] = "\033[H\033[2J";
	ssize_t w = write(fd, home, sizeof home - 1);
	(void)w;
	close(fd);
}

void SetColor(unsigned char) {}

void WaitKey()
{
	ReadKey();
}

char ChooseKey(const char *set)
{
	for (;;) {
		int c = ReadKey();
		if (c < 0)
			return 'C';  /* nobody can answer: the rest goes unpaged */
		if (c >= 'a' && c <= 'z')
			c = c - 'a' + 'A';
		if (c == '\n')
			c = '\r';
		if (c != 0 && std::strchr(set, c))
			return static_cast<char>(c);
	}
}

void EndRun(int status)
{
	Flush();
	RestoreMode();
	std::exit(status);
}

uint16_t PageLimit()
{
	return 22;
}

void CannotOpen(const char *path)
{
	Say({"cannot open ", path, ": ", FileOpenError()});
	EndRun(1);
}
